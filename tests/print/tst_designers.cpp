// The two template designers on real print databases made by qvsetup: a drag saves exactly its
// delta, the mock-up stands where the sheet prints, bad sizes and bad rows are refused, and the
// preview stages its sample and starts the print program.

#include "client/records/CentimetreRuler.h"
#include "client/records/PageMockup.h"
#include "client/records/TDYPZ_PTDDYSZ.h"
#include "client/records/TDYPZ_SLDDYSZ.h"
#include "common/desktop/LoginContext.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/ElidedLabel.h"
#include "common/widgets/Prompter.h"
#include "print/sheet/PrintJob.h"
#include "tests/print/PrintFixture.h"
#include "tests/support/ShellScript.h"

#include <QComboBox>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTreeWidget>
#include <QtTest>

#include <cmath>
#include <memory>

using namespace qv::sheet;
using qv::DesignerWindow;

namespace {

// Kind::Plain builds a TDYPZ_PTDDYSZ and any other kind a TDYPZ_SLDDYSZ, both on the folder's two
// databases. The preview tests write scripts named plainprint and tripleprint into programDir.
std::unique_ptr<DesignerWindow> makeWindow(Kind kind, const qv::test::PrintFolder &folder, const QString &programDir)
{
    std::unique_ptr<DesignerWindow> window;
    if (kind == Kind::Plain)
        window = std::make_unique<qv::TDYPZ_PTDDYSZ>(folder.dypzdb(), folder.lssjdb(), programDir);
    else
        window = std::make_unique<qv::TDYPZ_SLDDYSZ>(folder.dypzdb(), folder.lssjdb(), programDir);
    // The window is sized and shown so that mapToGlobal, geometry and childAt give real on-screen
    // values.
    window->resize(1366, 700);
    window->show();
    return window;
}

// All columns of a template row, by name.
QMap<QString, QString> templateRow(const qv::test::PrintFolder &folder, Kind kind, const QString &name)
{
    // Values are read with toString(), so tests compare columns as text. A name with no row gives
    // an empty map.
    const qv::Database db = folder.open(folder.dypzdb());
    const qv::ResultSet set = db.query(
        QStringLiteral("SELECT * FROM %1 WHERE %2 = ?").arg(templateTable(kind), templateKeyColumn(kind)), QVariantList{name});
    QMap<QString, QString> row;
    if (!set.rows.isEmpty())
        for (int i = 0; i < set.columns.size(); ++i)
            row.insert(set.columns[i], set.rows.first().at(i).toString());
    return row;
}

// Finds the position of a label in itemDefs(kind), which is the index itemWidget() and positions[]
// use. Returns -1 when no definition has that label.
int itemIndex(Kind kind, const QString &label)
{
    const QVector<ItemDef> &defs = itemDefs(kind);
    for (int i = 0; i < defs.size(); ++i)
        if (defs[i].label == label)
            return i;
    return -1;
}

// Presses at (3,3), moves in four equal steps and releases. Integer division makes a delta of
// (37,12) pass through (9,3), (18,6), (27,9) and (37,12).
void drag(QWidget *widget, QPoint delta)
{
    const QPoint local(3, 3);
    const QPoint global = widget->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &press);
    // In steps, as a hand moves it.
    for (int step = 1; step <= 4; ++step) {
        const QPoint at = global + delta * step / 4;
        // Each step is mapped back into the widget's own coordinates because the widget may
        // already have moved under the drag.
        QMouseEvent move(QEvent::MouseMove, widget->mapFromGlobal(at), at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &move);
    }
    QMouseEvent release(QEvent::MouseButtonRelease, widget->mapFromGlobal(global + delta), global + delta, Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &release);
}

// The 字符位置 of the status read-out.
QPoint readoutPosition(const DesignerWindow &window)
{
    // The two spaces before ",Y" must match the read-out exactly, or no match is found.
    static const QRegularExpression position(QStringLiteral("字符位置：X(-?\\d+)  ,Y(-?\\d+)"));
    const QRegularExpressionMatch m = position.match(window.statusPanel(0));
    // With no position shown, this returns (-99999,-99999), so a check against (0,0) cannot pass
    // by accident.
    return m.hasMatch() ? QPoint(m.captured(1).toInt(), m.captured(2).toInt()) : QPoint(-99999, -99999);
}

// Clicks a node of the template tree with the mouse, as a user chooses a template.
void clickTreeNode(QTreeWidget *tree, const QString &name)
{
    // value(0) gives null when no node has the name. The QVERIFY then records the failure and
    // returns from this helper.
    QTreeWidgetItem *node = tree->findItems(name, Qt::MatchExactly | Qt::MatchRecursive).value(0);
    QVERIFY(node);
    // The click goes through the viewport at the node's centre, so the tree's selection handling
    // runs as it does for a user.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(node).center());
    QCoreApplication::processEvents();
}

} // namespace

// initTestCase builds one folder for the whole class. init restores both print databases and gives
// each test a fresh ScriptedPrompter, whose answers reply to the designers' message boxes.
class TstDesigners : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void dragSavesExactlyTheDelta_data();
    void dragSavesExactlyTheDelta();
    void dropOutsideTheBandIsPulledBack();
    void mockupStandsWherePrinted_data();
    void mockupStandsWherePrinted();
    void badPageSizeLeavesTheDatabase_data();
    void badPageSizeLeavesTheDatabase();
    void badRowIsNotLoaded();
    void shortTriplicatePaperIsAccepted();
    void saveWithoutTemplateIsRefused();
    void previewStagesAndStarts_data();
    void previewStagesAndStarts();
    void alignHeadingsMovesOnlyHeadingTops();
    void printModeRadioAndSave_data();
    void printModeRadioAndSave();
    void rulersBorderThePageArea_data();
    void rulersBorderThePageArea();
    void leavingUnsavedMovesAsks_data();
    void leavingUnsavedMovesAsks();
    void previewAsksToSaveUnsavedMovesFirst();
    void itemsOffThePaperWaitBesideIt_data();
    void itemsOffThePaperWaitBesideIt();
    void overlappingItemsAreMarked();
    void overlapsAreMarkedAndStayGrabbable_data();
    void overlapsAreMarkedAndStayGrabbable();
    void pageNumberShowsASampleNumber();
    void readOutFollowsTheMouseAndTheTemplate();
    void designersFitTheScreen_data();
    void designersFitTheScreen();

private:
    // Built once in initTestCase. Each test's changes are undone by reset() in init.
    std::unique_ptr<qv::test::PrintFolder> m_folder;
    // Recreated in init, so answers queued or prompts recorded in one test never carry into the
    // next.
    std::unique_ptr<qv::ScriptedPrompter> m_prompter;
    // The directory passed to the designers as programDir. It is empty unless a preview test
    // writes a script into it.
    QTemporaryDir m_programs; // stand-in print programs that leave a mark when started
};

// If the folder cannot be built, initTestCase fails and QTest then runs none of the tests.
void TstDesigners::initTestCase()
{
    m_folder = std::make_unique<qv::test::PrintFolder>();
    QVERIFY(m_folder->ok());
}

void TstDesigners::init()
{
    // Each test starts on the databases as qvsetup made them, whatever an earlier test saved or
    // set with setTemplateColumn.
    QVERIFY(m_folder->reset());
    m_prompter = std::make_unique<qv::ScriptedPrompter>();
}

void TstDesigners::cleanup()
{
    m_prompter.reset();
}

// Each row names a template and the label of what is dragged. A "Panel" label is a rule bar rather
// than an item, and for a rule only one column, its top, should change.
void TstDesigners::dragSavesExactlyTheDelta_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QStringList>("changed"); // columns that move: X then Y (a rule: its top only)
    QTest::newRow("company name") << int(Kind::Plain) << qv::PrintTemplate::Customers << "Label19"
                                  << QStringList{"公司名称横坐标", "公司名称纵坐标"};
    QTest::newRow("header line 1") << int(Kind::Plain) << qv::PrintTemplate::Contacts << "Label4"
                                   << QStringList{"标题1横坐标", "标题1纵坐标"};
    QTest::newRow("heading 3") << int(Kind::Plain) << qv::PrintTemplate::Affairs << "Label11"
                               << QStringList{"字段3横坐标", "字段3纵坐标"};
    QTest::newRow("triple remark 1") << int(Kind::Triple) << qv::PrintTemplate::AffairTriple << "Label18"
                                     << QStringList{"备注横座标1", "备注纵座标1"};
    QTest::newRow("triple content 2") << int(Kind::Triple) << qv::PrintTemplate::AffairTriple << "Label10"
                                      << QStringList{"内容横座标2", "内容纵座标2"};
    QTest::newRow("triple first rule") << int(Kind::Triple) << qv::PrintTemplate::AffairTriple << "Panel2"
                                       << QStringList{"一线高度"};
}

void TstDesigners::dragSavesExactlyTheDelta()
{
    QFETCH(int, kind);
    QFETCH(QString, templateName);
    QFETCH(QString, label);
    QFETCH(QStringList, changed);
    const Kind k = Kind(kind);
    // Because setTemplateColumn has no WHERE clause, this sets the column to 60 on every plain
    // template row. Only the Affairs one is opened here.
    if (label == QLatin1String("Label11")) // a heading needs room below it for +12
        m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("字段3纵坐标"), QStringLiteral("60"));
    const QMap<QString, QString> before = templateRow(*m_folder, k, templateName);
    auto window = makeWindow(k, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(templateName));
    // A Panel label picks rule bar 0, the first rule. Any other label picks the item's widget.
    QWidget *widget = label.startsWith(QLatin1String("Panel")) ? window->mockup()->ruleWidget(0)
                                                                : window->mockup()->itemWidget(itemIndex(k, label));
    QVERIFY(widget);
    // The drag moves 37 px right and 12 px down. The saved columns must grow by exactly those
    // amounts, so stored X 120 should become 157.
    drag(widget, QPoint(37, 12));
    // Panel 0 begins with the mouse position. It also carries the 字符位置 part that readoutPosition
    // reads.
    QVERIFY(window->statusPanel(0).startsWith(QStringLiteral("鼠标位置：X")));
    const QPoint readout = readoutPosition(*window);

    // Yes answers the save question. The two expected prompts are that question and then the
    // success note.
    m_prompter->answer(QMessageBox::Yes);
    window->button(QStringLiteral("保存"))->click();
    QCOMPARE(m_prompter->shown().size(), 2);
    QCOMPARE(m_prompter->shown().at(0).text, QStringLiteral("是否保存当前打印模板"));
    QCOMPARE(m_prompter->shown().at(1).text, QStringLiteral("打印模板修改成功！"));

    QMap<QString, QString> expected = before;
    // Two columns mean an item's X and Y. One column means a rule, whose top moves by 12 while the
    // 37 px sideways is not stored.
    if (changed.size() == 2) {
        expected[changed[0]] = QString::number(before[changed[0]].toInt() + 37);
        expected[changed[1]] = QString::number(before[changed[1]].toInt() + 12);
        QCOMPARE(readout, QPoint(expected[changed[0]].toInt(), expected[changed[1]].toInt())); // what is saved
    } else {
        expected[changed[0]] = QString::number(before[changed[0]].toInt() + 12);
        QCOMPARE(readout.y(), expected[changed[0]].toInt());
    }
    const QMap<QString, QString> after = templateRow(*m_folder, k, templateName);
    // Checks every column of the row, so a change to any column other than the dragged ones fails
    // and names that column.
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QVERIFY2(after.value(it.key()) == it.value(),
                 qPrintable(QStringLiteral("%1: %2, expected %3").arg(it.key(), after.value(it.key()), it.value())));
}

void TstDesigners::dropOutsideTheBandIsPulledBack()
{
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Customers));
    const int item = itemIndex(Kind::Plain, QStringLiteral("Label19")); // company name, footer
    // Dragging 500 px left and 400 px up pulls the footer item past the band's top-left corner. It
    // must stop at (0,0).
    drag(window->mockup()->itemWidget(item), QPoint(-500, -400));
    QCOMPARE(window->designer().current().positions[item], QPoint(0, 0));
    QCOMPARE(readoutPosition(*window), QPoint(0, 0)); // the read-out says where it stays
    // The size is taken before the second drag to show that clamping moves the item without
    // shrinking it.
    const QRect rect = window->designer().itemRectPx(item);
    // Dragging 5000 px right and down must leave the item against the footer band's right and
    // bottom edges. Up to 2 px is allowed for rounding.
    drag(window->mockup()->itemWidget(item), QPoint(5000, 5000));
    QCOMPARE(readoutPosition(*window), window->designer().current().positions[item]);
    m_prompter->answer(QMessageBox::Yes);
    window->button(QStringLiteral("保存"))->click();
    const QMap<QString, QString> row = templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::Customers);
    // After saving, the read-out and the stored columns agree.
    QCOMPARE(readoutPosition(*window), QPoint(row.value(QStringLiteral("公司名称横坐标")).toInt(),
                                              row.value(QStringLiteral("公司名称纵坐标")).toInt()));
    const QRectF band = window->designer().bandRectPx(Band::Footer);
    const QRect moved = window->designer().itemRectPx(item);
    QVERIFY(moved.right() <= band.right() + 1 && moved.bottom() <= band.bottom() + 1);
    QVERIFY(moved.right() >= band.right() - 2 && moved.bottom() >= band.bottom() - 2);
    QCOMPARE(moved.size(), rect.size());
    // A clamped item never counts as lying outside its band.
    QVERIFY(window->designer().itemsOutside().isEmpty());
}

void TstDesigners::mockupStandsWherePrinted_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("templateName");
    // One row for each plain template the designer offers, plus the triplicate.
    for (const QString &name : {qv::PrintTemplate::Customers, qv::PrintTemplate::Contacts, qv::PrintTemplate::Affairs,
                                qv::PrintTemplate::SmsLog, qv::PrintTemplate::CallRecords})
        QTest::newRow(qPrintable(name)) << int(Kind::Plain) << name;
    QTest::newRow("triple") << int(Kind::Triple) << qv::PrintTemplate::AffairTriple;
}

void TstDesigners::mockupStandsWherePrinted()
{
    QFETCH(int, kind);
    QFETCH(QString, templateName);
    const Kind k = Kind(kind);
    auto window = makeWindow(k, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(templateName));

    // Stage what the designer shows, then lay the sheet out as the print program does.
    const qv::TemplateDesigner &designer = window->designer();
    // Stages the designer's own sample with no detail rows, so prepareSheet lays out the same
    // texts the mock-up shows.
    if (k == Kind::Plain) {
        const StagedPlain sample = designer.plainSample();
        qv::PrintStaging(m_folder->lssjdb()).stagePlain({templateName, sample.number, sample.date, sample.headers, {}});
    } else {
        const StagedTriple sample = designer.tripleSample();
        qv::PrintStaging(m_folder->lssjdb())
            .stageTriple({templateName, std::nullopt, sample.number, sample.operatorText, sample.date, sample.headers,
                          sample.contents, sample.remarks});
    }
    // prepareSheet reads the template from dypzdb and the staged sheet from lssjdb. No prompt may
    // appear while it does.
    const PreparedSheet printed = prepareSheet(k, m_folder->dypzdb(), m_folder->lssjdb());
    QVERIFY(m_prompter->shown().isEmpty());

    int compared = 0;
    // pageOrigin is the paper's top-left corner in mock-up coordinates. Every millimetre value is
    // converted with mmToPx and compared relative to it.
    const QPoint origin = window->mockup()->pageOrigin();
    for (const PlacedItem &placed : printed.layout.pages.first().items) {
        // Lines are compared only on the triplicate, where they are the two rule bars. Plain lines
        // are skipped.
        if (placed.type == PlacedItem::Line) {
            if (k == Kind::Triple) {
                // A line whose top, less MarginMm, is within half a pixel of rule1TopPx is rule 0.
                // Any other line is rule 1.
                const int rule = std::abs(mmToPx(placed.rect.top() - MarginMm) - designer.current().rule1TopPx) < 0.5 ? 0 : 1;
                QWidget *bar = window->mockup()->ruleWidget(rule);
                QVERIFY(bar);
                // The bar's line (3 px grip above it) where the rule prints.
                QVERIFY(std::abs(bar->y() + 3 - origin.y() - mmToPx(placed.rect.top())) <= 0.5);
                // The bar's left edge and width must match the printed line within half a pixel.
                QVERIFY(std::abs(bar->x() - origin.x() - mmToPx(placed.rect.left())) <= 0.5);
                QVERIFY(std::abs(bar->width() - mmToPx(placed.rect.width())) <= 0.5);
                ++compared;
            }
            continue;
        }
        // A negative item index belongs to nothing in itemDefs, so there is no widget to compare.
        if (placed.item < 0)
            continue;
        QWidget *widget = window->mockup()->itemWidget(placed.item);
        // For the page number only the left edge is compared.
        if (itemDefs(k)[placed.item].source == Source::PageNumber) {
            QVERIFY(widget); // the designer shows a sample number where the number prints
            QVERIFY(std::abs(widget->x() - origin.x() - mmToPx(placed.rect.left())) <= 0.5);
            continue;
        }
        QVERIFY2(widget, qPrintable(itemDefs(k)[placed.item].label));
        const QRect shown = widget->geometry().translated(-origin);
        const QString what = itemDefs(k)[placed.item].label;
        // Left and top must match within half a pixel, and width and height within 1 px.
        QVERIFY2(std::abs(shown.left() - mmToPx(placed.rect.left())) <= 0.5, qPrintable(what));
        QVERIFY2(std::abs(shown.top() - mmToPx(placed.rect.top())) <= 0.5, qPrintable(what));
        QVERIFY2(std::abs(shown.width() - mmToPx(placed.rect.width())) <= 1, qPrintable(what));
        QVERIFY2(std::abs(shown.height() - mmToPx(placed.rect.height())) <= 1, qPrintable(what));
        ++compared;
    }
    // Requiring at least 10 (plain) or 20 (triple) matches stops a layout that placed almost
    // nothing from passing.
    QVERIFY(compared >= (k == Kind::Plain ? 10 : 20));
}

void TstDesigners::badPageSizeLeavesTheDatabase_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("message");
    // Every bad width gets the same range message. This covers text, a fraction, below 50 and
    // above 2000.
    QTest::newRow("pasted text") << "abc" << "210" << "版面宽必须是50到2000之间的整数（毫米）";
    QTest::newRow("fraction") << "297.5" << "210" << "版面宽必须是50到2000之间的整数（毫米）";
    QTest::newRow("too small") << "10" << "210" << "版面宽必须是50到2000之间的整数（毫米）";
    QTest::newRow("too large") << "99999" << "210" << "版面宽必须是50到2000之间的整数（毫米）";
    QTest::newRow("empty width") << "" << "210" << "请输入版面宽";
    QTest::newRow("height text") << "297" << "2l0" << "版面高必须是50到2000之间的整数（毫米）";
    // 80 mm passes the range check but is too short for one detail row. The message names the
    // table, the column and the value.
    QTest::newRow("height below one row") << "297" << "80"
                                          << "打印模板数据有误：表“普通单打印模块数据表”列“模板纸高”的值80毫米放不下一行明细";
}

void TstDesigners::badPageSizeLeavesTheDatabase()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, message);
    const QMap<QString, QString> before = templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::Customers);
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Customers));
    // Set as a paste through the box's menu would: past the key filter.
    window->pageWidthBox()->setEditText(width);
    window->pageHeightBox()->setEditText(height);
    // Yes is queued, yet only the error is shown, so the check refuses the sizes before any save
    // question is asked.
    m_prompter->answer(QMessageBox::Yes);
    window->button(QStringLiteral("保存"))->click();
    QCOMPARE(m_prompter->shown().size(), 1);
    QCOMPARE(m_prompter->shown().first().text, message);
    // Compares the whole row, so nothing at all may have been written.
    QCOMPARE(templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::Customers), before);
}

void TstDesigners::shortTriplicatePaperIsAccepted()
{
    // Continuous triplicate forms of 241 x 93 mm: accepted and saved; the items that now lie
    // below the paper, the second rule too, are named as not printing, as the sheet's notice
    // names them.
    auto window = makeWindow(Kind::Triple, *m_folder, m_programs.path());
    // The shipped template starts with nothing outside its bands, so everything listed later comes
    // from the new size.
    QVERIFY(window->selectTemplate(qv::PrintTemplate::AffairTriple));
    QVERIFY(window->designer().itemsOutside().isEmpty());
    window->pageWidthBox()->setEditText(QStringLiteral("241"));
    window->pageHeightBox()->setEditText(QStringLiteral("93"));
    // 应用 applies the sizes to the mock-up. The lists below are read before any save.
    window->button(QStringLiteral("应用"))->click();
    const QStringList outside = window->designer().itemsOutside();
    const QStringList offPaper = window->designer().itemsOffPaper();
    // The six company items must be reported both outside and off the paper on 93 mm paper, while
    // 单号 stays on it.
    for (const char *item : {"公司名称", "公司电话", "公司传真", "业务QQ", "电子信箱", "公司地址"}) {
        QVERIFY2(outside.contains(QString::fromUtf8(item)), qPrintable(outside.join(QLatin1Char(' '))));
        QVERIFY2(offPaper.contains(QString::fromUtf8(item)), qPrintable(offPaper.join(QLatin1Char(' '))));
    }
    QVERIFY(!outside.contains(QStringLiteral("单号")));
    // Of the rules, only the second lies below the paper.
    QCOMPARE(offPaper.filter(QStringLiteral("分割线")), QStringList{"第二条分割线"});
    QVERIFY2(window->statusPanel(2).startsWith(QStringLiteral("以下项目位于纸张之外（在纸张下方），不会打印：公司名称、公司电话")),
             qPrintable(window->statusPanel(2)));
    QVERIFY2(window->statusPanel(2).contains(QStringLiteral("、第二条分割线")), qPrintable(window->statusPanel(2)));
    // The print says the same of the sample sheet.
    const SheetLayout printed = window->designer().mockupLayout();
    // Each off-paper name must appear in the layout's warnings in the print's own wording.
    for (const QString &name : offPaper)
        QVERIFY2(printed.warnings.contains(QStringLiteral("“%1”位于纸张之外，没有打印").arg(name)), qPrintable(name));
    m_prompter->answer(QMessageBox::Yes);
    window->button(QStringLiteral("保存"))->click();
    QCOMPARE(m_prompter->last().text, QStringLiteral("打印模板修改成功！"));
    const QMap<QString, QString> row = templateRow(*m_folder, Kind::Triple, qv::PrintTemplate::AffairTriple);
    // Saving keeps both sizes as typed.
    QCOMPARE(row.value(QStringLiteral("模板纸宽")), QStringLiteral("241"));
    QCOMPARE(row.value(QStringLiteral("模板纸高")), QStringLiteral("93"));
}

void TstDesigners::badRowIsNotLoaded()
{
    {
        // The inner block ends and destroys this handle before the window opens the same database.
        // The bad value goes into the SmsLog row only.
        qv::Database db = m_folder->open(m_folder->dypzdb());
        db.exec(QStringLiteral("UPDATE 普通单打印模块数据表 SET 字段3横坐标 = '27px' WHERE 模块名称 = ?"),
                QVariantList{qv::PrintTemplate::SmsLog});
    }
    const QMap<QString, QString> before = templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::SmsLog);
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Customers));
    // Loading the bad row fails, and the designer keeps the template it had before.
    QVERIFY(!window->selectTemplate(qv::PrintTemplate::SmsLog));
    QCOMPARE(window->designer().BZ, QStringLiteral("NO"));
    QCOMPARE(window->designer().Mp, qv::PrintTemplate::Customers); // the last good one stays
    QCOMPARE(m_prompter->shown().size(), 1);
    // The single prompt names both the column and its bad value.
    QVERIFY(m_prompter->shown().first().text.contains(QStringLiteral("字段3横坐标")));
    QVERIFY(m_prompter->shown().first().text.contains(QStringLiteral("27px")));
    // After the failed load nothing can be saved. 保存 answers 请选择打印模板 and the bad row stays as it
    // was.
    window->button(QStringLiteral("保存"))->click();
    QCOMPARE(m_prompter->shown().last().text, QStringLiteral("请选择打印模板"));
    QCOMPARE(templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::SmsLog), before);
}

void TstDesigners::saveWithoutTemplateIsRefused()
{
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    for (int i = 0; i < itemDefs(Kind::Plain).size(); ++i)
        QVERIFY(!window->mockup()->itemWidget(i)); // nothing to show before a template is chosen
    // The first 保存 comes before any selection. The second comes after choosing a group node, which
    // fails to load.
    window->button(QStringLiteral("保存"))->click();
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Customers));
    QVERIFY(!window->selectTemplate(QStringLiteral("办公中心"))); // a group node
    window->button(QStringLiteral("保存"))->click();
    // Exactly two prompts, both the same refusal, show that neither save went further.
    QCOMPARE(m_prompter->shown().size(), 2);
    for (const auto &shown : m_prompter->shown())
        QCOMPARE(shown.text, QStringLiteral("请选择打印模板"));
}

void TstDesigners::previewStagesAndStarts_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("ordinary") << int(Kind::Plain);
    QTest::newRow("triplicate") << int(Kind::Triple);
}

void TstDesigners::previewStagesAndStarts()
{
    QFETCH(int, kind);
    const Kind k = Kind(kind);
    const QString program = k == Kind::Plain ? QStringLiteral("plainprint") : QStringLiteral("tripleprint");
    // The mark file sits beside the script. It is removed first so that a mark from the other data
    // row cannot satisfy the wait below.
    const QString mark = QDir(m_programs.path()).filePath(program + QStringLiteral(".started"));
    QFile::remove(mark);
    // The mark appears whole (written aside, then renamed): the test reads it once it exists.
    QVERIFY(qv::test::writeShellScript(QDir(m_programs.path()).filePath(program),
                                       QStringLiteral("echo \"$#\" > '%1.tmp' && mv '%1.tmp' '%1'\n").arg(mark).toUtf8()));

    // Lines of an earlier staging stay: the preview writes the header only.
    qv::PrintStaging(m_folder->lssjdb())
        .stagePlain({qv::PrintTemplate::Affairs, QStringLiteral("编号：1"), QStringLiteral("日期：1"), {}, {{true, {"kept"}}}});

    // The staging written just above holds one detail row, "kept". The checks below show the
    // preview does not replace it.
    auto window = makeWindow(k, *m_folder, m_programs.path());
    const QString name = k == Kind::Plain ? qv::PrintTemplate::Contacts : qv::PrintTemplate::AffairTriple;
    QVERIFY(window->selectTemplate(name));
    m_prompter->answer(QMessageBox::Yes);
    // Yes answers the single preview question, after which the designer stages its sample and
    // starts the script from m_programs.
    window->button(QStringLiteral("预览"))->click();
    QCOMPARE(m_prompter->shown().size(), 1);
    QCOMPARE(m_prompter->shown().first().text, QStringLiteral("是否预览当前打印单"));
    // The program starts on its own, so this polls for up to ten seconds until the mark exists.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(mark), 10000);
    QFile started(mark);
    QVERIFY(started.open(QIODevice::ReadOnly));
    // The script wrote $#. "0" means it was started with no arguments.
    QCOMPARE(started.readAll().trimmed(), QByteArray("0")); // no arguments

    const StagingReader reader(m_folder->lssjdb());
    if (k == Kind::Plain) {
        const StagedPlain staged = reader.plain();
        QCOMPARE(staged.templateName, name);
        QVERIFY(staged.number.startsWith(QStringLiteral("编号：")));
        QVERIFY(staged.date.startsWith(QStringLiteral("日期：")));
        // Five empty headers plus the surviving "kept" row show that the preview replaced the
        // header and left the rows.
        QCOMPARE(staged.headers, QStringList(5, QString()));
        QCOMPARE(staged.rows.size(), 1);
        QCOMPARE(staged.rows.first().first(), QStringLiteral("kept"));
    } else {
        const StagedTriple staged = reader.triple();
        QCOMPARE(staged.templateName, name);
        // Checks the triplicate fields the preview stages from its sample, and the title it writes
        // to 三联单打印临时数据表.
        QCOMPARE(staged.operatorText, QStringLiteral("操作员：超级管理员"));
        QCOMPARE(staged.headers.first(), QStringLiteral("事务类别：产品订购"));
        QCOMPARE(staged.contents.mid(0, 4), (QStringList{"发生时间：", "提醒日期：", "处理情况：", ""}));
        QCOMPARE(staged.remarks, (QStringList{"事由：", "摘要"}));
        const qv::Database db = m_folder->open(m_folder->lssjdb());
        QCOMPARE(db.query(QStringLiteral("SELECT 总标题名称 FROM 三联单打印临时数据表")).rows.first().first().toString(),
                 QStringLiteral("公司事务管理单"));
    }
}

void TstDesigners::alignHeadingsMovesOnlyHeadingTops()
{
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Customers));
    const QVector<QPoint> before = window->designer().current().positions;
    const QVector<ItemDef> &defs = itemDefs(Kind::Plain);
    const int first = itemIndex(Kind::Plain, QStringLiteral("Label9"));
    // Moves only the first heading down to y 70. Its x is kept.
    window->designer().moveItem(first, QPoint(before[first].x(), 70));
    m_prompter->answer(QMessageBox::Yes);
    // Yes answers the question alignHeadings asks before it moves anything.
    QVERIFY(window->designer().alignHeadings());
    const QVector<QPoint> after = window->designer().current().positions;
    // Every Source::Heading item ends at y 70 with its own x. Every other item keeps its position.
    for (int i = 0; i < defs.size(); ++i) {
        if (defs[i].source == Source::Heading)
            QCOMPARE(after[i], QPoint(before[i].x(), 70));
        else
            QCOMPARE(after[i], before[i]);
    }
}

void TstDesigners::printModeRadioAndSave_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("printChecked");
    QTest::addColumn<QString>("saved"); // after saving without touching the buttons
    for (int kind : {int(Kind::Plain), int(Kind::Triple)}) {
        const QString tag = kind == int(Kind::Plain) ? QStringLiteral("ordinary ") : QStringLiteral("triplicate ");
        // Only "1" selects the print button. "0", empty and "2" all select preview, and saving
        // writes them back as "0".
        QTest::newRow(qPrintable(tag + "1")) << kind << "1" << true << "1";
        QTest::newRow(qPrintable(tag + "0")) << kind << "0" << false << "0";
        QTest::newRow(qPrintable(tag + "empty")) << kind << "" << false << "0";
        QTest::newRow(qPrintable(tag + "2")) << kind << "2" << false << "0";
    }
}

void TstDesigners::printModeRadioAndSave()
{
    QFETCH(int, kind);
    QFETCH(QString, stored);
    QFETCH(bool, printChecked);
    QFETCH(QString, saved);
    const Kind k = Kind(kind);
    // Applies to every row of the kind before the window reads the template.
    m_folder->setTemplateColumn(k, QStringLiteral("打印方式"), stored);
    auto window = makeWindow(k, *m_folder, m_programs.path());
    const QString name = k == Kind::Plain ? qv::PrintTemplate::SmsLog : qv::PrintTemplate::AffairTriple;
    QVERIFY(window->selectTemplate(name));
    QCOMPARE(window->printButton()->isChecked(), printChecked);
    QCOMPARE(window->previewModeButton()->isChecked(), !printChecked);
    m_prompter->answer(QMessageBox::Yes);
    window->button(QStringLiteral("保存"))->click();
    // Saving without touching the buttons writes the value the buttons show, not the stored one.
    QCOMPARE(templateRow(*m_folder, k, name).value(QStringLiteral("打印方式")), saved);
}

void TstDesigners::rulersBorderThePageArea_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("plain") << int(Kind::Plain);
    QTest::newRow("triple") << int(Kind::Triple);
}

// Both rulers run the length of the page area beside it, nought where the page begins; they
// stay where they are when the page scrolls.
void TstDesigners::rulersBorderThePageArea()
{
    QFETCH(int, kind);
    auto window = makeWindow(Kind(kind), *m_folder, m_programs.path());
    auto *area = window->findChild<qv::RuledScrollArea *>();
    QVERIFY(area);
    // Waits until the window is exposed so the scroll area's viewport and rulers have their final
    // geometry.
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QWidget *top = area->horizontalRuler();
    const QWidget *left = area->verticalRuler();
    const QRect view = area->viewport()->geometry();
    // The top ruler sits directly above the viewport with the same width. The left ruler sits
    // directly beside it with the same height.
    QCOMPARE(top->geometry(), QRect(view.left(), view.top() - top->height(), view.width(), top->height()));
    QCOMPARE(left->geometry(), QRect(view.left() - left->width(), view.top(), left->width(), view.height()));
    QVERIFY(top->isVisible() && left->isVisible());

    const QPoint page = window->mockup()->mapTo(area, window->mockup()->pageOrigin());
    // Point Border on each ruler lines up with the paper's top-left corner.
    QCOMPARE(top->mapTo(area, QPoint(qv::PageMockup::Border, 0)).x(), page.x());
    QCOMPARE(left->mapTo(area, QPoint(0, qv::PageMockup::Border)).y(), page.y());

    const QRect before = top->geometry();
    // Scrolling both bars to their maximum must leave the top ruler where it was.
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    area->horizontalScrollBar()->setValue(area->horizontalScrollBar()->maximum());
    QCOMPARE(top->geometry(), before);
}

void TstDesigners::leavingUnsavedMovesAsks_data()
{
    QTest::addColumn<bool>("closing"); // else another template is chosen
    QTest::addColumn<int>("answer");
    // Six rows: closing the window or choosing Affairs in the tree, each answered with Yes, No or
    // Cancel.
    for (bool closing : {false, true}) {
        const char *how = closing ? "close" : "other template";
        QTest::addRow("%s, yes", how) << closing << int(QMessageBox::Yes);
        QTest::addRow("%s, no", how) << closing << int(QMessageBox::No);
        QTest::addRow("%s, cancel", how) << closing << int(QMessageBox::Cancel);
    }
}

void TstDesigners::leavingUnsavedMovesAsks()
{
    // A dragged item is never dropped without a word: 是 saves it, 否 drops it, 取消 stays.
    QFETCH(bool, closing);
    QFETCH(int, answer);
    const QMap<QString, QString> before = templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::Customers);
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Customers));
    const int item = itemIndex(Kind::Plain, QStringLiteral("Label19")); // company name
    // Moves the footer item 40 px right, which marks the designer modified.
    drag(window->mockup()->itemWidget(item), QPoint(40, 0));
    QVERIFY(window->designer().isModified());

    // The answer to the 尚未保存 question that leaving must ask.
    m_prompter->answer(QMessageBox::StandardButton(answer));
    // Stays true when another template is chosen, so the checks on closed only matter in the
    // closing rows.
    bool closed = true;
    if (closing)
        closed = window->close();
    else
        clickTreeNode(window->TreeView1(), qv::PrintTemplate::Affairs);
    QVERIFY(!m_prompter->shown().isEmpty());
    QVERIFY2(m_prompter->shown().first().text.contains(QStringLiteral("尚未保存")), qPrintable(m_prompter->shown().first().text));
    // The question offers exactly three buttons: Yes, No and Cancel.
    QCOMPARE(m_prompter->shown().first().buttons, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    const QString savedX = templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::Customers).value(QStringLiteral("公司名称横坐标"));
    const QString movedX = QString::number(before.value(QStringLiteral("公司名称横坐标")).toInt() + 40);
    switch (answer) {
    case QMessageBox::Yes:
        // Yes saves the 40 px move before leaving, and the success note is the last prompt.
        QCOMPARE(savedX, movedX);
        QCOMPARE(m_prompter->texts().last(), QStringLiteral("打印模板修改成功！"));
        QVERIFY(closed);
        break;
    case QMessageBox::No:
        // No leaves the row as it was, with no further prompt.
        QCOMPARE(savedX, before.value(QStringLiteral("公司名称横坐标")));
        QCOMPARE(m_prompter->shown().size(), 1);
        QVERIFY(closed);
        break;
    default: // the window stays with the template and its move, and the tree on that template
        QCOMPARE(savedX, before.value(QStringLiteral("公司名称横坐标")));
        // When closing, close() must return false. When choosing in the tree there is nothing to
        // check here.
        QVERIFY(closing ? !closed : true);
        QVERIFY(window->isVisible());
        QCOMPARE(window->designer().Mp, qv::PrintTemplate::Customers);
        QCOMPARE(window->TreeView1()->currentItem()->text(0), qv::PrintTemplate::Customers);
        QCOMPARE(window->TreeView1()->selectedItems().size(), 1);
        QCOMPARE(window->TreeView1()->selectedItems().first()->text(0), qv::PrintTemplate::Customers);
        QVERIFY(window->designer().isModified());
        break;
    }
    // Unless cancelled, the click in the tree goes through: Affairs is loaded and selected.
    if (!closing && answer != QMessageBox::Cancel) {
        QCOMPARE(window->designer().Mp, qv::PrintTemplate::Affairs);
        QCOMPARE(window->TreeView1()->selectedItems().value(0)->text(0), qv::PrintTemplate::Affairs);
    }
    // After Cancel the window is still open with the move. No is queued so the test can close it
    // without saving.
    if (window->isVisible()) {
        m_prompter->answer(QMessageBox::No);
        window->close();
    }
}

void TstDesigners::previewAsksToSaveUnsavedMovesFirst()
{
    // The print program previews the saved template: with moves on screen the designer offers to
    // save them first; 是 saves, then previews.
    const QString program = QDir(m_programs.path()).filePath(QStringLiteral("plainprint"));
    // The script exits at once. Starting it is all the preview needs here.
    QVERIFY(qv::test::writeShellScript(program, QByteArray("exit 0\n")));
    const QMap<QString, QString> before = templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::Contacts);
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Contacts));
    drag(window->mockup()->itemWidget(itemIndex(Kind::Plain, QStringLiteral("Label19"))), QPoint(0, 5));
    // Cancel at the 尚未保存 question: one prompt, nothing saved, nothing started.
    m_prompter->answer(QMessageBox::Cancel);
    window->button(QStringLiteral("预览"))->click();
    QCOMPARE(m_prompter->shown().size(), 1); // 取消: nothing saved, nothing previewed
    QVERIFY(m_prompter->shown().first().text.contains(QStringLiteral("尚未保存")));
    // Empties the record of shown prompts, so texts() below starts with the second click.
    m_prompter->clear();
    // The first Yes answers the save-first question and the second answers 是否预览当前打印单. There is no
    // separate save question in between.
    m_prompter->answer(QMessageBox::Yes);
    m_prompter->answer(QMessageBox::Yes);
    window->button(QStringLiteral("预览"))->click();
    // mid(1) skips the save-first question itself.
    QCOMPARE(m_prompter->texts().mid(1), (QStringList{"打印模板修改成功！", "是否预览当前打印单"}));
    QCOMPARE(templateRow(*m_folder, Kind::Plain, qv::PrintTemplate::Contacts).value(QStringLiteral("公司名称纵坐标")),
             QString::number(before.value(QStringLiteral("公司名称纵坐标")).toInt() + 5));
    // The preview saved the moves, so the designer is no longer modified.
    QVERIFY(!window->designer().isModified());
}

void TstDesigners::itemsOffThePaperWaitBesideIt_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QStringList>("moves");   // column, value, ... stored before the window opens
    QTest::addColumn<QStringList>("outside"); // labels of the items and rules off the paper
    QTest::addColumn<QString>("dragged");     // one of them, dragged back onto the paper
    QTest::addColumn<QPoint>("target");       // where it is dropped, in its band
    // A heading stored far beyond the paper (a narrower page applied earlier).
    QTest::newRow("ordinary heading beyond the right edge")
        << int(Kind::Plain) << qv::PrintTemplate::Contacts << QStringList{"字段11横坐标", "1500"} << QStringList{"Label29"}
        << "Label29" << QPoint(600, 60);
    // Continuous forms of 241 x 93 mm: the company's items and the second rule lie below it.
    const QStringList shortPaper{"模板纸宽", "241", "模板纸高", "93", "分割线长", QString::number(ruleLengthPx(Kind::Triple, 241))};
    // The six company labels and Panel4 lie below 93 mm paper. Label21 is dragged back to
    // (500,200) in the sheet band.
    QTest::newRow("triplicate items below short paper")
        << int(Kind::Triple) << qv::PrintTemplate::AffairTriple << shortPaper
        << QStringList{"Label20", "Label21", "Label22", "Label23", "Label24", "Label25", "Panel4"} << "Label21"
        << QPoint(500, 200);
    // The same paper, but the second rule is dragged back so that its line is 230 px down the
    // band.
    QTest::newRow("triplicate rule below short paper")
        << int(Kind::Triple) << qv::PrintTemplate::AffairTriple << shortPaper
        << QStringList{"Label20", "Label21", "Label22", "Label23", "Label24", "Label25", "Panel4"} << "Panel4"
        << QPoint(2, 230);
}

void TstDesigners::itemsOffThePaperWaitBesideIt()
{
    // What lies off the paper waits in a strip below it, one item beside the other, covering
    // neither the sheet's items nor each other; opening the template moves nothing; a click
    // leaves it there, and a drag brings it back onto the paper where it is dropped.
    QFETCH(int, kind);
    QFETCH(QString, templateName);
    QFETCH(QStringList, moves);
    QFETCH(QStringList, outside);
    QFETCH(QString, dragged);
    QFETCH(QPoint, target);
    const Kind k = Kind(kind);
    // Applies the column and value pairs in order. An odd last entry would be ignored.
    for (int i = 0; i + 1 < moves.size(); i += 2)
        m_folder->setTemplateColumn(k, moves[i], moves[i + 1]);
    const QMap<QString, QString> before = templateRow(*m_folder, k, templateName);
    auto window = makeWindow(k, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(templateName));
    qv::PageMockup *mockup = window->mockup();
    // Panel2 is rule 0. Any other Panel label is rule 1.
    auto widgetOf = [&](const QString &label) -> QWidget * {
        return label.startsWith(QLatin1String("Panel")) ? mockup->ruleWidget(label == QLatin1String("Panel2") ? 0 : 1)
                                                        : mockup->itemWidget(itemIndex(k, label));
    };
    const QRect page = mockup->pageRect();
    const QRect strip = mockup->outsideStrip();
    // The strip lies wholly below the paper and inside the mock-up widget.
    QVERIFY(strip.top() > page.bottom());
    QVERIFY(QRect(QPoint(0, 0), mockup->size()).contains(strip));
    QVector<QWidget *> waiting;
    for (const QString &label : outside) {
        QWidget *widget = widgetOf(label);
        QVERIFY2(widget && widget->isVisible(), qPrintable(label));
        QVERIFY2(strip.contains(widget->geometry()), qPrintable(label));
        QVERIFY2(widget->toolTip().contains(QStringLiteral("纸张之外")), qPrintable(widget->toolTip()));
        // childAt at the centre returns the widget itself, so nothing covers it and a press there
        // grabs it.
        QCOMPARE(mockup->childAt(widget->geometry().center()), widget); // a press grabs it
        waiting << widget;
    }
    // No two waiting widgets may overlap.
    for (int i = 0; i < waiting.size(); ++i)
        for (int j = i + 1; j < waiting.size(); ++j)
            QVERIFY2(!waiting[i]->geometry().intersects(waiting[j]->geometry()),
                     qPrintable(outside[i] + QLatin1Char(' ') + outside[j]));
    // Every other visible direct child of the mock-up stays out of the strip.
    for (QWidget *child : mockup->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && !waiting.contains(child))
            QVERIFY2(!strip.intersects(child->geometry()), qPrintable(child->objectName()));
    // Opening a template whose items lie off the paper must not change it.
    QVERIFY(!window->designer().isModified());

    QWidget *widget = widgetOf(dragged);
    const QPoint inWidget(3, 3);
    // A press and release without movement leaves the widget in the strip and the template
    // unmodified.
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, inWidget);
    QVERIFY(!window->designer().isModified());
    QVERIFY(strip.contains(widgetOf(dragged)->geometry()));

    const bool rule = dragged.startsWith(QLatin1String("Panel"));
    // target is given relative to the Title band for plain sheets and the Sheet band for the
    // triplicate.
    const QRectF band = window->designer().bandRectPx(k == Kind::Plain ? Band::Title : Band::Sheet);
    // corner is that band's top-left corner in mock-up coordinates, rounded to whole pixels.
    const QPoint corner = mockup->pageOrigin() + QPoint(int(std::lround(band.left())), int(std::lround(band.top())));
    // The bar's line stands 3 px below a rule bar's top on the paper, its name above it in the strip.
    const QPoint grabbed = rule ? QPoint(widget->x(), widget->y() + widget->height() - 3 - RuleThicknessPx) : widget->pos();
    // The drag moves the grabbed point onto corner + target. An item at (700,900) with corner
    // (40,60) and target (500,200) gets a delta of (-160,-640).
    drag(widget, corner + target - grabbed);
    const SheetTemplate &tpl = window->designer().current();
    if (rule) {
        // For a rule, the stored top must equal the y it was dropped at.
        QCOMPARE(tpl.rule2TopPx, target.y());
        QVERIFY(mockup->ruleWidget(1) && page.contains(mockup->ruleWidget(1)->geometry()));
    } else {
        const int item = itemIndex(k, dragged);
        QCOMPARE(tpl.positions[item], target);
        QVERIFY(page.contains(mockup->itemWidget(item)->geometry()));
        QVERIFY(!mockup->itemWidget(item)->toolTip().contains(QStringLiteral("纸张之外")));
    }
    // Once back on the paper, the item or rule is no longer listed as off the paper.
    QVERIFY(!window->designer().itemsOffPaper().contains(rule ? QStringLiteral("第二条分割线") : window->designer().itemName(itemIndex(k, dragged))));
    // Saved, the dropped item alone has moved.
    m_prompter->answer(QMessageBox::Yes);
    window->button(QStringLiteral("保存"))->click();
    QCOMPARE(m_prompter->last().text, QStringLiteral("打印模板修改成功！"));
    const QMap<QString, QString> after = templateRow(*m_folder, k, templateName);
    QStringList changed;
    // Collects every column that differs from before. This must equal the dragged item's columns
    // and nothing else.
    for (auto it = before.cbegin(); it != before.cend(); ++it)
        if (after.value(it.key()) != it.value())
            changed << it.key();
    const ItemDef *def = rule ? nullptr : &itemDefs(k)[itemIndex(k, dragged)];
    QStringList expected = rule ? QStringList{"二线高度"} : QStringList{def->xColumn, def->yColumn};
    // If the drop keeps the stored y, only the x column is expected to change.
    if (!rule && target.y() == before.value(def->yColumn).toInt())
        expected.removeLast();
    changed.sort();
    expected.sort();
    QVERIFY2(changed == expected, qPrintable(changed.join(QLatin1Char(' '))));
}

void TstDesigners::overlappingItemsAreMarked()
{
    // Two headings on one spot: the later is marked on the mock-up (it will not print), the
    // other is not.
    m_folder->setTemplateColumn(Kind::Plain, QStringLiteral("字段2横坐标"), QStringLiteral("0"));
    // x 0 puts the second heading on the first heading's spot, before the window reads the
    // template.
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Customers));
    const SheetLayout layout = window->designer().mockupLayout();
    QStringList covered;
    // placed.covered marks an item the layout will not print because an earlier one occupies its
    // place.
    for (const PlacedItem &placed : layout.pages.first().items)
        if (placed.covered)
            covered << itemDefs(Kind::Plain)[placed.item].label;
    // Only Label10, the later of the two, is covered. Label9 is not.
    QCOMPARE(covered, QStringList{"Label10"});
    QVERIFY(window->mockup()->itemWidget(itemIndex(Kind::Plain, QStringLiteral("Label10")))->toolTip().contains(QStringLiteral("重叠")));
    QVERIFY(!window->mockup()->itemWidget(itemIndex(Kind::Plain, QStringLiteral("Label9")))->toolTip().contains(QStringLiteral("重叠")));
    // The layout's warning names both items in the print's wording, and status panel 2 repeats it.
    QVERIFY(layout.warnings.contains(QStringLiteral("“客户名称”与“客户编号”重叠，没有打印")));
    QVERIFY2(window->statusPanel(2).contains(QStringLiteral("重叠，不会打印：客户名称")), qPrintable(window->statusPanel(2)));
}

void TstDesigners::overlapsAreMarkedAndStayGrabbable_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("dragged");  // the item moved with the mouse
    QTest::addColumn<QString>("onto");     // the item it is dropped on
    QTest::addColumn<QPoint>("offset");    // from that item's position
    QTest::addColumn<QString>("covered");  // the later of the two, which will not print
    QTest::addColumn<QString>("name");     // as the designer names it
    QTest::addColumn<QPoint>("away");      // a move of the covered item that clears it
    const QString contacts = qv::PrintTemplate::Contacts;
    QTest::newRow("姓名 onto 关系") << int(Kind::Plain) << contacts << "Label10" << "Label9" << QPoint(14, 0) << "Label10"
                                  << "姓名" << QPoint(300, 0);
    QTest::newRow("姓别 onto 电话") << int(Kind::Plain) << contacts << "Label11" << "Label12" << QPoint(-10, 0) << "Label12"
                                  << "电话" << QPoint(30, 0);
    QTest::newRow("主要联系人 onto 客户名称") << int(Kind::Plain) << contacts << "Label5" << "Label4" << QPoint(10, 0)
                                          << "Label5" << "主要联系人" << QPoint(340, 0);
    QTest::newRow("triplicate 地址 onto 公司") << int(Kind::Triple) << qv::PrintTemplate::AffairTriple << "Label25"
                                           << "Label20" << QPoint(10, 0) << "Label25" << "公司地址" << QPoint(0, 40);
}

void TstDesigners::overlapsAreMarkedAndStayGrabbable()
{
    // Both designers mark an item dropped onto another alike: the one that will not print is
    // red, named in the status bar as the sheet's notice names it, stays in sight on top where
    // it can be grabbed (also after saving and opening the template again), and moving it off
    // clears the mark.
    QFETCH(int, kind);
    QFETCH(QString, templateName);
    QFETCH(QString, dragged);
    QFETCH(QString, onto);
    QFETCH(QPoint, offset);
    QFETCH(QString, covered);
    QFETCH(QString, name);
    QFETCH(QPoint, away);
    const Kind k = Kind(kind);
    const int draggedItem = itemIndex(k, dragged);
    const int ontoItem = itemIndex(k, onto);
    const int coveredItem = itemIndex(k, covered);
    // otherItem is whichever of the pair is not covered. It may be the dragged item or the one
    // under it.
    const int otherItem = coveredItem == draggedItem ? ontoItem : draggedItem;
    const QString note = QStringLiteral("以下项目与其他项目重叠，不会打印：%1").arg(name);
    auto window = makeWindow(k, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(templateName));
    QVERIFY(!window->statusPanel(2).contains(QStringLiteral("重叠")));
    // The target is the onto item's position plus offset. The delta is taken from the dragged
    // item's own position so it lands exactly there.
    const QPoint target = window->designer().current().positions[ontoItem] + offset;
    drag(window->mockup()->itemWidget(draggedItem), target - window->designer().current().positions[draggedItem]);
    QCOMPARE(window->designer().current().positions[draggedItem], target);
    // Runs the same checks twice: on the drop, then after saving and opening the template in a new
    // window.
    for (int opened = 0; opened < 2; ++opened) {
        QWidget *text = window->mockup()->itemWidget(coveredItem);
        QVERIFY(text && text->isVisible());
        // More than 10 px each way keeps the covered item big enough to see and grab.
        QVERIFY2(text->width() > 10 && text->height() > 10, qPrintable(QStringLiteral("%1x%2").arg(text->width()).arg(text->height())));
        QVERIFY2(text->toolTip().contains(QStringLiteral("重叠")), qPrintable(text->toolTip()));
        QVERIFY(!window->mockup()->itemWidget(otherItem)->toolTip().contains(QStringLiteral("重叠")));
        // childAt must return the covered item itself, so it is drawn on top.
        QCOMPARE(window->mockup()->childAt(text->geometry().center()), text); // on top: a press grabs it
        QVERIFY2(window->statusPanel(2).contains(note), qPrintable(window->statusPanel(2)));
        if (opened == 0) {
            m_prompter->answer(QMessageBox::Yes);
            window->button(QStringLiteral("保存"))->click();
            QCOMPARE(m_prompter->last().text, QStringLiteral("打印模板修改成功！"));
            // The old window is destroyed after saving, then a new one reads the saved row.
            window.reset();
            window = makeWindow(k, *m_folder, m_programs.path());
            QVERIFY(window->selectTemplate(templateName));
        }
    }
    // Moving the covered item by away clears both its mark and the status note.
    drag(window->mockup()->itemWidget(coveredItem), away);
    QVERIFY(!window->mockup()->itemWidget(coveredItem)->toolTip().contains(QStringLiteral("重叠")));
    QVERIFY2(!window->statusPanel(2).contains(QStringLiteral("重叠")), qPrintable(window->statusPanel(2)));
    m_prompter->answer(QMessageBox::No);
}

void TstDesigners::pageNumberShowsASampleNumber()
{
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::SmsLog));
    // Label26 is the page-number item of the SmsLog template.
    const int item = itemIndex(Kind::Plain, QStringLiteral("Label26"));
    const SheetLayout layout = window->designer().mockupLayout();
    int shown = 0;
    for (const PlacedItem &placed : layout.pages.first().items)
        if (placed.item == item) {
            // The mock-up layout places it once, showing "1".
            QCOMPARE(placed.lines, QStringList{"1"});
            ++shown;
        }
    QCOMPARE(shown, 1);
    QVERIFY(window->mockup()->itemWidget(item));
}

void TstDesigners::readOutFollowsTheMouseAndTheTemplate()
{
    // The mouse over an item, no button held, shows its position; choosing another template
    // clears the read-out of the one shown before.
    auto window = makeWindow(Kind::Plain, *m_folder, m_programs.path());
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(window->selectTemplate(qv::PrintTemplate::Customers));
    const int item = itemIndex(Kind::Plain, QStringLiteral("Label19"));
    QWidget *widget = window->mockup()->itemWidget(item);
    // The mock-up sits in the scroll area's viewport, so the scroll area is its grandparent.
    auto *area = qobject_cast<QScrollArea *>(window->mockup()->parentWidget()->parentWidget());
    QVERIFY(area);
    // Scrolls the item into view so that the mouse moves land on it.
    area->ensureWidgetVisible(widget);
    QTest::mouseMove(widget, QPoint(4, 4));
    QTest::mouseMove(widget, QPoint(6, 5));
    QTRY_COMPARE(readoutPosition(*window), window->designer().current().positions[item]);
    // Hovering shows the position without marking the designer modified.
    QVERIFY(!window->designer().isModified());
    QVERIFY(window->selectTemplate(qv::PrintTemplate::SmsLog));
    // Choosing another template empties panel 0.
    QCOMPARE(window->statusPanel(0), QString());
    // The read-out and the notice never lie over each other.
    QList<qv::ElidedLabel *> panels = window->findChildren<qv::ElidedLabel *>();
    // The window has exactly three ElidedLabel panels, and none overlaps another.
    QCOMPARE(panels.size(), 3);
    for (int i = 0; i < panels.size(); ++i)
        for (int j = i + 1; j < panels.size(); ++j)
            QVERIFY(!panels[i]->geometry().intersects(panels[j]->geometry()));
}

void TstDesigners::designersFitTheScreen_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QSize>("paper");       // applied and saved, millimetres
    QTest::addColumn<QString>("shortOne");  // a template with a short status, chosen after it
    QTest::newRow("ordinary call records on A5")
        << int(Kind::Plain) << qv::PrintTemplate::CallRecords << QSize(148, 210) << qv::PrintTemplate::Customers;
    // 办公中心 is a group node, and selectTemplate fails on it as it does in
    // saveWithoutTemplateIsRefused.
    QTest::newRow("triplicate on 100 x 50") << int(Kind::Triple) << qv::PrintTemplate::AffairTriple << QSize(100, 50)
                                            << QStringLiteral("办公中心");
}

void TstDesigners::designersFitTheScreen()
{
    // On a 1366 x 768 screen, inside the main window's MDI area, both designers keep their frame
    // and their buttons on the screen, whatever their status says: with the longest one (a
    // small paper leaving most items out), after another window was opened over them and the
    // menu chose them again, after 恢复, and after a template with a short status.
    QFETCH(int, kind);
    QFETCH(QString, templateName);
    QFETCH(QSize, paper);
    QFETCH(QString, shortOne);
    const Kind k = Kind(kind);
    QMainWindow frame;
    auto *area = new QMdiArea(&frame);
    frame.setCentralWidget(area);
    frame.setGeometry(0, 0, 1366, 768);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    const QRect screen(0, 0, 1366, 768);
    // The registry opens the named windows inside the MDI area. Opening "designer" again returns
    // the same window, as checked further on.
    qv::MdiChildRegistry registry(area);
    registry.registerWindow(QStringLiteral("designer"), [&]() -> QWidget * {
        if (k == Kind::Plain)
            return new qv::TDYPZ_PTDDYSZ(m_folder->dypzdb(), m_folder->lssjdb(), m_programs.path());
        return new qv::TDYPZ_SLDDYSZ(m_folder->dypzdb(), m_folder->lssjdb(), m_programs.path());
    });
    registry.registerWindow(QStringLiteral("other"), [] { return new QWidget; });
    auto *window = qobject_cast<DesignerWindow *>(registry.open(QStringLiteral("designer")));
    QVERIFY(window);
    // The area wraps the designer in a QMdiSubWindow, which is its parent.
    auto *sub = qobject_cast<QMdiSubWindow *>(window->parentWidget());
    QVERIFY(sub);
    // Processes events so the layout settles. It then checks that the sub-window lies inside the
    // viewport, its frame lies on the 1366 x 768 screen, and the four buttons are visible there.
    auto fits = [&](const char *when) {
        QCoreApplication::processEvents();
        const QString what = QString::fromUtf8(when);
        const QRect frameOnScreen(sub->mapTo(&frame, QPoint(0, 0)), sub->frameSize());
        QVERIFY2(area->viewport()->rect().contains(sub->geometry()), qPrintable(what));
        QVERIFY2(screen.contains(frameOnScreen), qPrintable(what + QStringLiteral(": frame %1,%2 %3x%4")
                                                                     .arg(frameOnScreen.x()).arg(frameOnScreen.y())
                                                                     .arg(frameOnScreen.width()).arg(frameOnScreen.height())));
        for (const QString &caption : {"预览", "应用", "保存", "退出"}) {
            QPushButton *button = window->button(caption);
            const QRect onScreen(button->mapTo(&frame, QPoint(0, 0)), button->size());
            QVERIFY2(button->isVisible() && screen.contains(onScreen), qPrintable(what + QLatin1Char(' ') + caption));
        }
    };
    QVERIFY(window->selectTemplate(templateName));
    // Applies and saves a small paper, which leaves many items off it and gives the longest
    // status.
    window->pageWidthBox()->setEditText(QString::number(paper.width()));
    window->pageHeightBox()->setEditText(QString::number(paper.height()));
    window->button(QStringLiteral("应用"))->click();
    m_prompter->answer(QMessageBox::Yes);
    window->button(QStringLiteral("保存"))->click();
    QCOMPARE(m_prompter->last().text, QStringLiteral("打印模板修改成功！"));
    // The status names many items: longer than its panel, cut there, whole in its tool tip.
    const QString longStatus = window->statusPanel(2);
    QVERIFY2(longStatus.contains(QStringLiteral("纸张之外")), qPrintable(longStatus));
    fits("long status");
    // Finds the panel showing the long status so that its elided text can be checked at 1024 x
    // 600.
    qv::ElidedLabel *status = nullptr;
    for (qv::ElidedLabel *label : window->findChildren<qv::ElidedLabel *>())
        if (label->text() == longStatus)
            status = label;
    QVERIFY(status);

    // Another window opens over the designer, then the menu chooses the designer again.
    registry.open(QStringLiteral("other"));
    // The same window comes back and becomes the active sub-window.
    QCOMPARE(registry.open(QStringLiteral("designer")), window);
    QCOMPARE(area->activeSubWindow(), sub);
    fits("chosen again");
    // The tree still shows which template is on the page.
    QCOMPARE(window->TreeView1()->selectedItems().size(), 1);
    QCOMPARE(window->TreeView1()->selectedItems().first()->text(0), templateName);
    QCOMPARE(window->TreeView1()->currentItem()->text(0), templateName);
    // 恢复 puts the sub-window in its normal state. The frame and buttons must still fit.
    sub->showNormal();
    fits("恢复");
    sub->showMaximized();
    // Loading may fail only for 办公中心. The message then shows any prompt texts.
    const bool loaded = window->selectTemplate(shortOne);
    QVERIFY2(loaded || shortOne == QStringLiteral("办公中心"), qPrintable(shortOne + m_prompter->texts().join(QLatin1Char(' '))));
    fits("short status");
    // When maximized, the sub-window is exactly as wide as the viewport, whatever its texts need.
    QCOMPARE(sub->width(), area->viewport()->width()); // the window follows the area, not its texts
    // A narrower area: the designer still fits, its status cut.
    frame.setGeometry(0, 0, 1024, 600);
    // Choosing the template again at 1024 x 600 brings back the same long status.
    QVERIFY(window->selectTemplate(templateName));
    QCOMPARE(window->statusPanel(2), longStatus);
    fits("1024 x 600");
    // The panel shows a cut text ending in "…", and text() still holds the whole status.
    QVERIFY2(status->shownText() != longStatus && status->shownText().endsWith(QStringLiteral("…")),
             qPrintable(status->shownText()));
    // The designer's minimum width fits inside the narrower viewport.
    QVERIFY(window->minimumSizeHint().width() <= area->viewport()->width());
}

QTEST_MAIN(TstDesigners)
#include "tst_designers.moc"
