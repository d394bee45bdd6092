#pragma once

// Spreadsheet export of a master list's ticked rows: one sheet "数据库数据", the window's
// headings in row 1 and each ticked list row on the sheet row of its list position plus one
// (unticked rows leave their sheet row empty). Every cell is written as text, so numbers keep
// their leading zeros. The window checks its rights first, then:
//
//   qv::exportTickedRows(*list->model(), {"客户编号", "客户名称", ...}, 3, this);

#include <QString>
#include <QStringList>
#include <QVector>

class QWidget;

namespace qv {

class MasterListModel;

inline const QString SpreadsheetSheetName = QStringLiteral("数据库数据");
// The save dialog's filter: the workbook format that is really written.
inline const QString SpreadsheetFileFilter = QStringLiteral("Excel (*.xlsx *.XLSX)");

// The name the workbook is saved under: what was chosen, ending in ".xlsx" (a typed ".xls"
// becomes ".xlsx", any other ending gets ".xlsx" added), so spreadsheet programs open it
// without a warning about a wrong extension.
QString spreadsheetPath(const QString &chosen);

// One data row: its 0-based list position (it lands on sheet row listRow + 2) and its cells.
struct SpreadsheetRow {
    int listRow = 0;
    QStringList cells;
};

// The most characters a workbook cell holds.
inline constexpr int SpreadsheetCellLimit = 32767;
// Cuts a longer text at the limit; answers whether it was cut.
bool fitSpreadsheetCell(QString &text);

// Writes the workbook, each cell cut to the limit; on failure answers false with a reason in
// *error. *cutRows gets the listRow of each row that had a cell cut, in the order given.
bool writeSpreadsheet(const QString &path, const QStringList &headings, const QVector<SpreadsheetRow> &rows,
                      QString *error = nullptr, QVector<int> *cutRows = nullptr);

enum class ExportOutcome { Cancelled, Written, Failed };

// Asks for the file, writes the headings and the ticked rows (list columns firstListColumn
// and on, one per heading) and reports "数据导出完成", naming by 序号 the rows whose over-long
// cells were cut; a file that cannot be written is named in a message instead.
ExportOutcome exportTickedRows(const MasterListModel &list, const QStringList &headings, int firstListColumn,
                               QWidget *parent = nullptr);

} // namespace qv
