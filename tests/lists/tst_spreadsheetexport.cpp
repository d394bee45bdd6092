// Spreadsheet export of ticked list rows, read back from the real file with openpyxl.

#include "common/data/DateTimeText.h"
#include "common/rules/MasterList.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/SpreadsheetExport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;

namespace {

// Headings passed to the export for the sheet's first row; they differ from the list's own
// headings set in fillList, so the row-1 checks show the sheet takes the headings given to the
// export, not the list's.
const QStringList Headings{"客户编号", "客户名称", "电话"};

// A list like the customers window's: ID, then 编号, 客户名称, 电话.
void fillList(MasterListModel &list, int rows)
{
    QVector<MasterListRow> records;
    // Each record's ID is its 1-based number and its fields are zero-padded; for i = 1 that gives
    // "001", "客户1" and "0210001", so leading zeros are there to be lost if a cell were written as
    // a number.
    for (int i = 1; i <= rows; ++i)
        records.push_back({QString::number(i), {QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0')),
                                                QStringLiteral("客户%1").arg(i), QStringLiteral("021000%1").arg(i)}});
    list.setHeadings({"编号", "客户名称", "电话"});
    list.fill(records);
}

// The workbook as the Python reader reports it, keyed by 1-based sheet row so that gaps between
// filled rows stay visible.
struct Sheet {
    QStringList names;
    QMap<int, QStringList> rows;   // sheet row number -> its cells
    QMap<int, QStringList> types;  // openpyxl data types, "s" for text
};

Sheet readBack(const QString &path)
{
    QProcess python;
    // The interpreter and the script path come from build-time macros; the script gets the
    // workbook path as its only argument and prints JSON on standard output.
    python.start(QStringLiteral(QV_OPENPYXL_PYTHON), {QStringLiteral(QV_READ_XLSX_SCRIPT), path});
    Sheet sheet;
    // On a timeout after 60 s or a non-zero exit the empty Sheet is returned, so the later
    // comparisons fail instead of reading unset JSON.
    if (!python.waitForFinished(60000) || python.exitCode() != 0) {
        qWarning() << "openpyxl failed:" << python.readAllStandardError();
        return sheet;
    }
    const QJsonObject json = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    for (const QJsonValue &name : json.value("sheets").toArray())
        sheet.names << name.toString();
    auto read = [](const QJsonObject &object, QMap<int, QStringList> &into) {
        for (auto it = object.begin(); it != object.end(); ++it) {
            QStringList cells;
            for (const QJsonValue &v : it.value().toArray())
                cells << (v.isNull() ? QStringLiteral("<none>") : v.toVariant().toString());
            into.insert(it.key().toInt(), cells);
        }
    };
    read(json.value("rows").toObject(), sheet.rows);
    read(json.value("types").toObject(), sheet.types);
    return sheet;
}

} // namespace

class tst_SpreadsheetExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Stops the whole run early when the interpreter is absent, since every read-back depends
        // on it.
        QVERIFY2(QFile::exists(QStringLiteral(QV_OPENPYXL_PYTHON)), "no python3 with openpyxl was found");
    }

    void tickedRowsLandOnTheirListPositionPlusOne_data()
    {
        QTest::addColumn<int>("listRows");
        QTest::addColumn<QVector<int>>("ticked");       // 0-based list rows
        QTest::addColumn<QVector<int>>("filledSheetRows");
        // Sheet row = list row + 2: one for the heading row and one for 1-based numbering, so
        // ticked rows 0, 2, 4 land on 2, 4, 6 and rows 3 and 5 stay empty.
        QTest::newRow("rows 1, 3, 5 of 6") << 6 << QVector<int>{0, 2, 4} << QVector<int>{2, 4, 6};
        QTest::newRow("first only") << 3 << QVector<int>{0} << QVector<int>{2};
        QTest::newRow("all of 3") << 3 << QVector<int>{0, 1, 2} << QVector<int>{2, 3, 4};
        // With nothing ticked the export still writes a file holding only the heading row.
        QTest::newRow("none ticked: headings only") << 3 << QVector<int>{} << QVector<int>{};
    }

    void tickedRowsLandOnTheirListPositionPlusOne()
    {
        QFETCH(int, listRows);
        QFETCH(QVector<int>, ticked);
        QFETCH(QVector<int>, filledSheetRows);

        MasterListModel list;
        fillList(list, listRows);
        for (int r : ticked)
            list.setTicked(r, true);

        // The file name is non-ASCII on purpose, so the path must survive the dialog and the
        // writer unchanged.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("客户导出.xlsx"));
        ScriptedPrompter prompter;
        prompter.answerFile(path);
        // ScriptedPrompter answers the save dialog with `path` instead of a real dialog.
        QCOMPARE(exportTickedRows(list, Headings, MasterListModel::FirstFieldColumn), ExportOutcome::Written);

        // Exactly one save dialog, filtered to .xlsx in both cases, then a single information box
        // with the completion text.
        QCOMPARE(prompter.fileRequests().size(), 1);
        QCOMPARE(prompter.fileRequests().first().kind, Prompter::FileDialog::Save);
        QCOMPARE(prompter.fileRequests().first().filter, QStringLiteral("Excel (*.xlsx *.XLSX)"));
        QCOMPARE(prompter.texts(), QStringList{QStringLiteral("数据导出完成")});
        QCOMPARE(prompter.last().caption, QStringLiteral("您好"));
        QCOMPARE(prompter.last().icon, Prompter::Information);

        // Read back from the written file rather than from the model, so the test checks the real
        // workbook contents.
        const Sheet sheet = readBack(path);
        QCOMPARE(sheet.names, QStringList{QStringLiteral("数据库数据")});
        QCOMPARE(sheet.rows.value(1), Headings);
        QList<int> expectedRows{1};
        for (int r : filledSheetRows)
            expectedRows << r;
        QCOMPARE(sheet.rows.keys(), expectedRows); // every other row stays empty
        for (int sheetRow : filledSheetRows) {
            // Inverse of the +2 mapping above: sheet row 4 comes from list row 2.
            const int listRow = sheetRow - 2;
            QCOMPARE(sheet.rows.value(sheetRow),
                     (QStringList{list.text(listRow, 3), list.text(listRow, 4), list.text(listRow, 5)}));
            // Text cells: "001" and "0210001" keep their leading zeros.
            QCOMPARE(sheet.types.value(sheetRow), (QStringList{"s", "s", "s"}));
            // Holds because every fillList number is below 100, so each first field starts with
            // "00".
            QVERIFY(sheet.rows.value(sheetRow).first().startsWith(QLatin1String("00")));
        }
    }

    void laterColumnsLeaveHiddenOnesOut()
    {
        // As the call records: a hidden path in column 3 is not written, columns 4 on are.
        MasterListModel list;
        // Three list fields, but only the last two headings are given to the export below.
        list.setHeadings({"录音地址", "来电号码", "类型"});
        list.fill({{"7", {"/rec/secret.wav", "02150001111", "拨入"}}, {"8", {"/rec/b.wav", "0139", "未接"}}});
        list.setAllTicked(true);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("calls.XLSX"));
        ScriptedPrompter prompter;
        prompter.answerFile(path);
        // First column 4 skips the path field in column 3; the two headings must match the two
        // columns left.
        QCOMPARE(exportTickedRows(list, {"来电号码", "类型"}, 4), ExportOutcome::Written);
        const Sheet sheet = readBack(path);
        QCOMPARE(sheet.rows.value(1), (QStringList{"来电号码", "类型"}));
        QCOMPARE(sheet.rows.value(2), (QStringList{"02150001111", "拨入"}));
        QCOMPARE(sheet.rows.value(3), (QStringList{"0139", "未接"}));
        // Heading row plus the two ticked rows, nothing more.
        QCOMPARE(sheet.rows.size(), 3);
    }

    void savedNameEndsInXlsx_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("old extension") << QStringLiteral("客户.xls") << QStringLiteral("客户.xlsx");
        QTest::newRow("old extension, capitals") << QStringLiteral("客户.XLS") << QStringLiteral("客户.XLSX");
        QTest::newRow("no extension") << QStringLiteral("客户") << QStringLiteral("客户.xlsx");
        // Only .xls is swapped, keeping its case; any other extension is kept and .xlsx is
        // appended after it.
        QTest::newRow("another extension") << QStringLiteral("客户.csv") << QStringLiteral("客户.csv.xlsx");
        QTest::newRow("right extension") << QStringLiteral("客户.xlsx") << QStringLiteral("客户.xlsx");
    }

    void savedNameEndsInXlsx()
    {
        QFETCH(QString, typed);
        QFETCH(QString, saved);
        MasterListModel list;
        fillList(list, 2);
        list.setAllTicked(true);
        QTemporaryDir dir;
        ScriptedPrompter prompter;
        prompter.answerFile(dir.filePath(typed));
        QCOMPARE(exportTickedRows(list, Headings, MasterListModel::FirstFieldColumn), ExportOutcome::Written);
        // The directory holds exactly one file, so the typed name was not also created.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{saved});
        QCOMPARE(readBack(dir.filePath(saved)).rows.value(1), Headings);
    }

    void changedNameAsksBeforeReplacing_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("yes") << int(QMessageBox::Yes) << true;
        QTest::newRow("no") << int(QMessageBox::No) << false;
    }

    void changedNameAsksBeforeReplacing()
    {
        // The dialog confirmed "客户.xls" only; "客户.xlsx" is someone's file.
        QFETCH(int, answer);
        QFETCH(bool, replaced);
        MasterListModel list;
        fillList(list, 2);
        list.setAllTicked(true);
        QTemporaryDir dir;
        // A 7-byte file under the name the export will switch to, which the save dialog never
        // asked about.
        QFile earlier(dir.filePath(QStringLiteral("客户.xlsx")));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier");
        earlier.close();
        ScriptedPrompter prompter;
        prompter.answerFile(dir.filePath(QStringLiteral("客户.xls")));
        // The scripted reply to the replace question that follows the renamed name.
        prompter.answer(Prompter::Button(answer));
        QCOMPARE(exportTickedRows(list, Headings, MasterListModel::FirstFieldColumn),
                 replaced ? ExportOutcome::Written : ExportOutcome::Cancelled);
        QVERIFY(prompter.texts().value(0).contains(QStringLiteral("客户.xlsx")));
        // The 7 bytes of "earlier" survive only when the user said no.
        QCOMPARE(QFileInfo(earlier).size() == 7, !replaced);
        // The name typed in the dialog is never written in either case.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("客户.xls"))));
    }

    void cancelledDialogDoesNothing()
    {
        MasterListModel list;
        fillList(list, 2);
        list.setAllTicked(true);
        // With no answer scripted the dialog returns no file, and the export must not show any
        // message after it.
        ScriptedPrompter prompter; // no file scripted: the dialog is cancelled
        QCOMPARE(exportTickedRows(list, Headings, MasterListModel::FirstFieldColumn), ExportOutcome::Cancelled);
        QCOMPARE(prompter.fileRequests().size(), 1);
        QVERIFY(prompter.shown().isEmpty());
    }

    // The dialog proposes a name in the user's home: the window's name and today's date.
    void dialogProposesANameInTheHomeFolder_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("proposed");
        QTest::newRow("管理 is left out") << "客户资料管理" << "客户资料_2026-12-15.xlsx";
        QTest::newRow("other names stay") << "客户通话记录" << "客户通话记录_2026-12-15.xlsx";
        QTest::newRow("no caption") << "" << "数据导出_2026-12-15.xlsx";
    }

    void dialogProposesANameInTheHomeFolder()
    {
        QFETCH(QString, caption);
        QFETCH(QString, proposed);
        MasterListModel list;
        fillList(list, 1);
        // The export is given the inner child widget; the proposed name follows the title of its
        // top-level window.
        QWidget window;
        window.setWindowTitle(caption);
        QWidget inner(&window);
        // A fixed clock makes the date part of the proposed name predictable; it is reset straight
        // after so later tests see real time.
        Clock::setFixed(QDateTime(QDate(2026, 12, 15), QTime(17, 30)));
        ScriptedPrompter prompter;
        exportTickedRows(list, Headings, MasterListModel::FirstFieldColumn, &inner);
        Clock::reset();
        QCOMPARE(prompter.fileRequests().size(), 1);
        // The directory argument holds the full proposed path under the home folder, not just a
        // folder; no file is scripted, so the dialog is cancelled.
        QCOMPARE(prompter.fileRequests().first().directory, QDir::home().filePath(proposed));
    }

    void failedWriteIsReportedNotCompleted_data()
    {
        QTest::addColumn<QString>("relativePath");
        QTest::addColumn<bool>("isFolder");
        // Parent folders are not created, so the write fails.
        QTest::newRow("missing folder") << QStringLiteral("missing/folder/out.xlsx") << false;
        // A folder made under the file's name blocks the write.
        QTest::newRow("a folder in the way") << QStringLiteral("taken.xlsx") << true;
    }

    void failedWriteIsReportedNotCompleted()
    {
        QFETCH(QString, relativePath);
        QFETCH(bool, isFolder);
        QTemporaryDir dir;
        const QString path = dir.filePath(relativePath);
        if (isFolder)
            QVERIFY(QDir(dir.path()).mkdir(relativePath));

        MasterListModel list;
        fillList(list, 2);
        list.setTicked(0, true);
        ScriptedPrompter prompter;
        prompter.answerFile(path);
        // A failed write returns Failed and shows one message naming the path, under a different
        // caption than the completion box.
        QCOMPARE(exportTickedRows(list, Headings, MasterListModel::FirstFieldColumn), ExportOutcome::Failed);
        QCOMPARE(prompter.shown().size(), 1);
        QVERIFY(!prompter.texts().contains(QStringLiteral("数据导出完成")));
        QVERIFY(prompter.last().text.contains(path));
        QCOMPARE(prompter.last().caption, QStringLiteral("提示"));
        // No partial workbook is left behind as a file.
        QVERIFY(!QFileInfo(path).isFile());
    }

    // A cell beyond the format's 32767 characters no longer refuses the export: the workbook
    // is written, such cells cut at the limit (never inside a character), and the message names
    // the rows that were cut by their 序号.
    void overLongCellsAreCutAndTheirRowsNamed()
    {
        // Four UTF-8 bytes forming one code point outside the BMP, so a QString stores it as a
        // surrogate pair.
        const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // one character, two UTF-16 units
        // The fourth row has 32766 'y' plus the pair, 32768 UTF-16 units; a cut at 32767 units
        // would split the pair, so the whole character goes and 32766 characters remain.
        const struct {
            QString remark;
            int written;  // characters in the sheet, as Python counts them
        } rows[] = {
            {QString(40000, QLatin1Char('x')), 32767},
            {QString(32767, QChar(0x5907)), 32767}, // exactly the limit: whole
            {QString(40000, QChar(0x5907)), 32767},
            {QString(32766, QLatin1Char('y')) + emoji + QStringLiteral("zz"), 32766},
            {QStringLiteral("短备注"), 3},
        };
        MasterListModel list;
        QVector<MasterListRow> records;
        // The IDs are 1 to 5, so the message's row numbers 1, 3 and 4 are the IDs of the rows cut:
        // 40000 'x', 40000 of U+5907, and the emoji row.
        for (int i = 0; i < int(std::size(rows)); ++i)
            records.push_back({QString::number(i + 1), {QStringLiteral("K%1").arg(i + 1), rows[i].remark}});
        list.setHeadings({"编号", "备注"});
        list.fill(records);
        list.setAllTicked(true);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("long.xlsx"));
        ScriptedPrompter prompter;
        prompter.answerFile(path);
        QCOMPARE(exportTickedRows(list, {"客户编号", "备注"}, MasterListModel::FirstFieldColumn), ExportOutcome::Written);
        // Row 2, exactly at the limit, is not named; the cut note is appended to the completion
        // text in the same information box.
        QCOMPARE(prompter.texts(),
                 QStringList{"数据导出完成\n序号为 1、3、4 的行有内容超过表格单元格的上限 32767 个字符，已截断导出。"});
        QCOMPARE(prompter.last().icon, Prompter::Information);

        const Sheet sheet = readBack(path);
        QCOMPARE(sheet.rows.size(), int(std::size(rows)) + 1);
        for (int i = 0; i < int(std::size(rows)); ++i) {
            const QString cell = sheet.rows.value(i + 2).value(1);
            // toUcs4 counts code points, as Python does, rather than UTF-16 units.
            QCOMPARE(cell.toUcs4().size(), rows[i].written);
            // The cell is a prefix of the original, so cutting only drops the end and never
            // changes or replaces a character.
            QVERIFY(rows[i].remark.startsWith(cell));
        }
    }
};

QTEST_MAIN(tst_SpreadsheetExport)
#include "tst_spreadsheetexport.moc"
