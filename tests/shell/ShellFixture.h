#pragma once

// What the client shell's tests share: a working directory holding the ready folder's INI
// files pointed at a test server, the log rows on the server, and a way to act on a modal
// dialog once it is up.

#include "tests/support/TestServer.h"

#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVector>
#include <QWidget>

#include <functional>

namespace qv::test {

// A temporary working directory with QVRJ_xtpz.ini, QVWORKSID.ini and DH/QVWORKSID.ini as
// they ship, DataIP naming the server; it is the current directory while the object lives.
class ClientFolder {
public:
    explicit ClientFolder(const TestServer &server);
    ~ClientFolder();

    QString path(const QString &relative = QString()) const;
    bool exists(const QString &relative) const;
    void remove(const QString &relative) const;
    void write(const QString &relative, const QByteArray &content) const;
    QByteArray read(const QString &relative) const;
    QString iniValue(const QString &file, const QString &section, const QString &key) const;
    void setIniValue(const QString &file, const QString &section, const QString &key, const QString &value) const;

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// The server's operation log, oldest first: the seven fields of each row.
QVector<QStringList> logRows(const TestServer &server);

// Stands in for the desktop's URL handlers: QDesktopServices::setUrlHandler(scheme, &catcher, "open").
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl &url) { urls << url; }
};

// Runs action on the next modal dialog as soon as it is up; a dialog the action leaves open
// (a check inside it failed) is closed with a warning, so no test waits on it.
void onNextModal(std::function<void(QWidget *)> action);

} // namespace qv::test
