#pragma once

// Deleting call recordings after their call records are gone. A record's recording path is a
// stored text, so it is never trusted as it stands: a file is deleted only when its real path
// (links resolved) lies inside the real recording folder, it is a regular ".wav" file and no
// remaining record names it.
//
//   const RecordingDeletion done = deleteRecordings(recordingFolder, pathsOfDeletedRows,
//                                                   pathsOfRemainingRows);
//   status(done.deleted);

#include <QSet>
#include <QString>
#include <QStringList>

namespace qv {

enum class RecordingFate {
    Deleted,
    NoPath,        // the record had no recording
    Missing,       // no such file (already gone)
    OutsideFolder, // the real path leaves the recording folder
    NotWave,       // not a regular .wav file
    StillNamed,    // another record still names it
    Failed,        // the file system refused
};

struct RecordingDeletion {
    int deleted = 0;
    QStringList kept; // the paths that were left, other than empty ones and missing files
};

// The real path of a file, or "" when it does not exist.
QString realPath(const QString &path);

// Decides the fate of one path and deletes the file when it may go. `stillNamed` holds the real
// paths of the recordings that remaining records name.
RecordingFate deleteRecording(const QString &folder, const QString &path, const QSet<QString> &stillNamed);

// The same for the recordings of deleted records; `remainingPaths` are the recording paths of
// the records that stay (as stored).
RecordingDeletion deleteRecordings(const QString &folder, const QStringList &paths, const QStringList &remainingPaths);

} // namespace qv
