// Code trees built over the real data server from rows inserted through the link.

#include "common/data/ClientDataSet.h"
#include "common/widgets/CodeTreeView.h"
#include "common/widgets/Prompter.h"
#include "tests/support/TestServer.h"

#include <QTreeWidget>
#include <QtTest>

#include <memory>

using namespace qv;
using qv::test::TestServer;

namespace {

// A tree as text: captions, children in brackets, e.g. "A[A1[A11],A2],B".
QString outline(QTreeWidgetItem *item)
{
    // Builds the caption, then appends the children's outlines in brackets; for A with children A1
    // (which has A11) and A2 this gives "A[A1[A11],A2]".
    QString text = item->text(0);
    if (item->childCount() > 0) {
        QStringList children;
        for (int i = 0; i < item->childCount(); ++i)
            children << outline(item->child(i));
        text += QLatin1Char('[') + children.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    return text;
}

// Joins the top-level outlines with commas, so an empty tree gives an empty string, which is the
// shape the "empty table" row expects.
QString outline(const QTreeWidget &tree)
{
    QStringList top;
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        top << outline(tree.topLevelItem(i));
    return top.join(QLatin1Char(','));
}

// QIcon has no equality operator, so icons are compared as their 16 by 16 images.
QImage pictureOf(const QIcon &icon) { return icon.pixmap(16, 16).toImage(); }

// A code of `level` levels followed by `extra` characters, made from the level numbers.
QString code(std::initializer_list<int> levels, int extra = 0)
{
    // Each level number is zero-padded to ID_DEPT digits and the pieces are concatenated; the row
    // names below read one level as ten characters, so code({1}, 5) is fifteen characters, still
    // level 1.
    QString text;
    for (int n : levels)
        text += QStringLiteral("%1").arg(n, ID_DEPT, 10, QLatin1Char('0'));
    return text + QString(extra, QLatin1Char('0'));
}

} // namespace

class tst_CodeTree : public QObject {
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    // Built from m_server's host and port, so it must be created after the server and released
    // before it.
    std::unique_ptr<LinkClient> m_link;

    // Replaces the rows of a code table; inserted in reverse so the build's own order counts.
    void setRows(CodeTable table, const QStringList &codes, const QStringList &captions)
    {
        // Empties the whole table first, so each case sees only its own rows; codes and captions
        // must be the same length.
        ClientDataSet ds(*m_link);
        ds.execute(QStringLiteral("DELETE FROM %1").arg(codeTableName(table)));
        for (int i = int(codes.size()) - 1; i >= 0; --i)
            ds.execute(QStringLiteral("INSERT INTO %1 (C_ZhuID, %2) VALUES (?, ?)")
                           .arg(codeTableName(table), codeTableTextColumn(table)),
                       QVariantList{codes.at(i), captions.at(i)});
    }

private slots:
    void initTestCase()
    {
        m_server = std::make_unique<TestServer>();
        m_link = std::make_unique<LinkClient>(m_server->host(), m_server->portText());
    }

    void cleanupTestCase()
    {
        // The link goes before the server it talks to, the reverse of the order in which they were
        // made.
        m_link.reset();
        m_server.reset();
    }

    void levelOfCode_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("level");
        // The expected level is the length divided by ten, rounded down: 9 gives 0, 19 gives 1, 25
        // gives 2 and 10240 gives 1024.
        QTest::newRow("empty") << 0 << 0;
        QTest::newRow("9") << 9 << 0;
        QTest::newRow("10") << 10 << 1;
        QTest::newRow("15") << 15 << 1;
        QTest::newRow("19") << 19 << 1;
        QTest::newRow("20") << 20 << 2;
        QTest::newRow("25") << 25 << 2;
        QTest::newRow("10239") << 10239 << 1023;
        QTest::newRow("10240") << 10240 << 1024;
    }

    void levelOfCode()
    {
        QFETCH(int, length);
        QFETCH(int, level);
        // Only the length is being tested, so the string is the same character repeated.
        QCOMPARE(codeTreeLevel(QString(length, QLatin1Char('1'))), level);
    }

    void shapeWithoutScreen()
    {
        // The pure shaping: parents by index, a too-deep code at the top level.
        QVector<CodeTreeRow> rows{{"1", code({1}), "A"},
                                  {"2", code({1, 1}), "A1"},
                                  {"3", QString(10240, QLatin1Char('0')), "deep"},
                                  {"4", code({1, 1, 1}), "A11"}};
        // The result holds one parent index per row, with -1 for the top level. The
        // 10240-character row is level 1024, so it goes to the top and fills no slot. A11
        // therefore hangs under index 1 (A1), not index 2.
        QCOMPARE(shapeCodeTree(rows), (QVector<int>{-1, 0, -1, 1}));
        // Empty input gives an empty result and no failure.
        QVERIFY(shapeCodeTree({}).isEmpty());
    }

    void buildShapes_data()
    {
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<QStringList>("captions");
        QTest::addColumn<QString>("shape");

        QTest::newRow("10, 20, 10 characters")
            << QStringList{code({1}), code({1, 1}), code({2})} << QStringList{"A", "A1", "B"} << "A[A1],B";
        QTest::newRow("15 characters is level 1, 25 level 2")
            << QStringList{code({1}, 5), code({1, 1}, 5)} << QStringList{"A", "A1"} << "A[A1]";
        QTest::newRow("levels 1, 2, 3 then 2")
            << QStringList{code({1}), code({1, 1}), code({1, 1, 1}), code({1, 2})}
            << QStringList{"A", "A1", "A11", "A2"} << "A[A1[A11],A2]";
        // X is level 3 under B, but B has no level 2. X must go to the top rather than under A1,
        // the last level 2 seen.
        QTest::newRow("level 3 of another branch never hangs under the last level 2")
            << QStringList{code({1}), code({1, 1}), code({2}), code({2, 1, 1})}
            << QStringList{"A", "A1", "B", "X"} << "A[A1],B,X";
        // 北京市 has no {2} row and 成都市 has no {4, 1} row, so both go to the top. 武侯区 still hangs
        // under 成都市, because a top-level orphan keeps filling its own level's slot.
        QTest::newRow("rows whose parent was deleted show at the top")
            << QStringList{code({1}), code({1, 1}), code({2, 1}), code({3}), code({3, 1}), code({4, 1, 1}),
                           code({4, 1, 1, 1})}
            << QStringList{"华东地区", "上海市", "北京市", "华南地区", "广东省", "成都市", "武侯区"}
            << "华东地区[上海市],北京市,华南地区[广东省],成都市[武侯区]";
        // Five characters is level 0, which has no parent level.
        QTest::newRow("code shorter than a level goes to the top")
            << QStringList{code({1}), code({1, 1}), "12345"} << QStringList{"A", "A1", "short"} << "A[A1],short";
        QTest::newRow("missing parent level goes to the top and keeps its children")
            << QStringList{code({1, 1, 1}), code({1, 1, 1, 1}), code({2})} << QStringList{"orphan", "child", "B"}
            << "orphan[child],B";
        // Level 1024 exceeds the deepest level kept, so the row is placed at the top.
        QTest::newRow("level above 1023 goes to the top")
            << QStringList{code({1}), QString(10240, QLatin1Char('1'))} << QStringList{"A", "deep"} << "A,deep";
        QTest::newRow("empty table") << QStringList{} << QStringList{} << QString();
    }

    void buildShapes()
    {
        QFETCH(QStringList, codes);
        QFETCH(QStringList, captions);
        QFETCH(QString, shape);
        setRows(CodeTable::Regions, codes, captions);

        QTreeWidget tree;
        // A leftover item: the outline check below proves the build clears the tree before filling
        // it.
        tree.addTopLevelItem(new QTreeWidgetItem(QStringList{"stale"}));
        ClientDataSet gosql(*m_link);
        QVERIFY(BuildCodeTree(gosql, CodeTable::Regions, &tree, true));
        QCOMPARE(outline(tree), shape);
    }

    void everyBuildStartsWithEmptySlots()
    {
        // A level-2 row must not hang under a level-1 node of an earlier build.
        ClientDataSet gosql(*m_link);
        QTreeWidget tree;
        // The first build fills a level-1 slot with A. The second build has only a level-2 row and
        // must not reuse that slot.
        setRows(CodeTable::Categories, {code({1}), code({1, 1})}, {"A", "A1"});
        QVERIFY(BuildCodeTree(gosql, CodeTable::Categories, &tree, true));
        QCOMPARE(outline(tree), QStringLiteral("A[A1]"));
        setRows(CodeTable::Categories, {code({1, 1})}, {"A1"});
        QVERIFY(BuildCodeTree(gosql, CodeTable::Categories, &tree, true));
        // A1 stands alone at the top, which shows the build starts with empty slots.
        QCOMPARE(outline(tree), QStringLiteral("A1"));
    }

    void expandFlagAndPictures()
    {
        ClientDataSet gosql(*m_link);
        setRows(CodeTable::SmsPresets, {code({1}), code({1, 1})}, {"节日祝福", "新春快乐！"});
        setRows(CodeTable::AffairCauses, {code({1}), code({1, 1})}, {"销售业务", "报价咨询"});

        QTreeWidget presets;
        // Built with false, so groups start collapsed and show the closed-branch picture.
        QVERIFY(BuildCodeTree(gosql, CodeTable::SmsPresets, &presets, false));
        QTreeWidgetItem *group = presets.topLevelItem(0);
        QCOMPARE(outline(presets), QStringLiteral("节日祝福[新春快乐！]"));
        QVERIFY(!group->isExpanded());
        QCOMPARE(pictureOf(group->icon(0)), pictureOf(codeTreeIcon(CodeTreePicture::Branch)));
        QCOMPARE(pictureOf(group->child(0)->icon(0)), pictureOf(codeTreeIcon(CodeTreePicture::PresetLeaf)));
        presets.expandItem(group); // the picture follows the user opening the node
        QCOMPARE(pictureOf(group->icon(0)), pictureOf(codeTreeIcon(CodeTreePicture::BranchOpen)));
        presets.collapseItem(group);
        QCOMPARE(pictureOf(group->icon(0)), pictureOf(codeTreeIcon(CodeTreePicture::Branch)));

        QTreeWidget causes;
        // Built with true, so groups start expanded with the open-branch picture. Leaves of this
        // table use the record picture, not the preset one.
        QVERIFY(BuildCodeTree(gosql, CodeTable::AffairCauses, &causes, true));
        QVERIFY(causes.topLevelItem(0)->isExpanded());
        QCOMPARE(pictureOf(causes.topLevelItem(0)->icon(0)), pictureOf(codeTreeIcon(CodeTreePicture::BranchOpen)));
        QCOMPARE(pictureOf(causes.topLevelItem(0)->child(0)->icon(0)),
                 pictureOf(codeTreeIcon(CodeTreePicture::RecordLeaf)));
        QVERIFY(pictureOf(codeTreeIcon(CodeTreePicture::PresetLeaf)) != pictureOf(codeTreeIcon(CodeTreePicture::RecordLeaf)));
    }

    void findRowByCaption()
    {
        ClientDataSet gosql(*m_link);
        ClientDataSet ids(*m_link);
        // Writes the region table directly, in list order, so that ordering by ID below returns
        // the rows in the same order as codes.
        ids.execute(QStringLiteral("DELETE FROM KHZL_KeHuQuYuXinangXi_SJB"));
        const QStringList codes{code({1}), code({1, 1}), code({2}), code({3})};
        const QStringList captions{"华东", "上海", "华东", " 华南　"};
        for (int i = 0; i < codes.size(); ++i)
            ids.execute(QStringLiteral("INSERT INTO KHZL_KeHuQuYuXinangXi_SJB (C_ZhuID, C_ZhuMingCheng) VALUES (?, ?)"),
                        QVariantList{codes.at(i), captions.at(i)});
        // Row 0 is the first 华东 and row 3 is the caption stored with blanks around it.
        ids.open(QStringLiteral("SELECT ID FROM KHZL_KeHuQuYuXinangXi_SJB ORDER BY ID"));
        const QString firstEast = ids.field(0, "ID").asString();
        const QString south = ids.field(3, "ID").asString();

        QTreeWidget tree;
        QVERIFY(BuildCodeTree(gosql, CodeTable::Regions, &tree, true));
        QCOMPARE(outline(tree), QStringLiteral("华东[上海],华东, 华南　"));

        // Either node of the doubled caption finds the first row.
        for (QTreeWidgetItem *node : {tree.topLevelItem(0), tree.topLevelItem(1)}) {
            // The text lookup takes the row with the lowest ID among equal captions, so the second
            // 华东 node also gets the first row.
            const auto row = FindCodeTreeRow(gosql, CodeTable::Regions, node->text(0));
            QVERIFY(row);
            QCOMPARE(row->id, firstEast);
            QCOMPARE(row->text, QStringLiteral("华东"));
            QCOMPARE(row->code, codes.at(0));
        }
        // A node's caption, as the windows look it up; no node finds nothing.
        QVERIFY(!FindCodeTreeRow(gosql, CodeTable::Regions, static_cast<QTreeWidgetItem *>(nullptr)));
        // The item overload resolves through the node rather than its text.
        const auto selected = FindCodeTreeRow(gosql, CodeTable::Regions, tree.topLevelItem(0)->child(0));
        QVERIFY(selected);
        QCOMPARE(selected->text, QStringLiteral("上海"));

        // A caption stored with blanks around it is shown as stored and still found.
        const auto found = FindCodeTreeRow(gosql, CodeTable::Regions, tree.topLevelItem(2)->text(0));
        QVERIFY(found);
        QCOMPARE(found->id, south);
        QCOMPARE(found->text, QStringLiteral(" 华南　"));
        // Blanks that differ from the stored ones on both sides still find the row.
        QVERIFY(FindCodeTreeRow(gosql, CodeTable::Regions, QStringLiteral("  华南 ")));

        // A caption with no row gives an empty result.
        QVERIFY(!FindCodeTreeRow(gosql, CodeTable::Regions, QStringLiteral("华北")));
        // The caption is a value, never statement text.
        QVERIFY(!FindCodeTreeRow(gosql, CodeTable::Regions, QStringLiteral("x' OR '1'='1")));
    }

    // A node finds its own row by the ID the build gave it: two nodes of one caption each list
    // their own row, a row renamed after the build is still the node's, a deleted one is none.
    void nodesFollowTheirRowsId()
    {
        ClientDataSet gosql(*m_link);
        setRows(CodeTable::Regions, {code({1}), code({1, 1}), code({1, 2})}, {"江苏省", "苏州市", "南京市"});
        QTreeWidget tree;
        QVERIFY(BuildCodeTree(gosql, CodeTable::Regions, &tree, true));
        QTreeWidgetItem *suzhou = tree.topLevelItem(0)->child(0);
        QTreeWidgetItem *nanjing = tree.topLevelItem(0)->child(1);
        // Lookup by node rather than caption, so it follows the ID the build stored on the node.
        const auto suzhouRow = FindCodeTreeRow(gosql, CodeTable::Regions, suzhou);
        QVERIFY(suzhouRow);

        // Another operator renames 南京市 to 苏州市: the tree still shows the old caption until
        // it is built again, and each node keeps to its row.
        gosql.execute(QStringLiteral("UPDATE KHZL_KeHuQuYuXinangXi_SJB SET C_ZhuMingCheng = '苏州市' "
                                     "WHERE C_ZhuMingCheng = '南京市'"));
        // The node still shows 南京市, yet it finds its own row, now captioned 苏州市, and not the first
        // 苏州市 row.
        const auto renamed = FindCodeTreeRow(gosql, CodeTable::Regions, nanjing);
        QVERIFY(renamed);
        QVERIFY(renamed->id != suzhouRow->id);
        QCOMPARE(renamed->text, QStringLiteral("苏州市"));
        QVERIFY(BuildCodeTree(gosql, CodeTable::Regions, &tree, true));
        // After the rebuild both children carry the same caption. The two lookups below prove each
        // child still resolves to a different row.
        QCOMPARE(outline(tree), QStringLiteral("江苏省[苏州市,苏州市]"));
        QCOMPARE(FindCodeTreeRow(gosql, CodeTable::Regions, tree.topLevelItem(0)->child(0))->id, suzhouRow->id);
        QCOMPARE(FindCodeTreeRow(gosql, CodeTable::Regions, tree.topLevelItem(0)->child(1))->id, renamed->id);

        // A row deleted after the build finds nothing, never a namesake.
        gosql.execute(QStringLiteral("DELETE FROM KHZL_KeHuQuYuXinangXi_SJB WHERE ID = ?"), QVariantList{renamed->id});
        // The node's ID no longer exists, and the lookup does not fall back to the other 苏州市 row.
        QVERIFY(!FindCodeTreeRow(gosql, CodeTable::Regions, tree.topLevelItem(0)->child(1)));
    }

    void failingQueryKeepsTheTree()
    {
        // A private server, so stopping it leaves the shared m_server running for the other cases.
        TestServer server;
        LinkClient link(server.host(), server.portText());
        ClientDataSet gosql(link);
        QTreeWidget tree;
        QVERIFY(BuildCodeTree(gosql, CodeTable::Categories, &tree, true));
        const QString before = outline(tree);
        QVERIFY(!before.isEmpty()); // the shipped categories

        // From here on every query over this link fails.
        server.stop();
        // Records the boxes shown instead of displaying them; shown() and last() read them below.
        ScriptedPrompter prompter;
        // The build reports failure and leaves the earlier items in place rather than clearing the
        // tree.
        QVERIFY(!BuildCodeTree(gosql, CodeTable::Categories, &tree, true));
        QCOMPARE(outline(tree), before);
        QCOMPARE(prompter.shown().size(), 1);
        QCOMPARE(prompter.last().icon, Prompter::Critical);

        // Clears the recorded boxes so the lookup's own failure is counted alone.
        prompter.clear();
        QVERIFY(!FindCodeTreeRow(gosql, CodeTable::Categories, QStringLiteral("企业客户")));
        // A failed lookup shows exactly one box of its own and returns nothing.
        QCOMPARE(prompter.shown().size(), 1);
    }
};

// Creates the application object the tree widgets need and runs every private slot as a test.
QTEST_MAIN(tst_CodeTree)
#include "tst_codetree.moc"
