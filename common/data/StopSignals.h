#pragma once

// Ends a program's event loop cleanly when it is told to stop from outside: SIGTERM (the run
// command's end, a service manager), SIGINT (Ctrl+C) and SIGHUP (its terminal closed). The
// program then leaves exec() without its windows' close questions, and its objects end as
// after a window's exit: its database connections are closed and their files written whole,
// where the default action would end it on the spot and leave its last writes in the -wal.
//
//   QApplication app(argc, argv);
//   StopSignals stop;      // before exec(), for as long as the loop runs
//   return app.exec();

#include <QObject>

class QSocketNotifier;

namespace qv {

class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;

    // The signal that ended the loop, 0 while none has come.
    static int received();

signals:
    // Emitted once, on the event loop's thread, before it is asked to quit.
    void stopping(int signal);

private:
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace qv
