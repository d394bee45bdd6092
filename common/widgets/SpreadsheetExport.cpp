#include "common/widgets/SpreadsheetExport.h"

#include "common/data/DateTimeText.h"
#include "common/rules/MasterList.h"
#include "common/widgets/Prompter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QWidget>

#include <xlsxwriter.h>

namespace qv {

bool fitSpreadsheetCell(QString &text)
{
    if (text.size() <= SpreadsheetCellLimit)
        return false;
    int cut = SpreadsheetCellLimit;
    // Never half a character: a pair of surrogates stays whole or goes whole.
    if (text.at(cut - 1).isHighSurrogate())
        --cut;
    text.truncate(cut);
    return true;
}

bool writeSpreadsheet(const QString &path, const QStringList &headings, const QVector<SpreadsheetRow> &rows,
                      QString *error, QVector<int> *cutRows)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };

    const QByteArray fileName = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new(fileName.constData());
    if (!workbook)
        return fail(QStringLiteral("workbook could not be created"));
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, SpreadsheetSheetName.toUtf8().constData());
    if (!sheet) {
        workbook_close(workbook);
        return fail(QStringLiteral("sheet could not be added"));
    }

    // The first cell that cannot be written decides; the workbook is still closed to free it.
    lxw_error status = LXW_NO_ERROR;
    // A cell holds what the format allows: a longer text is cut there, and its row reported.
    auto put = [&](int sheetRow, int column, QString text) {
        const bool cut = fitSpreadsheetCell(text);
        if (status != LXW_NO_ERROR)
            return cut;
        status = worksheet_write_string(sheet, lxw_row_t(sheetRow), lxw_col_t(column),
                                        text.toUtf8().constData(), nullptr);
        return cut;
    };
    for (int c = 0; c < headings.size(); ++c)
        put(0, c, headings.at(c));
    if (cutRows)
        cutRows->clear();
    for (const SpreadsheetRow &row : rows) {
        bool cut = false;
        for (int c = 0; c < row.cells.size(); ++c)
            cut = put(row.listRow + 1, c, row.cells.at(c)) || cut;
        if (cut && cutRows)
            cutRows->push_back(row.listRow);
    }

    const lxw_error closed = workbook_close(workbook);
    if (status != LXW_NO_ERROR) {
        QFile::remove(path); // a workbook with missing cells is no export
        return fail(QString::fromUtf8(lxw_strerror(status)));
    }
    if (closed != LXW_NO_ERROR)
        return fail(QString::fromUtf8(lxw_strerror(closed)));
    return true;
}

QString spreadsheetPath(const QString &chosen)
{
    if (chosen.endsWith(QStringLiteral(".xlsx"), Qt::CaseInsensitive))
        return chosen;
    if (chosen.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
        return chosen + (chosen.back().isUpper() ? QStringLiteral("X") : QStringLiteral("x"));
    return chosen + QStringLiteral(".xlsx");
}

namespace {

// The name the save dialog proposes: in the user's home, the window's name (without a trailing
// "管理") and today's date, e.g. 客户资料_2026-12-15.xlsx.
QString proposedExportPath(const QWidget *parent)
{
    QString name;
    for (const QWidget *w = parent; w && name.isEmpty(); w = w->parentWidget())
        name = w->windowTitle().trimmed();
    if (name.endsWith(QStringLiteral("管理")) && name.size() > 2)
        name.chop(2);
    name.remove(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\s]")));
    if (name.isEmpty())
        name = QStringLiteral("数据导出");
    return QDir::home().filePath(name + QLatin1Char('_') + DateTimeText::today() + QStringLiteral(".xlsx"));
}

} // namespace

ExportOutcome exportTickedRows(const MasterListModel &list, const QStringList &headings, int firstListColumn,
                               QWidget *parent)
{
    const QString chosen = Prompter::saveFileName(QString(), proposedExportPath(parent), SpreadsheetFileFilter, parent);
    if (chosen.isEmpty())
        return ExportOutcome::Cancelled;
    const QString path = spreadsheetPath(chosen);
    // The dialog asked about replacing the name it was given only.
    if (path != chosen && QFileInfo::exists(path)
        && !Prompter::askYesNo(QStringLiteral("文件“%1”已存在，是否替换？").arg(QFileInfo(path).fileName()),
                               QStringLiteral("您好"), Prompter::Question, parent))
        return ExportOutcome::Cancelled;

    QVector<SpreadsheetRow> rows;
    for (int listRow : list.tickedRowsLastToFirst()) {
        SpreadsheetRow row{listRow, {}};
        for (int c = 0; c < headings.size(); ++c)
            row.cells << list.text(listRow, firstListColumn + c);
        rows.push_back(row);
    }

    QVector<int> cutRows;
    if (!writeSpreadsheet(path, headings, rows, nullptr, &cutRows)) {
        Prompter::show(QStringLiteral("数据导出失败，文件无法写入：%1").arg(path), QStringLiteral("提示"),
                       Prompter::Warning, QMessageBox::Ok, QMessageBox::Ok, parent);
        return ExportOutcome::Failed;
    }
    QString done = QStringLiteral("数据导出完成");
    if (!cutRows.isEmpty()) {
        // Named by their 序号, first to last, as the user sees them in the list.
        QStringList numbers;
        for (auto row = cutRows.crbegin(); row != cutRows.crend(); ++row)
            numbers << list.text(*row, MasterListModel::NumberColumn);
        done += QStringLiteral("\n序号为 %1 的行有内容超过表格单元格的上限 %2 个字符，已截断导出。")
                    .arg(numbers.join(QStringLiteral("、")))
                    .arg(SpreadsheetCellLimit);
    }
    Prompter::inform(done, QStringLiteral("您好"), Prompter::Information, parent);
    return ExportOutcome::Written;
}

} // namespace qv
