#include "tools/qvsetup/Setup.h"

#include "common/data/Database.h"
#include "common/data/DatabaseFileCheck.h"
#include "common/data/Scrambler.h"
#include "qvsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

#include <sndfile.h>

#include <cerrno>
#include <cmath>

#include <sys/stat.h>

namespace qv::setup {

namespace {

// Demo rows: every data/demo/<file>-*.sql, in name order, so each piece adds its own file.
// They may name the demo company's texts (:company_name ...).
void runDemoScripts(Database &db, const QString &file, const QVariantMap &params = {})
{
    const QDir demo(QStringLiteral(":/data/demo"));
    for (const QString &name : demo.entryList({file + QStringLiteral("-*.sql")}, QDir::Files, QDir::Name)) {
        QFile script(demo.filePath(name));
        if (!script.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("Missing set-up resource %1").arg(name));
        db.execScript(QString::fromUtf8(script.readAll()), params);
    }
}

// Makes the folder and whichever of its parents are missing, each its owner's only (0700)
// whatever the umask; folders that exist already are left as they are.
bool makeOwnFolder(const QString &folder)
{
    const QString path = QDir(folder).absolutePath();
    if (QFileInfo(path).isDir())
        return true;
    const QString parent = QFileInfo(path).absolutePath();
    if (parent != path && !makeOwnFolder(parent))
        return false;
    const QByteArray name = QFile::encodeName(path);
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    ::chmod(name.constData(), 0700); // the umask may have taken bits from it
    return QFileInfo(path).isDir();
}

// The demo calls name their recordings by bare file names: each becomes a short tone in the
// recording folder, and its row names the full path.
void writeDemoRecordings(Database &db, const QString &folder)
{
    const ResultSet named = db.query(QStringLiteral(
        "SELECT ID, C_LYDZ FROM DHPT_KehuLaiDianXiangXi_SJB WHERE C_LYDZ <> '' AND instr(C_LYDZ, '/') = 0"));
    // Recordings and their folder are their owner's only, as the client makes them.
    if (named.rows.isEmpty() || !makeOwnFolder(folder))
        return;
    for (int i = 0; i < named.rows.size(); ++i) {
        const QString path = QDir(folder).absoluteFilePath(named.rows[i].value(1).toString());
        SF_INFO info{};
        info.samplerate = 8000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE *sf = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
        if (!sf)
            continue;
        // Two to six seconds of a soft two-tone beep.
        const int frames = 8000 * (2 + i % 5);
        QVector<short> samples(frames);
        for (int f = 0; f < frames; ++f) {
            const double t = double(f) / 8000;
            const bool on = std::fmod(t, 1.0) < 0.6;
            samples[f] = on ? short(3000 * std::sin(2 * M_PI * (std::fmod(t, 2.0) < 1 ? 440 : 554) * t)) : 0;
        }
        sf_writef_short(sf, samples.data(), frames);
        sf_close(sf);
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser
                                        | QFileDevice::WriteUser);
        db.exec(QStringLiteral("UPDATE DHPT_KehuLaiDianXiangXi_SJB SET C_LYDZ = ? WHERE ID = ?"),
                QVariantList{path, named.rows[i].value(0)});
    }
}

QString resourceText(const QString &name)
{
    QFile file(QStringLiteral(":/data/") + name);
    if (!file.open(QIODevice::ReadOnly))
        throw DatabaseError(QStringLiteral("Missing set-up resource %1").arg(name));
    return QString::fromUtf8(file.readAll());
}

// Builds the file under a temporary name and moves it into place only when complete, so a
// failed set-up never leaves a half-filled database behind.
void buildFile(const QString &path, const QString &key, const std::function<void(Database &)> &fill)
{
    if (QFileInfo::exists(path))
        throw DatabaseError(QStringLiteral("%1 exists already; it is not overwritten").arg(path));
    if (!makeOwnFolder(QFileInfo(path).absolutePath()))
        throw DatabaseError(QStringLiteral("Cannot create the folder %1").arg(QFileInfo(path).absolutePath()));
    const QString temporary = path + QStringLiteral(".new");
    for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(temporary + suffix);
    try {
        Database db = Database::create(temporary, key);
        Transaction tx(db);
        fill(db);
        tx.commit();
        db.close();
    } catch (...) {
        for (const QString &suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(temporary + suffix);
        throw;
    }
    if (!QFile::rename(temporary, path))
        throw DatabaseError(QStringLiteral("Cannot move %1 into place").arg(path));
}

struct DatabaseFile {
    QString name;
    QString password;
    std::function<void(Database &, const Options &)> fill;
};

// The demo company, named alike in the status bar, the SMS account and every printed footer.
QVariantMap companyParams()
{
    return {{QStringLiteral("company_name"), QString::fromUtf8(settings::CompanyName)},
            {QStringLiteral("company_phone"), QString::fromUtf8(settings::CompanyPhone)},
            {QStringLiteral("company_address"), QString::fromUtf8(settings::CompanyAddress)}};
}

QVector<DatabaseFile> databaseFiles()
{
    return {
        {QStringLiteral("Adata.db"), QString::fromUtf8(settings::AdataPassword),
         [](Database &db, const Options &options) {
             db.execScript(resourceText(QStringLiteral("adata-schema.sql")));
             QVariantMap params = companyParams();
             params.insert(QStringLiteral("admin_id"), QString::fromUtf8(settings::SuperAdminId));
             params.insert(QStringLiteral("admin_name"), QString::fromUtf8(settings::SuperAdminName));
             for (const char *name : {"hash_admin", "hash_1002", "hash_1003"})
                 params.insert(QLatin1String(name), PasswordHash::make(options.operatorPassword));
             params.insert(QStringLiteral("sms_password"), Scrambler::smsKeyTable().Enc(options.smsPassword));
             db.execScript(resourceText(QStringLiteral("adata-rows.sql")), params);
             if (options.demo)
                 runDemoScripts(db, QStringLiteral("adata"), companyParams());
         }},
        {QStringLiteral("Bdata.db"), QString::fromUtf8(settings::BdataPassword),
         [](Database &db, const Options &options) {
             db.execScript(resourceText(QStringLiteral("bdata-schema.sql")));
             if (options.demo) {
                 runDemoScripts(db, QStringLiteral("bdata"));
                 writeDemoRecordings(db, options.recordingFolder);
             }
         }},
        // The two print databases share one password.
        {QStringLiteral("DYpzdb.db"), QString::fromUtf8(settings::PrintDbPassword),
         [](Database &db, const Options &) {
             db.execScript(resourceText(QStringLiteral("print-dypzdb-schema.sql")));
             db.execScript(resourceText(QStringLiteral("print-dypzdb-rows.sql")), companyParams());
         }},
        {QStringLiteral("LSsjdb.db"), QString::fromUtf8(settings::PrintDbPassword),
         [](Database &db, const Options &) { db.execScript(resourceText(QStringLiteral("print-lssjdb-schema.sql"))); }},
    };
}

} // namespace

void createServerDatabase(const QString &path, const Options &options)
{
    const DatabaseFile adata = databaseFiles().first();
    buildFile(path, adata.password, [&](Database &db) { adata.fill(db, options); });
}

Result createDatabases(const QString &dir, const Options &options)
{
    const QDir data(QDir(dir).filePath(QStringLiteral("Data")));
    const QVector<DatabaseFile> files = databaseFiles();
    Result result;
    Options withFolder = options;
    if (withFolder.recordingFolder.isEmpty()) {
        const QByteArray env = qgetenv("QV_RECORDING_DIR");
        withFolder.recordingFolder = env.isEmpty() ? QDir(dir).absoluteFilePath(QStringLiteral("录音文件"))
                                                   : QDir(QString::fromLocal8Bit(env)).absolutePath();
    }
    // An unreadable folder would make every file look missing.
    if (data.exists()) {
        const QString problem = databaseFolderProblem(data.path());
        if (!problem.isEmpty())
            throw DatabaseError(problem);
    }
    if (!options.missingOnly) {
        for (const DatabaseFile &file : files)
            if (QFileInfo::exists(data.filePath(file.name)))
                throw DatabaseError(QStringLiteral("%1 exists already; it is not overwritten")
                                        .arg(data.filePath(file.name)));
    }
    for (const DatabaseFile &file : files) {
        const QString path = data.filePath(file.name);
        if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
            // Kept only when it is a database that opens; anything else is named and left as
            // it is, never overwritten.
            const QString problem = databaseFileProblem(path, file.password);
            if (!problem.isEmpty())
                throw DatabaseError(problem);
            result.skipped << path;
            continue;
        }
        buildFile(path, file.password, [&](Database &db) { file.fill(db, withFolder); });
        result.created << path;
    }
    return result;
}

} // namespace qv::setup
