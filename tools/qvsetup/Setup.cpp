#include "tools/qvsetup/Setup.h"

#include "common/Database.h"
#include "common/Scrambler.h"
#include "qvsettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <functional>

namespace qv::setup {

namespace {

// Demo rows: every data/demo/<file>-*.sql, in name order, so each piece adds its own file.
void runDemoScripts(Database &db, const QString &file)
{
    const QDir demo(QStringLiteral(":/data/demo"));
    for (const QString &name : demo.entryList({file + QStringLiteral("-*.sql")}, QDir::Files, QDir::Name)) {
        QFile script(demo.filePath(name));
        if (!script.open(QIODevice::ReadOnly))
            throw DatabaseError(QStringLiteral("Missing set-up resource %1").arg(name));
        db.execScript(QString::fromUtf8(script.readAll()));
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
    QDir().mkpath(QFileInfo(path).absolutePath());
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

QVector<DatabaseFile> databaseFiles()
{
    return {
        {QStringLiteral("Adata.db"), QString::fromUtf8(settings::AdataPassword),
         [](Database &db, const Options &options) {
             db.execScript(resourceText(QStringLiteral("adata-schema.sql")));
             QVariantMap params;
             params.insert(QStringLiteral("admin_id"), QString::fromUtf8(settings::SuperAdminId));
             params.insert(QStringLiteral("admin_name"), QString::fromUtf8(settings::SuperAdminName));
             for (const char *name : {"hash_admin", "hash_1002", "hash_1003"})
                 params.insert(QLatin1String(name), PasswordHash::make(options.operatorPassword));
             params.insert(QStringLiteral("sms_password"), Scrambler::smsKeyTable().Enc(options.smsPassword));
             db.execScript(resourceText(QStringLiteral("adata-rows.sql")), params);
             if (options.demo)
                 runDemoScripts(db, QStringLiteral("adata"));
         }},
        {QStringLiteral("Bdata.db"), QString::fromUtf8(settings::BdataPassword),
         [](Database &db, const Options &options) {
             db.execScript(resourceText(QStringLiteral("bdata-schema.sql")));
             if (options.demo)
                 runDemoScripts(db, QStringLiteral("bdata"));
         }},
        // The two print databases share one password.
        {QStringLiteral("DYpzdb.db"), QString::fromUtf8(settings::PrintDbPassword),
         [](Database &db, const Options &) {
             db.execScript(resourceText(QStringLiteral("print-dypzdb-schema.sql")));
             db.execScript(resourceText(QStringLiteral("print-dypzdb-rows.sql")));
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
    if (!options.missingOnly) {
        for (const DatabaseFile &file : files)
            if (QFileInfo::exists(data.filePath(file.name)))
                throw DatabaseError(QStringLiteral("%1 exists already; it is not overwritten")
                                        .arg(data.filePath(file.name)));
    }
    for (const DatabaseFile &file : files) {
        const QString path = data.filePath(file.name);
        if (QFileInfo::exists(path)) {
            result.skipped << path;
            continue;
        }
        buildFile(path, file.password, [&](Database &db) { file.fill(db, options); });
        result.created << path;
    }
    return result;
}

} // namespace qv::setup
