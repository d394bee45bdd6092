/*
 * Builds the call-record window around a CallRecordsController. It contains a list view, toolbar
 * and pop-up commands, a left pane with date and number queries and a filter tree, a bar for the
 * three call-kind colours, and a bottom pane with notes and processing boxes. Every command and
 * query goes through runSafely, so errors are shown by runShowingErrors with this window as
 * parent. The controller reports back through statusChanged and selectionChanged, which fill the
 * status label and the bottom-pane fields. The constructor must call makeLeftPane and
 * makeBottomPane before the lines that use the members those methods create.
 */
#include "client/comms/TDHPT_DHJL.h"

#include "client/comms/TDHPT_LYBFQ.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/FoldStrip.h"
#include "common/widgets/PaneOpening.h"
#include "common/widgets/MasterListSearchBox.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/StandardError.h"
#include "common/widgets/ToolIcons.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// Open size of both panes; the left tabs are also fixed to this width.
constexpr int PaneOpen = 288;
constexpr int LeftPaneClosed = 1;
constexpr int BottomPaneClosed = 28;
// The bottom pane starts this low; the pane opener then makes it readable (PaneOpening.h).
constexpr int BottomPaneStart = 100;

// A colour picker as a drop-down list of named colours with their swatches.
QComboBox *colourBox(const QColor &start, QWidget *parent)
{
    // Built once and shared by every colour box.
    static const QList<QPair<QString, QColor>> colours{
        {QStringLiteral("黑色"), Qt::black},          {QStringLiteral("栗色"), QColor(0x80, 0, 0)},
        {QStringLiteral("绿色"), QColor(0, 0x80, 0)}, {QStringLiteral("橄榄色"), QColor(0x80, 0x80, 0)},
        {QStringLiteral("海军蓝"), QColor(0, 0, 0x80)}, {QStringLiteral("紫色"), QColor(0x80, 0, 0x80)},
        {QStringLiteral("蓝绿色"), QColor(0, 0x80, 0x80)}, {QStringLiteral("灰色"), QColor(0x80, 0x80, 0x80)},
        {QStringLiteral("红色"), Qt::red},            {QStringLiteral("酸橙绿"), QColor(0x32, 0xcd, 0x32)},
        {QStringLiteral("蓝色"), Qt::blue},           {QStringLiteral("紫红色"), Qt::magenta},
        {QStringLiteral("橙色"), QColor(0xff, 0x8c, 0)},
    };
    auto *box = new QComboBox(parent);
    // Each entry gets a 14x14 swatch icon and keeps its QColor as item data, which the colour bar
    // reads back through currentData.
    const auto add = [box](const QString &name, const QColor &colour) {
        QPixmap swatch(14, 14);
        swatch.fill(colour);
        box->addItem(QIcon(swatch), name, colour);
    };
    // A starting colour that matches none of the named ones is added as an extra entry, so
    // findData still finds it. For example, a colour not in the list becomes the 14th entry and is
    // selected.
    bool found = false;
    for (const auto &[name, colour] : colours) {
        add(name, colour);
        found = found || colour == start;
    }
    if (!found)
        add(QStringLiteral("标题栏颜色"), start);
    box->setCurrentIndex(box->findData(start));
    return box;
}

} // namespace

// m_calls is given m_list's model, so m_list must be built before it.
TDHPT_DHJL::TDHPT_DHJL(Database &bdata, QWidget *parent)
    : QWidget(parent),
      m_list(new MasterListView(this)),
      m_calls(new CallRecordsController(bdata, m_list->model(), this)),
      m_toolbar(makeToolBar(this))
{
    setWindowTitle(Caption);
    m_calls->dialogParent = this;
    // Centres the player on m_playerCentre when that is set, otherwise on the top-level window.
    m_calls->openPlayer = [this](const QString &path) {
        TDHPT_LYBFQ::open(path, m_playerCentre ? m_playerCentre.data() : window());
    };

    // Toolbar.
    const struct {
        QString text;
        ToolIcon icon;
        std::function<void()> action;
        bool record;
    } tools[] = {
        {QStringLiteral("更新"), ToolIcon::Refresh, [this] { m_calls->CL_DaKaiSQL(); }, false},
        {QStringLiteral("详细"), ToolIcon::Details, [this] { m_calls->customerCard(); }, true},
        {QStringLiteral("删除"), ToolIcon::Remove, [this] { m_calls->deleteTicked(); }, true},
        {QStringLiteral("通信"), ToolIcon::Dial, [this] { m_calls->dialBack(); }, true},
        {QStringLiteral("短信"), ToolIcon::Sms, [this] { m_calls->sms(); }, true},
        {QStringLiteral("导出"), ToolIcon::Export, [this] { m_calls->exportTicked(); }, true},
        {QStringLiteral("打印"), ToolIcon::Print, [this] { m_calls->printTicked(); }, true},
        {QStringLiteral("退出"), ToolIcon::Quit, [this] { close(); }, false},
    };
    for (const auto &t : tools) {
        QAction *action = m_toolbar->addAction(toolIcon(t.icon), t.text);
        // Each lambda copies its std::function, so the actions still work after the local tools
        // array goes out of scope at the end of the constructor.
        connect(action, &QAction::triggered, this, [this, run = t.action] { runSafely(run); });
        if (t.record)
            m_list->addRecordCommand(action);
    }

    // Pop-up menu of the list.
    const struct {
        QString text;
        std::function<void()> action;
        bool record;
    } items[] = {
        {QStringLiteral("更新"), [this] { m_calls->refreshSelected(); }, true},
        {QStringLiteral("录音放音"), [this] { m_calls->play(); }, true},
        {QStringLiteral("客户详细"), [this] { m_calls->customerCard(); }, true},
        {QStringLiteral("记录删除"), [this] { m_calls->deleteSelected(); }, true},
        {QStringLiteral("客户联系"), [this] { m_calls->dialBack(); }, true},
        {QStringLiteral("短信发送"), [this] { m_calls->sms(); }, true},
        {QStringLiteral("导出记录"), [this] { m_calls->exportTicked(); }, true},
        {QStringLiteral("打印记录"), [this] { m_calls->printTicked(); }, true},
        {QStringLiteral("退出"), [this] { close(); }, false},
    };
    for (const auto &item : items) {
        QAction *action = m_list->popupMenu()->addAction(item.text);
        connect(action, &QAction::triggered, this, [this, run = item.action] { runSafely(run); });
        if (item.record)
            m_list->addRecordCommand(action);
        // Kept so popupAction can find them by text; the toolbar's actions are searched
        // separately.
        m_popupActions << action;
    }

    m_list->setHeadings(CallRecordsController::headings(), {CallRecordsController::LuYinDiZhiColumn});

    connect(m_list, &MasterListView::selectedRowChanged, this, [this](int row) { m_calls->select(row); });
    // A double-click opens the customer card only for the row that is already selected; a
    // double-click elsewhere does nothing.
    connect(m_list, &MasterListView::rowDoubleClicked, this, [this](int row) {
        if (row == m_list->selectedRow())
            runSafely([this] { m_calls->customerCard(); });
    });
    // The status bar shows the controller's count text instead of the list's own line.
    m_list->countLine()->hide();

    // Layout: toolbar; left pane | bar | (list, colour bar, bar, bottom pane); status bar.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(m_toolbar);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(0);
    QWidget *left = makeLeftPane();
    middle->addWidget(left);
    m_leftStrip = new FoldStrip(Qt::LeftArrow, "Strip_ZuoCe", this);
    m_leftStrip->folds(m_leftTabs, PaneOpen, LeftPaneClosed);
    middle->addWidget(m_leftStrip);

    auto *right = new QVBoxLayout;
    right->setSpacing(0);
    right->addWidget(m_list, 1);
    right->addWidget(makeColourBar());
    QWidget *bottom = makeBottomPane();
    m_bottomStrip = new FoldStrip(Qt::DownArrow, "Strip_XiaCe", this);
    m_bottomStrip->folds(bottom, PaneOpen, BottomPaneClosed);
    // The bottom pane starts folded.
    m_bottomStrip->showFolded(true);
    // The opener is given ways to read and set m_bottom's height and to work out the height at
    // which three 摘要 lines can be read.
    auto *opening = new PaneOpener(
        this, m_list->table(),
        {.height = [this] { return m_bottom->height(); },
         .setHeight = [this](int h) { m_bottom->setFixedHeight(h); },
         .readable = [this] { return readablePaneHeight(m_bottom, m_zhaiYao, heightForLines(m_zhaiYao, 3)); },
         .least = BottomPaneStart,
         // Three readable lines of 摘要 leave the list 9 rows at 1366x768.
         .listRows = 9});
    // A click on the strip stops the opener, so the operator's own fold or unfold is not
    // overridden.
    connect(m_bottomStrip, &QToolButton::clicked, opening, &PaneOpener::stop);
    right->addWidget(m_bottomStrip);
    right->addWidget(bottom);
    middle->addLayout(right, 1);
    outer->addLayout(middle, 1);

    auto *statusBar = new QStatusBar(this);
    m_status = new QLabel(statusBar);
    statusBar->addWidget(m_status, 1);
    outer->addWidget(statusBar);
    connect(m_calls, &CallRecordsController::statusChanged, m_status, &QLabel::setText);

    // selected decides whether 确定 can be pressed; the text fields take the selected record's
    // values.
    connect(m_calls, &CallRecordsController::selectionChanged, this,
            [this](bool selected, const QString &item, const QString &summary, const QString &note) {
                // The three "完成" boxes keep what the operator last set.
                m_yeWuShiXiang->setText(item);
                m_zhaiYao->setPlainText(summary);
                m_chuLi->setPlainText(note);
                m_ok->setEnabled(selected);
            });

    // Opening: every record, the calendar and pickers on today, the tree expanded.
    const QDate today = Clock::today();
    m_calendar->setSelectedDate(today);
    m_start->setDate(today);
    m_end->setDate(today);
    m_tree->expandAll();
    // Kept disabled until selectionChanged reports a selected record.
    m_ok->setEnabled(false);
    // The first load goes through runSafely, so a failure shows a message and the window still
    // opens.
    runSafely([this] { m_calls->CL_DaKaiSQL(); });
}

TDHPT_DHJL::~TDHPT_DHJL() = default;

// Creates m_leftTabs, which the constructor then hands to m_leftStrip.
QWidget *TDHPT_DHJL::makeLeftPane()
{
    m_leftTabs = new QTabWidget(this);
    m_leftTabs->setFixedWidth(PaneOpen);

    auto *query = new QWidget;
    auto *q = new QVBoxLayout(query);
    m_calendar = new QCalendarWidget(query);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    q->addWidget(m_calendar);
    connect(m_calendar, &QCalendarWidget::clicked, this,
            [this](const QDate &day) { runSafely([this, day] { m_calls->showDay(day); }); });

    auto *range = new QGridLayout;
    m_start = new QDateEdit(query);
    m_end = new QDateEdit(query);
    for (QDateEdit *picker : {m_start, m_end}) {
        picker->setCalendarPopup(true);
        picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    range->addWidget(new QLabel(QStringLiteral("开始"), query), 0, 0);
    range->addWidget(m_start, 0, 1);
    range->addWidget(new QLabel(QStringLiteral("结束"), query), 1, 0);
    range->addWidget(m_end, 1, 1);
    m_rangeButton = new QPushButton(QStringLiteral("查询"), query);
    range->addWidget(m_rangeButton, 0, 2, 2, 1);
    q->addLayout(range);
    connect(m_rangeButton, &QPushButton::clicked, this, [this] {
        runSafely([this] {
            // showRange returns false for a refused range; the focus then goes to the start
            // picker.
            if (!m_calls->showRange(m_start->date(), m_end->date()))
                m_start->setFocus();
        });
    });

    auto *group = new QGroupBox(QStringLiteral("查询方式查询 "), query);
    auto *g = new QVBoxLayout(group);
    m_fuzzy = new QRadioButton(QStringLiteral("电话号码模糊方式查询"), group);
    m_exact = new QRadioButton(QStringLiteral("电话号码精确方式查询"), group);
    m_fuzzy->setChecked(true);
    m_search = new MasterListSearchBox(group);
    m_search->setClearsOnDoubleClick(false); // the hint promises it, this window never did
    m_search->setToolTip(QStringLiteral("提示：双击可清除输入信息"));
    m_search->setPlaceholderText(QStringLiteral("请输入查询信息"));
    m_searchButton = new QPushButton(QStringLiteral("查询"), group);
    g->addWidget(m_fuzzy);
    g->addWidget(m_exact);
    auto *line = new QHBoxLayout;
    line->addWidget(m_search, 1);
    line->addWidget(m_searchButton);
    g->addLayout(line);
    q->addWidget(group);
    q->addStretch(1);
    const auto search = [this] {
        runSafely([this] {
            // Passes whether the exact button is checked, the opposite sense to SmsQueryPage's
            // fuzzy flag.
            if (!m_calls->searchNumber(m_search->text(), m_exact->isChecked()))
                m_search->setFocus();
        });
    };
    connect(m_searchButton, &QPushButton::clicked, this, search);
    connect(m_search, &MasterListSearchBox::searchRequested, this, search);
    m_leftTabs->addTab(query, QStringLiteral("记录查询"));

    m_tree = new QTreeWidget;
    m_tree->setHeaderHidden(true);
    // One top-level node per group, with its children below it, in the order filterTree gives
    // them.
    for (const auto &[groupName, children] : CallRecordsController::filterTree()) {
        auto *node = new QTreeWidgetItem(m_tree, {groupName});
        for (const QString &child : children)
            new QTreeWidgetItem(node, {child});
    }
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        // Only child items start a query; group nodes and a null current item (as when the tree is
        // cleared) are ignored.
        if (item && item->parent())
            runSafely([this, node = item->text(0)] { m_calls->showNode(node); });
    });
    m_leftTabs->addTab(m_tree, QStringLiteral("记录类型"));
    m_leftTabs->setCurrentIndex(0);
    return m_leftTabs;
}

// The entries of m_colourBoxes, 0 to 2, follow the order of pickers.
QWidget *TDHPT_DHJL::makeColourBar()
{
    auto *bar = new QWidget(this);
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(6, 3, 6, 3);
    const QList<QPair<QString, QColor>> pickers{
        {QStringLiteral("拨出电话颜色"), m_calls->boChuColor},
        {QStringLiteral("已接电话颜色"), m_calls->yiJieColor},
        {QStringLiteral("未接天电话颜色"), m_calls->weiJieColor},
    };
    for (const auto &[label, colour] : pickers) {
        h->addWidget(new QLabel(label, bar));
        QComboBox *box = colourBox(colour, bar);
        h->addWidget(box);
        h->addSpacing(12);
        m_colourBoxes << box;
        // Connected after colourBox has set the first selection, so building the bar sends no
        // colours. Any change sends all three colours, read when the signal fires.
        connect(box, &QComboBox::currentIndexChanged, this, [this] {
            m_calls->setColours(m_colourBoxes[0]->currentData().value<QColor>(),
                                m_colourBoxes[1]->currentData().value<QColor>(),
                                m_colourBoxes[2]->currentData().value<QColor>());
        });
    }
    h->addStretch(1);
    return bar;
}

// Starts at BottomPaneStart; PaneOpener later changes the height through setFixedHeight.
QWidget *TDHPT_DHJL::makeBottomPane()
{
    m_bottom = new QWidget(this);
    m_bottom->setFixedHeight(BottomPaneStart);
    auto *v = new QVBoxLayout(m_bottom);
    v->setContentsMargins(0, 0, 0, 0);
    m_bottomTabs = new QTabWidget(m_bottom);
    v->addWidget(m_bottomTabs);

    auto *notes = new QWidget;
    auto *n = new QVBoxLayout(notes);
    auto *itemGroup = new QGroupBox(QStringLiteral("业务事项"), notes);
    auto *ig = new QVBoxLayout(itemGroup);
    m_yeWuShiXiang = new QLineEdit(itemGroup);
    ig->addWidget(m_yeWuShiXiang);
    auto *summaryGroup = new QGroupBox(QStringLiteral("摘要"), notes);
    auto *sg = new QVBoxLayout(summaryGroup);
    m_zhaiYao = new QPlainTextEdit(summaryGroup);
    sg->addWidget(m_zhaiYao);
    n->addWidget(itemGroup);
    n->addWidget(summaryGroup, 1);
    m_bottomTabs->addTab(notes, QStringLiteral("通话记要"));

    auto *processing = new QWidget;
    auto *p = new QHBoxLayout(processing);
    m_chuLi = new QPlainTextEdit(processing);
    p->addWidget(m_chuLi, 1);
    auto *boxes = new QVBoxLayout;
    m_huiFang = new QCheckBox(QStringLiteral("完成回访"), processing);
    m_huiXin = new QCheckBox(QStringLiteral("完成回信"), processing);
    m_chuLiDone = new QCheckBox(QStringLiteral("完成处理"), processing);
    m_ok = new QPushButton(QStringLiteral("确定"), processing);
    boxes->addWidget(m_huiFang);
    boxes->addWidget(m_huiXin);
    boxes->addWidget(m_chuLiDone);
    boxes->addStretch(1);
    boxes->addWidget(m_ok);
    p->addLayout(boxes);
    m_bottomTabs->addTab(processing, QStringLiteral("通话处理"));
    connect(m_ok, &QPushButton::clicked, this, [this] {
        runSafely([this] {
            // Sends the three check states and the processing text for the selected record.
            m_calls->process(m_huiFang->isChecked(), m_huiXin->isChecked(), m_chuLiDone->isChecked(),
                             m_chuLi->toPlainText());
        });
    });
    return m_bottom;
}

// click() emits clicked as a user's click would, so it also stops the pane opener.
void TDHPT_DHJL::toggleLeftPane() { m_leftStrip->click(); }

void TDHPT_DHJL::toggleBottomPane() { m_bottomStrip->click(); }

// Returns the first action whose text matches, or nullptr when none does.
QAction *TDHPT_DHJL::toolbarAction(const QString &text) const
{
    for (QAction *a : m_toolbar->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QAction *TDHPT_DHJL::popupAction(const QString &text) const
{
    for (QAction *a : m_popupActions)
        if (a->text() == text)
            return a;
    return nullptr;
}

void TDHPT_DHJL::runSafely(const std::function<void()> &action) { runShowingErrors(action, this); }

// Passes the login fields on to the controller; it should be called after they are set.
void TDHPT_DHJL::loginChanged() { m_calls->takeLogin(Port, IP, Var_CaoZuoYuanID); }

} // namespace qv
