// The client as a user meets it: its windows, MDI children, dialogs and plug-in windows carry
// the suite's own icon (never Qt's, which a window without one shows), and every text they show
// is Chinese, with Latin letters only in the names of outside things ("QQ", "MSN", "Email"...).

#include "client/shell/ClientShell.h"
#include "client/shell/TFXTMK_XTTC.h"
#include "client/shell/TQV.h"
#include "client/shell/TXTMK_XTDL.h"
#include "common/widgets/FileDialog.h"
#include "common/widgets/PaneOpening.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QtTranslations.h"
#include "common/widgets/SuiteIcon.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"
#include "tests/customers/CustomerFixture.h"
#include "tests/shell/ClientLogin.h"
#include "tests/shell/ShellFixture.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCalendarWidget>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QTableView>
#include <QTextDocumentFragment>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

using namespace qv;

namespace {

// Names of outside things the suite's own texts use as they are.
const QStringList AllowedWords = {QStringLiteral("QQ"), QStringLiteral("MSN"), QStringLiteral("Email"),
                                  QStringLiteral("E-mail"), QStringLiteral("Excel"), QStringLiteral("IP"),
                                  QStringLiteral("Linux")};

QString plain(const QString &text)
{
    return Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text;
}

// What a user reads on the window: caption, labels, buttons, group titles, tabs, list headings,
// hints in empty fields. The rows of lists are the data, not the suite's words.
QStringList visibleTexts(QWidget *window)
{
    QStringList texts{window->windowTitle()};
    const auto shown = [window](QWidget *w) { return w->isVisibleTo(window); };
    for (QLabel *label : window->findChildren<QLabel *>())
        if (shown(label))
            texts << plain(label->text());
    for (QAbstractButton *button : window->findChildren<QAbstractButton *>())
        if (shown(button))
            texts << button->text();
    for (QGroupBox *group : window->findChildren<QGroupBox *>())
        if (shown(group))
            texts << group->title();
    for (QTabBar *tabs : window->findChildren<QTabBar *>())
        if (shown(tabs))
            for (int i = 0; i < tabs->count(); ++i)
                texts << tabs->tabText(i);
    for (QHeaderView *header : window->findChildren<QHeaderView *>())
        if (shown(header) && header->model())
            for (int i = 0; i < header->count(); ++i)
                if (!header->isSectionHidden(i))
                    texts << header->model()->headerData(i, header->orientation()).toString();
    for (QLineEdit *edit : window->findChildren<QLineEdit *>())
        if (shown(edit))
            texts << edit->placeholderText();
    return texts;
}

// Words in Latin letters outside the allow-list, with the text they stand in. Codes and
// addresses are written as they are: a word with a digit, "_", "@" or "://" (a version, a
// product number, an account, a mail or web address) is one.
QStringList strayLatin(QWidget *window)
{
    static const QRegularExpression token(QStringLiteral("[A-Za-z0-9_.@:/-]+"));
    static const QRegularExpression code(QStringLiteral("[0-9_@]|://"));
    QStringList stray;
    // Shortcut letters of the translations ("保存(&S)") are keys, not words.
    static const QRegularExpression shortcut(QStringLiteral("\\(&[A-Za-z]\\)"));
    for (const QString &text : visibleTexts(window)) {
        for (auto it = token.globalMatch(QString(text).remove(shortcut)); it.hasNext();) {
            const QString found = it.next().captured();
            const QString word = QString(found).remove(QRegularExpression(QStringLiteral("[.:/-]+$")));
            if (word.contains(QRegularExpression(QStringLiteral("[A-Za-z]"))) && !word.contains(code)
                && !word.startsWith(QLatin1String("www.")) && !AllowedWords.contains(word)) {
                stray << QStringLiteral("%1: \"%2\"").arg(window->objectName(), text);
                break;
            }
        }
    }
    return stray;
}

bool carriesSuiteIcon(QWidget *window)
{
    const QIcon icon = window->windowIcon();
    return !icon.isNull() && icon.pixmap(32, 32).toImage() == suiteIcon().pixmap(32, 32).toImage();
}

} // namespace

class TestSuiteLook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the client's main() does.
        ClientShell::prepareApplication();
        loadQtTranslations(*qApp);
        qputenv("QV_TELBOX_SOCKET", QFile::encodeName(m_tmp.filePath(QStringLiteral("box.sock"))));
    }

    // The window's master list: its largest table.
    static QTableView *largestTable(QWidget *window)
    {
        QTableView *list = nullptr;
        const auto area = [](QTableView *t) { return t->viewport()->width() * t->viewport()->height(); };
        for (QTableView *table : window->findChildren<QTableView *>())
            if (table->isVisible() && (!list || area(table) > area(list)))
                list = table;
        return list;
    }

    // What of a window's detail pane cannot be read: a text box under three lines, a one-line
    // box (not a date picker's) under its height, a table (the list aside) under five rows.
    static QString unreadable(QWidget *window, QTableView *list)
    {
        QStringList short_;
        for (QPlainTextEdit *box : window->findChildren<QPlainTextEdit *>())
            if (box->isVisible() && box->viewport()->height() < 3 * box->fontMetrics().lineSpacing())
                short_ << QStringLiteral("text %1px").arg(box->viewport()->height());
        for (QLineEdit *edit : window->findChildren<QLineEdit *>())
            if (edit->isVisible() && !qobject_cast<QAbstractSpinBox *>(edit->parentWidget())
                && edit->height() < edit->minimumSizeHint().height())
                short_ << QStringLiteral("line %1px").arg(edit->height());
        for (QTableView *table : window->findChildren<QTableView *>())
            if (table != list && table->isVisible() && table->viewport()->width() > 100
                && !qobject_cast<QCalendarWidget *>(table->parentWidget()) // a calendar's days
                && table->viewport()->height() < 5 * table->verticalHeader()->defaultSectionSize())
                short_ << QStringLiteral("table %1px").arg(table->viewport()->height());
        return short_.join(QLatin1Char(','));
    }

    // A window whose pane under its list opens through a pane opener.
    static bool hasDetailPane(const QWidget *window)
    {
        const QObjectList parts = window->children();
        return std::any_of(parts.begin(), parts.end(), [](QObject *o) { return dynamic_cast<PaneOpener *>(o) != nullptr; });
    }

    void everyWindowHasTheSuiteIconAndChineseWords()
    {
        test::TestServer server(test::TestServer::Options{true, QString(), {}});
        test::ClientFolder folder(server);
        ScriptedPrompter prompter;
        setPluginFolder(test::distDir() + QStringLiteral("/Win32"));
        ClientShell shell;
        shell.XTMK_XTDL()->work().setProgramDir(server.dir());
        QStringList problems;
        const auto look = [&](QWidget *window) {
            if (!carriesSuiteIcon(window))
                problems << QStringLiteral("%1: not the suite's icon").arg(window->objectName());
            problems << strayLatin(window);
        };
        bool loginLooked = false;
        test::startAndLogIn(shell, server, QString::fromUtf8(settings::SuperAdminName), [&] {
            look(shell.XTMK_XTDL());
            loginLooked = true;
        });
        QVERIFY(loginLooked);
        TQV *main = shell.QV();
        // The banner's captions stand on one line: same top, same height, one picture size.
        const QToolButton *first = main->button(QStringLiteral("客户中心"));
        for (const char *caption : {"事务管理", "短信平台", "短信记录", "通话记录", "事务速记", "在线短信", "最新来电",
                                    "系统配置", "关闭系统"}) {
            const QToolButton *button = main->button(QString::fromUtf8(caption));
            QVERIFY(button);
            QCOMPARE(button->geometry().top(), first->geometry().top());
            QCOMPARE(button->height(), first->height());
            QCOMPARE(button->icon().availableSizes(), first->icon().availableSizes());
        }
        for (const QString &name : {TQV::KHZL_KHZLGL, TQV::SWGL_GSSWGL, TQV::DXPT_KHQFPT, TQV::DXPT_DXFSGL,
                                    TQV::DHPT_DHJL, TQV::DYPZ_PTDDYSZ, TQV::DYPZ_SLDDYSZ})
            main->openWorkingWindow(name);
        main->showLongLived(TQV::TXPT_LDDP);
        main->showLongLived(TQV::Form1);
        QTest::qWait(200);

        const QList<QMdiSubWindow *> children = main->mdiArea()->subWindowList();
        QCOMPARE(children.size(), 7);
        for (QMdiSubWindow *child : children)
            look(child);
        int windows = 0;
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (window->isVisible() && !qobject_cast<QMenu *>(window) && window->windowType() != Qt::ToolTip) {
                look(window);
                ++windows;
            }
        }
        QVERIFY(windows >= 3); // the main window, the incoming-call screen, the telephone-box window

        // The dialogs of the main window.
        bool exitLooked = false;
        test::onNextModal([&](QWidget *dialog) {
            look(dialog);
            exitLooked = true;
            qobject_cast<TFXTMK_XTTC *>(dialog)->button(QStringLiteral("放弃退出"))->click();
        });
        main->button(QStringLiteral("关闭系统"))->click();
        QVERIFY(exitLooked);
        bool aboutLooked = false;
        test::onNextModal([&](QWidget *dialog) {
            look(dialog);
            aboutLooked = true;
            qobject_cast<QDialog *>(dialog)->reject();
        });
        main->button(QStringLiteral("关于"))->click();
        QVERIFY(aboutLooked);

        // The customer plug-ins, running in the client.
        for (const auto &[target, token] : {std::pair{Plugins::CustCard, settings::TokenCustCard},
                                            std::pair{Plugins::CustPick, settings::TokenCustPick},
                                            std::pair{Plugins::Contacts, settings::TokenContacts}}) {
            bool pluginLooked = false;
            test::driveWindows([&](PluginWindow *window) {
                look(window);
                pluginLooked = true;
            });
            PluginArgs args;
            args.Port = server.portText();
            args.IP = server.host();
            args.CaoZuoYuanID = QString::fromUtf8(settings::SuperAdminId);
            args.MoKuaiID = QString::fromLatin1(token);
            args.GongNeng = QStringLiteral("1");
            args.ShuJuID = QStringLiteral("KH20260202100713");
            callPlugin(target, args);
            QVERIFY(pluginLooked);
        }
        plugin::setWindowObserver({});

        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));

        // At 1366x768 (less the window manager's title bar) each detail pane opens readable and
        // its list keeps at least 9 rows; lists without a detail pane
        // show at least 15. The bulk-SMS window's lower pane is where the message is written,
        // not a detail pane: it keeps its room.
        main->showNormal();
        main->setGeometry(0, 18, 1366, 750);
        for (QMdiSubWindow *child : children) {
            const QString name = child->widget()->objectName();
            child->showMaximized();
            main->mdiArea()->setActiveSubWindow(child);
            QTest::qWait(50);
            QTableView *list = largestTable(child);
            if (!list || name == QLatin1String("DXPT_KHQFPT"))
                continue; // the designers have no list
            // Once the window has settled at its new size.
            const auto rowsShown = [list] { return list->viewport()->height() / list->verticalHeader()->defaultSectionSize(); };
            const bool paned = hasDetailPane(child->widget());
            QTRY_VERIFY2(rowsShown() >= (paned ? 9 : 15),
                         qPrintable(QStringLiteral("%1 shows %2 rows").arg(name).arg(rowsShown())));
            if (paned)
                QTRY_VERIFY2(unreadable(child->widget(), list).isEmpty(),
                             qPrintable(name + QLatin1Char(' ') + unreadable(child->widget(), list)));
        }
        // On a taller screen the detail panes open readable and the lists keep their 15 rows.
        main->setGeometry(0, 18, 1600, 1000);
        for (QMdiSubWindow *child : children) {
            const QString name = child->widget()->objectName();
            if (!hasDetailPane(child->widget()))
                continue;
            child->showMaximized();
            main->mdiArea()->setActiveSubWindow(child);
            QTest::qWait(50);
            QTableView *list = largestTable(child);
            QVERIFY(list->viewport()->height() / list->verticalHeader()->defaultSectionSize() >= 15);
            QTRY_VERIFY2(unreadable(child->widget(), list).isEmpty(),
                         qPrintable(name + QLatin1Char(' ') + unreadable(child->widget(), list)));
        }
        main->close();
    }

    void paneOpeningRule_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<int>("list"); // viewport height; rows of 20 pixels, 15 kept
        QTest::addColumn<int>("expected"); // readable at 160, least 80
        QTest::newRow("spare room short of readable") << 80 << 316 << 96;
        QTest::newRow("room to spare") << 80 << 500 << 160;
        QTest::newRow("readable pane gives back") << 200 << 300 << 160;
        QTest::newRow("never below least") << 100 << 200 << 80;
    }

    void paneOpeningRule()
    {
        QFETCH(int, pane);
        QFETCH(int, list);
        QFETCH(int, expected);
        QCOMPARE(paneOpeningHeight(pane, list, 20, 15, 160, 80), expected);
    }

    // Qt's own file dialog, in Chinese: its words, the folder's type and the dates.
    void fileDialogSpeaksChinese()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("客户资料")));
        std::unique_ptr<QFileDialog> dialog(makeFileDialog(nullptr, FileDialogKind::Save, QString(), dir.path(),
                                                           QStringLiteral("Excel (*.xlsx *.XLSX)")));
        dialog->setViewMode(QFileDialog::Detail);
        dialog->show();
        auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
        QVERIFY(view);
        QTRY_COMPARE(view->model()->rowCount(view->rootIndex()), 1);
        const QModelIndex folder = view->model()->index(0, 0, view->rootIndex());
        QCOMPARE(folder.data().toString(), QStringLiteral("客户资料"));
        QCOMPARE(folder.siblingAtColumn(2).data().toString(), QStringLiteral("文件夹"));
        const QDateTime modified = QFileInfo(dir.filePath(QStringLiteral("客户资料"))).lastModified();
        QCOMPARE(folder.siblingAtColumn(3).data().toString(),
                 QLocale(QLocale::Chinese, QLocale::China).toString(modified, QLocale::ShortFormat));
        QVERIFY2(strayLatin(dialog.get()).isEmpty(), qPrintable(strayLatin(dialog.get()).join(QLatin1Char('\n'))));
    }

private:
    QTemporaryDir m_tmp;
};

QTEST_MAIN(TestSuiteLook)
#include "tst_suitelook.moc"
