/*
 * Deletes the recording files of removed records, but only after checking each stored path against
 * the recording folder. realPath resolves a stored path, and an empty result stands for a missing
 * file. deleteRecording runs one path through its checks in a fixed order before it removes
 * anything. deleteRecordings first collects the real paths that the remaining records still name,
 * then passes each candidate to deleteRecording once, counting what was deleted and listing what
 * was kept.
 */
#include "common/rules/RecordingDeletion.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv {

QString realPath(const QString &path)
{
    const QString trimmed = path.trimmed();
    // canonicalFilePath() gives an empty string for a file that does not exist, so an empty result
    // also means "missing".
    return trimmed.isEmpty() ? QString() : QFileInfo(trimmed).canonicalFilePath();
}

namespace {

bool liesInside(const QString &realFolder, const QString &realFile)
{
    if (realFolder.isEmpty() || realFile.isEmpty())
        return false;
    const QString prefix = realFolder.endsWith(QLatin1Char('/')) ? realFolder : realFolder + QLatin1Char('/');
    // The added slash keeps folder "/rec" from accepting "/records/a.wav"; the size test keeps the
    // folder itself from counting as inside it.
    return realFile.startsWith(prefix) && realFile.size() > prefix.size();
}

} // namespace

RecordingFate deleteRecording(const QString &folder, const QString &path, const QSet<QString> &stillNamed)
{
    if (path.trimmed().isEmpty())
        return RecordingFate::NoPath;
    // Records hold full paths; a relative one would depend on the working directory.
    if (QFileInfo(path.trimmed()).isRelative())
        return RecordingFate::OutsideFolder;
    const QString real = realPath(path);
    if (real.isEmpty())
        return RecordingFate::Missing;
    // A missing folder resolves to "" and liesInside() then answers false, so nothing is deleted
    // from it.
    if (!liesInside(realPath(folder), real))
        return RecordingFate::OutsideFolder;
    const QFileInfo info(real);
    if (!info.isFile() || info.suffix().compare(QLatin1String("wav"), Qt::CaseInsensitive) != 0)
        return RecordingFate::NotWave;
    if (stillNamed.contains(real))
        return RecordingFate::StillNamed;
    return QFile::remove(real) ? RecordingFate::Deleted : RecordingFate::Failed;
}

RecordingDeletion deleteRecordings(const QString &folder, const QStringList &paths, const QStringList &remainingPaths)
{
    RecordingDeletion result;
    // Real paths of the candidates, and the file names under which a remaining record could
    // name one of them; only those remaining paths need resolving.
    QSet<QString> names;
    for (const QString &path : paths) {
        const QString trimmed = path.trimmed();
        if (trimmed.isEmpty())
            continue;
        // Both the stored name and the resolved name go in, since a link's name can differ from
        // its target's.
        names.insert(QFileInfo(trimmed).fileName());
        const QString real = realPath(trimmed);
        if (!real.isEmpty())
            names.insert(QFileInfo(real).fileName());
    }
    QSet<QString> stillNamed;
    for (const QString &path : remainingPaths) {
        const QString trimmed = path.trimmed();
        // A remaining path whose file name matches no candidate cannot resolve to one, so it is
        // skipped without touching the file system.
        if (trimmed.isEmpty() || !names.contains(QFileInfo(trimmed).fileName()))
            continue;
        const QString real = realPath(trimmed);
        if (!real.isEmpty())
            stillNamed.insert(real);
    }

    QSet<QString> done;
    for (const QString &path : paths) {
        const QString real = realPath(path);
        // `done` holds only files actually deleted; a second mention of a kept path is judged
        // again and listed again.
        if (!real.isEmpty() && done.contains(real))
            continue; // named twice among the deleted records: one delete
        switch (deleteRecording(folder, path, stillNamed)) {
        case RecordingFate::Deleted:
            ++result.deleted;
            done.insert(real);
            break;
        case RecordingFate::NoPath:
        case RecordingFate::Missing:
            break;
        // OutsideFolder, NotWave, StillNamed and Failed: the file stays and its trimmed path is
        // reported.
        default:
            result.kept << path.trimmed();
            break;
        }
    }
    return result;
}

} // namespace qv
