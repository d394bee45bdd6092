#pragma once

// Stand-in programs for tests (print programs, the calculator): a shell script that notes it
// ran, e.g. by touching a marker file the test then waits for.
//
//   QVERIFY(test::writeShellScript(dir.filePath("plainprint"), "touch '" + marker.toUtf8() + "'\n"));

#include <QByteArray>
#include <QString>

namespace qv::test {

// Writes "#!/bin/sh" and body to path, readable and writable by the owner and, unless told
// otherwise, executable. False when the file cannot be written.
bool writeShellScript(const QString &path, const QByteArray &body, bool executable = true);

} // namespace qv::test
