#pragma once

// What keeps a database file from being used, as one sentence for the user (empty when the
// file opens with its key). Start-up checks and the set-up tool ask it, so that a missing
// folder, a folder or file the program may not read, an empty file, a read-only -wal or -shm
// and a wrong key are each named as what they are.
//
//   const QString problem = qv::databaseFileProblem(path, key);
//   if (!problem.isEmpty()) tell(problem);

#include <QString>

namespace qv {

QString databaseFileProblem(const QString &path, const QString &key);
// The folder's part of it: missing, or not readable (every file in it would look missing).
QString databaseFolderProblem(const QString &folder);

} // namespace qv
