// The login dialog against the real data server: attempts, failure count, forced end, the
// log row, the local databases, the connection test and the keyboard.

#include "client/shell/ClientShell.h"
#include "client/shell/LoginController.h"
#include "client/shell/ProgramEnd.h"
#include "client/shell/TQV.h"
#include "client/shell/TTdata.h"
#include "client/shell/TXTMK_XTDL.h"
#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/Prompter.h"
#include "common/data/Scrambler.h"
#include "qvsettings.h"
#include "tests/shell/ShellFixture.h"

#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace qv;

namespace {
const QString Admin = QString::fromUtf8(settings::SuperAdminName);
const QString AdminId = QString::fromUtf8(settings::SuperAdminId);
const QString Wrong = QStringLiteral("您输入的用户名或密码不正确!");
const QString Forced = QStringLiteral("您输入的密码次数已超过三次，系统强制退出");
} // namespace

class TestLogin : public QObject {
    Q_OBJECT

private slots:
    // The fixed clock makes the log row's times predictable; ProgramEnd's action only counts
    // calls, so a forced end does not quit the test process; each test gets a new server and
    // client folder.
    void init()
    {
        Clock::setFixed(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9)));
        m_ended = 0;
        ProgramEnd::reset();
        ProgramEnd::setAction([this] { ++m_ended; });
        m_prompter = std::make_unique<ScriptedPrompter>();
        m_server = std::make_unique<test::TestServer>();
        m_folder = std::make_unique<test::ClientFolder>(*m_server);
    }
    void cleanup()
    {
        // The shell is released first, before the folder and the server it was built over.
        m_shell.reset();
        m_folder.reset();
        m_server.reset();
        m_prompter.reset();
        ProgramEnd::setAction(nullptr);
        ProgramEnd::reset();
        Clock::reset();
    }

    // The port and host fields come from the DataIP section with its HostNane key; without those
    // keys the defaults apply, and without the file a load failure message is shown as well.
    void fieldsStartFromDataIP_data()
    {
        QTest::addColumn<QByteArray>("ini");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QStringList>("messages");
        const QString defaultServer = QString::fromUtf8(settings::DefaultServer);
        QTest::newRow("DataIP") << QByteArray("[DataIP]\nHostNane=db.example\nPort=2211\n") << "2211" << "db.example"
                                << QStringList{};
        QTest::newRow("no keys") << QByteArray("[XTPeiZhi]\n") << "211" << defaultServer << QStringList{};
        QTest::newRow("no file") << QByteArray() << "211" << defaultServer
                                 << QStringList{QStringLiteral("系统加载失败，问题#002")};
    }
    void fieldsStartFromDataIP()
    {
        QFETCH(QByteArray, ini);
        QFETCH(QString, port);
        QFETCH(QString, host);
        QFETCH(QStringList, messages);
        if (ini.isEmpty())
            m_folder->remove(QStringLiteral("QVRJ_xtpz.ini"));
        else
            m_folder->write(QStringLiteral("QVRJ_xtpz.ini"), ini);
        makeShell();
        QCOMPARE(dialog()->portEdit()->text(), port);
        QCOMPARE(dialog()->hostEdit()->text(), host);
        QVERIFY(dialog()->portEdit()->isReadOnly());
        QVERIFY(dialog()->hostEdit()->isReadOnly());
        QCOMPARE(m_prompter->texts(), messages);
        QCOMPARE(dialog()->nameEdit()->text(), Admin);
        QCOMPARE(dialog()->passwordEdit()->text(), QString::fromUtf8(settings::LoginPassword));
        dialog()->passwordEdit()->setText(QStringLiteral("密码ab"));
        // The password field masks every character: four characters give four asterisks.
        QCOMPARE(dialog()->passwordEdit()->displayText(), QStringLiteral("****"));
        // Loading only reads the settings file: it exists afterwards exactly when the row wrote
        // it.
        QVERIFY(!m_folder->exists(QStringLiteral("QVRJ_xtpz.ini")) == ini.isEmpty());
    }

    void correctLoginSetsTheContextAndWritesTheRow()
    {
        makeShell();
        // Blanks around the name are accepted, and the status panel shows the name as typed,
        // blanks included.
        attempt(QStringLiteral("  ") + Admin + QStringLiteral(" "), test::OperatorPassword);
        QVERIFY(m_prompter->shown().isEmpty());
        QCOMPARE(dialog()->result(), int(QDialog::Accepted));
        QCOMPARE(m_ended, 0);

        // Exactly one log row with its seven fields, the times taken from the fixed clock.
        QCOMPARE(test::logRows(*m_server),
                 (QVector<QStringList>{{AdminId, "系统登陆", "操作员工系统登陆", "登陆成功", "2026-05-06 07:08:09",
                                        "2026-05-06", "无"}}));
        TQV *qv = m_shell->QV();
        QCOMPARE(qv->panelText(0), QStringLiteral("超级管理员"));
        QCOMPARE(qv->panelText(2), QStringLiteral("  ") + Admin + QStringLiteral(" "));
        QCOMPARE(qv->panelText(4), AdminId);
        QCOMPARE(qv->loginContext().CaoZuoYuanID, AdminId);
        QCOMPARE(qv->loginContext().CZY_ID, QStringLiteral("1"));
        QCOMPARE(qv->loginContext().IP, m_server->host());
        QCOMPARE(qv->loginContext().Port, m_server->portText());
        QCOMPARE(m_shell->Tdata()->hostName(), m_server->host());
        QCOMPARE(m_shell->Tdata()->port(), m_server->portText());
        // The print databases opened at login and were released again: only their places stay.
        QVERIFY(qv->Bdata.isOpen() && !qv->DYpzdb.isOpen() && !qv->LSsjdb.isOpen());
        QVERIFY(qv->DYpzdb.path().endsWith(QLatin1String("Data/DYpzdb.db")));
        QVERIFY(qv->LSsjdb.path().endsWith(QLatin1String("Data/LSsjdb.db")));
        // The password is cleared after a successful login.
        QVERIFY(dialog()->passwordEdit()->text().isEmpty());

        // The data module reaches the server it was given.
        ClientDataSet ds(m_shell->Tdata()->SQLConnection1());
        // The query runs over the data module's connection, proving it reaches the test server's
        // data.
        ds.open(QStringLiteral("SELECT C_XingMing FROM CZYGGL_CaoZuoYuanGong_SJB WHERE C_YuanGongID = ?"),
                QVariantList{QStringLiteral("1002")});
        QCOMPARE(ds.fieldByName(QStringLiteral("C_XingMing")).asString(), QStringLiteral("张晓梅"));
    }

    // The forms a stored password may have: the suite's hash, the older scrambled form (Enc with
    // the build's key table) and an empty one. A login that matches an older form rewrites the
    // row as a hash of what was typed, which then keeps working.
    void storedPasswordForms_data()
    {
        QTest::addColumn<QString>("stored"); // the row's C_MiMa
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("loggedIn");
        const QString hash = PasswordHash::make(QStringLiteral("口令 pw1"));
        const QString scrambled = Scrambler::encKeyTable().Enc(QStringLiteral("pw-2 "));
        QTest::newRow("hash, right") << hash << "口令 pw1" << true;
        QTest::newRow("hash, wrong") << hash << "口令 pw2" << false;
        // Typing the stored text itself fails, so a stored value is never compared directly with
        // what is typed.
        QTest::newRow("hash, its own text typed") << hash << hash << false;
        QTest::newRow("scrambled, right") << scrambled << "pw-2 " << true;
        // The blank at the end of the scrambled password is part of it.
        QTest::newRow("scrambled, without the blank") << scrambled << "pw-2" << false;
        QTest::newRow("scrambled, its own text typed") << scrambled << scrambled << false;
        // An empty stored password accepts only an empty entry.
        QTest::newRow("empty, empty") << "" << "" << true;
        QTest::newRow("empty, typed") << "" << "x" << false;
        QTest::newRow("scrambled, empty typed") << scrambled << "" << false;
    }
    void storedPasswordForms()
    {
        QFETCH(QString, stored);
        QFETCH(QString, typed);
        QFETCH(bool, loggedIn);
        // A direct link to the server plants the row with the stored form under test.
        LinkClient link(m_server->host(), m_server->portText());
        ClientDataSet(link).execute(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGong_SJB (C_XingMing, C_MiMa, "
                                                   "C_YuanGongID, CTQX) VALUES ('老员工', ?, '2001', '操作员')"),
                                    QVariantList{stored});
        // Reads the row's current C_MiMa, to see whether the login rewrote it.
        const auto storedNow = [&] {
            ClientDataSet ds(link);
            ds.open(QStringLiteral("SELECT C_MiMa FROM CZYGGL_CaoZuoYuanGong_SJB WHERE C_XingMing = '老员工'"));
            return ds.fieldByName(QStringLiteral("C_MiMa")).asString();
        };

        // The controller runs without the dialog; its program folder is the server's, where the
        // local databases are.
        LoginController login;
        login.setProgramDir(m_server->dir());
        LoginResult result;
        const auto outcome = login.attempt(m_server->host(), m_server->portText(), QStringLiteral("老员工"), typed, &result);
        QCOMPARE(outcome, loggedIn ? LoginController::Outcome::LoggedIn : LoginController::Outcome::Refused);
        // A refused login shows one message, leaves the stored password alone and writes no log
        // row.
        if (!loggedIn) {
            QCOMPARE(m_prompter->texts(), QStringList{Wrong});
            QCOMPARE(storedNow(), stored);
            QVERIFY(test::logRows(*m_server).isEmpty());
            return;
        }
        QVERIFY(m_prompter->shown().isEmpty());
        QCOMPARE(result.C_YuanGongID, QStringLiteral("2001"));
        const QString rewritten = storedNow();
        // After a successful login the row always holds a hash that verifies what was typed.
        QVERIFY(PasswordHash::isHash(rewritten));
        QVERIFY(PasswordHash::verify(typed, rewritten));
        if (PasswordHash::isHash(stored))
            QCOMPARE(rewritten, stored); // a hash stays as it is
        QCOMPARE(test::logRows(*m_server).size(), 1);

        // The same password again, now against the hash; a wrong one still fails.
        QCOMPARE(login.attempt(m_server->host(), m_server->portText(), QStringLiteral("老员工"), typed, &result),
                 LoginController::Outcome::LoggedIn);
        // The second login leaves the hash unchanged.
        QCOMPARE(storedNow(), rewritten);
        QCOMPARE(login.attempt(m_server->host(), m_server->portText(), QStringLiteral("老员工"), typed + QStringLiteral("!"),
                               &result),
                 LoginController::Outcome::Refused);
        // Only the two successful logins wrote log rows; the refused one added none.
        QCOMPARE(test::logRows(*m_server).size(), 2);
    }

    void threeFailuresThenAnyAttemptEndsTheProgram_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::newRow("wrong password") << Admin << "wrong";
        QTest::newRow("wrong name") << "无此人" << test::OperatorPassword;
        QTest::newRow("password with blanks") << "张晓梅" << QStringLiteral(" ") + test::OperatorPassword;
        QTest::newRow("empty password") << "李建国" << "";
    }
    // Each failure shows the same warning, clears the password and raises the counter by one; the
    // fourth attempt ends the program even with correct name and password, writing no log row and
    // setting no login context.
    void threeFailuresThenAnyAttemptEndsTheProgram()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        makeShell();
        for (int i = 1; i <= 3; ++i) {
            attempt(name, password);
            QCOMPARE(m_prompter->shown().size(), i);
            QCOMPARE(m_prompter->last().text, Wrong);
            QCOMPARE(m_prompter->last().caption, QStringLiteral("您好"));
            QCOMPARE(m_prompter->last().icon, Prompter::Warning);
            QVERIFY(dialog()->passwordEdit()->text().isEmpty());
            QCOMPARE(dialog()->work().ci_shu(), i);
        }
        QCOMPARE(m_ended, 0);

        attempt(Admin, test::OperatorPassword);
        QCOMPARE(m_prompter->last().text, Forced);
        QCOMPARE(m_prompter->last().caption, QStringLiteral("对不起"));
        QCOMPARE(m_prompter->last().icon, Prompter::Warning);
        QCOMPARE(m_ended, 1);
        QCOMPARE(dialog()->result(), int(QDialog::Rejected));
        QVERIFY(test::logRows(*m_server).isEmpty());
        QVERIFY(m_shell->QV()->loginContext().CaoZuoYuanID.isEmpty());
        QVERIFY(m_shell->QV()->panelText(4).isEmpty());
    }

    // A success between failures does not reset the counter: after two failures and a success it
    // stays at two, so one more failure on the next showing makes three and the next attempt ends
    // the program.
    void failuresCountAcrossShowings()
    {
        makeShell();
        attempt(Admin, QStringLiteral("x"));
        attempt(Admin, QStringLiteral("y"));
        attempt(QStringLiteral("张晓梅"), test::OperatorPassword);
        QCOMPARE(dialog()->result(), int(QDialog::Accepted));
        QCOMPARE(dialog()->work().ci_shu(), 2);
        // Shown again, as by the lock: one more failure makes three.
        attempt(Admin, QStringLiteral("z"));
        QCOMPARE(m_ended, 0);
        attempt(Admin, test::OperatorPassword);
        QCOMPARE(m_prompter->last().text, Forced);
        QCOMPARE(m_ended, 1);
        QCOMPARE(test::logRows(*m_server).size(), 1);
    }

    // Port 1 cannot be reached: each attempt reports the connection failure and none counts as a
    // failed password, so a fifth attempt on the right port still logs in.
    void unreachableServerIsNotCounted()
    {
        makeShell();
        dialog()->portEdit()->setText(QStringLiteral("1"));
        for (int i = 0; i < 4; ++i)
            attempt(Admin, QStringLiteral("wrong"));
        QCOMPARE(m_prompter->texts(), QStringList(4, QStringLiteral("数据库连接失败")));
        QCOMPARE(dialog()->work().ci_shu(), 0);
        QCOMPARE(m_ended, 0);

        dialog()->portEdit()->setText(m_server->portText());
        attempt(Admin, test::OperatorPassword);
        QCOMPARE(dialog()->result(), int(QDialog::Accepted));
    }

    void missingLocalDatabaseIsReported_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("Bdata") << "Data/Bdata.db";
        QTest::newRow("DYpzdb") << "Data/DYpzdb.db";
        QTest::newRow("LSsjdb") << "Data/LSsjdb.db";
    }
    // A missing local database is named in the one message shown; the dialog stays open, nothing
    // is counted or logged, and the data module stays unconnected.
    void missingLocalDatabaseIsReported()
    {
        QFETCH(QString, file);
        QVERIFY(QFile::remove(QDir(m_server->dir()).filePath(file)));
        makeShell();
        attempt(Admin, test::OperatorPassword);
        QCOMPARE(m_prompter->shown().size(), 1);
        QVERIFY2(m_prompter->last().text.contains(QFileInfo(file).fileName()), qPrintable(m_prompter->last().text));
        QVERIFY(dialog()->isVisible());
        QCOMPARE(dialog()->work().ci_shu(), 0);
        QVERIFY(test::logRows(*m_server).isEmpty());
        QVERIFY(m_shell->QV()->panelText(4).isEmpty());
        QVERIFY(m_shell->Tdata()->hostName().isEmpty());
    }

    // The dialog has no frame and a fixed size; pressing at (20, 200) and moving to (70, 230) must
    // move it by (50, 30), waited for since the move may arrive later.
    void borderlessAndDraggedByItsBackground()
    {
        makeShell();
        TXTMK_XTDL *d = dialog();
        QVERIFY(d->windowFlags().testFlag(Qt::FramelessWindowHint));
        QCOMPARE(d->size(), QSize(617, 346));
        QCOMPARE(d->windowTitle(), QStringLiteral("系统登陆"));
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d));
        const QPoint before = d->pos();
        QTest::mousePress(d, Qt::LeftButton, {}, QPoint(20, 200));
        QTest::mouseMove(d, QPoint(70, 230));
        QTest::mouseRelease(d, Qt::LeftButton, {}, QPoint(70, 230));
        QTRY_COMPARE(d->pos(), before + QPoint(50, 30));
    }

    // Quitting ends the program once, rejects the dialog and hides it.
    void quitEndsTheProgram()
    {
        makeShell();
        dialog()->show();
        dialog()->quitButton()->click();
        QCOMPARE(m_ended, 1);
        QCOMPARE(dialog()->result(), int(QDialog::Rejected));
        QVERIFY(!dialog()->isVisible());
    }

    // Return in the name field only moves focus, with no login or message; the keypad Enter in the
    // password field logs in.
    void enterMovesToTheNextFieldAndLogsInFromThePassword()
    {
        makeShell();
        dialog()->show();
        dialog()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog()));
        dialog()->nameEdit()->setFocus();
        dialog()->passwordEdit()->setText(test::OperatorPassword);
        QTest::keyClick(dialog()->nameEdit(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), dialog()->passwordEdit());
        QVERIFY(test::logRows(*m_server).isEmpty());
        QVERIFY(m_prompter->shown().isEmpty());

        QTest::keyClick(dialog()->passwordEdit(), Qt::Key_Enter);
        QCOMPARE(dialog()->result(), int(QDialog::Accepted));
        QCOMPARE(test::logRows(*m_server).size(), 1);
    }

    void connectionTest_data()
    {
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("iniPresent");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("saved");
        const QString ask = QStringLiteral("数据连接成功，是否保存当前IP配置");
        QTest::newRow("saved") << true << true << int(QMessageBox::Yes) << QStringList{ask, QStringLiteral("IP设置成功")}
                               << true;
        QTest::newRow("declined") << true << true << int(QMessageBox::No) << QStringList{ask} << false;
        QTest::newRow("no settings file")
            << true << false << int(QMessageBox::Yes) << QStringList{ask, QStringLiteral("QVWORKSID配置文件不存在")} << false;
        QTest::newRow("unreachable") << false << true << int(QMessageBox::Yes)
                                     << QStringList{QStringLiteral("数据库连接失败")} << false;
    }
    // The settings file first holds an old host and port, so a save is visible as a change; port 1
    // makes the server unreachable, and the prompter's scripted answer replies to the save
    // question.
    void connectionTest()
    {
        QFETCH(bool, reachable);
        QFETCH(bool, iniPresent);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QFETCH(bool, saved);
        makeShell();
        m_folder->setIniValue(QStringLiteral("QVRJ_xtpz.ini"), QStringLiteral("DataIP"), QStringLiteral("HostNane"),
                              QStringLiteral("old.example"));
        m_folder->setIniValue(QStringLiteral("QVRJ_xtpz.ini"), QStringLiteral("DataIP"), QStringLiteral("Port"),
                              QStringLiteral("9"));
        if (!iniPresent)
            m_folder->remove(QStringLiteral("QVRJ_xtpz.ini"));
        if (!reachable)
            dialog()->portEdit()->setText(QStringLiteral("1"));
        m_prompter->answer(QMessageBox::StandardButton(answer));

        dialog()->show();
        dialog()->testButton()->click();
        QCOMPARE(m_prompter->texts(), messages);
        // When more than one message is shown, the first is the Yes/No question.
        if (messages.size() > 1)
            QCOMPARE(m_prompter->shown().first().buttons, QMessageBox::Yes | QMessageBox::No);
        if (iniPresent) {
            const QString host = m_folder->iniValue(QStringLiteral("QVRJ_xtpz.ini"), QStringLiteral("DataIP"),
                                                    QStringLiteral("HostNane"));
            const QString port = m_folder->iniValue(QStringLiteral("QVRJ_xtpz.ini"), QStringLiteral("DataIP"),
                                                    QStringLiteral("Port"));
            QCOMPARE(host, saved ? m_server->host() : QStringLiteral("old.example"));
            QCOMPARE(port, saved ? m_server->portText() : QStringLiteral("9"));
        } else {
            // Declining to create a missing settings file: none exists afterwards.
            QVERIFY(!m_folder->exists(QStringLiteral("QVRJ_xtpz.ini")));
        }
        // Testing the connection never writes a log row.
        QVERIFY(test::logRows(*m_server).isEmpty());
    }

private:
    // The program folder is the server's, where the local databases are read from, including those
    // the missing-database test removes.
    void makeShell()
    {
        m_shell = std::make_unique<ClientShell>();
        dialog()->work().setProgramDir(m_server->dir());
    }
    TXTMK_XTDL *dialog() const { return m_shell->XTMK_XTDL(); }
    // Shows the dialog again on each attempt, as after a lock, then fills both fields and presses
    // login.
    void attempt(const QString &name, const QString &password)
    {
        dialog()->show();
        dialog()->nameEdit()->setText(name);
        dialog()->passwordEdit()->setText(password);
        dialog()->loginButton()->click();
    }

    std::unique_ptr<ScriptedPrompter> m_prompter;
    std::unique_ptr<test::TestServer> m_server;
    std::unique_ptr<test::ClientFolder> m_folder;
    std::unique_ptr<ClientShell> m_shell;
    // Counts calls of the program-end action set in init.
    int m_ended = 0;
};

QTEST_MAIN(TestLogin)
#include "tst_login.moc"
