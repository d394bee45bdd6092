// Code trees clicked with the mouse or walked with the arrow keys, node after node: every list
// follows the node just made current, never the one before. The customers window, the customer
// picker and the customer card's category picker, over the demo database on the real data
// server.

#include "CustomerFixture.h"

#include "client/records/TKHZL_KHZLGL.h"
#include "common/rules/MasterList.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// A press and release on the node, as a user clicks it.
bool clickNode(QTreeWidget *tree, const QString &caption)
{
    // MatchRecursive also searches child nodes; when several nodes share a caption, the first
    // match is used. No match returns false, so the caller can report the caption.
    const auto found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    // The node is scrolled into view first, because otherwise its visual rect may lie outside the
    // viewport and the click would miss it.
    tree->scrollToItem(found.first());
    // The click goes to the viewport, which receives the mouse events for the items, at the centre
    // of the node's row.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(found.first()).center());
    return true;
}

// Arrow keys from the current node (or the first) until the node is current, as a user walks
// the tree; every node passed on the way is current for a moment.
bool keyToNode(QTreeWidget *tree, const QString &caption)
{
    const auto found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    if (found.isEmpty())
        return false;
    tree->setFocus();
    // Home gives the walk a starting node when nothing is current yet.
    if (!tree->currentItem())
        QTest::keyClick(tree, Qt::Key_Home);
    // The direction comes from vertical position. If the current node's top is 40 and the target's
    // top is 120, Down is pressed; once the current node lies below the target, Up is pressed.
    const int target = tree->visualItemRect(found.first()).top();
    // Capped at 200 presses, so a node that the arrows never reach ends the loop, and the result
    // then reports failure.
    for (int step = 0; step < 200 && tree->currentItem() != found.first(); ++step)
        QTest::keyClick(tree, tree->visualItemRect(tree->currentItem()).top() < target ? Qt::Key_Down : Qt::Key_Up);
    return tree->currentItem() == found.first();
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

// Reads the given column of every row as text, passes it through own, and sorts the result so that
// row order does not matter in the comparison.
QStringList modelNumbers(const QAbstractItemModel *model, int column)
{
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
        out << own(model->index(r, column).data().toString());
    return sorted(out);
}

// The clicks of one table row: captions separated by "/".
QStringList captions(const QString &sequence) { return sequence.split(QLatin1Char('/')); }

} // namespace

// Each check compares a list on screen with the customer numbers read from the database for the
// node that was just made current.
class tst_TreeClicks : public PluginTestCase {
    Q_OBJECT

    // The numbers of the customers whose region or category row carries the caption.
    QStringList customersOf(const QString &column, const QString &table, const QString &caption)
    {
        // The inner select takes the lowest ID among the rows with that caption and casts it to
        // text before comparing it with the customer's column. The column and table names are
        // inserted with arg, and the caption is bound as a parameter.
        ClientDataSet ds(*m_link);
        ds.open(QStringLiteral("SELECT C_BianHaoID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE %1 = "
                               "(SELECT CAST(ID AS TEXT) FROM %2 WHERE C_ZhuMingCheng = ? ORDER BY ID LIMIT 1)")
                    .arg(column, table),
                QVariantList{caption});
        QStringList out;
        for (int r = 0; r < ds.recordCount(); ++r)
            out << ds.field(r, QStringLiteral("C_BianHaoID")).asString();
        // Sorted the same way as modelNumbers, so that the two lists compare equal whenever they
        // hold the same numbers.
        return sorted(out);
    }

    QStringList categoryCustomers(const QString &caption)
    {
        return customersOf(QStringLiteral("C_LeiBieID"), QStringLiteral("KHZL_KeHuLeiBieXiangXi_SJB"), caption);
    }

private slots:
    // One server serves every test function; cleanupTestCase stops it.
    void initTestCase() { startServer(TestServer::Options{true, QString()}); }

    // Clears the window observer after each test function, so that a callback set for one test
    // cannot act on the windows of the next.
    void cleanup() { plugin::setWindowObserver({}); }

    void cleanupTestCase() { stopServer(); }

    void customersWindowTrees_data()
    {
        QTest::addColumn<QString>("treeName");
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<bool>("keyboard");
        // Each sequence comes back to an earlier caption after visiting others, so a list still
        // showing the previous node's customers fails the comparison.
        QTest::newRow("regions, mouse") << "TreeView_QuYu" << "徐汇区/华东地区/海淀区/徐汇区/浦东新区" << false;
        QTest::newRow("categories, mouse") << "TreeView_LeiBie" << "大型企业/企业客户/VIP客户/大型企业/中小企业" << false;
        // When walking by keyboard, every node passed on the way becomes current for a moment,
        // which tests that the list follows only the last node.
        QTest::newRow("regions, keyboard") << "TreeView_QuYu" << "徐汇区/华东地区/海淀区/徐汇区/浦东新区" << true;
        QTest::newRow("categories, keyboard") << "TreeView_LeiBie" << "大型企业/企业客户/VIP客户/大型企业/中小企业" << true;
    }

    void customersWindowTrees()
    {
        QFETCH(QString, treeName);
        QFETCH(QString, sequence);
        QFETCH(bool, keyboard);
        ScriptedPrompter prompter;
        TKHZL_KHZLGL window(*m_link);
        // The window is given the server's host and port and an operator ID before it is shown.
        LoginContext context;
        context.IP = m_server->host();
        context.Port = m_server->portText();
        context.CaoZuoYuanID = QStringLiteral("0001");
        window.takeLogin(context);
        window.resize(1366, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *tree = window.findChild<QTreeWidget *>(treeName);
        QVERIFY(tree);
        // Walks up the parent chain to the nearest tab widget and asks it to show the tree, since
        // a tree on a hidden page fails the visibility check below.
        for (QWidget *w = tree->parentWidget(); w; w = w->parentWidget())
            if (auto *tabs = qobject_cast<QTabWidget *>(w)) {
                tabs->setCurrentWidget(tree);
                break;
            }
        QVERIFY(tree->isVisible());
        // Decides which table and column the expected customers come from.
        const bool regions = treeName == QLatin1String("TreeView_QuYu");
        for (const QString &caption : captions(sequence)) {
            // If the node cannot be found or reached, the failure message names its caption.
            QVERIFY2(keyboard ? keyToNode(tree, caption) : clickNode(tree, caption), qPrintable(caption));
            // The expected list is read fresh from the database after every step, so each
            // comparison refers to the node just made current.
            const QStringList expected =
                regions ? customersOf(QStringLiteral("C_QuYuID"), QStringLiteral("KHZL_KeHuQuYuXinangXi_SJB"), caption)
                        : categoryCustomers(caption);
            // Column 3 of the master list holds the customer numbers that are compared here.
            QCOMPARE(modelNumbers(window.masterList()->model(), 3), expected);
        }
        // The demo's sample customer is one of the large enterprises.
        if (!regions) {
            QVERIFY(clickNode(tree, QStringLiteral("大型企业")));
            QVERIFY(categoryCustomers(QStringLiteral("大型企业")).contains(QStringLiteral("KH20260202100713")));
        }
        // No message was shown during any of the steps.
        QVERIFY(prompter.texts().isEmpty());
    }

    void pickerTree()
    {
        ScriptedPrompter prompter;
        QList<QPair<QString, QStringList>> seen;
        // The callback is registered before callPlugin, and the checks after the call rely on it
        // having run on the picker window.
        driveWindows([&](PluginWindow *w) {
            auto *tree = child<QTreeWidget>(w, "TreeView_LeiBie");
            auto *list = child<QWidget>(w, "ListView_KeHu")->findChild<QAbstractItemView *>();
            for (const QString &caption : captions(QStringLiteral("大型企业/企业客户/VIP客户/大型企业/代理商"))) {
                // A missing node returns without choosing anything, so fewer than five entries are
                // seen and the size check fails.
                if (!clickNode(tree, caption))
                    return;
                // Only the list contents are recorded inside the window; they are compared with
                // the database after the plug-in has returned.
                seen << qMakePair(caption, modelNumbers(list->model(), 3));
            }
            // The row the user then chooses is a customer of the node clicked last.
            list->setCurrentIndex(list->model()->index(0, 3));
            child<QPushButton>(w, "BtnXuanZe")->click();
        });
        resetReturnFlag();
        const PluginResult result = callPlugin(
            Plugins::CustPick, callArgs(QStringLiteral("0001"), QString::fromLatin1(settings::TokenCustPick)));
        QCOMPARE(seen.size(), 5);
        for (const auto &[caption, numbers] : seen)
            QCOMPARE(numbers, categoryCustomers(caption));
        QVERIFY(seen.first().second.contains(QStringLiteral("KH20260202100713"))); // 北京凯旋服饰有限公司
        QCOMPARE(result.word, QStringLiteral("KHZLXZ"));
        ClientDataSet ds(*m_link);
        // The returned ID is a row ID, so it is turned back into the customer number before being
        // checked against the last caption's customers.
        ds.open(QStringLiteral("SELECT C_BianHaoID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ?"),
                QVariantList{result.id.toLongLong()});
        QVERIFY(categoryCustomers(QStringLiteral("代理商")).contains(ds.fieldByName(QStringLiteral("C_BianHaoID")).asString()));
    }

    void cardCategoryPicker()
    {
        ScriptedPrompter prompter;
        QStringList chosen;
        driveWindows([&](PluginWindow *w) {
            auto *panel = child<QWidget>(w, "Panel_LeiBie");
            auto *tree = panel->findChild<QTreeWidget *>();
            for (const QString &caption : captions(QStringLiteral("大型企业/VIP客户/代理商"))) {
                // The picker is opened again for each caption.
                child<QPushButton>(w, "BtnLeiBie")->click();
                if (!clickNode(tree, caption))
                    return;
                panel->findChild<QPushButton *>(QStringLiteral("BtnXuanZe"))->click();
                // The box's text after each choice is collected and must match the captions in the
                // order they were clicked.
                chosen << own(child<QLineEdit>(w, "Edit_LeiBie")->text());
            }
        });
        PluginArgs args = callArgs(QStringLiteral("0001"), QString::fromLatin1(settings::TokenCustCard));
        args.GongNeng = QStringLiteral("1");
        args.YinYong = QStringLiteral("客户资料添加");
        // Unlike cardPickersGiveUp, no ShuJuID is passed to the card.
        callPlugin(Plugins::CustCard, args);
        QCOMPARE(chosen, captions(QStringLiteral("大型企业/VIP客户/代理商")));
        QVERIFY(prompter.texts().isEmpty());
    }

    // 放弃 in either picker leaves the card's category and region as they were, whatever node
    // the user clicked on the way; the saved row keeps them.
    void cardPickersGiveUp_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("panelName");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("node");
        // Each row names the button that opens a picker, the picker's panel, the box it fills, and
        // a node whose caption differs from the sample customer's own category or region.
        QTest::newRow("category") << "BtnLeiBie" << "Panel_LeiBie" << "Edit_LeiBie" << "供应商";
        QTest::newRow("region") << "BtnQuYu" << "Panel_QuYu" << "Edit_QuYu" << "海淀区";
    }

    void cardPickersGiveUp()
    {
        QFETCH(QString, button);
        QFETCH(QString, panelName);
        QFETCH(QString, box);
        QFETCH(QString, node);
        const QString number = QStringLiteral("KH20260202100713"); // 大型企业, 徐汇区
        // Reads the row's category and region IDs, once before the card opens and once after it
        // has saved.
        const auto stored = [&] {
            ClientDataSet ds(*m_link);
            ds.open(QStringLiteral("SELECT C_LeiBieID, C_QuYuID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"),
                    QVariantList{number});
            return QStringList{ds.fieldByName(QStringLiteral("C_LeiBieID")).asString(),
                               ds.fieldByName(QStringLiteral("C_QuYuID")).asString()};
        };
        const QStringList before = stored();
        ScriptedPrompter prompter;
        QString shownBefore, shownAfter;
        bool panelHidden = false;
        driveWindows([&](PluginWindow *w) {
            auto *edit = w->findChild<QLineEdit *>(box);
            shownBefore = own(edit->text());
            auto *open = w->findChild<QPushButton *>(button);
            // Real mouse clicks are used, so the buttons see a press and a release as they would
            // from a user.
            QTest::mouseClick(open, Qt::LeftButton, {}, open->rect().center());
            auto *panel = w->findChild<QWidget *>(panelName);
            // A missing node returns early, leaving panelHidden false so that the check below
            // fails.
            if (!clickNode(panel->findChild<QTreeWidget *>(), node))
                return;
            auto *giveUp = panel->findChild<QPushButton *>(QStringLiteral("BtnFangQi"));
            QTest::mouseClick(giveUp, Qt::LeftButton, {}, giveUp->rect().center());
            // Read right after the give-up click, before the card is saved.
            panelHidden = !panel->isVisible();
            shownAfter = own(edit->text());
            auto *ok = child<QPushButton>(w, "BtnQueDing");
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center()); // 是 to the question
        });
        PluginArgs args = callArgs(QStringLiteral("0001"), QString::fromLatin1(settings::TokenCustCard));
        args.GongNeng = QStringLiteral("2");
        args.YinYong = QStringLiteral("客户资料修改");
        args.ShuJuID = number;
        callPlugin(Plugins::CustCard, args);
        QVERIFY(panelHidden);
        // A non-empty text keeps the equality check below from passing on two empty strings.
        QVERIFY(!shownBefore.isEmpty());
        QCOMPARE(shownAfter, shownBefore);
        // Exactly two messages may appear: the question, and the report of success.
        QCOMPARE(prompter.texts(), (QStringList{"是否修改当前客户", "客户资料修改成功"}));
        // The saved row still holds the same category and region IDs as before.
        QCOMPARE(stored(), before);
    }
};

QTEST_MAIN(tst_TreeClicks)
#include "tst_treeclicks.moc"
