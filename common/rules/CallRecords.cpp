/*
 * Writes one call record into the workstation's call table and locates the recordings folder.
 * insert builds its INSERT once from insertColumns, binds the record's thirteen fields in that
 * same order and reads back the new row ID; describe pairs the same columns with values for
 * logging. The RecordingFolder functions all start from path(), so QV_RECORDING_DIR moves
 * creation, naming and the containment check together.
 */
#include "common/rules/CallRecords.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qv {

QString CallRecord::describe() const
{
    // Must hold the same thirteen fields in the same order as insertColumns, since the loop pairs
    // them by index.
    const QStringList values{C_LDBM, I_LDHM, T_LDSJ, D_FSRQ, C_CLQK, C_YWSX, C_ZY, C_ZYDJ,
                             C_CLFS, T_KSRQ, T_TXSJ, C_SFTX, C_LYDZ};
    QStringList parts;
    const QStringList &names = CallRecordStore::insertColumns();
    for (int i = 0; i < names.size(); ++i)
        parts << names[i] + QLatin1Char('=') + values[i];
    return parts.join(QLatin1Char(' '));
}

const QHash<QString, QString> &CallRecord::processedNames()
{
    // Flags other than "1" and "0" have no entry, so processedName hands them back unchanged.
    static const QHash<QString, QString> names{{QStringLiteral("1"), ProcessedName}, {QStringLiteral("0"), WaitingName}};
    return names;
}

const QStringList &CallRecordStore::insertColumns()
{
    static const QStringList columns{
        QStringLiteral("C_LDBM"), QStringLiteral("I_LDHM"), QStringLiteral("T_LDSJ"),
        QStringLiteral("D_FSRQ"), QStringLiteral("C_CLQK"), QStringLiteral("C_YWSX"),
        QStringLiteral("C_ZY"),   QStringLiteral("C_ZYDJ"), QStringLiteral("C_CLFS"),
        QStringLiteral("T_KSRQ"), QStringLiteral("T_TXSJ"), QStringLiteral("C_SFTX"),
        QStringLiteral("C_LYDZ")};
    return columns;
}

qint64 CallRecordStore::insert(const CallRecord &r)
{
    // Built once: thirteen columns give thirteen comma-joined ? marks.
    static const QString sql = [] {
        const QStringList &cols = insertColumns();
        QStringList marks;
        for (qsizetype i = 0; i < cols.size(); ++i)
            marks << QStringLiteral("?");
        return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
            .arg(Table, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(',')));
    }();
    // Empty texts are stored as '', never NULL.
    const auto t = [](const QString &s) { return QVariant(s.isNull() ? QString(QLatin1String("")) : s); };
    const QVariantList values{t(r.C_LDBM), t(r.I_LDHM), t(r.T_LDSJ), t(r.D_FSRQ), t(r.C_CLQK),
                              t(r.C_YWSX), t(r.C_ZY),   t(r.C_ZYDJ), t(r.C_CLFS), t(r.T_KSRQ),
                              t(r.T_TXSJ), t(r.C_SFTX), t(r.C_LYDZ)};
    m_db.exec(sql, values);
    // last_insert_rowid() reports the row just inserted on this connection; -1 is answered when
    // the query returns no row.
    const ResultSet id = m_db.query(QStringLiteral("SELECT last_insert_rowid()"));
    return id.rows.isEmpty() ? -1 : id.rows.first().value(0).toLongLong();
}

namespace RecordingFolder {

QString path()
{
    const QByteArray env = qgetenv("QV_RECORDING_DIR");
    // A relative QV_RECORDING_DIR resolves against the current directory, not the programs'
    // folder.
    if (!env.isEmpty())
        return QDir::cleanPath(QDir(QString::fromLocal8Bit(env)).absolutePath());
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("录音文件")));
}

bool ensure(QString *error)
{
    const QString folder = path();
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.exists()) {
        if (error)
            *error = QStringLiteral("录音文件夹的位置是一个文件: %1").arg(folder);
        return false;
    }
    if (!QDir().mkpath(folder)) {
        if (error)
            *error = QStringLiteral("不能创建录音文件夹: %1").arg(folder);
        return false;
    }
    // The recordings are the customers' conversations: the folder is its owner's only.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    return true;
}

QString safeStem(const QString &callCode)
{
    QString stem;
    stem.reserve(callCode.size());
    for (const QChar c : callCode) {
        // Dropping '/', '.' and every other character outside this set keeps the stem from leaving
        // the folder: "../a b" becomes "ab", and "..." becomes "录音".
        if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))
            stem += c;
    }
    return stem.isEmpty() ? QStringLiteral("录音") : stem;
}

QString newFilePath(const QString &callCode)
{
    const QDir dir(path());
    const QString stem = safeStem(callCode);
    QString candidate = dir.filePath(stem + QStringLiteral(".wav"));
    // Example: with A.wav and A_2.wav present, call code A gets A_3.wav.
    for (int n = 2; QFileInfo::exists(candidate); ++n)
        candidate = dir.filePath(stem + QStringLiteral("_%1.wav").arg(n));
    return candidate;
}

bool contains(const QString &file)
{
    if (file.isEmpty())
        return false;
    // canonicalFilePath is empty when the folder does not exist, which makes every path answer
    // false.
    const QString folder = QFileInfo(path()).canonicalFilePath();
    const QFileInfo info(file);
    // Links are resolved, so a link inside pointing out does not count as inside.
    const QString resolved = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    if (folder.isEmpty() || resolved.isEmpty())
        return false;
    // The trailing slash keeps a sibling such as 录音文件2 from matching and keeps the folder itself
    // from counting.
    return resolved.startsWith(folder + QLatin1Char('/'));
}

} // namespace RecordingFolder

} // namespace qv
