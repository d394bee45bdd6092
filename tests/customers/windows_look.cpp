// Pictures to look at, not a test: the login dialog and the main window, the customers, SMS,
// call-record and affairs windows inside an MDI frame at 1366x768 over the demo data, with their
// panes folded, the incoming-call screen, the player and the customer plug-ins.
//   xvfb-run -a -s "-screen 0 1366x768x24" build/tests/bin/windows_look /tmp/look [WIDTH]
// With WIDTH every picture is scaled down to at most that many pixels across (the user's guide
// takes them so: scripts/guide-pictures.sh).

#include "client/comms/TDHPT_DHJL.h"
#include "client/comms/TDHPT_LYBFQ.h"
#include "client/comms/TDXPT_DXFSGL.h"
#include "client/comms/TDXPT_KHQFPT.h"
#include "client/comms/TTXPT_LDDP.h"
#include "client/shell/TQV.h"
#include "client/records/TKHZL_KHZLGL.h"
#include "client/records/TSWGL_GSSWGL.h"
#include "common/data/Database.h"
#include "common/desktop/LoginContext.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QtTranslations.h"
#include "common/widgets/SuiteIcon.h"
#include "common/data/LinkClient.h"
#include "tests/customers/CustomerFixture.h"
#include "tests/shell/ClientLogin.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/TestServer.h"

#include "qvsettings.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QEventLoop>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

// Shoots each window into a PNG file in the output folder in turn, against one test server, and
// exits with 0.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    qv::loadQtTranslations(app);
    qv::useSuiteIcon();
    // The output folder defaults to a fixed path under /tmp when none is given.
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/windows-look");
    // A missing or non-numeric width gives 0 from toInt, which turns scaling off.
    const int widest = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 0;
    QDir().mkpath(out);
    // Grabs the widget's rendering. scaledToWidth keeps the aspect ratio, so a 1366x768 picture
    // with a width of 800 becomes 800x450.
    const auto save = [&](QWidget *widget, const QString &file) {
        QPixmap picture = widget->grab();
        if (widest > 0 && picture.width() > widest)
            picture = picture.scaledToWidth(widest, Qt::SmoothTransformation);
        picture.save(QDir(out).filePath(file));
    };
    // One server backs every picture: the client login, the link, the database files and the
    // recordings.
    qv::test::TestServer server(qv::test::TestServer::Options{true, QString()});
    qv::test::ClientFolder folder(server);

    // The client itself: its login dialog, then its main window with the customers window open.
    {
        qv::ScriptedPrompter prompter;
        qv::setPluginFolder(qv::test::distDir() + QStringLiteral("/Win32"));
        qv::ClientShell shell;
        shell.XTMK_XTDL()->work().setProgramDir(server.dir());
        // The callback saves the login dialog while it is on screen during the log-in.
        qv::test::startAndLogIn(shell, server, QString::fromUtf8(qv::settings::SuperAdminName),
                                [&] { save(shell.XTMK_XTDL(), QStringLiteral("login.png")); });
        qv::TQV *main = shell.QV();
        main->showMaximized();
        // The fixed geometry after maximizing gives the same 1366x768 picture whatever the screen
        // size.
        main->setGeometry(0, 0, 1366, 768);
        main->openWorkingWindow(qv::TQV::KHZL_KHZLGL);
        // The wait gives the customers window time to load and lay out before the grab.
        QTest::qWait(800);
        save(main, QStringLiteral("mainwindow.png"));
        // The main window is closed within the block, so the shell is gone before the MDI frame is
        // built.
        main->close();
    }
    qv::LinkClient link(server.host(), server.portText());
    // The call-record windows and the incoming-call screen are given this database instead of the
    // link.
    qv::Database bdata = qv::Database::open(QDir(server.dir()).filePath(QStringLiteral("Data/Bdata.db")),
                                            QString::fromUtf8(qv::settings::BdataPassword));

    // A bare main window with an MDI area holds each working window for its pictures.
    QMainWindow frame;
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    frame.resize(1366, 768);
    frame.showMaximized();
    // Not through the application's quit, which would close the frame.
    const auto settle = [] {
        QEventLoop loop;
        QTimer::singleShot(400, &loop, &QEventLoop::quit);
        loop.exec();
    };
    // Opened as the main window opens them.
    qv::MdiChildRegistry registry(area);
    registry.setContext({server.host(), server.portText(), QStringLiteral("0001"), QStringLiteral("1")});
    // Registers the window, opens it and grabs the whole frame. When strip names are given, it
    // clicks each named tool button and saves a second picture prefixed with folded-. It then
    // closes the window and settles, so the next window opens alone.
    const auto shoot = [&](const QString &name, const std::function<QWidget *()> &make, const QString &file,
                           const QStringList &strips = {}) {
        registry.registerWindow(name, make);
        QWidget *window = registry.open(name);
        settle();
        save(&frame, file);
        if (!strips.isEmpty()) {
            for (const QString &strip : strips)
                window->findChild<QToolButton *>(strip)->click();
            settle();
            save(&frame, QStringLiteral("folded-") + file);
        }
        window->close();
        settle();
    };
    shoot(QStringLiteral("bulk"), [&] { return new qv::TDXPT_KHQFPT(link); }, QStringLiteral("bulksms.png"),
          {QStringLiteral("BtnZheDieZiDing"), QStringLiteral("BtnZheDieZuo"), QStringLiteral("BtnZheDieXia")});
    shoot(QStringLiteral("customers"), [&] { return new qv::TKHZL_KHZLGL(link); }, QStringLiteral("customers.png"),
          {QStringLiteral("Strip_ZiDing"), QStringLiteral("Strip_ZuoCe"), QStringLiteral("Strip_LianXiRen")});
    shoot(QStringLiteral("log"), [&] { return new qv::TDXPT_DXFSGL(link); }, QStringLiteral("smslog.png"),
          {QStringLiteral("BtnZheDieZuo"), QStringLiteral("BtnZheDieXia")});
    // No strips are given, so only one picture is taken of the call records.
    shoot(QStringLiteral("calls"), [&] { return new qv::TDHPT_DHJL(bdata); }, QStringLiteral("callrecords.png"));
    shoot(QStringLiteral("affairs"), [&] { return new qv::TSWGL_GSSWGL(link); }, QStringLiteral("affairs.png"),
          {QStringLiteral("Strip_ZuoCe"), QStringLiteral("Strip_XiaCe")});
    // As inside the client's main window, whose banner and bars leave about 580 pixels.
    frame.showNormal();
    // The frame is restored and shrunk before the second round of the same windows, so they are
    // shot at the lower height.
    frame.setGeometry(0, 0, 1366, 580);
    settle();
    shoot(QStringLiteral("customers2"), [&] { return new qv::TKHZL_KHZLGL(link); },
          QStringLiteral("customers-in-client.png"));
    shoot(QStringLiteral("bulk2"), [&] { return new qv::TDXPT_KHQFPT(link); }, QStringLiteral("bulksms-in-client.png"));
    shoot(QStringLiteral("log2"), [&] { return new qv::TDXPT_DXFSGL(link); }, QStringLiteral("smslog-in-client.png"));
    shoot(QStringLiteral("calls2"), [&] { return new qv::TDHPT_DHJL(bdata); },
          QStringLiteral("callrecords-in-client.png"));
    shoot(QStringLiteral("affairs2"), [&] { return new qv::TSWGL_GSSWGL(link); },
          QStringLiteral("affairs-in-client.png"));

    // The incoming-call screen for a demo customer's telephone.
    {
        // Takes the database by pointer, then a login and a caller's number, before it is shown.
        qv::TTXPT_LDDP screen(&bdata);
        screen.takeLogin(qv::LoginContext{server.host(), server.portText(), QStringLiteral("0001"), QStringLiteral("1")});
        screen.takeCaller(QStringLiteral("0256533810"));
        screen.show();
        settle();
        save(&screen, QStringLiteral("incomingcall.png"));
        // Index 1 switches the screen to its second tab for the second picture.
        screen.tabs()->setCurrentIndex(1);
        settle();
        save(&screen, QStringLiteral("incomingcall-affairs.png"));
    }

    // The recording player over the first demo recording.
    QDirIterator recordings(server.dir(), {QStringLiteral("*.wav")}, QDir::Files, QDirIterator::Subdirectories);
    // Only the first .wav found anywhere under the server folder is shown; without one, no player
    // picture is taken.
    if (recordings.hasNext()) {
        // Silent output keeps the recording from being played aloud while the picture is taken.
        qv::TDHPT_LYBFQ *player = qv::TDHPT_LYBFQ::open(recordings.next(), &frame, qv::SoundPlayer::Output::Silent);
        settle();
        save(player, QStringLiteral("player.png"));
        player->close();
    }

    // The customer plug-ins, as the windows call them.
    qv::setPluginFolder(qv::test::distDir() + QStringLiteral("/Win32"));
    // The callback saves each plug-in window and rejects it, so that callPlugin can return; the
    // arguments carry the server, the operator, the token, the function code and the data ID.
    const auto plugin = [&](const qv::PluginTarget &target, const char *token, const QString &gongNeng,
                            const QString &shuJuID, const QString &file) {
        qv::test::driveWindows([&](qv::PluginWindow *w) {
            settle();
            save(w, file);
            w->done(QDialog::Rejected);
        });
        qv::PluginArgs args;
        args.Port = server.portText();
        args.IP = server.host();
        args.CaoZuoYuanID = QStringLiteral("0001");
        args.MoKuaiID = QString::fromLatin1(token);
        args.GongNeng = gongNeng;
        args.ShuJuID = shuJuID;
        qv::callPlugin(target, args);
    };
    const QString customer = QStringLiteral("KH20260202100713");
    // The picker is called with no function code and no data ID.
    plugin(qv::Plugins::CustPick, qv::settings::TokenCustPick, QString(), QString(), QStringLiteral("custpick.png"));
    plugin(qv::Plugins::CustCard, qv::settings::TokenCustCard, QStringLiteral("0"), customer,
           QStringLiteral("custcard.png"));
    plugin(qv::Plugins::Contacts, qv::settings::TokenContacts, QStringLiteral("1"), customer,
           QStringLiteral("contacts.png"));
    // Clears the observer whose callback captures this function's locals, before they go out of
    // scope.
    qv::plugin::setWindowObserver({});
    return 0;
}
