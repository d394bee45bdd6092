// The master list: rows, ticks, the enabling rule and visiting order (model, no screen), and
// the thin widget around it on the offscreen platform.

#include "common/data/ClientDataSet.h"
#include "common/rules/MasterList.h"
#include "common/widgets/MasterListSearchBox.h"
#include "common/widgets/MasterListView.h"
#include "tests/support/TestServer.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QtTest>

#include <numeric>

using namespace qv;
using qv::test::TestServer;

namespace {

// Builds n rows whose record id is padded with spaces. For example, records(2) gives ids " 101 "
// and " 102 ", each with a number cell zero-padded to three digits ("K001", "K002") and a name
// cell. The padding lets the tests check that the ID column keeps the text as stored while
// recordId trims it.
QVector<MasterListRow> records(int n)
{
    QVector<MasterListRow> rows;
    // Counting starts at 1, so row r of a fresh fill has id 101 + r. The removal tests rebuild the
    // expected ids from that rule.
    for (int i = 1; i <= n; ++i)
        rows.push_back({QStringLiteral(" %1 ").arg(100 + i), {QStringLiteral("K%1").arg(i, 3, 10, QLatin1Char('0')),
                                                             QStringLiteral("客户%1").arg(i)}});
    return rows;
}

// Gathers the ticked row indexes in ascending order, so one QCOMPARE checks the whole tick state.
// A model with no ticks, or no rows, gives an empty vector.
QVector<int> ticks(const MasterListModel &model)
{
    QVector<int> rows;
    for (int r = 0; r < model.count(); ++r)
        if (model.isTicked(r))
            rows << r;
    return rows;
}

} // namespace

// Each private slot is one Qt Test case. A slot ending in _data supplies the table rows that
// QFETCH reads in the slot of the same name without the suffix.
class tst_MasterList : public QObject {
    Q_OBJECT

private slots:
    // The layout is fixed columns first: tick at 0, 序号 at 1, ID at 2, then one column per heading
    // from 3 on. That is why two headings give five columns and heading 2 sits at column 4.
    void fillNumbersRowsAndKeepsTheirText()
    {
        MasterListModel model;
        model.setHeadings({"编号", "客户名称"});
        model.fill(records(3));
        QCOMPARE(model.count(), 3);
        QCOMPARE(model.columnCount(), 5);
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("序号"));
        QCOMPARE(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("ID"));
        QCOMPARE(model.headerData(4, Qt::Horizontal).toString(), QStringLiteral("客户名称"));
        QCOMPARE(model.text(2, MasterListModel::NumberColumn), QStringLiteral("3"));
        // The ID column shows the stored text with its spaces, while recordId returns it trimmed.
        QCOMPARE(model.text(0, MasterListModel::IdColumn), QStringLiteral(" 101 "));
        QCOMPARE(model.recordId(0), QStringLiteral("101"));
        QCOMPARE(model.text(0, 3), QStringLiteral("K001")); // leading zeros stay
        // Fresh rows are unticked and checkable in column 0, and field cells are not editable.
        QCOMPARE(model.data(model.index(1, 0), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
        QVERIFY(model.flags(model.index(1, 0)) & Qt::ItemIsUserCheckable);
        QVERIFY(!(model.flags(model.index(1, 3)) & Qt::ItemIsEditable));

        // A row refreshed in place keeps its number and tick; after a removal the rows are
        // numbered by their place, as a fresh fill of what is left numbers them.
        model.setTicked(1, true);
        // setRecord rewrites the cells of row 1 in place without touching its tick or its number.
        model.setRecord(1, {"102", {"K002", "改名"}});
        QCOMPARE(model.text(1, 4), QStringLiteral("改名"));
        QCOMPARE(model.text(1, 1), QStringLiteral("2"));
        QVERIFY(model.isTicked(1));
        // Removing row 0 shifts the old rows 1 and 2 up. They are renumbered "1" and "2" by place,
        // and the old row 2 (id 103) is now row 1.
        model.removeListRow(0);
        QCOMPARE(model.text(0, 1), QStringLiteral("1"));
        QCOMPARE(model.text(0, 4), QStringLiteral("改名"));
        QCOMPARE(model.text(1, 1), QStringLiteral("2"));
        QCOMPARE(model.recordId(1), QStringLiteral("103"));

        // A refill clears the ticks.
        model.fill(records(2));
        QVERIFY(ticks(model).isEmpty());
    }

    // The record commands are on exactly while the list has rows. recordCommandsChanged fires only
    // when that state flips, and filled reports each fill.
    void enablingRule()
    {
        MasterListModel model;
        // The spy is set before the first fill so it sees all three fills below.
        QSignalSpy filled(&model, &MasterListModel::filled);
        QVERIFY(!model.recordCommandsEnabled());
        model.fill(records(2));
        QVERIFY(model.recordCommandsEnabled());
        // The commands stay while rows do; removing the last one turns them off, as a fill of
        // what is left would.
        QSignalSpy changed(&model, &MasterListModel::recordCommandsChanged);
        model.removeListRow(1);
        QVERIFY(model.recordCommandsEnabled());
        model.removeListRow(0);
        QVERIFY(!model.recordCommandsEnabled());
        // Two removals but one signal: removing row 1 leaves a row, so the state stays on, and
        // only removing row 0 turns it off.
        QCOMPARE(changed.size(), 1);
        model.fill(records(1));
        QVERIFY(model.recordCommandsEnabled());
        model.fill({});
        QVERIFY(!model.recordCommandsEnabled());
        // Three fills happened: two rows, one row, none. The first argument of filled is true for
        // the two-row fill and false for the empty one.
        QCOMPARE(filled.size(), 3);
        QCOMPARE(filled.at(0).at(0).toBool(), true);
        QCOMPARE(filled.at(2).at(0).toBool(), false);
    }

    // Each row gives the ticked row indexes and the order tickedRowsLastToFirst must return them
    // in, highest index first.
    void tickedRowsAreVisitedLastToFirst_data()
    {
        QTest::addColumn<QVector<int>>("ticked");
        QTest::addColumn<QVector<int>>("visited");
        QTest::newRow("none") << QVector<int>{} << QVector<int>{};
        QTest::newRow("first only") << QVector<int>{0} << QVector<int>{0};
        QTest::newRow("rows 1, 3, 5") << QVector<int>{0, 2, 4} << QVector<int>{4, 2, 0};
        QTest::newRow("all") << QVector<int>{0, 1, 2, 3, 4, 5} << QVector<int>{5, 4, 3, 2, 1, 0};
    }

    // Ticks go in through setData with CheckStateRole, the same route a Qt item view uses for a
    // check box. Then the visiting order and tickedCount are checked.
    void tickedRowsAreVisitedLastToFirst()
    {
        QFETCH(QVector<int>, ticked);
        QFETCH(QVector<int>, visited);
        MasterListModel model;
        model.fill(records(6));
        for (int r : ticked)
            QVERIFY(model.setData(model.index(r, 0), Qt::Checked, Qt::CheckStateRole));
        QCOMPARE(model.tickedRowsLastToFirst(), visited);
        QCOMPARE(model.tickedCount(), int(ticked.size()));

        // Removing while visiting never moves a row still to come.
        QStringList removedIds;
        // Visiting from the last ticked row down means removing row r shifts only rows after r,
        // and those were already visited. Each index still to come therefore still points at its
        // record. For example, with ticks {0, 2, 4}, rows 4, 2 and 0 go in turn, removing ids 105,
        // 103 and 101.
        for (int r : model.tickedRowsLastToFirst()) {
            removedIds << model.recordId(r);
            model.removeListRow(r);
        }
        QCOMPARE(model.count(), 6 - int(ticked.size()));
        // Each visited row r must have been removed under id 101 + r, its id before any removal.
        for (int r : visited)
            QVERIFY(removedIds.contains(QString::number(101 + r)));
    }

    // Fills from a live query on the demo server. fill(dataset, fields) lists the named fields as
    // columns and takes the record id from the dataset's "ID" field.
    void fillFromTheServer()
    {
        TestServer server({.demo = true});
        LinkClient link(server.host(), server.portText());
        ClientDataSet sql(link, QStringLiteral("SQL"));
        sql.open(QStringLiteral("select * from KHZL_KeHuZiLiaoXiangXi_SJB"));
        QVERIFY(sql.recordCount() > 0);

        MasterListModel model;
        model.setHeadings({"编号", "客户名称"});
        model.fill(sql, {"C_BianHaoID", "C_KeHuMingCheng"});
        QCOMPARE(model.count(), sql.recordCount());
        QVERIFY(model.recordCommandsEnabled());
        for (int r = 0; r < model.count(); ++r) {
            QCOMPARE(model.text(r, 1), QString::number(r + 1));
            // The record id is the "ID" field trimmed, while the listed field columns keep the
            // text exactly as the dataset gives it.
            QCOMPARE(model.recordId(r), sql.field(r, "ID").asString().trimmed());
            QCOMPARE(model.text(r, 3), sql.field(r, "C_BianHaoID").asString());
        }

        // A parameter that matches nothing gives an empty answer. Filling from it leaves no rows
        // and turns the record commands off.
        sql.open(QStringLiteral("select * from KHZL_KeHuZiLiaoXiangXi_SJB where C_BianHaoID = ?"), QVariantList{"none"});
        model.fill(sql, {"C_BianHaoID", "C_KeHuMingCheng"});
        QCOMPARE(model.count(), 0);
        QVERIFY(!model.recordCommandsEnabled());
    }

    // The model keeps a reference to the dataset's fetched row block instead of copying texts. So
    // it keeps showing the old answer after the dataset reopens, and it reads edited values once
    // the dataset no longer holds a fetched block.
    void listSharesTheDatasetsRows()
    {
        TestServer server({.demo = true});
        LinkClient link(server.host(), server.portText());
        ClientDataSet sql(link, QStringLiteral("SQL"));
        sql.open(QStringLiteral("select ID, C_BianHaoID, C_KeHuMingCheng from KHZL_KeHuZiLiaoXiangXi_SJB order by ID desc"));
        QVERIFY(sql.recordCount() > 1);
        QStringList numbers, names;
        for (int r = 0; r < sql.recordCount(); ++r) {
            numbers << sql.field(r, "C_BianHaoID").asString();
            names << sql.field(r, "C_KeHuMingCheng").asString();
        }

        // The list holds the dataset's own block, not a copy of its texts.
        MasterListModel model;
        model.setHeadings({"编号", "客户名称"});
        // The reference count goes up by exactly one across the fill, which shows the model holds
        // the block itself.
        const long before = sql.fetchedRows().use_count();
        model.fill(sql, {"C_BianHaoID", "C_KeHuMingCheng"});
        QCOMPARE(sql.fetchedRows().use_count(), before + 1);

        // It keeps showing those rows, in the answer's order, after the dataset moved on.
        sql.open(QStringLiteral("select ID, C_BianHaoID, C_KeHuMingCheng from KHZL_KeHuZiLiaoXiangXi_SJB where ID < 0"));
        // The dataset now holds an empty answer, yet the model still lists every row of the
        // earlier answer because it keeps the old block.
        QCOMPARE(model.count(), numbers.size());
        for (int r = 0; r < model.count(); ++r) {
            QCOMPARE(model.data(model.index(r, 3)).toString(), numbers.at(r));
            QCOMPARE(model.text(r, 4), names.at(r));
            QCOMPARE(model.text(r, MasterListModel::NumberColumn), QString::number(r + 1));
        }

        // Rows changed in the dataset are listed as changed.
        sql.open(QStringLiteral("select ID, C_BianHaoID, C_KeHuMingCheng from KHZL_KeHuZiLiaoXiangXi_SJB order by ID desc"));
        // Editing and posting a value leaves the dataset with no fetched block, as checked next.
        // The following fill must then read the current values, including the posted name in row
        // 0.
        sql.edit();
        sql.setValue("C_KeHuMingCheng", QStringLiteral("未保存的名称"));
        sql.post();
        QVERIFY(!sql.fetchedRows());
        model.fill(sql, {"C_BianHaoID", "C_KeHuMingCheng"});
        QCOMPARE(model.text(0, 4), QStringLiteral("未保存的名称"));
        // Row 1 was not edited and still shows its name from the first answer.
        QCOMPARE(model.text(1, 4), names.at(1));
    }

    // Each row gives a display rule, the stored text and the expected shown text. TickWhenOne
    // shows √ only for exactly "1", so " 1" with a space shows nothing. TickWhenFilled shows √ for
    // any text that is not blank, and "  " counts as blank. AsStored shows the text unchanged,
    // spaces included.
    void cellsShowStoredFlags_data()
    {
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("text");
        const int one = int(MasterListModel::Shown::TickWhenOne);
        const int filled = int(MasterListModel::Shown::TickWhenFilled);
        const int asStored = int(MasterListModel::Shown::AsStored);
        QTest::newRow("flag set") << one << "1" << "√";
        QTest::newRow("flag clear") << one << "0" << "";
        QTest::newRow("flag empty") << one << "" << "";
        QTest::newRow("flag padded") << one << " 1" << "";
        QTest::newRow("path") << filled << "/rec/a.wav" << "√";
        QTest::newRow("no path") << filled << "  " << "";
        QTest::newRow("as stored") << asStored << " 1 " << " 1 ";
    }

    void cellsShowStoredFlags()
    {
        QFETCH(int, shown);
        QFETCH(QString, stored);
        QFETCH(QString, text);
        MasterListModel model;
        model.setHeadings({"编号", "标记"});
        // The rule is set on column 4, the second heading. Column 3 keeps the plain "a"/"b" text,
        // which the last check uses to confirm the rule stays on its own column.
        model.setShown(4, MasterListModel::Shown(shown));
        model.fill({{"1", {"a", stored}}, {"2", {"b", QString()}}});
        QCOMPARE(model.text(0, 4), text);
        // text() and DisplayRole data both return the shown form, not the stored one.
        QCOMPARE(model.data(model.index(0, 4)).toString(), text);
        // A rewritten record is stored text too, shown by the same rule; its tick stays.
        model.setTicked(1, true);
        // The rewritten row stores the same raw value, so it must show the same text. The rule is
        // applied to stored text on every write, not only on fill.
        model.setRecord(1, {"2", {"b", stored}});
        QCOMPARE(model.text(1, 4), text);
        QVERIFY(model.isTicked(1));
        QCOMPARE(model.text(1, 3), QStringLiteral("b"));
    }

    // The row-style callback gets the model, the row and the role. data() asks it for every cell,
    // so one test on column 4 can colour a whole row, here checked at column 3.
    void rowStyleIsAskedPerRow()
    {
        // E.g. the call records colour a row by its kind, read at each repaint.
        MasterListModel model;
        model.setHeadings({"编号", "类型"});
        model.fill({{"1", {"a", "未接"}}, {"2", {"b", "拨入"}}});
        // With no callback set, the foreground role has no value.
        QVERIFY(!model.data(model.index(0, 3), Qt::ForegroundRole).isValid());
        model.setRowStyle([](const MasterListModel &list, int row, int role) -> QVariant {
            if (role == Qt::ForegroundRole && list.text(row, 4) == QStringLiteral("未接"))
                return QColor(Qt::red);
            return QVariant();
        });
        QCOMPARE(model.data(model.index(0, 3), Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
        // Row 1's kind "拨入" falls through to the empty QVariant the callback returns, so that row
        // gets no colour.
        QVERIFY(!model.data(model.index(1, 3), Qt::ForegroundRole).isValid());
    }

    // countSentence puts the count in place of %1 and prefixes "系统提示：". Spacing inside the
    // template, including a leading space, is kept as given, and a count of 0 is written as "0".
    void countSentences()
    {
        QCOMPARE(countSentence(QStringLiteral("系统共查询到 %1 位客户资料。"), 7),
                 QStringLiteral("系统提示：系统共查询到 7 位客户资料。"));
        QCOMPARE(countSentence(QStringLiteral(" 公司还有%1 条事务等待处理。"), 0),
                 QStringLiteral("系统提示： 公司还有0 条事务等待处理。"));
    }

    // The view switches every registered record command, action or widget, with the model's
    // enabling rule. A command that was never registered is not touched.
    void viewEnablesRecordCommands()
    {
        MasterListView view;
        view.setHeadings({"编号", "客户名称"});
        QAction modify(QStringLiteral("修改"));
        QAction refresh(QStringLiteral("更新"));
        QPushButton exportButton(QStringLiteral("导出"));
        view.addRecordCommands({&modify});
        view.addRecordCommand(&exportButton);
        // Registering before any fill already disables the commands, since the empty model has
        // them off.
        QVERIFY(!modify.isEnabled()); // nothing listed yet
        QVERIFY(!exportButton.isEnabled());

        view.model()->fill(records(2));
        QVERIFY(modify.isEnabled());
        QVERIFY(exportButton.isEnabled());
        view.model()->fill({});
        QVERIFY(!modify.isEnabled());
        QVERIFY(!exportButton.isEnabled());
        QVERIFY(refresh.isEnabled()); // not a record command

        // Setting a count sentence rewrites the count line at once with the current count, 0 after
        // the empty fill.
        view.model()->setCountSentence(countedBy(QStringLiteral("当前区域共有 %1 位客户资料。")));
        QCOMPARE(view.countLine()->text(), QStringLiteral("系统提示：当前区域共有 0 位客户资料。"));
    }

    // The second argument of setHeadings lists extra columns to hide, column 3 here. The ID column
    // is hidden as well.
    void viewColumnsAndSelectAll()
    {
        MasterListView view;
        view.setHeadings({"录音地址", "来电号码"}, {3});
        view.model()->fill(records(4));
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTableView *table = view.table();
        QVERIFY(table->isColumnHidden(MasterListModel::IdColumn));
        QVERIFY(table->isColumnHidden(3));
        QVERIFY(!table->isColumnHidden(4));
        QVERIFY(table->showGrid());
        QCOMPARE(table->selectionBehavior(), QAbstractItemView::SelectRows);
        QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
        // Heading sections do not react to clicks.
        QVERIFY(!table->horizontalHeader()->sectionsClickable());
        // Columns stay hidden over a refill.
        view.model()->fill(records(4));
        // A refill keeps both the ID column and the listed column hidden.
        QVERIFY(table->isColumnHidden(MasterListModel::IdColumn));
        QVERIFY(table->isColumnHidden(3));

        // The select-all box lies over the tick column's heading.
        QCheckBox *all = view.selectAllBox();
        QVERIFY(all->isVisible());
        // The box's right edge must fall within the tick column's width, with 2 px of tolerance.
        QVERIFY(all->geometry().right() <= table->horizontalHeader()->sectionSize(0) + 2);

        // Unticking the box unticks rows that were ticked one by one.
        view.model()->setTicked(1, true);
        view.model()->setTicked(3, true);
        // Rows 1 and 3 are ticked but the box is not. The first click ticks the box and so every
        // row, and the second click unticks all of them, including the two ticked by hand.
        all->click();
        QCOMPARE(ticks(*view.model()), (QVector<int>{0, 1, 2, 3}));
        all->click();
        QVERIFY(ticks(*view.model()).isEmpty());
        // Setting the box's state from code acts on the rows too. Unticking it clears row 2, which
        // was ticked alone.
        view.model()->setTicked(2, true);
        all->setChecked(true);
        all->setChecked(false);
        QVERIFY(ticks(*view.model()).isEmpty());

        // A click on a row's tick box ticks it.
        QStyleOptionViewItem option;
        option.initFrom(table);
        option.rect = table->visualRect(view.model()->index(2, 0));
        option.features |= QStyleOptionViewItem::HasCheckIndicator;
        const QRect box = table->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, table);
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, box.center());
        // The earlier untick left nothing ticked, so row 2 is the only tick.
        QCOMPARE(ticks(*view.model()), (QVector<int>{2}));
    }

    // Whatever refills the list, the select-all box comes back unticked with the rows: the
    // user's next click on it ticks every new row instead of only unticking.
    void refillUnticksTheSelectAllBox_data()
    {
        // before is the first fill's row count and after the refill's. A value of -1 is replaced
        // by however many rows the dataset answer brings, and how picks records or a dataset.
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::addColumn<QString>("how");
        QTest::newRow("same rows again") << 4 << 4 << "records";
        QTest::newRow("fewer rows") << 4 << 2 << "records";
        QTest::newRow("no rows") << 4 << 0 << "records";
        QTest::newRow("from a dataset") << 3 << -1 << "dataset"; // as many as the server has
    }

    // Ticks every row through the box, refills, then checks the box is unticked. A second click
    // must then tick exactly the new rows.
    void refillUnticksTheSelectAllBox()
    {
        QFETCH(int, before);
        QFETCH(int, after);
        QFETCH(QString, how);
        MasterListView view;
        view.setHeadings({"编号", "客户名称"});
        view.model()->fill(records(before));
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCheckBox *all = view.selectAllBox();
        QTest::mouseClick(all, Qt::LeftButton, {}, all->rect().center());
        QVERIFY(all->isChecked());
        QCOMPARE(view.model()->tickedCount(), before);

        if (how == QLatin1String("dataset")) {
            TestServer server;
            LinkClient link(server.host(), server.portText());
            ClientDataSet ds(link);
            ds.open(QStringLiteral("SELECT ID, C_YuanGongID, C_XingMing FROM CZYGGL_CaoZuoYuanGong_SJB"));
            view.model()->fill(ds, {QStringLiteral("C_YuanGongID"), QStringLiteral("C_XingMing")});
            // The dataset case cannot know its row count in advance, so it takes it from the
            // filled model.
            after = view.model()->count();
        } else {
            view.model()->fill(records(after));
        }
        QVERIFY(!all->isChecked());
        QCOMPARE(view.model()->tickedCount(), 0);
        QTest::mouseClick(all, Qt::LeftButton, {}, all->rect().center());
        // After an empty refill the click ticks nothing, so tickedCount is 0.
        QCOMPARE(view.model()->tickedCount(), after);
    }

    // After rows go, the list shows what a fill of what is left would: numbers by place, the
    // count line counting the rows, the commands off with the last row, and the select-all box
    // ticked only over rows that are all still ticked (rows a stopped delete left keep theirs).
    void removalShowsWhatAFillWould_data()
    {
        // removed is handed to removeListRows as written. boxAfter is the select-all state
        // expected afterwards.
        QTest::addColumn<QVector<int>>("ticked"); // empty: ticked by the select-all box
        QTest::addColumn<QVector<int>>("removed");
        QTest::addColumn<bool>("boxAfter");
        // Here rows were ticked by hand and the box was never ticked, so it stays off. When every
        // row goes, no rows are left and the box is off too, while rows left all ticked keep it
        // on.
        QTest::newRow("ticked rows go, others stay unticked") << QVector<int>{0, 2} << QVector<int>{2, 0} << false;
        QTest::newRow("all ticked, all go") << QVector<int>{} << QVector<int>{6, 5, 4, 3, 2, 1, 0} << false;
        QTest::newRow("all ticked, some go") << QVector<int>{} << QVector<int>{6, 5} << true;
        QTest::newRow("all ticked, one goes") << QVector<int>{} << QVector<int>{3} << true;
        QTest::newRow("one ticked, it goes") << QVector<int>{4} << QVector<int>{4} << false;
    }

    void removalShowsWhatAFillWould()
    {
        QFETCH(QVector<int>, ticked);
        QFETCH(QVector<int>, removed);
        QFETCH(bool, boxAfter);
        MasterListView view;
        view.setHeadings({"编号", "客户名称"});
        QPushButton modify(QStringLiteral("修改"));
        view.addRecordCommand(&modify);
        view.model()->setCountSentence(countedBy(QStringLiteral("共查询到 %1 条客户联系人。")));
        // The count line counts the seven filled rows before any removal.
        view.model()->fill(records(7));
        QCOMPARE(view.countLine()->text(), QStringLiteral("系统提示：共查询到 7 条客户联系人。"));
        if (ticked.isEmpty())
            view.selectAllBox()->setChecked(true);
        for (int row : ticked)
            view.model()->setTicked(row, true);
        // kept lists the ids of rows not removed, in their original order, which is the order the
        // list must keep.
        QStringList kept;
        for (int r = 0; r < 7; ++r)
            if (!removed.contains(r))
                kept << QString::number(101 + r);

        // All the listed rows go in one call.
        view.model()->removeListRows(removed);
        const int left = int(kept.size());
        QStringList ids, numbers, expectedNumbers;
        for (int r = 0; r < view.model()->count(); ++r) {
            ids << view.model()->recordId(r);
            numbers << view.model()->data(view.model()->index(r, MasterListModel::NumberColumn)).toString();
            expectedNumbers << QString::number(r + 1);
        }
        QCOMPARE(ids, kept);
        QCOMPARE(numbers, expectedNumbers);
        QCOMPARE(view.countLine()->text(), QStringLiteral("系统提示：共查询到 %1 条客户联系人。").arg(left));
        // countText returns the same text the count line shows.
        QCOMPARE(view.model()->countText(), view.countLine()->text());
        QCOMPARE(view.selectAllBox()->isChecked(), boxAfter);
        // The record command stays on only while at least one row is left.
        QCOMPARE(modify.isEnabled(), left > 0);
        // The box still acts on what is listed.
        view.selectAllBox()->click();
        QCOMPARE(view.model()->tickedCount(), boxAfter ? 0 : left);
    }

    // A fill whose answer fails: no row of the answer before stays, the count line says the
    // query did not finish (not a count), and the next answer is counted again. A list whose
    // window keeps its own line gets it back empty rather than with the failure still in it.
    void failedFillLeavesNoOldAnswer()
    {
        // fetch runs the given query callable. If it throws, the rows are cleared, the count line
        // shows FillFailedText, the box is unticked and the commands turn off, then the exception
        // is rethrown to the caller.
        MasterListView view;
        view.setHeadings({"编号", "客户名称"});
        QPushButton modify(QStringLiteral("修改"));
        view.addRecordCommand(&modify);
        view.model()->setCountSentence(countedBy(QStringLiteral("系统共查询到 %1 位客户资料。")));
        view.model()->fill(records(5));
        view.selectAllBox()->setChecked(true);
        bool thrown = false;
        try {
            view.model()->fetch([]() -> int { throw LinkError(QStringLiteral("查询结果太大")); });
        } catch (const LinkError &) {
            thrown = true;
        }
        QVERIFY2(thrown, "the failure goes on to the window, which shows it");
        QCOMPARE(view.model()->count(), 0);
        QCOMPARE(view.countLine()->text(), MasterListModel::FillFailedText);
        QVERIFY(!view.selectAllBox()->isChecked());
        QVERIFY(!modify.isEnabled());
        // On success fetch returns the callable's result unchanged.
        QCOMPARE(view.model()->fetch([] { return 7; }), 7); // an answer passes through
        view.model()->fill(records(3));
        // The next fill counts with the sentence set before and replaces the failure text.
        QCOMPARE(view.countLine()->text(), QStringLiteral("系统提示：系统共查询到 3 位客户资料。"));

        // This view has no count sentence, so a fill leaves the text its window wrote.
        MasterListView own;
        own.countLine()->setText(QStringLiteral("系统提示：窗口自己的话"));
        own.model()->fill(records(2));
        QCOMPARE(own.countLine()->text(), QStringLiteral("系统提示：窗口自己的话"));
        // A DatabaseError is handled like the LinkError above: it is rethrown and the line shows
        // the failure.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, own.model()->fetch([] { throw DatabaseError(QStringLiteral("x")); }));
        QCOMPARE(own.countLine()->text(), MasterListModel::FillFailedText);
        own.model()->fill(records(2));
        // After a failure, a fill without a count sentence empties the line. It neither keeps the
        // failure text nor brings back the window's earlier text.
        QCOMPARE(own.countLine()->text(), QString());
    }

    // Fills 300 rows of six fields, with one 400-character name in row 2, and checks the automatic
    // column widths against font metrics.
    void viewColumnsFitTheirContent()
    {
        MasterListView view;
        view.setHeadings({"事务编号", "事务名称", "发生时间", "处理情况", "电子信箱", "备注"});
        QVector<MasterListRow> rows;
        for (int i = 1; i <= 300; ++i)
            rows.push_back({QString::number(i),
                            {QStringLiteral("GS20260202%1").arg(i, 6, 10, QLatin1Char('0')),
                             QStringLiteral("第%1批产品订购与发货安排").arg(i), QStringLiteral("2026-02-02 10:15:%1").arg(i % 60, 2, 10, QLatin1Char('0')),
                             QStringLiteral("等待处理"), QStringLiteral("customer%1@mail.example.com").arg(i),
                             QStringLiteral("短")}});
        // cells[1] is the second field, the column the loop below treats as FirstFieldColumn + 1.
        rows[2].cells[1] = QString(400, QChar(0x957f)); // one very long name
        view.model()->fill(rows);
        view.resize(1300, 400);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QTableView *table = view.table();
        const QFontMetrics cells = table->fontMetrics();
        const QFontMetrics headings = table->horizontalHeader()->fontMetrics();
        // Six headings give nine columns, so the last column is index 8.
        const int last = view.model()->columnCount() - 1;

        // Tick and 序号 as narrow as what they hold.
        QVERIFY(table->columnWidth(MasterListModel::TickColumn) <= 40);
        // 序号 is at least as wide as its heading, at most 24 px wider, and wide enough for "300",
        // the largest number listed.
        QVERIFY(table->columnWidth(MasterListModel::NumberColumn) >= headings.horizontalAdvance(QStringLiteral("序号")));
        QVERIFY(table->columnWidth(MasterListModel::NumberColumn) <= headings.horizontalAdvance(QStringLiteral("序号")) + 24);
        QVERIFY(table->columnWidth(MasterListModel::NumberColumn) >= cells.horizontalAdvance(QStringLiteral("300")));
        // The others show their heading and their typical content whole; one long text is not
        // allowed to take the width of the others.
        for (int c = MasterListModel::FirstFieldColumn; c < last; ++c) {
            const int width = table->columnWidth(c);
            QVERIFY2(width >= headings.horizontalAdvance(view.model()->headerData(c, Qt::Horizontal).toString()),
                     qPrintable(QString::number(c)));
            // For the column holding the long name, row 0's text must fit but the width stays
            // under 400 px, so that one text does not set the column.
            if (c == MasterListModel::FirstFieldColumn + 1) {
                QVERIFY(width >= cells.horizontalAdvance(view.model()->text(0, c)));
                QVERIFY(width < 400);
                continue;
            }
            // Samples rows 0, 37, …, 296. Each text plus 4 px must fit its column.
            for (int r = 0; r < 300; r += 37)
                QVERIFY2(width >= cells.horizontalAdvance(view.model()->text(r, c)) + 4, qPrintable(view.model()->text(r, c)));
        }
        // The last one takes what is left.
        int used = 0;
        for (int c = 0; c <= last; ++c)
            if (!table->isColumnHidden(c))
                used += table->columnWidth(c);
        // The visible columns together fill the viewport exactly, the last one taking the
        // remainder.
        QCOMPARE(used, table->viewport()->width());

        // A longer list widens 序号 for its numbers.
        rows.resize(1);
        view.model()->fill(rows);
        // narrow is 序号's width with one row listed, the baseline for the long list.
        const int narrow = table->columnWidth(MasterListModel::NumberColumn);
        // With 100000 rows the numbers run to "100000", and 序号 must widen to hold it.
        view.model()->fill(QVector<MasterListRow>(100000, rows.first()));
        QVERIFY(table->columnWidth(MasterListModel::NumberColumn) >= cells.horizontalAdvance(QStringLiteral("100000")));
        QVERIFY(table->columnWidth(MasterListModel::NumberColumn) >= narrow);
        // Removing rows numbers the rest by their place, and 序号 still holds them.
        QVector<int> gone(99990);
        // Removes rows 0 to 99989, leaving ten rows that must be renumbered 1 to 10.
        std::iota(gone.begin(), gone.end(), 0);
        view.model()->removeListRows(gone);
        QCOMPARE(view.model()->text(9, MasterListModel::NumberColumn), QStringLiteral("10"));
        // After the removal 序号 must still hold "10".
        QVERIFY(table->columnWidth(MasterListModel::NumberColumn) >= cells.horizontalAdvance(QStringLiteral("10")));
    }

    void viewSelectionDoubleClickAndMenu()
    {
        MasterListView view;
        view.setHeadings({"编号", "客户名称"});
        view.model()->fill(records(3));
        view.resize(600, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        // selectedRowChanged carries the new selected row, or -1 when none is selected.
        QSignalSpy selected(&view, &MasterListView::selectedRowChanged);
        QSignalSpy doubled(&view, &MasterListView::rowDoubleClicked);

        view.selectRow(1);
        QCOMPARE(view.selectedRow(), 1);
        QCOMPARE(selected.last().at(0).toInt(), 1);

        // A refill drops the selection, and the window hears of it.
        view.model()->fill(records(3));
        // The refill clears the selection, and the signal reports -1.
        QCOMPARE(view.selectedRow(), -1);
        QCOMPARE(selected.last().at(0).toInt(), -1);

        // Removing the selected row leaves none selected, not its neighbour.
        view.selectRow(2);
        selected.clear();
        // Removing the selected row leaves no selection and sends one signal with -1. The
        // selection does not move to row 1.
        view.model()->removeListRow(2);
        QCOMPARE(view.selectedRow(), -1);
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.last().at(0).toInt(), -1);
        view.selectRow(0);
        // Removing a row after the selected one leaves the selection on row 0.
        view.model()->removeListRow(1);
        QCOMPARE(view.selectedRow(), 0);

        const QRect cell = view.table()->visualRect(view.model()->index(0, 3));
        // QTest's double-click brings no press of its own; a real one follows a click.
        QTest::mouseClick(view.table()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(view.table()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(doubled.size(), 1);
        // rowDoubleClicked carries the row under the pointer, row 0.
        QCOMPARE(doubled.last().at(0).toInt(), 0);

        // A right click opens the pop-up menu the window filled.
        QAction details(QStringLiteral("客户资料详细"));
        view.popupMenu()->addAction(&details);
        // Emitting the table's signal directly takes the same path as a right click. QTRY_VERIFY
        // retries until the menu is visible or the wait times out.
        emit view.table()->customContextMenuRequested(cell.center());
        QTRY_VERIFY(view.popupMenu()->isVisible());
        // Hiding the menu keeps it from staying open after the case ends.
        view.popupMenu()->hide();
    }

    void destroyingAShownListReachesNothing()
    {
        // Closing a window destroys its list while shown: hiding the table then must not call
        // back into the list whose destructor has already run.
        auto *view = new MasterListView;
        view->setHeadings({"编号", "客户名称"});
        view->model()->fill(records(3));
        view->resize(600, 300);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        view->selectRow(1);
        int reported = 0;
        QObject window;
        // The counter is connected through a context object that outlives the view. If reported
        // stays 0, the view sent no selection change while being deleted with row 1 selected.
        connect(view, &MasterListView::selectedRowChanged, &window, [&reported] { ++reported; });
        delete view;
        QCOMPARE(reported, 0);
    }

    // The box has a set placeholder and tooltip. Return emits searchRequested even for blank text
    // and leaves the text as typed. A double-click clears the text unless clearing is switched
    // off.
    void searchBox()
    {
        MasterListSearchBox box;
        QCOMPARE(box.placeholderText(), QStringLiteral("请输入查询信息"));
        QCOMPARE(box.toolTip(), QStringLiteral("提示：双击可清除输入信息"));
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QSignalSpy search(&box, &MasterListSearchBox::searchRequested);
        box.setText(QStringLiteral("  "));
        QTest::keyClick(&box, Qt::Key_Return);
        QCOMPARE(search.size(), 1);
        QCOMPARE(box.text(), QStringLiteral("  "));

        QTest::mouseDClick(&box, Qt::LeftButton);
        QVERIFY(box.text().isEmpty());

        box.setClearsOnDoubleClick(false);
        box.setText(QStringLiteral("abc"));
        QTest::mouseDClick(&box, Qt::LeftButton);
        QCOMPARE(box.text(), QStringLiteral("abc"));
    }
};

// QTEST_MAIN supplies main, which creates the application and runs every slot. The .moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(tst_MasterList)
#include "tst_masterlist.moc"
