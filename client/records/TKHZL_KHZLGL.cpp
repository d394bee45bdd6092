/*
 * Builds the customer window's widgets and connects every command to a KHZL_KHZLGL work object,
 * which is handed the models of the three lists (customers, contacts, self-defined fields) and
 * fills them, while this window only lays out and reacts. On the left is a foldable tab pane for
 * queries by day, date range and text, and for the category and region trees. On the right a
 * toolbar sits over a vertical splitter holding the master list with its foldable self-defined
 * list, and below them the contact pane. Most handlers run through guarded, and the work's
 * extraWidthWanted and contactCommandsChanged signals drive the self-defined list's width and the
 * contact buttons. On the first show the splitter, both code trees, the first listing and today's
 * dates are set up, and loginChanged copies the login fields into the work.
 */
#include "client/records/TKHZL_KHZLGL.h"

#include "common/data/ClientDataSet.h"
#include "common/widgets/CodeTreeView.h"
#include "common/data/DateTimeText.h"
#include "common/widgets/FoldStrip.h"
#include "common/widgets/PaneOpening.h"
#include "common/rules/MasterList.h"
#include "common/widgets/MasterListSearchBox.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/NamedWidgets.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/StandardError.h"
#include "common/widgets/ToolIcons.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qv {

namespace {

// Serves as the fixed width of the left tabs and of the self-defined list. It is also the height
// the contact strip opens the contact pane to, and the threshold that toggle tests against.
constexpr int PaneWidth = 288;
// The contact pane starts this low; the pane opener then gives it readable rows (PaneOpening.h).
// Its strip opens it to PaneWidth and folds it.
constexpr int ContactPaneStart = 120;

} // namespace

// Every toolbar, menu, button and most list handlers below pass their call through here, so that
// any reporting goes through runShowingErrors with this window as the parent.
void TKHZL_KHZLGL::guarded(const std::function<void()> &action) { runShowingErrors(action, this); }

TKHZL_KHZLGL::TKHZL_KHZLGL(LinkClient &link, QWidget *parent) : QWidget(parent), m_link(link)
{
    setObjectName(QStringLiteral("KHZL_KHZLGL"));
    setWindowTitle(KHZL_KHZLGL::WindowCaption);

    m_master = new MasterListView(this);
    m_master->setObjectName(QStringLiteral("ListView_KeHu"));
    m_contacts = new MasterListView(this);
    m_contacts->setObjectName(QStringLiteral("ListView_LianXiRen"));
    m_extra = new MasterListView(this);
    m_extra->setObjectName(QStringLiteral("ListView_ZiDing"));
    // The work takes the three views' models by reference, so the views must be created before it.
    // After this, the views only show what the work writes into those models.
    m_work = new KHZL_KHZLGL(link, *m_master->model(), *m_contacts->model(), *m_extra->model(), this);
    // The work's own messages are given this window as their parent.
    m_work->messageParent = this;
    // Only the self-defined list takes its headings from its model's fields. The customer and
    // contact lists get fixed heading sets.
    m_master->setHeadings(CustomerQuery::listHeadings());
    m_contacts->setHeadings(KHZL_KHZLGL::contactHeadings());
    // The self-defined list's ticks are not used: its tick column is kept out of sight.
    m_extra->setHeadings(m_extra->model()->fieldHeadings(), {MasterListModel::TickColumn});
    // With the tick column hidden, the select-all box and the count line would have nothing to act
    // on, so they are hidden too.
    m_extra->selectAllBox()->hide();
    m_extra->countLine()->hide();

    // Toolbar and context menu.
    auto *toolbar = makeToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    auto *refreshAll = toolbar->addAction(toolIcon(ToolIcon::Refresh), QStringLiteral("更新"));
    auto *add = toolbar->addAction(toolIcon(ToolIcon::Add), QStringLiteral("添加"));
    auto *modify = toolbar->addAction(toolIcon(ToolIcon::Modify), QStringLiteral("修改"));
    auto *remove = toolbar->addAction(toolIcon(ToolIcon::Remove), QStringLiteral("删除"));
    auto *detail = toolbar->addAction(toolIcon(ToolIcon::Details), QStringLiteral("详细"));
    auto *dialMenu = new QMenu(this);
    auto *dialPhone = dialMenu->addAction(QStringLiteral("拨打客户电话"));
    auto *dialFax = dialMenu->addAction(QStringLiteral("拨打客户传真"));
    auto *dialMobile = dialMenu->addAction(QStringLiteral("拨打客户手机"));
    auto *dial = new QAction(toolIcon(ToolIcon::Dial), QStringLiteral("通信"), this);
    dial->setMenu(dialMenu);
    toolbar->addAction(dial);
    // A click on the button's face runs the dial action (telephone, see below), and its arrow
    // opens the phone, fax and mobile menu. If the toolbar gives no QToolButton, the default popup
    // mode stays.
    if (auto *b = qobject_cast<QToolButton *>(toolbar->widgetForAction(dial)))
        b->setPopupMode(QToolButton::MenuButtonPopup);
    auto *exportAction = toolbar->addAction(toolIcon(ToolIcon::Export), QStringLiteral("导出"));
    auto *print = toolbar->addAction(toolIcon(ToolIcon::Print), QStringLiteral("打印"));
    auto *quit = toolbar->addAction(toolIcon(ToolIcon::Quit), QStringLiteral("退出"));
    // Runs after every toolbar action exists, so each one, the dial action included, gets a name
    // built from its caption. For example, 退出 becomes "Tool_退出".
    for (QAction *a : toolbar->actions())
        a->setObjectName(QStringLiteral("Tool_") + a->text());

    // The master list's own context menu, which gets the same commands as the toolbar under longer
    // captions.
    QMenu *popup = m_master->popupMenu();
    auto *refreshRow = popup->addAction(QStringLiteral("更新"));
    popup->addSeparator();
    auto *pAdd = popup->addAction(QStringLiteral("客户资料添加"));
    auto *pModify = popup->addAction(QStringLiteral("客户资料修改"));
    auto *pRemove = popup->addAction(QStringLiteral("客户资料删除"));
    auto *pDetail = popup->addAction(QStringLiteral("客户资料详细"));
    auto *pDial = popup->addAction(QStringLiteral("客户业务通信"));
    auto *pExport = popup->addAction(QStringLiteral("客户资料导出"));
    auto *pPrint = popup->addAction(QStringLiteral("客户资料打印"));
    popup->addSeparator();
    auto *pQuit = popup->addAction(QStringLiteral("退出"));
    // Separators are skipped and stay unnamed. Each other item becomes "Menu_" plus its caption.
    for (QAction *a : popup->actions())
        if (!a->isSeparator())
            a->setObjectName(QStringLiteral("Menu_") + a->text());
    // Lists the commands that act on a customer record. Add, both refreshes and quit are left out,
    // so this call does not tie them to a selected row.
    m_master->addRecordCommands({modify, remove, detail, dial, exportAction, print, pModify, pRemove, pDetail, pDial,
                                 pExport, pPrint});

    // The self-defined list at the right of the master list, with its strip; folded, the master
    // list takes its room.
    auto *top = new QWidget(this);
    // The master list stretches (factor 1), while the self-defined list keeps a fixed width. When
    // that list is folded, the master list takes the freed room.
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(0);
    // The strip sits between the two lists, and folds and opens the self-defined list.
    auto *extraStrip = new FoldStrip(Qt::RightArrow, "Strip_ZiDing", top);
    topLayout->addWidget(m_master, 1);
    topLayout->addWidget(extraStrip);
    topLayout->addWidget(m_extra);
    // This is the starting width only. The work can later change it through extraWidthWanted.
    m_extra->setFixedWidth(PaneWidth);

    // makeContactPane places m_contacts inside the pane, so that view must already exist here, and
    // it does (it is created above).
    m_contactPane = makeContactPane();
    auto *vertical = new QSplitter(Qt::Vertical, this);
    vertical->setObjectName(QStringLiteral("Splitter_LianXiRen"));
    vertical->addWidget(top);
    vertical->addWidget(m_contactPane);
    // Only the top part grows when the window grows. With collapsing turned off, a drag can shrink
    // the contact pane to its minimum height of 10 but not to nothing.
    vertical->setStretchFactor(0, 1);
    vertical->setChildrenCollapsible(false);
    // The opener is driven through three callbacks. Height reads the splitter's second size.
    // SetHeight moves room between the two panes. Readable gives the height at which five contact
    // rows show, with ContactPaneStart as the least height.
    auto *opening = new PaneOpener(this, m_master->table(),
                                   {.height = [vertical] { return vertical->sizes().value(1); },
                                    .setHeight = [vertical](int h) {
                                        // The sum of both sizes is kept, and only the split
                                        // changes. For example, sizes {500, 120} with h = 200
                                        // become {420, 200}.
                                        const QList<int> sizes = vertical->sizes();
                                        vertical->setSizes({sizes.value(0) + sizes.value(1) - h, h});
                                    },
                                    .readable = [this] {
                                        // The height the pane needs so that five rows of the
                                        // contact table are readable.
                                        return readablePaneHeight(m_contactPane, m_contacts->table(),
                                                                  heightForRows(m_contacts->table(), 5));
                                    },
                                    .least = ContactPaneStart,
                                    // Five readable contacts leave the list 9 rows at 1366x768.
                                    .listRows = 9});
    // Both ways a user can size the contact pane, dragging the splitter and clicking the contact
    // strip, call PaneOpener::stop.
    connect(vertical, &QSplitter::splitterMoved, opening, &PaneOpener::stop);
    // The strip is local to makeContactPane, so it is found here by object name. If that name
    // changes, this connection is skipped without any error.
    if (auto *strip = m_contactPane->findChild<FoldStrip *>(QStringLiteral("Strip_LianXiRen")))
        connect(strip, &QToolButton::clicked, opening, &PaneOpener::stop);

    auto *right = new QWidget(this);
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(toolbar);
    rightLayout->addWidget(vertical, 1);

    // Built after m_work exists. Its handlers call m_work, and showEvent fills the trees created
    // there.
    m_leftPane = makeLeftPane();
    auto *leftStrip = new FoldStrip(Qt::LeftArrow, "Strip_ZuoCe", this);

    // From left to right: the query tabs, their fold strip, then the toolbar and lists, which take
    // all remaining width.
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    layout->addWidget(m_leftPane);
    layout->addWidget(leftStrip);
    layout->addWidget(right, 1);

    // Wiring.
    leftStrip->folds(m_leftPane, PaneWidth, 1);
    extraStrip->folds(m_extra, PaneWidth, 1);
    // The work chooses the self-defined list's width, and the strip's look follows it. A width of
    // 0 shows the strip folded, while 288 (PaneWidth) shows it open.
    connect(m_work, &KHZL_KHZLGL::extraWidthWanted, this, [this, extraStrip](int width) {
        m_extra->setFixedWidth(width);
        extraStrip->showFolded(width < PaneWidth);
    });
    // Adding a contact and the commands that need a contact record are enabled separately.
    // makeContactPane leaves both disabled until this signal arrives.
    connect(m_work, &KHZL_KHZLGL::contactCommandsChanged, this, [this](bool addEnabled, bool records) {
        m_contactAdd->setEnabled(addEnabled);
        for (QPushButton *b : m_contactRecordButtons)
            b->setEnabled(records);
    });

    // The toolbar's 更新 reruns the full listing that showEvent runs first, while the popup's 更新
    // refreshes only the selected row.
    connect(refreshAll, &QAction::triggered, this, [this] { guarded([this] { m_work->CL_DaKaiSQL(); }); });
    connect(refreshRow, &QAction::triggered, this, [this] { guarded([this] { m_work->refreshSelectedRow(); }); });
    // Card modes are passed as strings: "1" opens the card to add, "2" to modify and "0" to view
    // details. Mode "0" is also what a double click on a row opens.
    for (QAction *a : {add, pAdd})
        connect(a, &QAction::triggered, this, [this] { guarded([this] { m_work->callCard(QStringLiteral("1")); }); });
    for (QAction *a : {modify, pModify})
        connect(a, &QAction::triggered, this, [this] { guarded([this] { m_work->callCard(QStringLiteral("2")); }); });
    for (QAction *a : {detail, pDetail})
        connect(a, &QAction::triggered, this, [this] { guarded([this] { m_work->callCard(QStringLiteral("0")); }); });
    for (QAction *a : {remove, pRemove})
        connect(a, &QAction::triggered, this, [this] { guarded([this] { m_work->deleteCurrent(); }); });
    // The dial button's face, the popup's 客户业务通信 and the telephone item all dial the customer's
    // telephone. Only fax and mobile have their own entries.
    for (QAction *a : {dial, pDial, dialPhone})
        connect(a, &QAction::triggered, this,
                [this] { guarded([this] { m_work->dial(KHZL_KHZLGL::Dial::Telephone); }); });
    // Dials the customer's fax.
    connect(dialFax, &QAction::triggered, this, [this] { guarded([this] { m_work->dial(KHZL_KHZLGL::Dial::Fax); }); });
    // Dials the customer's mobile.
    connect(dialMobile, &QAction::triggered, this,
            [this] { guarded([this] { m_work->dial(KHZL_KHZLGL::Dial::Mobile); }); });
    // Export and print act on the ticked customers, not only on the selected row.
    for (QAction *a : {exportAction, pExport})
        connect(a, &QAction::triggered, this, [this] { guarded([this] { m_work->exportTicked(); }); });
    for (QAction *a : {print, pPrint})
        connect(a, &QAction::triggered, this, [this] { guarded([this] { m_work->printTicked(); }); });
    // Inside an MDI frame the frame itself is closed. Otherwise the widget closes itself.
    for (QAction *a : {quit, pQuit})
        connect(a, &QAction::triggered, this, [this] {
            if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
                frame->close();
            else
                close();
        });
    // Each change of the selected customer is passed to the work, which then loads that customer's
    // contacts and self-defined fields into the other two models.
    connect(m_master, &MasterListView::selectedRowChanged, this,
            [this](int row) { guarded([this, row] { m_work->selectRow(row); }); });
    connect(m_master, &MasterListView::rowDoubleClicked, this,
            [this] { guarded([this] { m_work->callCard(QStringLiteral("0")); }); });
    // Selecting a contact or a self-defined row is passed to the work without the guarded wrapper.
    // Double clicks on them do go through it.
    connect(m_contacts, &MasterListView::selectedRowChanged, this, [this](int row) { m_work->selectContact(row); });
    connect(m_contacts, &MasterListView::rowDoubleClicked, this,
            [this] { guarded([this] { m_work->callContactCard(QStringLiteral("0")); }); });
    connect(m_extra, &MasterListView::selectedRowChanged, this, [this](int row) { m_work->selectExtra(row); });
    connect(m_extra, &MasterListView::rowDoubleClicked, this, [this] { guarded([this] { m_work->showExtra(); }); });
}

// Builds the left tabs, which are the query page, the category tree and the region tree, and
// routes each query to the work. Those trees are filled on the first show, not here.
QWidget *TKHZL_KHZLGL::makeLeftPane()
{
    auto *tabs = new QTabWidget(this);
    tabs->setObjectName(QStringLiteral("PageControl_ZuoCe"));
    // Fixed at PaneWidth, the same width the left strip reopens the pane to.
    tabs->setFixedWidth(PaneWidth);

    auto *query = new QWidget(tabs);
    auto *v = new QVBoxLayout(query);
    m_calendar = new QCalendarWidget(query);
    m_calendar->setObjectName(QStringLiteral("MonthCalendar1"));
    // Hides the week-number column.
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setGridVisible(true);
    v->addWidget(m_calendar);

    auto *range = new QGroupBox(query);
    auto *rg = new QGridLayout(range);
    m_start = new QDateEdit(range);
    m_start->setObjectName(QStringLiteral("Date_KaiShi"));
    m_end = new QDateEdit(range);
    m_end->setObjectName(QStringLiteral("Date_JieShu"));
    // Both ends of the range use a calendar popup and year-month-day text.
    for (QDateEdit *d : {m_start, m_end}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    auto *rangeQuery = namedButton(QStringLiteral("查询"), "Btn_RiQiChaXun", range);
    rg->addWidget(new QLabel(QStringLiteral("开始"), range), 0, 0);
    rg->addWidget(m_start, 0, 1);
    rg->addWidget(new QLabel(QStringLiteral("结束"), range), 1, 0);
    rg->addWidget(m_end, 1, 1);
    rg->addWidget(rangeQuery, 1, 2);
    v->addWidget(range);

    auto *searchBox = new QGroupBox(QStringLiteral("查询方式查询 "), query);
    auto *sv = new QVBoxLayout(searchBox);
    m_fuzzy = new QRadioButton(QStringLiteral("客户信息模糊方式查询"), searchBox);
    m_fuzzy->setObjectName(QStringLiteral("Radio_MoHu"));
    m_fuzzy->setChecked(true);
    auto *exact = new QRadioButton(QStringLiteral("客户信息精确方式查询"), searchBox);
    exact->setObjectName(QStringLiteral("Radio_JingQue"));
    m_search = new MasterListSearchBox(searchBox);
    m_search->setObjectName(QStringLiteral("Edit_ChaXun"));
    m_search->setPlaceholderText(QStringLiteral("请输入查询信息"));
    m_search->setToolTip(QStringLiteral("提示：双击可清除输入信息"));
    auto *textQuery = namedButton(QStringLiteral("查询"), "Btn_WenBenChaXun", searchBox);
    auto *sh = new QHBoxLayout;
    sh->addWidget(m_search, 1);
    sh->addWidget(textQuery);
    sv->addWidget(m_fuzzy);
    sv->addWidget(exact);
    sv->addLayout(sh);
    v->addWidget(searchBox);
    v->addStretch();
    tabs->addTab(query, QStringLiteral("客户查询"));

    m_categoryTree = new QTreeWidget(tabs);
    m_categoryTree->setObjectName(QStringLiteral("TreeView_LeiBie"));
    m_categoryTree->setHeaderHidden(true);
    tabs->addTab(m_categoryTree, QStringLiteral("客户类别"));
    m_regionTree = new QTreeWidget(tabs);
    m_regionTree->setObjectName(QStringLiteral("TreeView_QuYu"));
    m_regionTree->setHeaderHidden(true);
    tabs->addTab(m_regionTree, QStringLiteral("客户区域"));

    connect(m_calendar, &QCalendarWidget::clicked, this,
            [this](const QDate &day) { guarded([this, day] { m_work->showDay(day); }); });
    // The work checks the range. If it refuses it, the start date gets focus so the user can
    // correct the range.
    connect(rangeQuery, &QPushButton::clicked, this, [this] {
        guarded([this] {
            if (!m_work->showRange(m_start->date(), m_end->date()))
                m_start->setFocus();
        });
    });
    // Shared by the 查询 button and the search box's own request. The two radio buttons share one
    // group box, so they exclude each other, and an unchecked fuzzy button means exact search.
    const auto runSearch = [this] {
        guarded([this] {
            if (!m_work->search(m_search->text(), !m_fuzzy->isChecked()))
                m_search->setFocus();
        });
    };
    connect(textQuery, &QPushButton::clicked, this, runSearch);
    connect(m_search, &MasterListSearchBox::searchRequested, this, runSearch);
    // A null item can arrive, for example when the tree is cleared, and it is ignored. Moving with
    // the keyboard filters just as clicking does.
    connect(m_categoryTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            guarded([this, item] { m_work->showCategory(item); });
    });
    connect(m_regionTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            guarded([this, item] { m_work->showRegion(item); });
    });
    return tabs;
}

// Builds the contact pane: a fold strip over a tab holding the contact search bar, the contact
// buttons and m_contacts. The strip toggles the pane's height inside the splitter.
QWidget *TKHZL_KHZLGL::makeContactPane()
{
    auto *pane = new QWidget(this);
    pane->setObjectName(QStringLiteral("Pane_LianXiRen"));
    auto *v = new QVBoxLayout(pane);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *strip = new FoldStrip(Qt::DownArrow, "Strip_LianXiRen", pane);
    v->addWidget(strip);

    auto *tabs = new QTabWidget(pane);
    auto *page = new QWidget(tabs);
    auto *pv = new QVBoxLayout(page);
    pv->setContentsMargins(2, 2, 2, 2);
    auto *bar = new QHBoxLayout;
    m_contactSearch = new MasterListSearchBox(page);
    m_contactSearch->setObjectName(QStringLiteral("Edit_LianXiRenChaXun"));
    m_contactSearch->setPlaceholderText(QStringLiteral("请输入相关信息"));
    // Caps the search box so the buttons after it stay in view on narrow windows.
    m_contactSearch->setMaximumWidth(220);
    auto *query = namedButton(QStringLiteral("查询"), "Btn_LianXiRenChaXun", page);
    m_contactAdd = namedButton(QStringLiteral("添加"), "Btn_LianXiRenTianJia", page);
    auto *modify = namedButton(QStringLiteral("修改"), "Btn_LianXiRenXiuGai", page);
    auto *remove = namedButton(QStringLiteral("删除"), "Btn_LianXiRenShanChu", page);
    auto *detail = namedButton(QStringLiteral("详细"), "Btn_LianXiRenXiangXi", page);
    auto *dial = namedButton(QStringLiteral("通信"), "Btn_LianXiRenTongXin", page);
    auto *print = namedButton(QStringLiteral("打印"), "Btn_LianXiRenDaYin", page);
    auto *refresh = namedButton(QStringLiteral("更新"), "Btn_LianXiRenGengXin", page);
    // The five buttons that need a contact record. Query, add and refresh are kept apart and
    // follow other rules.
    m_contactRecordButtons = {modify, remove, detail, dial, print};
    bar->addWidget(m_contactSearch);
    for (QPushButton *b : {query, m_contactAdd, modify, remove, detail, dial, print, refresh})
        bar->addWidget(b);
    bar->addStretch();
    pv->addLayout(bar);
    pv->addWidget(m_contacts, 1);
    tabs->addTab(page, QStringLiteral("客户相关联系人"));
    v->addWidget(tabs, 1);
    // A minimum of 10 matches the folded height the strip sets below, so the splitter can hold the
    // pane at that height.
    pane->setMinimumHeight(10);
    // The pane's starting height before it enters the splitter. showEvent sets the real split on
    // the first show.
    pane->resize(pane->width(), ContactPaneStart);

    auto *dialMenu = new QMenu(this);
    auto *dialPhone = dialMenu->addAction(QStringLiteral("拨打联系人电话"));
    auto *dialFax = dialMenu->addAction(QStringLiteral("拨打联系人传真"));
    auto *dialMobile = dialMenu->addAction(QStringLiteral("拨打联系人手机"));
    // Unlike the toolbar's dial action, this button has no default call. Each click only pops up
    // the menu at the cursor.
    connect(dial, &QPushButton::clicked, this, [dialMenu] { dialMenu->popup(QCursor::pos()); });
    connect(dialPhone, &QAction::triggered, this,
            [this] { guarded([this] { m_work->dialContact(KHZL_KHZLGL::Dial::Telephone); }); });
    connect(dialFax, &QAction::triggered, this,
            [this] { guarded([this] { m_work->dialContact(KHZL_KHZLGL::Dial::Fax); }); });
    connect(dialMobile, &QAction::triggered, this,
            [this] { guarded([this] { m_work->dialContact(KHZL_KHZLGL::Dial::Mobile); }); });
    const auto runSearch = [this] { guarded([this] {
        if (!m_work->searchContacts(m_contactSearch->text()))
            m_contactSearch->setFocus();
    }); };
    connect(query, &QPushButton::clicked, this, runSearch);
    connect(m_contactSearch, &MasterListSearchBox::searchRequested, this, runSearch);
    connect(m_contactAdd, &QPushButton::clicked, this,
            [this] { guarded([this] { m_work->callContactCard(QStringLiteral("1")); }); });
    connect(modify, &QPushButton::clicked, this,
            [this] { guarded([this] { m_work->callContactCard(QStringLiteral("2")); }); });
    connect(detail, &QPushButton::clicked, this,
            [this] { guarded([this] { m_work->callContactCard(QStringLiteral("0")); }); });
    // Deletes the ticked contacts, not just the selected one.
    connect(remove, &QPushButton::clicked, this, [this] { guarded([this] { m_work->deleteTickedContacts(); }); });
    connect(print, &QPushButton::clicked, this, [this] { guarded([this] { m_work->printContacts(); }); });
    connect(refresh, &QPushButton::clicked, this, [this] { guarded([this] { m_work->CL_TongJiSQL_b(); }); });
    // The pane folds when it is at least PaneWidth high, and opens to PaneWidth otherwise, keeping
    // the splitter's total. With a total of 600, a height of 288 becomes {590, 10}, while 120 (not
    // yet opened) becomes {312, 288}.
    connect(strip, &QToolButton::clicked, this, [this, pane, strip] {
        // The pane's parent is the splitter only after the constructor adds it. Before that, a
        // click does nothing.
        auto *splitter = qobject_cast<QSplitter *>(pane->parentWidget());
        if (!splitter)
            return;
        QList<int> sizes = splitter->sizes();
        const int total = sizes.value(0) + sizes.value(1);
        const bool fold = sizes.value(1) >= PaneWidth;
        const int height = fold ? 10 : PaneWidth;
        splitter->setSizes({total - height, height});
        strip->showFolded(fold);
    });
    // All contact commands start disabled. Only contactCommandsChanged from the work enables them.
    for (QPushButton *b : m_contactRecordButtons)
        b->setEnabled(false);
    m_contactAdd->setEnabled(false);
    return pane;
}

// The work keeps its own copy of the address, the port and the operator id, so each login change
// is pushed into it here.
void TKHZL_KHZLGL::loginChanged()
{
    m_work->IP = IP;
    m_work->Port = Port;
    m_work->Var_CaoZuoYuanID = Var_CaoZuoYuanID;
}

// Runs its setup only on the first show. Later shows, such as restoring the MDI child, do not
// reload anything.
void TKHZL_KHZLGL::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    if (auto *splitter = findChild<QSplitter *>(QStringLiteral("Splitter_LianXiRen")))
        splitter->setSizes({qMax(200, height() - ContactPaneStart), ContactPaneStart});
    if (auto *strip = findChild<FoldStrip *>(QStringLiteral("Strip_LianXiRen")))
        strip->showFolded(true);
    // Both code trees and the first customer listing share one ClientDataSet on the shared link
    // and run as one guarded call.
    guarded([this] {
        ClientDataSet GOSQL(m_link);
        BuildCodeTree(GOSQL, CodeTable::Categories, m_categoryTree, true, this);
        BuildCodeTree(GOSQL, CodeTable::Regions, m_regionTree, true, this);
        m_work->CL_DaKaiSQL();
    });
    // Setting the dates from code does not emit the calendar's clicked signal, so no day query
    // runs on top of the full listing.
    const QDate today = Clock::today();
    m_calendar->setSelectedDate(today);
    m_start->setDate(today);
    m_end->setDate(today);
}

} // namespace qv
