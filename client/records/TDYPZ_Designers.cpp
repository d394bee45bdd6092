/*
 * Builds the two print-template designer windows, which differ only in the sheet kind they pass to
 * DesignerWindow (Plain or Triple), their object name and their title; each empty path argument is
 * replaced by a default, namely the template store's path, the staging reader's path, or the
 * program's own folder.
 */
#include "client/records/TDYPZ_PTDDYSZ.h"
#include "client/records/TDYPZ_SLDDYSZ.h"

#include <QCoreApplication>

namespace qv {

namespace {
// Falls back only when path is empty, so any given path is kept as it is; an empty dypzdbPath
// becomes TemplateStore::defaultPath().
QString orDefault(const QString &path, const QString &fallback) { return path.isEmpty() ? fallback : path; }
} // namespace

TDYPZ_PTDDYSZ::TDYPZ_PTDDYSZ(const QString &dypzdbPath, const QString &lssjdbPath, const QString &programDir,
                             QWidget *parent)
    : DesignerWindow(sheet::Kind::Plain, orDefault(dypzdbPath, sheet::TemplateStore::defaultPath()),
                     orDefault(lssjdbPath, sheet::StagingReader::defaultPath()),
                     orDefault(programDir, QCoreApplication::applicationDirPath()), parent)
{
    setObjectName(QStringLiteral("DYPZ_PTDDYSZ"));
    setWindowTitle(QStringLiteral("普通单打印模块设置"));
}

TDYPZ_SLDDYSZ::TDYPZ_SLDDYSZ(const QString &dypzdbPath, const QString &lssjdbPath, const QString &programDir,
                             QWidget *parent)
    : DesignerWindow(sheet::Kind::Triple, orDefault(dypzdbPath, sheet::TemplateStore::defaultPath()),
                     orDefault(lssjdbPath, sheet::StagingReader::defaultPath()),
                     orDefault(programDir, QCoreApplication::applicationDirPath()), parent)
{
    setObjectName(QStringLiteral("DYPZ_SLDDYSZ"));
    setWindowTitle(QStringLiteral("三联单打印模块设置"));
}

} // namespace qv
