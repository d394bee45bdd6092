#pragma once

// What the customer tests share: rows put straight into the test server, plug-in windows
// driven once they run modally, and the plug-in trace read back.

#include "common/ClientDataSet.h"
#include "common/LinkClient.h"
#include "plugins/protocol/PluginCaller.h"
#include "plugins/protocol/PluginWindow.h"
#include "tests/shell/ShellFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QtTest>

#include <functional>

namespace qv::test {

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
