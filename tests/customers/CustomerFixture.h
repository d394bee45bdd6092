#pragma once

// What the customer tests share: rows put straight into the test server, plug-in windows
// driven once they run modally, and the plug-in trace read back.

#include "common/data/ClientDataSet.h"
#include "common/data/LinkClient.h"
#include "common/widgets/QuanXian.h"
#include "common/desktop/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "tests/shell/ShellFixture.h"

#include <QApplication>
#include <QFile>
#include <QInputMethodEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace qv::test {

// The client folder's settings file and the section the plug-ins answer in.
inline const QString SettingsIni = QStringLiteral("QVRJ_xtpz.ini");
inline const QString AnswerSection = QStringLiteral("QVKJ_xtgsbl");

inline QString addCustomer(LinkClient &link, const QString &number, const QString &name,
                           const QString &category = QStringLiteral("2"), const QString &region = QStringLiteral("3"),
                           const QString &phone = QString())
{
    ClientDataSet ds(link);
    ds.execute(QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{number});
    ds.execute(QStringLiteral("INSERT INTO KHZL_KeHuZiLiaoXiangXi_SJB (C_BianHaoID, C_KeHuMingCheng, C_LeiBieID, "
                              "C_QuYuID, I_DianHua, D_ChuangJianRiQi) VALUES (?, ?, ?, ?, ?, '2026-05-01')"),
               QVariantList{number, name, category, region, phone});
    ds.open(QStringLiteral("SELECT ID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{number});
    return ds.fieldByName(QStringLiteral("ID")).asString();
}

inline qint64 countRows(LinkClient &link, const QString &sql, const QVariantList &params = {})
{
    ClientDataSet ds(link);
    ds.open(sql, params);
    return ds.fieldByName(ds.fieldNames().value(0)).asInteger();
}

inline QString value(LinkClient &link, const QString &sql, const QVariantList &params = {})
{
    ClientDataSet ds(link);
    ds.open(sql, params);
    return ds.recordCount() ? ds.fieldByName(ds.fieldNames().value(0)).asString() : QStringLiteral("<none>");
}

// Chinese text arrives as an input method commits it.
inline void typeChinese(QWidget *widget, const QString &text)
{
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(widget, &commit);
}

// A text read from a plug-in's window may be a literal of the library, unloaded after the call.
inline QString own(const QString &text) { return QString(text.constData(), text.size()); }

// Drives each plug-in window once it runs modally; a window left open is closed.
inline void driveWindows(std::function<void(PluginWindow *)> drive)
{
    plugin::setWindowObserver([drive](PluginWindow *window) {
        QTimer::singleShot(0, window, [window, drive] {
            drive(window);
            if (window->isVisible())
                window->done(QDialog::Rejected);
        });
    });
}

// Sets (flags) or takes away (a null string) an operator's rights on the customer data.
inline void setCustomerRights(LinkClient &link, const QString &id, const QString &flags)
{
    ClientDataSet ds(link);
    ds.execute(QStringLiteral("DELETE FROM CZYGGL_CaoZuoYuanGongQuanXian_SJB WHERE C_YuanGongID = ?"), QVariantList{id});
    if (!flags.isNull())
        ds.execute(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongQuanXian_SJB (C_YuanGongID, C_CaoZuoMingCheng, "
                                  "C_QuanXianID) VALUES (?, ?, ?)"),
                   QVariantList{id, QuanXian::KeHuZiLiao, flags});
}

// Where every customer plug-in test starts: the real server, a client folder beside it, a
// link to it, the plug-ins of this build, and every call they pass on traced to m_trace.
class PluginTestCase : public QObject {
protected:
    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ClientFolder> m_folder;
    std::unique_ptr<LinkClient> m_link;
    QTemporaryDir m_tmp;
    QString m_trace;

    void startServer(TestServer::Options options = {})
    {
        m_server = std::make_unique<TestServer>(options);
        m_folder = std::make_unique<ClientFolder>(*m_server);
        m_link = std::make_unique<LinkClient>(m_server->host(), m_server->portText());
        setPluginFolder(distDir() + QStringLiteral("/Win32"));
        m_trace = m_tmp.filePath(QStringLiteral("trace.jsonl"));
        qputenv("QV_PLUGIN_TRACE", m_trace.toLocal8Bit());
    }

    void stopServer()
    {
        plugin::setWindowObserver({});
        m_link.reset();
        m_folder.reset();
        m_server.reset();
    }

    // The return flag in the client folder reset to "0", as before every call.
    void resetReturnFlag()
    {
        m_folder->setIniValue(SettingsIni, AnswerSection, QStringLiteral("DLLFanHui"), QStringLiteral("0"));
    }

    // A call to this server for the operator, with the module token.
    PluginArgs callArgs(const QString &operatorId, const QString &token) const
    {
        PluginArgs args;
        args.Port = m_server->portText();
        args.IP = m_server->host();
        args.CaoZuoYuanID = operatorId;
        args.MoKuaiID = token;
        return args;
    }
};

template <class T>
T *child(QWidget *window, const char *name)
{
    T *widget = window->findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qWarning("no child %s", name);
    return widget;
}

// The plug-in calls traced since the file was emptied: one object per call.
inline QList<QJsonObject> traced(const QString &path)
{
    QList<QJsonObject> calls;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return calls;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            calls << QJsonDocument::fromJson(line).object();
    return calls;
}

} // namespace qv::test
