/*
 * Builds the bulk SMS window and routes nearly every user action through run(). takeBoxes() copies
 * the two memos and two check boxes into BulkSmsController, runShowingErrors() runs the action,
 * and showWork() writes the controller's recipients, content and status back to the screen. The
 * left pages hold the account lines fed by SmsBalancePoll, the query page and the category and
 * region trees. The right side shows the customer list beside a foldable list of self-defined
 * rows, and the bottom page is the composer with the preset tree. The first show builds the three
 * code trees and loads the customer list.
 */
#include "client/comms/TDXPT_KHQFPT.h"

#include "client/comms/SmsBalancePoll.h"
#include "client/comms/SmsQueryPage.h"
#include "common/data/ClientDataSet.h"
#include "common/widgets/CodeTreeView.h"
#include "common/widgets/FoldStrip.h"
#include "common/widgets/MasterListSearchBox.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/StandardError.h"
#include "common/widgets/ToolIcons.h"

#include <QAction>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace qv {

namespace {
// Fixed width, in pixels, of the left page control; the self-defined list folds to the same width.
constexpr int PanelSize = 288;
} // namespace

TDXPT_KHQFPT::TDXPT_KHQFPT(LinkClient &link, QWidget *parent) : QWidget(parent), m_link(link)
{
    setObjectName(QStringLiteral("DXPT_KHQFPT"));
    setWindowTitle(BulkSmsController::Caption);

    // ---- left pages ----
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedWidth(PanelSize);

    auto *accountPage = new QWidget;
    auto *accountLayout = new QVBoxLayout(accountPage);
    auto *accountGroup = new QGroupBox(QStringLiteral("短信账户信息"), accountPage);
    auto *accountLines = new QVBoxLayout(accountGroup);
    // There are exactly four account lines, and showLines() below fills these same four.
    for (int i = 0; i < 4; ++i) {
        ZhangHu[i] = new QLabel(accountGroup);
        ZhangHu[i]->setObjectName(QStringLiteral("ZhangHu%1").arg(i + 1));
        ZhangHu[i]->setWordWrap(true);
        accountLines->addWidget(ZhangHu[i]);
    }
    BtnGengXinZhangHu = new QPushButton(QStringLiteral("更新"), accountGroup);
    BtnGengXinZhangHu->setObjectName(QStringLiteral("BtnGengXinZhangHu"));
    accountLines->addWidget(BtnGengXinZhangHu, 0, Qt::AlignRight);
    accountLayout->addWidget(accountGroup);
    accountLayout->addStretch();
    PageControl1->addTab(accountPage, QStringLiteral("账户"));

    m_query = new SmsQueryPage(QStringLiteral("客户信息模糊方式查询"), QStringLiteral("客户信息精确方式查询"));
    PageControl1->addTab(m_query, QStringLiteral("查询"));

    // Helper for the three header-less trees. TreeView3 does not become a page here; it goes into
    // the composer further down.
    const auto tree = [](const char *name) {
        auto *t = new QTreeWidget;
        t->setObjectName(QString::fromLatin1(name));
        t->setHeaderHidden(true);
        return t;
    };
    TreeView1 = tree("TreeView1");
    TreeView2 = tree("TreeView2");
    TreeView3 = tree("TreeView3");
    PageControl1->addTab(TreeView1, QStringLiteral("客户类别"));
    PageControl1->addTab(TreeView2, QStringLiteral("客户区域"));

    // ---- tool bar and lists ----
    ToolBar1 = makeToolBar(this);
    actGengXin = makeToolAction(ToolIcon::Refresh, QStringLiteral("更新"), "actGengXin", this);
    actDanFa = makeToolAction(ToolIcon::SendOne, QStringLiteral("单发"), "actDanFa", this);
    actQunFa = makeToolAction(ToolIcon::SendMany, QStringLiteral("群发"), "actQunFa", this);
    actXiuGai = makeToolAction(ToolIcon::Modify, QStringLiteral("修改"), "actXiuGai", this);
    actXiangXi = makeToolAction(ToolIcon::Details, QStringLiteral("详细"), "actXiangXi", this);
    actDianHua = makeToolAction(ToolIcon::Dial, QStringLiteral("拨打客户电话"), "actDianHua", this);
    // The three dial actions share the Dial icon and differ only in the Number each passes to
    // dial() below.
    actChuanZhen = makeToolAction(ToolIcon::Dial, QStringLiteral("拨打客户传真"), "actChuanZhen", this);
    actShouJi = makeToolAction(ToolIcon::Dial, QStringLiteral("拨打客户手机"), "actShouJi", this);
    actDaoChu = makeToolAction(ToolIcon::Export, QStringLiteral("导出"), "actDaoChu", this);
    actDaYin = makeToolAction(ToolIcon::Print, QStringLiteral("打印"), "actDaYin", this);
    actTuiChu = makeToolAction(ToolIcon::Quit, QStringLiteral("退出"), "actTuiChu", this);
    // The 通信 button sits between 详细 and 导出, so the actions are added in two batches around it.
    ToolBar1->addActions({actGengXin, actDanFa, actQunFa, actXiuGai, actXiangXi});
    BtnTongXin = new QToolButton(ToolBar1);
    BtnTongXin->setObjectName(QStringLiteral("BtnTongXin"));
    BtnTongXin->setText(QStringLiteral("通信"));
    BtnTongXin->setIcon(toolIcon(ToolIcon::Dial));
    BtnTongXin->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // With MenuButtonPopup, a click on the main part emits clicked, which is wired to actDianHua
    // below, while the arrow opens the menu of the three dial actions.
    BtnTongXin->setPopupMode(QToolButton::MenuButtonPopup);
    auto *dialMenu = new QMenu(BtnTongXin);
    dialMenu->addActions({actDianHua, actChuanZhen, actShouJi});
    BtnTongXin->setMenu(dialMenu);
    ToolBar1->addWidget(BtnTongXin);
    ToolBar1->addActions({actDaoChu, actDaYin, actTuiChu});

    ListView1 = new MasterListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    ListView3 = new MasterListView(this);
    ListView3->setObjectName(QStringLiteral("ListView3"));
    // Both models go to the controller, which fills ListView1 with customers and ListView3 with
    // the self-defined rows.
    m_work = std::make_unique<BulkSmsController>(link, ListView1->model(), ListView3->model());
    m_work->parentWidget = this;
    ListView1->setHeadings(ListView1->model()->fieldHeadings());
    // The self-defined rows are only looked at: no tick box, no count line.
    ListView3->setHeadings(BulkSmsController::extraHeadings(), {MasterListModel::TickColumn});
    // With the tick column left out, the select-all box and count line of ListView3 have nothing
    // to act on and are hidden.
    ListView3->selectAllBox()->hide();
    ListView3->countLine()->hide();

    // Menu entries that name the same commands as the tool bar.
    const auto entry = [this](QAction *command, const QString &caption) {
        auto *a = new QAction(command->icon(), caption, this);
        connect(a, &QAction::triggered, command, &QAction::trigger);
        return a;
    };
    QList<QAction *> recordEntries{entry(actDanFa, QStringLiteral("客户短信单发")),
                                   entry(actQunFa, QStringLiteral("客户短信群发")),
                                   entry(actXiuGai, QStringLiteral("客户资料修改")),
                                   entry(actXiangXi, QStringLiteral("客户资料详细")),
                                   entry(actDianHua, QStringLiteral("拨打客户电话")),
                                   entry(actChuanZhen, QStringLiteral("拨打客户传真")),
                                   entry(actShouJi, QStringLiteral("拨打客户手机")),
                                   entry(actDaoChu, QStringLiteral("导出客户数据")),
                                   entry(actDaYin, QStringLiteral("打印客户资料"))};
    // The list's pop-up holds 更新, then the nine record entries, then 退出, split by separators.
    QMenu *menu = ListView1->popupMenu();
    menu->addAction(actGengXin);
    menu->addSeparator();
    menu->addActions(recordEntries);
    menu->addSeparator();
    menu->addAction(actTuiChu);
    // Both the tool-bar actions and their menu twins, plus the 通信 button, are registered with the
    // list as record commands.
    ListView1->addRecordCommands({actDanFa, actQunFa, actXiuGai, actXiangXi, actDianHua, actChuanZhen, actShouJi,
                                  actDaoChu, actDaYin});
    ListView1->addRecordCommands(recordEntries);
    ListView1->addRecordCommand(BtnTongXin);

    // The strip folds ListView3 at PanelSize and starts closed. customerSelected() opens it only
    // when the controller holds self-defined rows.
    m_extrasStrip = new FoldStrip(Qt::RightArrow, "BtnZheDieZiDing", this);
    m_extrasStrip->folds(ListView3, PanelSize, 1);
    m_extrasStrip->setOpen(false);
    auto *lists = new QHBoxLayout;
    // No spacing, so the strip sits flush between the two lists.
    lists->setSpacing(0);
    lists->addWidget(ListView1, 1);
    lists->addWidget(m_extrasStrip);
    lists->addWidget(ListView3);

    // ---- bottom: the composer ----
    PageControl2 = new QTabWidget(this);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    auto *composer = new QWidget;
    auto *composerLayout = new QVBoxLayout(composer);
    composerLayout->setContentsMargins(2, 2, 2, 0);
    auto *boxes = new QHBoxLayout;
    // TreeView3 holds the presets. A double-click in it passes the item's caption to
    // presetChosen().
    TreeView3->setFixedWidth(220);
    boxes->addWidget(TreeView3);
    auto *numbers = new QGroupBox(QStringLiteral("发送号码"), composer);
    auto *numbersLayout = new QVBoxLayout(numbers);
    Memo1 = new QPlainTextEdit(numbers);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    numbersLayout->addWidget(Memo1);
    numbers->setFixedWidth(200);
    boxes->addWidget(numbers);
    auto *text = new QGroupBox(QStringLiteral("发送内容"), composer);
    auto *textLayout = new QVBoxLayout(text);
    Memo2 = new QPlainTextEdit(text);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    textLayout->addWidget(Memo2);
    auto *buttons = new QHBoxLayout;
    BtnLinShiBaoCun = new QPushButton(QStringLiteral("临时保存"), text);
    BtnLinShiBaoCun->setObjectName(QStringLiteral("BtnLinShiBaoCun"));
    BtnZiXieNeiRong = new QPushButton(QStringLiteral("自写内容"), text);
    BtnZiXieNeiRong->setObjectName(QStringLiteral("BtnZiXieNeiRong"));
    BtnZiXieNeiRong->setToolTip(QStringLiteral("还原信息"));
    CheckBox1 = new QCheckBox(QStringLiteral("添加公司信息"), text);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("添加联系方式"), text);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    BtnFaSong = new QPushButton(QStringLiteral("发送"), text);
    BtnFaSong->setObjectName(QStringLiteral("BtnFaSong"));
    buttons->addWidget(BtnLinShiBaoCun);
    buttons->addWidget(BtnZiXieNeiRong);
    buttons->addWidget(CheckBox1);
    buttons->addWidget(CheckBox2);
    buttons->addStretch();
    buttons->addWidget(BtnFaSong);
    textLayout->addLayout(buttons);
    boxes->addWidget(text, 1);
    composerLayout->addLayout(boxes, 1);
    StatusBar1 = new QStatusBar(composer);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    composerLayout->addWidget(StatusBar1);
    PageControl2->addTab(composer, QStringLiteral("短信发送管理"));
    // Fixed height, in pixels, of the composer page.
    PageControl2->setFixedHeight(230);

    layOutSmsWindow(this, PageControl1, ToolBar1, lists, PageControl2);

    // ---- wiring ----
    connect(ListView1, &MasterListView::selectedRowChanged, this,
            [this](int row) { run([this, row] { customerSelected(row); }); });
    connect(ListView1, &MasterListView::rowDoubleClicked, this, [this] { run([this] { m_work->details(); }); });
    // Picking a self-defined row calls the controller directly, without run(), so the boxes are
    // neither taken nor refreshed for it.
    connect(ListView3, &MasterListView::selectedRowChanged, this, [this](int row) { m_work->selectExtra(row); });
    connect(ListView3, &MasterListView::rowDoubleClicked, this, [this] { run([this] { m_work->extraDetails(); }); });
    connect(actGengXin, &QAction::triggered, this, [this] { run([this] { m_work->CL_XianShiSQL(); }); });
    connect(actDanFa, &QAction::triggered, this, [this] { run([this] { m_work->singleRecipient(); }); });
    connect(actQunFa, &QAction::triggered, this, [this] { run([this] { m_work->gatherTicked(); }); });
    connect(actXiuGai, &QAction::triggered, this, [this] { run([this] { m_work->modify(); }); });
    connect(actXiangXi, &QAction::triggered, this, [this] { run([this] { m_work->details(); }); });
    // A click on the main part of the 通信 button dials the telephone number.
    connect(BtnTongXin, &QToolButton::clicked, actDianHua, &QAction::trigger);
    connect(actDianHua, &QAction::triggered, this,
            [this] { run([this] { m_work->dial(BulkSmsController::Number::Telephone); }); });
    connect(actChuanZhen, &QAction::triggered, this,
            [this] { run([this] { m_work->dial(BulkSmsController::Number::Fax); }); });
    connect(actShouJi, &QAction::triggered, this,
            [this] { run([this] { m_work->dial(BulkSmsController::Number::Mobile); }); });
    connect(actDaoChu, &QAction::triggered, this, [this] { run([this] { m_work->exportTicked(); }); });
    connect(actDaYin, &QAction::triggered, this, [this] { run([this] { m_work->printTicked(); }); });
    connect(actTuiChu, &QAction::triggered, this, &QWidget::close);

    m_query->handQueriesTo(m_work.get(), [this](const std::function<void()> &action) { run(action); });
    // currentItemChanged can carry a null current item, and that case is skipped.
    connect(TreeView1, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            run([this, item] { m_work->categoryChosen(item); });
    });
    connect(TreeView2, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (item)
            run([this, item] { m_work->regionChosen(item); });
    });
    connect(TreeView3, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem *item) {
        if (item)
            run([this, caption = item->text(0)] { m_work->presetChosen(caption); });
    });

    // Each edit of the content memo goes straight to the controller and the status bar. m_showing
    // is set while showWork() rewrites the memos, so the controller's own text is not fed back
    // into setContent().
    connect(Memo2, &QPlainTextEdit::textChanged, this, [this] {
        if (m_showing)
            return;
        m_work->setContent(Memo2->toPlainText());
        StatusBar1->showMessage(m_work->statusBar);
    });
    connect(BtnLinShiBaoCun, &QPushButton::clicked, this, [this] { run([this] { m_work->saveOwnText(); }); });
    connect(BtnZiXieNeiRong, &QPushButton::clicked, this, [this] { run([this] { m_work->ownText(); }); });
    // Both check boxes share suffixToggled(). By the time it runs, run() has already copied their
    // states into addCompany and addPhone.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { run([this] { m_work->suffixToggled(); }); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { run([this] { m_work->suffixToggled(); }); });
    connect(BtnFaSong, &QPushButton::clicked, this, [this] { run([this] { m_work->send(); }); });

    // The account poll belongs to the window from its creation.
    m_poll = new SmsBalancePoll(link, this);
    // lines.value(i) gives an empty string for a missing line, so a list shorter than four blanks
    // the remaining labels.
    const auto showLines = [this](const QStringList &lines) {
        for (int i = 0; i < 4; ++i)
            ZhangHu[i]->setText(lines.value(i));
    };
    // Called once now, so the labels are filled before the poll's first linesChanged.
    showLines(m_poll->lines());
    connect(m_poll, &SmsBalancePoll::linesChanged, this, showLines);
    // The company name and phone go into the shared store returned by BulkSmsController::memory(),
    // not into m_work.
    connect(m_poll, &SmsBalancePoll::companyRead, this, [](const QString &name, const QString &phone) {
        BulkSmsController::memory().GSXX = name;
        BulkSmsController::memory().GSDH = phone;
    });
    connect(BtnGengXinZhangHu, &QPushButton::clicked, m_poll, &SmsBalancePoll::refresh);
    // Started last, after every connection, so anything it emits finds its receivers already
    // connected.
    m_poll->start();
}

TDXPT_KHQFPT::~TDXPT_KHQFPT() = default;

void TDXPT_KHQFPT::loginChanged()
{
    // Copies the four login fields the controller reads. Until this runs, the controller keeps the
    // values it had before.
    m_work->Var_BanBen = Var_BanBen;
    m_work->Port = Port;
    m_work->IP = IP;
    m_work->Var_CaoZuoYuanID = Var_CaoZuoYuanID;
}

void TDXPT_KHQFPT::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show builds the trees and loads the list; later shows keep the current state.
    if (m_shown)
        return;
    m_shown = true;
    run([this] {
        // One dataset named GOSQL serves all three BuildCodeTree calls. The preset tree alone gets
        // false as the fourth argument.
        ClientDataSet GOSQL(m_link, QStringLiteral("GOSQL"));
        BuildCodeTree(GOSQL, CodeTable::Categories, TreeView1, true, this);
        BuildCodeTree(GOSQL, CodeTable::Regions, TreeView2, true, this);
        BuildCodeTree(GOSQL, CodeTable::SmsPresets, TreeView3, false, this);
        m_work->CL_XianShiSQL();
    });
    // Runs after the load above, setting the query page to today.
    m_query->showToday();
}

void TDXPT_KHQFPT::customerSelected(int row)
{
    // The strip follows the self-defined rows listed, also when their answer was refused.
    const auto strip = qScopeGuard([this] { m_extrasStrip->setOpen(m_work->extras().count() > 0); });
    // The guard runs when this function leaves, after selectCustomer() has finished. The strip is
    // therefore open exactly when extras().count() > 0; a customer with no self-defined rows
    // closes it.
    m_work->selectCustomer(row);
}

void TDXPT_KHQFPT::takeBoxes()
{
    // Copies the screen into the controller before every action, so it works on what is on screen,
    // including recipients typed into Memo1, which has no textChanged handler.
    m_work->recipients = Memo1->toPlainText();
    m_work->content = Memo2->toPlainText();
    m_work->addCompany = CheckBox1->isChecked();
    m_work->addPhone = CheckBox2->isChecked();
}

void TDXPT_KHQFPT::showWork()
{
    m_showing = true;
    // Written only when different, so an unchanged memo keeps its cursor and undo history and
    // emits no textChanged.
    if (Memo1->toPlainText() != m_work->recipients)
        Memo1->setPlainText(m_work->recipients);
    if (Memo2->toPlainText() != m_work->content)
        Memo2->setPlainText(m_work->content);
    // Cleared before the status line, so the guard covers only the two memo writes.
    m_showing = false;
    // An empty status keeps whatever message the status bar already shows.
    if (!m_work->statusBar.isEmpty())
        StatusBar1->showMessage(m_work->statusBar);
    // After every action, the count line under the customer list shows the controller's
    // statusText().
    ListView1->countLine()->setText(m_work->statusText());
}

void TDXPT_KHQFPT::run(const std::function<void()> &action)
{
    // The order is fixed: take the boxes, run the action, then show the result. The action sees
    // the latest input, and showWork() follows runShowingErrors() on every call.
    takeBoxes();
    runShowingErrors(action, this);
    showWork();
}

} // namespace qv
