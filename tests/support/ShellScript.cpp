/*
 * Writes "#!/bin/sh" and the body, then gives owner-only read and write, plus execute unless
 * disabled; false if opening, writing or setting permissions fails.
 */
#include "tests/support/ShellScript.h"

#include <QFile>

namespace qv::test {

bool writeShellScript(const QString &path, const QByteArray &body, bool executable)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (file.write("#!/bin/sh\n" + body) < 0)
        return false;
    // Closed before the permissions change so the written bytes are flushed first.
    file.close();
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
    if (executable)
        permissions |= QFile::ExeOwner;
    return file.setPermissions(permissions);
}

} // namespace qv::test
