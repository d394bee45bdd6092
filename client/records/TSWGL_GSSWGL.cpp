/*
 * Builds the company affairs window around an owned SWGL_GSSWGL work object, which fills the list
 * view's model. On the left is a foldable pane with the calendar, the date range, the text search
 * and a tree of affair nodes. On the right are the toolbar, the list, a colour bar and a foldable
 * bottom pane showing the selected affair's cause and summary, plus a handling note with its OK
 * button. The toolbar and the list's popup menu are built from one table, every command runs
 * through act, and m_actions maps captions to their actions so that action() can find them. The
 * work's listed, statusChanged and selectionShown signals refresh the status line, the bottom pane
 * and the list's selected row, and the first show lists the affairs with today's dates set.
 */
#include "client/records/TSWGL_GSSWGL.h"

#include "common/widgets/AffairColourBarWidget.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/EnterMovesFocus.h"
#include "common/widgets/FoldStrip.h"
#include "common/widgets/PaneOpening.h"
#include "common/widgets/MasterListSearchBox.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/StandardError.h"
#include "common/widgets/ToolIcons.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// The handling-note box runs "确定" on Enter (Shift+Enter still breaks the line).
class NoteBox : public QPlainTextEdit {
public:
    // While this is unset, Enter behaves as in any plain text edit.
    std::function<void()> onEnter;
    using QPlainTextEdit::QPlainTextEdit;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        // Plain Enter on either key is taken over, while Shift+Enter falls through and inserts a
        // line break.
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier) &&
            onEnter) {
            onEnter();
            return;
        }
        QPlainTextEdit::keyPressEvent(e);
    }
};

} // namespace

TSWGL_GSSWGL::TSWGL_GSSWGL(LinkClient &link, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SWGL_GSSWGL"));
    setWindowTitle(SWGL_GSSWGL::Caption);
    // Closing the window deletes it, and with it the work object owned through m_work.
    setAttribute(Qt::WA_DeleteOnClose);

    m_listView = new MasterListView(this);
    // The work is given the list view's model, so the view must exist first. The work lives
    // exactly as long as this window.
    m_work = std::make_unique<SWGL_GSSWGL>(link, m_listView->model());
    m_work->setParentWidget(this);
    m_listView->setHeadings(Affair::listHeadings());
    m_listView->countLine()->hide();

    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    m_leftPane = makeLeftPane();
    root->addWidget(m_leftPane);
    auto *leftStrip = new FoldStrip(Qt::LeftArrow, "Strip_ZuoCe", this);
    leftStrip->folds(m_leftPane, PaneOpen, 1);
    root->addWidget(leftStrip);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->setSpacing(0);
    auto *toolbar = makeToolBar(right);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    rightLayout->addWidget(toolbar);
    rightLayout->addWidget(m_listView, 1);
    // The colour bar editor starts from the work's colour bar and hands every change back to it.
    auto *colourBar = new AffairColourBarWidget(m_work->colourBar(), right);
    connect(colourBar, &AffairColourBarWidget::changed, this, [this](const AffairColourBar &bar) {
        m_work->setColourBar(bar);
    });
    rightLayout->addWidget(colourBar);
    // The bottom pane opens readable through the pane opener (PaneOpening.h); the strip grows it
    // to full and folds it to its tabs.
    auto *bottomStrip = new FoldStrip(Qt::DownArrow, "Strip_XiaCe", right);
    rightLayout->addWidget(bottomStrip);
    m_bottomPane = makeBottomPane();
    // The pane starts at BottomPaneStart. The opener changes it through the same fixed height.
    m_bottomPane->setFixedHeight(BottomPaneStart);
    bottomStrip->folds(m_bottomPane, PaneOpen, 28);
    bottomStrip->showFolded(true);
    // Here readable means three lines of the cause box. Unlike the customers window, no listRows
    // value is passed.
    auto *opening = new PaneOpener(this, m_listView->table(),
                                   {.height = [this] { return m_bottomPane->height(); },
                                    .setHeight = [this](int h) { m_bottomPane->setFixedHeight(h); },
                                    .readable = [this] { return readablePaneHeight(m_bottomPane, m_cause, heightForLines(m_cause, 3)); },
                                    .least = BottomPaneStart});
    // Clicking the strip stops the opener.
    connect(bottomStrip, &QToolButton::clicked, opening, &PaneOpener::stop);
    rightLayout->addWidget(m_bottomPane);
    m_status = new QLabel(right);
    m_status->setObjectName(QStringLiteral("StatusBar1"));
    m_status->setContentsMargins(6, 3, 6, 3);
    m_status->setFrameShape(QFrame::StyledPanel);
    rightLayout->addWidget(m_status);
    root->addWidget(right, 1);

    // Toolbar and pop-up menu.
    struct Entry {
        const char *tool;
        const char *menu;
        ToolIcon icon;
        std::function<void()> run;
        bool record;
    };
    // w stays valid inside the lambdas because the work lives as long as the window that owns the
    // actions.
    SWGL_GSSWGL *w = m_work.get();
    // Each row gives one toolbar action and one popup item that run the same call. 短信 sends
    // whatever the handling note holds at that moment.
    const QVector<Entry> entries{
        {"更新", "更新", ToolIcon::Refresh, [w] { w->CL_DaKaiSQL(); }, false},
        {"添加", "公司事务添加", ToolIcon::Add, [w] { w->callCard(SWGL_GSSWGL::CardMode::Add); }, false},
        {"修改", "公司事务修改", ToolIcon::Modify, [w] { w->callCard(SWGL_GSSWGL::CardMode::Modify); }, true},
        {"详细", "公司事务详细", ToolIcon::Details, [w] { w->callCard(SWGL_GSSWGL::CardMode::View); }, true},
        {"删除", "公司事务删除", ToolIcon::Remove, [w] { w->remove(); }, true},
        {"通信", "客户业务通信", ToolIcon::Dial, [w] { w->dial(); }, true},
        {"短信", "客户业务短信", ToolIcon::Sms, [this, w] { w->sms(m_note->toPlainText()); }, true},
        {"导出", "公司事务导出", ToolIcon::Export, [w] { w->exportRows(); }, true},
    };
    for (const Entry &e : entries) {
        auto *tool = toolbar->addAction(toolIcon(e.icon), QString::fromUtf8(e.tool));
        auto *item = m_listView->popupMenu()->addAction(QString::fromUtf8(e.menu));
        // The function is copied into the lambdas, because entries is a local table that ends with
        // the constructor.
        const auto run = e.run;
        connect(tool, &QAction::triggered, this, [this, run] { act(run); });
        connect(item, &QAction::triggered, this, [this, run] { act(run); });
        // Toolbar actions are keyed by their caption and popup items by "菜单:" plus their caption.
        // So 更新 and 菜单:更新 can both exist, although their captions match.
        m_actions.insert(QString::fromUtf8(e.tool), tool);
        m_actions.insert(QStringLiteral("菜单:") + QString::fromUtf8(e.menu), item);
        // Only record commands are handed to the list. Refresh and add stay outside that list.
        if (e.record) {
            m_listView->addRecordCommand(tool);
            m_listView->addRecordCommand(item);
        }
    }
    // "打印" with its drop-down.
    auto *printMenu = new QMenu(this);
    // Prints the current affair.
    auto *printOne = printMenu->addAction(QStringLiteral("打印当前事务单"));
    // Prints the list of selected affairs.
    auto *printTicked = printMenu->addAction(QStringLiteral("打印选择事务单"));
    auto *print = toolbar->addAction(toolIcon(ToolIcon::Print), QStringLiteral("打印"));
    print->setMenu(printMenu);
    if (auto *b = qobject_cast<QToolButton *>(toolbar->widgetForAction(print)))
        b->setPopupMode(QToolButton::MenuButtonPopup);
    auto *printItem = m_listView->popupMenu()->addAction(QStringLiteral("公司事务打印"));
    // The button's face, the 打印当前事务单 item and the popup's 公司事务打印 all print the current affair,
    // while 打印选择事务单 prints the list.
    for (QAction *a : {print, printOne, printItem})
        connect(a, &QAction::triggered, this, [this] { act([this] { m_work->printAffair(); }); });
    connect(printTicked, &QAction::triggered, this, [this] { act([this] { m_work->printList(); }); });
    // The button and popup item are tied to a selected record, but the drop-down's two items are
    // not registered that way.
    m_listView->addRecordCommands({print, printItem});
    m_actions.insert(QStringLiteral("打印"), print);
    m_actions.insert(QStringLiteral("打印当前事务单"), printOne);
    m_actions.insert(QStringLiteral("打印选择事务单"), printTicked);
    m_actions.insert(QStringLiteral("菜单:公司事务打印"), printItem);
    auto *quit = toolbar->addAction(toolIcon(ToolIcon::Quit), QStringLiteral("退出"));
    auto *quitItem = m_listView->popupMenu()->addAction(QStringLiteral("退出"));
    for (QAction *a : {quit, quitItem})
        connect(a, &QAction::triggered, this, [this] {
            // Matches QMdiSubWindow by class name. Inside such a frame the frame closes, otherwise
            // the widget closes itself.
            if (parentWidget() && parentWidget()->inherits("QMdiSubWindow"))
                parentWidget()->close();
            else
                close();
        });
    m_actions.insert(QStringLiteral("退出"), quit);
    // m_ok was made by makeBottomPane, called above. It is tied to a selected record and starts
    // disabled, and showSelection then sets it from handlingEnabled.
    m_listView->addRecordCommand(m_ok);
    m_ok->setEnabled(false);

    // Each selection change is passed to the work, which answers with selectionShown.
    connect(m_listView, &MasterListView::selectedRowChanged, this, [this](int row) {
        act([this, row] { m_work->select(row); });
    });
    connect(m_listView, &MasterListView::rowDoubleClicked, this,
            [this] { act([this] { m_work->callCard(SWGL_GSSWGL::CardMode::View); }); });
    connect(m_work.get(), &SWGL_GSSWGL::listed, this, &TSWGL_GSSWGL::afterListing);
    connect(m_work.get(), &SWGL_GSSWGL::statusChanged, this, [this] { m_status->setText(m_work->status()); });
    connect(m_work.get(), &SWGL_GSSWGL::selectionShown, this, &TSWGL_GSSWGL::showSelection);
    // After the card, the work selects the affair again; the list follows.
    connect(m_work.get(), &SWGL_GSSWGL::selectionShown, this, [this] {
        if (m_work->selectedRow() >= 0 && m_listView->selectedRow() != m_work->selectedRow())
            m_listView->selectRow(m_work->selectedRow());
    });
}

TSWGL_GSSWGL::~TSWGL_GSSWGL() = default;

// Returns a null pointer for a caption that was never inserted.
QAction *TSWGL_GSSWGL::action(const QString &caption) const { return m_actions.value(caption); }

QString TSWGL_GSSWGL::statusText() const { return m_status->text(); }

// Every command goes through here, so any reporting comes from runShowingErrors with this window
// as the parent.
void TSWGL_GSSWGL::act(const std::function<void()> &action) { runShowingErrors(action, this); }

QWidget *TSWGL_GSSWGL::makeLeftPane()
{
    auto *pane = new QWidget(this);
    // Fixed at PaneOpen, the width its strip reopens it to.
    pane->setFixedWidth(PaneOpen);
    auto *layout = new QVBoxLayout(pane);
    layout->setContentsMargins(2, 2, 2, 2);
    m_leftTabs = new QTabWidget(pane);
    layout->addWidget(m_leftTabs);

    auto *queryTab = new QWidget(m_leftTabs);
    auto *q = new QVBoxLayout(queryTab);
    m_calendar = new QCalendarWidget(queryTab);
    m_calendar->setObjectName(QStringLiteral("MonthCalendar1"));
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    q->addWidget(m_calendar);
    auto *rangeRow = new QGridLayout;
    m_start = new QDateEdit(queryTab);
    m_end = new QDateEdit(queryTab);
    for (QDateEdit *d : {m_start, m_end}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto *rangeGo = new QPushButton(QStringLiteral("查询"), queryTab);
    rangeGo->setObjectName(QStringLiteral("Btn_RQCX"));
    rangeRow->addWidget(new QLabel(QStringLiteral("开始"), queryTab), 0, 0);
    rangeRow->addWidget(m_start, 0, 1);
    rangeRow->addWidget(new QLabel(QStringLiteral("结束"), queryTab), 1, 0);
    rangeRow->addWidget(m_end, 1, 1);
    // The range button spans both date rows.
    rangeRow->addWidget(rangeGo, 0, 2, 2, 1);
    q->addLayout(rangeRow);
    auto *searchGroup = new QGroupBox(QStringLiteral("查询方式查询 "), queryTab);
    auto *s = new QVBoxLayout(searchGroup);
    m_fuzzy = new QRadioButton(QStringLiteral("公司事务模糊方式查询"), searchGroup);
    m_exact = new QRadioButton(QStringLiteral("公司事务精确方式查询"), searchGroup);
    m_fuzzy->setChecked(true);
    m_search = new MasterListSearchBox(searchGroup);
    m_search->setToolTip(QStringLiteral("提示：双击可清除输入信息"));
    m_search->setPlaceholderText(QStringLiteral("请输入查询信息"));
    auto *searchGo = new QPushButton(QStringLiteral("查询"), searchGroup);
    searchGo->setObjectName(QStringLiteral("Btn_CX"));
    s->addWidget(m_fuzzy);
    s->addWidget(m_exact);
    s->addWidget(m_search);
    s->addWidget(searchGo, 0, Qt::AlignRight);
    q->addWidget(searchGroup);
    q->addStretch();
    m_leftTabs->addTab(queryTab, QStringLiteral("事务查询"));

    m_tree = new QTreeWidget(m_leftTabs);
    m_tree->setObjectName(QStringLiteral("TreeView1"));
    m_tree->setHeaderHidden(true);
    // Each group node gets a folder icon, with its child nodes under it. The whole tree is then
    // expanded.
    for (const QString &group : SWGL_GSSWGL::groupNodes()) {
        auto *g = new QTreeWidgetItem(m_tree, {group});
        g->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
        for (const QString &child : SWGL_GSSWGL::childNodes(group))
            new QTreeWidgetItem(g, {child});
    }
    m_tree->expandAll();
    m_leftTabs->addTab(m_tree, QStringLiteral("公司事务"));
    // The tree tab is shown first, but with no current item, so nothing is filtered until a node
    // is picked.
    m_leftTabs->setCurrentWidget(m_tree);

    // The node made current filters, by the mouse or by the keyboard alike.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            act([this, item] { m_work->filterNode(item->text(0)); });
    });
    connect(m_calendar, &QCalendarWidget::clicked, this,
            [this](const QDate &d) { act([this, d] { m_work->calendarDay(d); }); });
    connect(rangeGo, &QPushButton::clicked, this, [this] {
        act([this] {
            if (!m_work->dateRange(m_start->date(), m_end->date()))
                m_start->setFocus();
        });
    });
    auto runSearch = [this] {
        act([this] {
            // Exact mode is read from m_exact. Fuzzy is the default checked button.
            if (!m_work->search(m_search->text(), m_exact->isChecked()))
                m_search->setFocus();
        });
    };
    // Enter moves on between the date pickers; in the search box it searches.
    auto *enter = new EnterMovesFocus(this);
    // Only the two date edits are watched. The search box searches through its own searchRequested
    // signal.
    enter->watch({m_start, m_end});
    connect(searchGo, &QPushButton::clicked, this, runSearch);
    connect(m_search, &MasterListSearchBox::searchRequested, this, runSearch);
    return pane;
}

QWidget *TSWGL_GSSWGL::makeBottomPane()
{
    auto *tabs = new QTabWidget(this);
    auto *content = new QWidget(tabs);
    auto *c = new QHBoxLayout(content);
    auto *causeGroup = new QGroupBox(QStringLiteral("事由"), content);
    auto *summaryGroup = new QGroupBox(QStringLiteral("摘要"), content);
    m_cause = new QPlainTextEdit(causeGroup);
    m_summary = new QPlainTextEdit(summaryGroup);
    // The cause and summary boxes are read-only views of the selected affair, set in
    // showSelection.
    for (auto [group, box] : {std::pair{causeGroup, m_cause}, std::pair{summaryGroup, m_summary}}) {
        box->setReadOnly(true);
        auto *l = new QVBoxLayout(group);
        l->addWidget(box);
    }
    c->addWidget(causeGroup, 1);
    // The summary gets twice the cause's width.
    c->addWidget(summaryGroup, 2);
    tabs->addTab(content, QStringLiteral("事务内容"));

    auto *handling = new QWidget(tabs);
    auto *h = new QHBoxLayout(handling);
    auto *note = new NoteBox(handling);
    // Enter clicks OK only while it is enabled. Because onEnter is set, Enter never breaks a line
    // here, even with OK disabled.
    note->onEnter = [this] { if (m_ok->isEnabled()) m_ok->click(); };
    m_note = note;
    m_note->setObjectName(QStringLiteral("Memo_CLSM"));
    auto *side = new QVBoxLayout;
    m_done = new QCheckBox(QStringLiteral("完成处理"), handling);
    m_ok = new QPushButton(QStringLiteral("确定"), handling);
    m_ok->setObjectName(QStringLiteral("Btn_QD"));
    side->addWidget(m_done);
    side->addWidget(m_ok);
    side->addStretch();
    h->addWidget(m_note, 1);
    h->addLayout(side);
    tabs->addTab(handling, QStringLiteral("业务处理说明"));
    // Sends the done tick and the note text to the work as one handling call.
    connect(m_ok, &QPushButton::clicked, this,
            [this] { act([this] { m_work->handle(m_done->isChecked(), m_note->toPlainText()); }); });
    return tabs;
}

// Shows the work's status text after each listing.
void TSWGL_GSSWGL::afterListing()
{
    m_status->setText(m_work->status());
}

// Copies the selected affair's cause, summary and note from the work, and enables OK only when the
// work allows handling.
void TSWGL_GSSWGL::showSelection()
{
    m_cause->setPlainText(m_work->shownCause());
    m_summary->setPlainText(m_work->shownSummary());
    m_note->setPlainText(m_work->shownNote());
    m_ok->setEnabled(m_work->handlingEnabled());
}

// The work keeps its own port, address and operator id, so each login change is copied into it
// here.
void TSWGL_GSSWGL::loginChanged()
{
    m_work->Port = Port;
    m_work->IP = IP;
    m_work->Var_CaoZuoYuanID = Var_CaoZuoYuanID;
}

// Runs its setup on the first show only. Setting the calendar's date from code does not emit
// clicked, so the only query is the full listing.
void TSWGL_GSSWGL::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    const QDate today = Clock::today();
    m_calendar->setSelectedDate(today);
    m_start->setDate(today);
    m_end->setDate(today);
    act([this] { m_work->CL_DaKaiSQL(); });
}

} // namespace qv
