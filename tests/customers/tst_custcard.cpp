// The customer card loaded through the real plug-in caller, against the real data server.

#include "CustomerFixture.h"
#include "tests/support/AnsweringPeer.h"
#include "tests/support/OtherOperator.h"

#include "common/widgets/CustomerPhoto.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "common/rules/ReturnFlag.h"
#include "qvsettings.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <memory>

using namespace qv;
using namespace qv::test;

namespace {

// Compares the window's Qt meta class name, so a slot can tell the card apart from the custextra
// window that driveWindows also hands to its lambda.
bool isCard(QWidget *w) { return QByteArray(w->metaObject()->className()) == "TKHZL_KHXXZL"; }

// Opens a code picker panel with its button, selects the tree item whose text equals caption at
// any depth, and confirms it with the panel's BtnXuanZe button. A missing caption fails through
// QVERIFY, which returns from this helper only, so the caller goes on.
void pickCode(QWidget *card, const char *button, const char *panel, const QString &caption)
{
    child<QPushButton>(card, button)->click();
    auto *p = child<QWidget>(card, panel);
    auto *tree = p->findChild<QTreeWidget *>();
    const auto items = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
    QVERIFY(!items.isEmpty());
    tree->setCurrentItem(items.first());
    p->findChild<QPushButton *>(QStringLiteral("BtnXuanZe"))->click();
}

// Fills what an add needs in these slots: number, name, and the category and region picked by
// caption. In addWithPhotoThenContinuous these two picks end up stored as C_LeiBieID "2" and
// C_QuYuID "2".
void fillRequired(QWidget *card, const QString &number, const QString &name)
{
    child<QLineEdit>(card, "Edit_BianHao")->setText(number);
    child<QLineEdit>(card, "Edit_MingCheng")->setText(name);
    pickCode(card, "BtnLeiBie", "Panel_LeiBie", QStringLiteral("大型企业"));
    pickCode(card, "BtnQuYu", "Panel_QuYu", QStringLiteral("上海市"));
}

// Encodes a solid w×h image as JPEG bytes in memory. Callers write them to a file for the photo
// import, and the stored size then shows whether the card rescaled it.
QByteArray jpegFile(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray data;
    QBuffer b(&data);
    b.open(QIODevice::WriteOnly);
    QImageWriter(&b, "jpeg").write(image);
    return data;
}

} // namespace

// Each slot opens the customer card through callPlugin, drives it in the lambda given to
// driveWindows, and answers its prompts through a ScriptedPrompter that records every text. It
// then checks those texts, the widgets' states and the rows left in the data server's database
// through m_link.
class tst_CustCard : public PluginTestCase {
    Q_OBJECT

    PluginResult call(const QString &gongNeng, const QString &number, const QString &operatorId = QStringLiteral("0001"),
                      const QString &token = QString::fromLatin1(settings::TokenCustCard))
    {
        // Clearing the return flag first means the ReturnFlag::word() checks after a call see only
        // what this call's card set.
        resetReturnFlag();
        PluginArgs args = callArgs(operatorId, token);
        args.GongNeng = gongNeng;
        args.ShuJuID = number;
        return callPlugin(Plugins::CustCard, args);
    }

    // Row counts of the customer table and the operator log table, read straight from the database
    // so a slot can compare before and after a call.
    qint64 customers() { return countRows(*m_link, QStringLiteral("SELECT COUNT(*) FROM KHZL_KeHuZiLiaoXiangXi_SJB")); }
    qint64 logs() { return countRows(*m_link, QStringLiteral("SELECT COUNT(*) FROM CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB")); }

private slots:
    // Starts the data server once for all slots and seeds KH-PRESENT, the existing customer used
    // by modes, closingAsksExceptInView, the duplicate-number row and the self-defined tab slots.
    void initTestCase()
    {
        startServer();
        addCustomer(*m_link, QStringLiteral("KH-PRESENT"), QStringLiteral("在册客户"));
    }

    // Clears any window observer after each slot, such as the one rightsAtOpen installs, whose
    // lambdas capture that slot's locals by reference and must not run once it returns.
    void cleanup() { plugin::setWindowObserver({}); }

    void cleanupTestCase() { stopServer(); }

    // Each row gives the mode code, whether the number exists, and the expected caption, OK
    // visibility, field group and number field state, plus whether the fallback notice appears. A
    // missing customer in view or modify turns the card into an add. The add row passes an
    // existing number and still gets an add card.
    void modes_data()
    {
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("okShown");
        QTest::addColumn<bool>("fieldsEnabled");
        QTest::addColumn<bool>("numberEnabled");
        QTest::addColumn<bool>("fellBack");
        QTest::newRow("view, present") << "0" << true << "客户资料详细" << false << false << false << false;
        QTest::newRow("view, absent") << "0" << false << "客户资料添加" << true << true << true << true;
        QTest::newRow("modify, present") << "2" << true << "客户资料修改" << true << true << false << false;
        QTest::newRow("modify, absent") << "2" << false << "客户资料添加" << true << true << true << true;
        QTest::newRow("add") << "1" << true << "客户资料添加" << true << true << true << false;
    }

    void modes()
    {
        QFETCH(QString, gongNeng);
        QFETCH(bool, present);
        QFETCH(QString, caption);
        QFETCH(bool, okShown);
        QFETCH(bool, fieldsEnabled);
        QFETCH(bool, numberEnabled);
        QFETCH(bool, fellBack);
        ScriptedPrompter prompter;
        QString seenCaption, seenNumber, seenName;
        bool seenOk = false, seenFields = false, seenNumberEnabled = false;
        // The lambda reads the card's state as it opened and then rejects it, so the call returns
        // without saving anything.
        driveWindows([&](PluginWindow *w) {
            seenCaption = own(w->windowTitle());
            seenOk = child<QPushButton>(w, "BtnQueDing")->isVisibleTo(w);
            seenFields = child<QWidget>(w, "GroupBox1")->isEnabled();
            seenNumberEnabled = child<QLineEdit>(w, "Edit_BianHao")->isEnabled();
            seenNumber = own(child<QLineEdit>(w, "Edit_BianHao")->text());
            seenName = own(child<QLineEdit>(w, "Edit_MingCheng")->text());
            w->done(QDialog::Rejected);
        });
        // The existing number is passed with spaces around it. The present rows expect
        // Edit_BianHao to read "KH-PRESENT", so the card trims the id before looking it up.
        const auto result = call(gongNeng, present ? QStringLiteral(" KH-PRESENT ") : QStringLiteral("KH-ABSENT"));
        QVERIFY(result.called());
        QCOMPARE(seenCaption, caption);
        QCOMPARE(seenOk, okShown);
        QCOMPARE(seenFields, fieldsEnabled);
        QCOMPARE(seenNumberEnabled, numberEnabled);
        // The fallback notice is expected only when an absent customer was asked for in view or
        // modify, not in the plain add row.
        QCOMPARE(prompter.texts().contains(QStringLiteral("当前客户资料不存在或已删除，系统自动进入添加")), fellBack);
        if (caption == QStringLiteral("客户资料添加")) {
            QVERIFY(seenNumber.startsWith(QStringLiteral("KH")));
            // An add card shows a generated number, not the one passed: it must start with KH and
            // be 16 characters long.
            QCOMPARE(seenNumber.size(), 16);
            QVERIFY(seenName.isEmpty());
        } else {
            QCOMPARE(seenNumber, QStringLiteral("KH-PRESENT"));
            QCOMPARE(seenName, QStringLiteral("在册客户"));
        }
        // However it closed, the card answered.
        QCOMPARE(ReturnFlag::word(), QStringLiteral("KHXXZL"));
    }

    // The card must tell an unreadable reply apart from a missing customer. An answer without rows
    // must not trigger the fallback to add.
    void aLinkFailureIsNeverAMissingCustomer()
    {
        // A server whose answer carries no rows at all: {"ok": true}.
        AnsweringPeer peer({QByteArray::fromHex("a1626f6bf5")});
        ScriptedPrompter prompter;
        // Both start true, so a card that never reached the lambda fails the two checks at the
        // end.
        bool seenOk = true, seenFields = true;
        driveWindows([&](PluginWindow *w) {
            seenOk = child<QPushButton>(w, "BtnQueDing")->isVisibleTo(w);
            seenFields = child<QWidget>(w, "GroupBox1")->isEnabled();
            w->done(QDialog::Rejected);
        });
        resetReturnFlag();
        PluginArgs args = callArgs(QStringLiteral("0001"), QString::fromLatin1(settings::TokenCustCard));
        // IP and Port are overridden after callArgs, so the card talks to the answering peer
        // instead of the data server.
        args.IP = peer.host();
        args.Port = peer.portText();
        args.GongNeng = QStringLiteral("2");
        args.ShuJuID = QStringLiteral("KH-PRESENT");
        QVERIFY(callPlugin(Plugins::CustCard, args).called());
        // The fallback notice must be absent and the unreadable-answer notice present; the failure
        // message lists every prompt that was shown.
        QVERIFY(!prompter.texts().contains(QStringLiteral("当前客户资料不存在或已删除，系统自动进入添加")));
        QVERIFY2(prompter.texts().contains(QStringLiteral("数据服务器的回答无法读取")),
                 qPrintable(prompter.texts().join(QLatin1Char('|'))));
        // On an unreadable answer the card hides OK and disables the fields, so nothing can be
        // saved over the stored row.
        QVERIFY(!seenOk);
        QVERIFY(!seenFields);
    }

    // View closes without asking; modify and add each ask one question, and the text differs per
    // mode.
    void closingAsksExceptInView_data()
    {
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<QStringList>("questions");
        QTest::newRow("view") << "0" << QStringList{};
        QTest::newRow("modify") << "2" << QStringList{"当前正在客户资料修改中，是否退出"};
        QTest::newRow("add") << "1" << QStringList{"当前正在客户资料添加中，是否退出"};
    }

    void closingAsksExceptInView()
    {
        QFETCH(QString, gongNeng);
        QFETCH(QStringList, questions);
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::No); // the first question is declined: the card stays
        bool stayed = false;
        // The first close press meets the declined question and leaves the card visible; the
        // second press gets Yes and closes it. In view the first press closes it at once, so
        // stayed remains false.
        driveWindows([&](PluginWindow *w) {
            child<QPushButton>(w, "BtnGuanBi")->click();
            stayed = w->isVisible();
            if (stayed)
                child<QPushButton>(w, "BtnGuanBi")->click(); // Yes by default
        });
        call(gongNeng, QStringLiteral("KH-PRESENT"));
        QCOMPARE(stayed, !questions.isEmpty());
        QStringList asked = prompter.texts();
        // The question comes once per press, so duplicates are dropped before comparing with the
        // single expected text.
        asked.removeDuplicates();
        QCOMPARE(asked, questions);
        QCOMPARE(ReturnFlag::word(), QStringLiteral("KHXXZL"));
    }

    // continuous ticks CheckLianXu before saving, typedSince types a phone after the save, and
    // asked says whether closing then asks the add-mode question.
    void closingAfterASavedAdd_data()
    {
        QTest::addColumn<bool>("continuous");
        QTest::addColumn<bool>("typedSince");
        QTest::addColumn<bool>("asked");
        QTest::newRow("saved, nothing typed since") << false << false << false;
        QTest::newRow("continuous, next card untouched") << true << false << false;
        QTest::newRow("saved, then typed") << false << true << true;
        QTest::newRow("continuous, next card typed in") << true << true << true;
    }

    // After "客户资料添加成功" the card stays open in add mode; 关闭 then asks only when something
    // was typed since the save, never as if the saved customer were about to be lost.
    void closingAfterASavedAdd()
    {
        QFETCH(bool, continuous);
        QFETCH(bool, typedSince);
        QFETCH(bool, asked);
        ScriptedPrompter prompter;
        // A number per row keeps the four saves from colliding: continuous true and typedSince
        // false give "KH-CLOSE-10".
        const QString number = QStringLiteral("KH-CLOSE-%1%2").arg(int(continuous)).arg(int(typedSince));
        bool closed = false;
        driveWindows([&](PluginWindow *w) {
            fillRequired(w, number, QStringLiteral("关闭测试"));
            child<QCheckBox>(w, "CheckLianXu")->setChecked(continuous);
            child<QPushButton>(w, "BtnQueDing")->click();
            if (typedSince)
                child<QLineEdit>(w, "Edit_DianHua")->setText(QStringLiteral("021"));
            child<QPushButton>(w, "BtnGuanBi")->click(); // a question is answered Yes
            closed = !w->isVisible();
        });
        // Add mode with an empty number: the card supplies its own number, which fillRequired then
        // overwrites.
        call(QStringLiteral("1"), QString());
        QVERIFY(closed);
        // The add question and the success notice come from the save. The close question is
        // appended only on the rows where something was typed after it.
        QStringList expected{"是否添加当前客户", "客户资料添加成功"};
        if (asked)
            expected << QStringLiteral("当前正在客户资料添加中，是否退出");
        QCOMPARE(prompter.texts(), expected);
        QCOMPARE(value(*m_link, QStringLiteral("SELECT C_KeHuMingCheng FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"),
                       {number}),
                 QStringLiteral("关闭测试"));
    }

    // Adds a customer with padded text and an imported photo while continuous add is ticked. It
    // then checks the stored row, the log row, and that the card was reset for the next customer.
    void addWithPhotoThenContinuous()
    {
        ScriptedPrompter prompter;
        const QString photo = m_tmp.filePath(QStringLiteral("me.JPG"));
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(jpegFile(900, 600));
        f.close();
        // The next file dialog returns this path; BtnDaoRuTuPian asks for it below.
        prompter.answerFile(photo);
        const qint64 before = customers();
        const qint64 logsBefore = logs();
        QString nextNumber, nextCategory, nextRegion;
        bool placeholderShown = false;
        driveWindows([&](PluginWindow *w) {
            // Spaces around the number, name and phone are given on purpose; the stored row must
            // hold them trimmed.
            fillRequired(w, QStringLiteral("  KH-NEW-1 "), QStringLiteral(" 新客户 "));
            child<QComboBox>(w, "Combo_XingShi")->setCurrentText(QStringLiteral("王"));
            // The picked surname and title are stored joined in C_ZhulianXiRen as "王先生".
            child<QComboBox>(w, "Combo_ChengHu")->setCurrentText(QStringLiteral("先生"));
            child<QLineEdit>(w, "Edit_DianHua")->setText(QStringLiteral(" 0215551234 "));
            child<QPushButton>(w, "BtnDaoRuTuPian")->click();
            child<QCheckBox>(w, "CheckLianXu")->setChecked(true);
            child<QPushButton>(w, "BtnQueDing")->click();
            nextNumber = own(child<QLineEdit>(w, "Edit_BianHao")->text());
            nextCategory = own(child<QLineEdit>(w, "Edit_LeiBie")->text());
            nextRegion = own(child<QLineEdit>(w, "Edit_QuYu")->text());
            // Compares the label's image with the placeholder scaled the same way into 120×150.
            // This proves the photo was cleared for the next card.
            placeholderShown = child<QLabel>(w, "Image_XiangPian")->pixmap().toImage() ==
                               CustomerPhoto::placeholder().scaled(120, 150, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            w->done(QDialog::Rejected);
        });
        call(QStringLiteral("1"), QString());
        // Exactly one file dialog was requested, and its filter is CustomerPhoto::FileFilter.
        QCOMPARE(prompter.fileRequests().size(), 1);
        QCOMPARE(prompter.fileRequests().first().filter, CustomerPhoto::FileFilter);
        QVERIFY(prompter.texts().contains(QStringLiteral("是否添加当前客户")));
        QVERIFY(prompter.texts().contains(QStringLiteral("客户资料添加成功")));
        QCOMPARE(customers(), before + 1);
        ClientDataSet ds(*m_link);
        ds.open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-NEW-1'"));
        QCOMPARE(ds.recordCount(), 1);
        QCOMPARE(ds.fieldByName("C_KeHuMingCheng").asString(), QStringLiteral("新客户"));
        QCOMPARE(ds.fieldByName("C_ZhulianXiRen").asString(), QStringLiteral("王先生"));
        QCOMPARE(ds.fieldByName("I_DianHua").asString(), QStringLiteral("0215551234"));
        QCOMPARE(ds.fieldByName("C_LeiBieID").asString(), QStringLiteral("2"));
        QCOMPARE(ds.fieldByName("C_QuYuID").asString(), QStringLiteral("2"));
        QCOMPARE(ds.fieldByName("I_KMJF").asString(), QStringLiteral("0"));
        QImage stored;
        QVERIFY(stored.loadFromData(ds.fieldByName("V_XiangPian").asBytes(), "JPEG"));
        // The 900×600 photo is stored scaled to width 640. Keeping the 3:2 ratio gives a height of
        // 600×640/900 = 426.67, stored as 426.
        QCOMPARE(stored.size(), QSize(640, 426));
        QCOMPARE(logs(), logsBefore + 1);
        // The newest log row holds operator 0001 in column 0, then three texts for the add and its
        // result in columns 1 to 3, and the number in column 6.
        const auto log = logRows(*m_server).last();
        QCOMPARE(log.mid(0, 4), (QStringList{"0001", "客户资料添加", "添加客户资料", "添加成功"}));
        QCOMPARE(log.at(6), QStringLiteral("编号:KH-NEW-1"));
        // The next card: new number, the pickers emptied, no photo.
        QVERIFY(nextNumber.startsWith(QStringLiteral("KH")) && nextNumber != QStringLiteral("KH-NEW-1"));
        // Continuous add leaves the category and region pickers empty on the next card.
        QVERIFY(nextCategory.isEmpty() && nextRegion.isEmpty());
        QVERIFY(placeholderShown);
    }

    // Each row leaves exactly one thing wrong and expects exactly one message and no new row. The
    // duplicate row reuses KH-PRESENT, seeded in initTestCase.
    void requiredFieldsAndDuplicate_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("pickCodes");
        QTest::addColumn<QString>("message");
        QTest::newRow("no number") << "" << "甲" << true << "请输入客户编号";
        QTest::newRow("no category") << "KH-X" << "甲" << false << "请选择客户类别";
        QTest::newRow("no name") << "KH-X" << "" << true << "请输入客户名称";
        QTest::newRow("duplicate number") << "KH-PRESENT" << "甲" << true << "当前客户编号已存在,请更改其它编号";
    }

    void requiredFieldsAndDuplicate()
    {
        QFETCH(QString, number);
        QFETCH(QString, name);
        QFETCH(bool, pickCodes);
        QFETCH(QString, message);
        ScriptedPrompter prompter;
        const qint64 before = customers();
        driveWindows([&](PluginWindow *w) {
            // The no-category row sets only the number and name, so both pickers stay empty.
            if (pickCodes)
                fillRequired(w, number, name);
            else {
                child<QLineEdit>(w, "Edit_BianHao")->setText(number);
                child<QLineEdit>(w, "Edit_MingCheng")->setText(name);
            }
            child<QPushButton>(w, "BtnQueDing")->click();
            // A refused save leaves the card open; it is rejected here so the call returns.
            QVERIFY(w->isVisible());
            w->done(QDialog::Rejected);
        });
        call(QStringLiteral("1"), QString());
        // Only the refusal is shown; no add question comes before it.
        QCOMPARE(prompter.texts(), QStringList{message});
        QCOMPARE(customers(), before);
    }

    // Another operator changes the customer from a second program while the card is open. The
    // first 确定 says, in Chinese only, what the other changed; 是 loads the stored row with the
    // edit over it, and the next 确定 saves exactly that. Nothing is ever overwritten unseen.
    void modifyAgainstAnotherOperator_data()
    {
        QTest::addColumn<QString>("otherSets");    // SQL SET clause of the other operator
        QTest::addColumn<bool>("reload");          // the answer to the load question
        QTest::addColumn<QString>("listed");       // the line naming the other's change
        QTest::addColumn<QString>("storedName");   // afterwards
        QTest::addColumn<QString>("storedPhone");
        // With a reload, the other's phone "0299" is kept and only the name edit is saved over it.
        QTest::newRow("another field, reloaded")
            << "I_DianHua = '0299'" << true << "　电话：现为“0299”" << "我改的" << "0299";
        QTest::newRow("the same field, reloaded")
            << "C_KeHuMingCheng = '别人改的'" << true << "　客户名称：现为“别人改的”，您改为“我改的”" << "我改的" << "0211";
        QTest::newRow("category, reloaded")
            << "C_LeiBieID = '9'" << true << "　客户类别：现为“供应商”" << "我改的" << "0211";
        // Answering No leaves the other's name stored and saves nothing.
        QTest::newRow("not reloaded")
            << "C_KeHuMingCheng = '别人改的'" << false << "　客户名称：现为“别人改的”，您改为“我改的”" << "别人改的" << "0211";
        QTest::newRow("deleted") << QString() << false << QString() << "<none>" << "<none>";
    }

    void modifyAgainstAnotherOperator()
    {
        QFETCH(QString, otherSets);
        QFETCH(bool, reload);
        QFETCH(QString, listed);
        QFETCH(QString, storedName);
        QFETCH(QString, storedPhone);
        // Seeds KH-RACE with name, category "2", region "3" and phone "0211", the values the rows
        // compare against.
        addCustomer(*m_link, QStringLiteral("KH-RACE"), QStringLiteral("原名"), QStringLiteral("2"), QStringLiteral("3"),
                    QStringLiteral("0211"));
        ScriptedPrompter prompter;
        prompter.answer(QMessageBox::Yes);                              // 是否修改当前客户
        prompter.answer(reload ? QMessageBox::Yes : QMessageBox::No);   // load the stored row?
        const qint64 logsBefore = logs();
        QString shownName, shownPhone;
        bool openAfterFirst = false, closedAfterSecond = false;
        driveWindows([&](PluginWindow *w) {
            // The other process changes or deletes the row after the card has loaded it, so the
            // card's copy is stale when OK is pressed.
            const QString sql = otherSets.isEmpty()
                                    ? QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-RACE'")
                                    : QStringLiteral("UPDATE KHZL_KeHuZiLiaoXiangXi_SJB SET %1 WHERE C_BianHaoID = 'KH-RACE'")
                                          .arg(otherSets);
            QString output;
            QVERIFY2(changeInAnotherProcess(m_server->databasePath(), sql, &output), qPrintable(output));
            auto *name = child<QLineEdit>(w, "Edit_MingCheng");
            name->selectAll();
            // The new name replaces the whole selected text as typed input, not through setText.
            typeChinese(name, QStringLiteral("我改的"));
            auto *ok = child<QPushButton>(w, "BtnQueDing");
            // On the first press, the modify question gets the first scripted Yes. The failure
            // message with the change list then takes the second scripted answer.
            QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
            openAfterFirst = w->isVisible();
            shownName = own(name->text());
            shownPhone = own(child<QLineEdit>(w, "Edit_DianHua")->text());
            // A second press is made only after a reload. Its question gets the default Yes, and
            // the save closes the card.
            if (reload) {
                QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center()); // 是, then 修改成功
                closedAfterSecond = !w->isVisible();
            }
        });
        call(QStringLiteral("2"), QStringLiteral("KH-RACE"));
        QVERIFY(openAfterFirst);
        // The second prompt is the failure message; the first is the modify question.
        const QString message = prompter.texts().value(1);
        QVERIFY2(message.startsWith(QStringLiteral("客户资料修改失败\n")), qPrintable(message));
        // Chinese only, whatever the server answered.
        QVERIFY2(!message.contains(QRegularExpression(QStringLiteral("[A-Za-z]{3,}"))), qPrintable(message));
        // The deleted case has one fixed text and no change list. The changed cases list the
        // change on its own line and ask Yes/No.
        if (otherSets.isEmpty()) {
            QCOMPARE(message, QStringLiteral("客户资料修改失败\n当前客户资料已被其他操作员删除，您的修改无法保存。"));
        } else {
            QVERIFY2(message.split(QLatin1Char('\n')).contains(listed), qPrintable(message));
            QCOMPARE(prompter.shown().value(1).buttons, QMessageBox::Yes | QMessageBox::No);
        }
        if (reload) {
            QCOMPARE(shownName, QStringLiteral("我改的"));
            QCOMPARE(shownPhone, storedPhone);
            QVERIFY(closedAfterSecond);
            QCOMPARE(prompter.texts().mid(2), (QStringList{"是否修改当前客户", "客户资料修改成功"}));
            QCOMPARE(logs(), logsBefore + 1);
        } else {
            // Without a reload, only the question and the failure message were shown, and no log
            // row was written.
            QCOMPARE(prompter.texts().size(), 2);
            QCOMPARE(logs(), logsBefore);
        }
        // Reads one column of KH-RACE as text, so each row's stored result can be compared.
        const auto stored = [&](const char *column) {
            return value(*m_link, QStringLiteral("SELECT %1 FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-RACE'")
                                      .arg(QLatin1String(column)));
        };
        QCOMPARE(stored("C_KeHuMingCheng"), storedName);
        QCOMPARE(stored("I_DianHua"), storedPhone);
        // Only the category row checks that the other operator's category, which the edit left
        // alone, survives the save.
        if (QTest::currentDataTag() == QLatin1String("category, reloaded"))
            QCOMPARE(stored("C_LeiBieID"), QStringLiteral("9")); // the other's change stays
    }

    // A modify that imports a photo stores it. A later modify that changes only the phone must
    // keep the stored photo bytes as they were.
    void modifyKeepsOrReplacesThePhoto()
    {
        addCustomer(*m_link, QStringLiteral("KH-PHOTO"), QStringLiteral("有相片"));
        const QString photo = m_tmp.filePath(QStringLiteral("p.jpg"));
        QFile f(photo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(jpegFile(300, 400));
        f.close();
        const auto bytes = [&] {
            ClientDataSet ds(*m_link);
            ds.open(QStringLiteral("SELECT V_XiangPian FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-PHOTO'"));
            return ds.fieldByName("V_XiangPian").asBytes();
        };
        {
            // Each block gives its call its own ScriptedPrompter, so the texts checked after a
            // call come from that call's prompts.
            ScriptedPrompter prompter;
            prompter.answerFile(photo);
            driveWindows([&](PluginWindow *w) {
                child<QPushButton>(w, "BtnDaoRuTuPian")->click();
                child<QPushButton>(w, "BtnQueDing")->click();
            });
            call(QStringLiteral("2"), QStringLiteral("KH-PHOTO"));
            QVERIFY(prompter.texts().contains(QStringLiteral("客户资料修改成功")));
        }
        const QByteArray first = bytes();
        QImage stored;
        QVERIFY(stored.loadFromData(first, "JPEG"));
        // The 300×400 import is stored at its own size.
        QCOMPARE(stored.size(), QSize(300, 400));
        {
            ScriptedPrompter prompter;
            driveWindows([&](PluginWindow *w) {
                child<QLineEdit>(w, "Edit_DianHua")->setText(QStringLiteral("123"));
                child<QPushButton>(w, "BtnQueDing")->click();
            });
            call(QStringLiteral("2"), QStringLiteral("KH-PHOTO"));
            QVERIFY(prompter.texts().contains(QStringLiteral("客户资料修改成功")));
        }
        // The bytes equal those of the first save, so the second modify neither re-encoded nor
        // cleared the photo.
        QCOMPARE(bytes(), first);
        QCOMPARE(value(*m_link, QStringLiteral("SELECT I_DianHua FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-PHOTO'")),
                 QStringLiteral("123"));
    }

    // Add (1) and modify (2) are decided when the card opens: a refused operator sees the
    // refusal and the card closes before he can type anything; view needs no right.
    void rightsAtOpen_data()
    {
        QTest::addColumn<QString>("flags"); // null: no rights row
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("refusal"); // empty: allowed
        // Judging by the rows, character n of flags grants code n: "100000000" allows add (1) and
        // "010000000" allows modify (2). A null string writes no rights row and expects the
        // general refusal text instead of the card's.
        const QString none;
        QTest::newRow("add allowed") << "100000000" << "1" << true << none;
        QTest::newRow("add refused") << "011111111" << "1" << true << QuanXian::CardRefusalText;
        QTest::newRow("add, no rights row") << QString() << "1" << true << QuanXian::RefusalText;
        QTest::newRow("modify allowed") << "010000000" << "2" << true << none;
        QTest::newRow("modify refused") << "101111111" << "2" << true << QuanXian::CardRefusalText;
        // The one-character string has no second character, so modify is refused.
        QTest::newRow("modify, short string") << "1" << "2" << true << QuanXian::CardRefusalText;
        QTest::newRow("modify, no rights row") << QString() << "2" << true << QuanXian::RefusalText;
        // Modify on a missing number falls back to add, which this operator may do. No refusal is
        // shown and one row is added.
        QTest::newRow("modify of a missing row falls back to add") << "100000000" << "2" << false << none;
        QTest::newRow("view, no rights row") << QString() << "0" << true << none;
    }

    void rightsAtOpen()
    {
        QFETCH(QString, flags);
        QFETCH(QString, gongNeng);
        QFETCH(bool, present);
        QFETCH(QString, refusal);
        // Rights are set for operator 7777, who makes the call below.
        setCustomerRights(*m_link, QStringLiteral("7777"), flags);
        // Removes KH-R, the number the add rows save, so each add row starts from a free number.
        ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-R'"));
        addCustomer(*m_link, QStringLiteral("KH-RIGHTS"), QStringLiteral("权限"));
        ScriptedPrompter prompter;
        const qint64 before = customers();
        bool driven = false, typeable = false, refusedBeforeTyping = false, stayedOpen = false;
        // The observer gets the window as it opens, and the zero-delay timer runs the checks once
        // the event loop turns. The timer is dropped if the window object has been deleted by
        // then, which leaves driven false.
        plugin::setWindowObserver([&](PluginWindow *w) {
            QTimer::singleShot(0, w, [&, w] {
                driven = true;
                // A refused card has shown its refusal by the time the timer fires, so this
                // records whether it came before any typing.
                refusedBeforeTyping = prompter.texts().contains(refusal);
                auto *name = child<QLineEdit>(w, "Edit_MingCheng");
                typeable = name->isEnabled() && name->isVisible();
                // What an operator does: type into the card and press 确定.
                if (name->isEnabled() && w->findChild<QWidget *>(QStringLiteral("GroupBox1"))->isEnabled()) {
                    if (gongNeng == QLatin1String("2") && present) {
                        name->selectAll();
                        QTest::keyClicks(name, QStringLiteral("Renamed"));
                    } else if (gongNeng != QLatin1String("0")) {
                        fillRequired(w, QStringLiteral("KH-R"), QStringLiteral("新"));
                    }
                }
                auto *ok = child<QPushButton>(w, "BtnQueDing");
                // OK is pressed only when visible; a view card does not show it.
                if (ok->isVisible())
                    QTest::mouseClick(ok, Qt::LeftButton);
                // A second zero timer checks visibility after the press has been handled, and
                // rejects a card that stayed open so the call returns.
                QTimer::singleShot(0, w, [&, w] {
                    stayedOpen = w->isVisible();
                    if (stayedOpen)
                        w->done(QDialog::Rejected);
                });
            });
        });
        call(gongNeng, present ? QStringLiteral("KH-RIGHTS") : QStringLiteral("KH-ABSENT"), QStringLiteral("7777"));

        const bool refused = !refusal.isEmpty();
        QCOMPARE(prompter.texts().count(refusal), refused ? 1 : 0);
        // A permitted modify of an existing customer saves and closes; every other permitted case
        // keeps the card open.
        const bool modified = gongNeng == QLatin1String("2") && present && !refused; // closes once saved
        QCOMPARE(stayedOpen, !refused && !modified);
        if (refused) {
            // Closed as it opened: nothing could be typed, nothing was asked.
            QVERIFY(!driven || (refusedBeforeTyping && !typeable));
            QVERIFY(!prompter.texts().contains(QStringLiteral("是否修改当前客户")));
            QVERIFY(!prompter.texts().contains(QStringLiteral("是否添加当前客户")));
        }
        const QString name = value(*m_link, QStringLiteral("SELECT C_KeHuMingCheng FROM KHZL_KeHuZiLiaoXiangXi_SJB "
                                                           "WHERE C_BianHaoID = 'KH-RIGHTS'"));
        // A row is added for code 1 and for the fallback from a missing number to add.
        const bool added = gongNeng == QLatin1String("1") || !present;
        QCOMPARE(customers(), before + (added && !refused ? 1 : 0));
        QCOMPARE(name, modified ? QStringLiteral("Renamed") : QStringLiteral("权限"));
        QCOMPARE(ReturnFlag::word(), QStringLiteral("KHXXZL"));
        // Removing KH-RIGHTS lets the next row's addCustomer seed it again under the name "权限",
        // not a rename left by a modify row.
        ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-RIGHTS'"));
    }

    // The self-defined tab's buttons check code 9, also on a card that only views.
    void selfDefinedRights_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("refusal"); // empty: allowed
        // The ninth character carries code 9: set in "000000001" and cleared in "111111110".
        QTest::newRow("allowed") << "000000001" << QString();
        QTest::newRow("refused") << "111111110" << QuanXian::CardRefusalText;
        QTest::newRow("no rights row") << QString() << QuanXian::RefusalText;
    }

    void selfDefinedRights()
    {
        QFETCH(QString, flags);
        QFETCH(QString, refusal);
        setCustomerRights(*m_link, QStringLiteral("7777"), flags);
        addCustomer(*m_link, QStringLiteral("KH-RIGHTS"), QStringLiteral("权限"));
        // The trace file lists plug-in calls; removing it first leaves only this call's entries.
        QFile::remove(m_trace);
        ScriptedPrompter prompter;
        driveWindows([&](PluginWindow *w) {
            // Windows other than the card are left as they are.
            if (!isCard(w))
                return; // custextra: closed as it opens
            child<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
            child<QPushButton>(w, "BtnZiDingTianJia")->click();
        });
        call(QStringLiteral("0"), QStringLiteral("KH-RIGHTS"), QStringLiteral("7777"));
        const bool refused = !refusal.isEmpty();
        QCOMPARE(prompter.texts().contains(refusal), refused);
        QCOMPARE(traced(m_trace).size(), refused ? 1 : 2); // the card, and custextra when allowed
        ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-RIGHTS'"));
    }

    // Each self-defined button opens custextra with its own mode. Add passes LinShi "0"; modify
    // and detail pass the selected row's ID.
    void custExtraArguments_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("gongNeng");
        QTest::addColumn<QString>("linShi");
        QTest::newRow("add") << "BtnZiDingTianJia" << "1" << "0";
        QTest::newRow("modify") << "BtnZiDingXiuGai" << "2" << "row";
        QTest::newRow("detail") << "BtnZiDingXiangXi" << "0" << "row";
    }

    void custExtraArguments()
    {
        QFETCH(QString, button);
        QFETCH(QString, gongNeng);
        QFETCH(QString, linShi);
        ClientDataSet ds(*m_link);
        // One self-defined row for KH-PRESENT, so the list has a single row at index 0.
        ds.execute(QStringLiteral("DELETE FROM KHZL_KeHuZiDingXinXi_SJB"));
        ds.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiDingXinXi_SJB (C_BianHaoID, C_LeiBie, C_MingCheng) "
                                  "VALUES ('KH-PRESENT', '通信类别', '微信')"));
        const QString rowId = value(*m_link, QStringLiteral("SELECT ID FROM KHZL_KeHuZiDingXinXi_SJB"));
        QFile::remove(m_trace);
        ScriptedPrompter prompter;
        driveWindows([&](PluginWindow *w) {
            if (!isCard(w))
                return;
            child<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
            auto *list = w->findChild<QWidget *>(QStringLiteral("ListView_ZiDing"));
            auto *view = list->findChild<QAbstractItemView *>();
            // Makes the first row current, whose ID the modify and detail buttons pass on.
            view->setCurrentIndex(view->model()->index(0, 3));
            child<QPushButton>(w, button.toLatin1().constData())->click();
        });
        call(QStringLiteral("0"), QStringLiteral("KH-PRESENT"), QStringLiteral("0001"));
        const auto calls = traced(m_trace);
        // Two traced calls: the card itself, then custextra, whose arguments the checks below
        // read.
        QCOMPARE(calls.size(), 2);
        const QJsonObject c = calls.at(1);
        QCOMPARE(c.value("export").toString(), QStringLiteral("ShowQVKHZSXX0D05"));
        QVERIFY(c.value("Text").isNull());
        QCOMPARE(c.value("Port").toString(), m_server->portText());
        QCOMPARE(c.value("IP").toString(), m_server->host());
        QCOMPARE(c.value("CaoZuoYuanID").toString(), QStringLiteral("0001"));
        QCOMPARE(c.value("MoKuaiID").toString(), QString::fromLatin1(settings::TokenCustExtra));
        QCOMPARE(c.value("GongNeng").toString(), gongNeng);
        QCOMPARE(c.value("YinYong").toString(), QStringLiteral("客户自定信息管理"));
        QCOMPARE(c.value("ShuJuID").toString(), QStringLiteral("KH-PRESENT"));
        QCOMPARE(c.value("LinShi").toString(), linShi == QLatin1String("row") ? rowId : linShi);
    }

    // The number is free when the card checks it, but the other insert lands before the card's
    // own. The unique index then refuses the card's row.
    void twoOperatorsAddTheSameNumber()
    {
        // The other operator's insert lands while this one answers the question: the index
        // refuses the second row and the card names the number as taken.
        struct RacingPrompter : ScriptedPrompter {
            LinkClient *other = nullptr;
            Prompter::Button message(QWidget *parent, const Prompter::Message &m, Prompter::Button def) override
            {
                // Inserts the racing row when the add question is shown, before the answer reaches
                // the card.
                if (m.text == QStringLiteral("是否添加当前客户"))
                    addCustomer(*other, QStringLiteral("KH-TWICE"), QStringLiteral("先到"));
                return ScriptedPrompter::message(parent, m, def);
            }
        } prompter;
        prompter.other = m_link.get();
        // KH-TWICE is removed first, so the card's own duplicate check passes and only the racing
        // insert collides.
        ClientDataSet(*m_link).execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-TWICE'"));
        const qint64 logsBefore = logs();
        driveWindows([&](PluginWindow *w) {
            fillRequired(w, QStringLiteral("KH-TWICE"), QStringLiteral("后到"));
            child<QPushButton>(w, "BtnQueDing")->click();
        });
        call(QStringLiteral("1"), QString());
        QCOMPARE(prompter.texts(), (QStringList{"是否添加当前客户", "当前客户编号已存在,请更改其它编号"}));
        QCOMPARE(value(*m_link, QStringLiteral("SELECT C_KeHuMingCheng FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = 'KH-TWICE'")),
                 QStringLiteral("先到"));
        // The failed add writes no log row.
        QCOMPARE(logs(), logsBefore);
    }

    // The database refuses the new row (here a trigger does): the apply answers one error, and
    // the card says the add failed, writes no row and no log row, and stays open.
    void addRefusedByTheDatabase()
    {
        ScriptedPrompter prompter;
        // Set up on the database file before the call, so the card's insert into the customer
        // table is refused.
        const test::RefusedWrites refused(m_server->databasePath(), QStringLiteral("KHZL_KeHuZiLiaoXiangXi_SJB"), test::RefusedWrites::Insert);
        const qint64 before = customers();
        const qint64 logsBefore = logs();
        bool stayed = false;
        driveWindows([&](PluginWindow *w) {
            fillRequired(w, QStringLiteral("KH-REFUSED"), QStringLiteral("拒收"));
            child<QPushButton>(w, "BtnQueDing")->click();
            // Read after the failure message has been answered, with the card still open.
            stayed = w->isVisible();
        });
        call(QStringLiteral("1"), QString());
        QCOMPARE(prompter.texts(), (QStringList{"是否添加当前客户", "客户资料添加失败"}));
        QVERIFY(stayed);
        QCOMPARE(customers(), before);
        QCOMPARE(logs(), logsBefore);
    }

    // Builds an address from the picked region path plus building parts and checks the joined
    // text.
    void addressBuilderJoinsTheRegionPath()
    {
        ScriptedPrompter prompter;
        QString address;
        driveWindows([&](PluginWindow *w) {
            // The region is picked on an add card. The builder's first prompt is the question
            // checked first below, answered Yes by default.
            pickCode(w, "BtnQuYu", "Panel_QuYu", QStringLiteral("浦东新区"));
            child<QPushButton>(w, "BtnDiZhi")->click();
            auto *panel = child<QWidget>(w, "Group_DiZhi");
            QVERIFY(panel->isVisible());
            child<QComboBox>(w, "Combo_DongHao")->setCurrentText(QStringLiteral("3"));
            const auto radios = panel->findChildren<QRadioButton *>();
            for (QRadioButton *r : radios)
                if (r->text() == QStringLiteral("座"))
                    r->setChecked(true);
            // The builder's comboboxes are taken by position: index 1 gets the unit and index 2
            // the room suffix.
            const auto boxes = panel->findChildren<QComboBox *>();
            boxes.at(1)->setCurrentText(QStringLiteral("二单元"));
            // The only line edit directly under the panel takes the room number.
            panel->findChild<QLineEdit *>(QString(), Qt::FindDirectChildrenOnly)->setText(QStringLiteral("A"));
            boxes.at(2)->setCurrentText(QStringLiteral("室"));
            child<QPushButton>(w, "BtnDiZhiQueDing")->click();
            address = own(child<QLineEdit>(w, "Edit_DiZhi")->text());
            QVERIFY(!panel->isVisible());
        });
        call(QStringLiteral("1"), QString());
        QCOMPARE(prompter.texts().first(), QStringLiteral("在自动写入地址前请先选择客户区域，您是否写入当前地址"));
        // The region path "华东地区上海市浦东新区", a space, then 3, 座, 二单元, A and 室 in that order.
        QCOMPARE(address, QStringLiteral("华东地区上海市浦东新区 3座二单元A室"));
    }

    // Deleting needs ticked rows. A press with none ticked is refused; then one row is ticked,
    // confirmed and deleted.
    void selfDefinedDeleteNeedsTicks()
    {
        ClientDataSet ds(*m_link);
        ds.execute(QStringLiteral("DELETE FROM KHZL_KeHuZiDingXinXi_SJB"));
        for (const char *name : {"微信", "银行"})
            ds.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiDingXinXi_SJB (C_BianHaoID, C_MingCheng) VALUES ('KH-PRESENT', ?)"),
                       QVariantList{QString::fromUtf8(name)});
        ScriptedPrompter prompter;
        driveWindows([&](PluginWindow *w) {
            child<QTabWidget>(w, "PageControl1")->setCurrentIndex(1);
            child<QPushButton>(w, "BtnZiDingShanChu")->click(); // nothing ticked
            auto *list = w->findChild<QWidget *>(QStringLiteral("ListView_ZiDing"));
            auto *view = list->findChild<QAbstractItemView *>();
            // Ticks the second row, 银行, through the model's check state.
            view->model()->setData(view->model()->index(1, 0), Qt::Checked, Qt::CheckStateRole);
            child<QPushButton>(w, "BtnZiDingShanChu")->click();
        });
        call(QStringLiteral("0"), QStringLiteral("KH-PRESENT"));
        QCOMPARE(prompter.texts(), (QStringList{"请勾选要删除的信息", "是否删除当前选择信息", "信息删除完成，共删除 1 条"}));
        QCOMPARE(value(*m_link, QStringLiteral("SELECT count(*) FROM KHZL_KeHuZiDingXinXi_SJB")), QStringLiteral("1"));
        QCOMPARE(value(*m_link, QStringLiteral("SELECT C_MingCheng FROM KHZL_KeHuZiDingXinXi_SJB")), QStringLiteral("微信"));
    }

    // With a token other than the card's own, the card closes after the OK press even though the
    // save was refused.
    void foreignTokenClosesAfterThePress()
    {
        ScriptedPrompter prompter;
        bool closed = false;
        driveWindows([&](PluginWindow *w) {
            child<QPushButton>(w, "BtnQueDing")->click(); // required number missing: refused, still closes
            closed = !w->isVisible();
        });
        call(QStringLiteral("1"), QString(), QStringLiteral("0001"), QStringLiteral("OTHERTOKEN"));
        QVERIFY(closed);
        // The add card fills in a generated number, so the category is the first missing field and
        // its message is the only prompt.
        QCOMPARE(prompter.texts(), QStringList{"请选择客户类别"});
    }
};

// Creates the application object and runs every private slot, once per _data row where a slot has
// one.
QTEST_MAIN(tst_CustCard)
#include "tst_custcard.moc"
