/*
 * Builds the SMS log window: a query page on the left, and a tool bar over a MasterListView with a
 * read-only content memo below, all placed by layOutSmsWindow(). A SmsLogController, owned through
 * m_work and working on the list's model, does the work. Every command goes through run(), which
 * passes it to runShowingErrors() and then refreshes the memo. loginChanged() copies the login
 * fields into the controller, and the first show loads the list once.
 */
#include "client/comms/TDXPT_DXFSGL.h"

#include "client/comms/SmsQueryPage.h"
#include "common/widgets/MasterListSearchBox.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/StandardError.h"
#include "common/widgets/ToolIcons.h"

#include <QAction>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

namespace qv {

namespace {
// Fixed width, in pixels, of the left page control.
constexpr int PanelSize = 288;
} // namespace

TDXPT_DXFSGL::TDXPT_DXFSGL(LinkClient &link, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DXPT_DXFSGL"));
    setWindowTitle(SmsLogController::Caption);

    // Left: page "短信查询".
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedWidth(PanelSize);
    m_query = new SmsQueryPage(QStringLiteral("发送短信模糊方式查询"), QStringLiteral("发送短信精确方式查询"));
    // The hint says so, but this window has never cleared the box on a double-click.
    m_query->Edit1->setClearsOnDoubleClick(false);
    PageControl1->addTab(m_query, QStringLiteral("短信查询"));

    // Right: tool bar, list, bottom page.
    ToolBar1 = makeToolBar(this);
    actGengXin = makeToolAction(ToolIcon::Refresh, QStringLiteral("更新"), "actGengXin", this);
    actDuanXin = makeToolAction(ToolIcon::Sms, QStringLiteral("短信"), "actDuanXin", this);
    actTongXin = makeToolAction(ToolIcon::Dial, QStringLiteral("通信"), "actTongXin", this);
    actShanChu = makeToolAction(ToolIcon::Remove, QStringLiteral("删除"), "actShanChu", this);
    actDaoChu = makeToolAction(ToolIcon::Export, QStringLiteral("导出"), "actDaoChu", this);
    actDaYin = makeToolAction(ToolIcon::Print, QStringLiteral("打印"), "actDaYin", this);
    actTuiChu = makeToolAction(ToolIcon::Quit, QStringLiteral("退出"), "actTuiChu", this);
    ToolBar1->addActions({actGengXin, actDuanXin, actTongXin, actShanChu, actDaoChu, actDaYin, actTuiChu});

    ListView1 = new MasterListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    // The controller is built on ListView1's own model, so it fills the list directly. It must
    // exist before the connections below, all of which dereference m_work.
    m_work = std::make_unique<SmsLogController>(link, ListView1->model());
    m_work->parentWidget = this;
    ListView1->setHeadings(SmsLogController::headings());
    // These four are registered with the list as record commands. 更新 is added to the pop-up menu
    // on its own, and 短信 and 退出 are not passed here.
    ListView1->addRecordCommands({actTongXin, actShanChu, actDaoChu, actDaYin});
    ListView1->popupMenu()->addAction(actGengXin);

    PageControl2 = new QTabWidget(this);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    PageControl2->addTab(Memo1, QStringLiteral("短信内容"));
    // Low enough for 15 list rows inside the client at 1366x768; the strip opens it in full.
    PageControl2->setFixedHeight(90);

    auto *lists = new QHBoxLayout;
    lists->addWidget(ListView1);
    layOutSmsWindow(this, PageControl1, ToolBar1, lists, PageControl2);

    // The memo follows the selection: the controller takes the row first, and its contentText for
    // that row is shown.
    connect(ListView1, &MasterListView::selectedRowChanged, this, [this](int row) {
        m_work->selectRow(row);
        Memo1->setPlainText(m_work->contentText);
    });
    connect(actGengXin, &QAction::triggered, this, [this] { run([this] { m_work->CL_DaKaiSQL(); }); });
    connect(actDuanXin, &QAction::triggered, this, [this] { run([this] { m_work->sendSms(); }); });
    connect(actTongXin, &QAction::triggered, this, [this] { run([this] { m_work->dial(); }); });
    connect(actShanChu, &QAction::triggered, this, [this] { run([this] { m_work->deleteTicked(); }); });
    connect(actDaoChu, &QAction::triggered, this, [this] { run([this] { m_work->exportTicked(); }); });
    connect(actDaYin, &QAction::triggered, this, [this] { run([this] { m_work->printTicked(); }); });
    connect(actTuiChu, &QAction::triggered, this, &QWidget::close);
    // The query page sends each of its actions through run() as well, so queries report errors and
    // refresh the memo the same way as the tool bar does.
    m_query->handQueriesTo(m_work.get(), [this](const std::function<void()> &action) { run(action); });
}

void TDXPT_DXFSGL::loginChanged()
{
    // Copies the four login fields the controller reads. Until this runs, the controller keeps
    // whatever values it had before.
    m_work->Var_BanBen = Var_BanBen;
    m_work->Port = Port;
    m_work->IP = IP;
    m_work->Var_CaoZuoYuanID = Var_CaoZuoYuanID;
}

void TDXPT_DXFSGL::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show loads the list and sets the query page to today; later shows keep what
    // the user last queried.
    if (m_shown)
        return;
    m_shown = true;
    run([this] { m_work->CL_DaKaiSQL(); });
    m_query->showToday();
}

void TDXPT_DXFSGL::run(const std::function<void()> &action)
{
    // The action is handed to runShowingErrors() with this window as parent, and showList()
    // follows it on every call.
    runShowingErrors(action, this);
    showList();
}

void TDXPT_DXFSGL::showList()
{
    // With no row selected, the memo shows the controller's current contentText. With a row
    // selected, it is left as the selectedRowChanged handler set it.
    if (ListView1->selectedRow() < 0)
        Memo1->setPlainText(m_work->contentText);
}

} // namespace qv
