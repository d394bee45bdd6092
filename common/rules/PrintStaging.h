#pragma once

// Print staging: a window writes the sheet it wants printed into Data/LSsjdb.db and then starts
// a print program (PrintLauncher), which reads the sheet there together with the stored
// template of Data/DYpzdb.db. Every stager goes through this one class, so the rules of the
// staging tables live in one place:
//   - the header row (ordinary) and the sheet row (triplicate) are edited in place; the first
//     staging into an empty table inserts the row;
//   - an ordinary staging replaces all detail rows with the ticked list rows, walked from the
//     last list row to the first, so the print program reads them last-ticked first;
//   - everything of one staging is one transaction: a staging that fails leaves the previous
//     sheet as it was.
// Each staging opens its own connection and closes it again before it returns, so the print
// program finds the file free. Values only ever travel as bound parameters.

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

namespace qv {

// Names of the shipped templates that the stagers name.
namespace PrintTemplate {
inline const QString Customers = QStringLiteral("客户资料详细打印模块");
inline const QString Contacts = QStringLiteral("客户联系人详细打印模块");
inline const QString Affairs = QStringLiteral("公司事务详细打印模块");
inline const QString SmsLog = QStringLiteral("短信发送详细打印模块");
inline const QString CallRecords = QStringLiteral("电话记录详细打印模块");
inline const QString AffairTriple = QStringLiteral("公司事务管理打印模板");
} // namespace PrintTemplate

// One row of the window's list, top to bottom as the list shows it.
struct PrintListRow {
    bool ticked = false;
    // The texts of 字段1, 字段2, ... in order; a column the window does not stage stays "".
    QStringList fields;
};

// An ordinary (list) sheet.
struct PlainSheet {
    QString templateName;    // 打印模板名称
    QString number;          // 编号, e.g. PrintStaging::stampNumber()
    QString date;            // 日期, e.g. PrintStaging::dateText()
    QStringList headerLines; // 标题1 to 标题5; missing ones are staged empty
    QVector<PrintListRow> rows;
    // The ordinary designer's preview stages the header only and leaves the lines of the last
    // staging in place.
    bool replaceLines = true;
};

// A triplicate sheet (the form of one company affair).
struct TripleSheet {
    QString templateName;              // 模块名称
    std::optional<QString> sheetTitle; // 总标题名称; only the designer's preview writes it
    QString number;                    // 单号
    QString operatorText;              // 操作员
    QString date;                      // 日期
    QStringList headerLines;           // 标题1 to 标题4
    QStringList contents;              // 内容1 to 内容9
    QStringList remarks;               // 备注1, 备注2
};

class PrintStaging {
public:
    static constexpr int PlainHeaderLines = 5;
    static constexpr int PlainFields = 16;
    static constexpr int TripleHeaderLines = 4;
    static constexpr int TripleContents = 9;
    static constexpr int TripleRemarks = 2;

    // Stages into Data/LSsjdb.db beside the running program.
    PrintStaging();
    // Stages into the given file (tests, tools).
    explicit PrintStaging(QString databasePath);

    QString databasePath() const { return m_path; }
    // Data/LSsjdb.db beside the running program, as an absolute path.
    static QString defaultDatabasePath();

    // Throw DatabaseError (missing file, wrong password, missing table, a row refused); the
    // file then holds the previous sheet unchanged. A list of more than PlainFields texts,
    // or more lines than a sheet has, is refused before anything is written.
    void stagePlain(const PlainSheet &sheet) const;
    void stageTriple(const TripleSheet &sheet) const;

    // The ticked rows in the order they are staged: the list walked from its last row up.
    static QVector<QStringList> stagedOrder(const QVector<PrintListRow> &rows);

    // Common texts of the stagers: "编号：" + the time stamp of now, "日期：" + today.
    static QString stampNumber(const QString &prefix = QStringLiteral("编号："));
    static QString dateText();
    // A triplicate text taken from a record: the label, then the value without surrounding blanks.
    static QString labelled(const QString &label, const QString &value) { return label + value.trimmed(); }

private:
    QString m_path;
};

} // namespace qv
