#pragma once

// Where a running box listens for qnvsimctl: QV_TELBOX_SOCKET, else a per-user socket in the
// user's runtime folder (or /tmp when there is none).

#include <QDir>
#include <QFileInfo>
#include <QString>

#include <unistd.h>

namespace qnvsim {

inline QString controlSocketPath()
{
    const QString configured = qEnvironmentVariable("QV_TELBOX_SOCKET");
    if (!configured.isEmpty())
        return configured;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(QStringLiteral("qnvsim.sock"));
    return QStringLiteral("/tmp/qnvsim-%1.sock").arg(::getuid());
}

} // namespace qnvsim
