/*
 * Builds the borderless incoming-call window: a painted header with the caller's number, a
 * read-only customer card with a photo, and two tabs, calls and affairs, each with a search box, a
 * day picker, tool buttons, a list and a status line. Every button, date change and double-click
 * hands its work to the owned TXPT_LDDP through act. The TXPT_LDDP signals cardChanged,
 * callsListed and affairsListed come back here to redraw the card and the status lines.
 * setVisible, comeUpAfterTheBox, boxAnswered and eventFilter together hold back a show while a
 * modal box is up, watch that box until it hides or is destroyed, and then show the window on a
 * later turn of the event loop. showEvent centres the window the first time and refreshes it on
 * every show the program makes.
 */
#include "client/comms/TTXPT_LDDP.h"

#include "common/widgets/AffairColourBarWidget.h"
#include "common/widgets/CustomerPhoto.h"
#include "common/widgets/MasterListView.h"
#include "common/widgets/StandardError.h"
#include "common/widgets/ToolIcons.h"
#include "common/widgets/WindowDrag.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QDateEdit>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTimer>
#include <QToolButton>

namespace qv {

namespace {

// The header picture: a blue band with a light sweep, drawn here.
class HeaderStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Fills the whole strip with a gradient running from the top-left corner to the bottom-right.
    // It then strokes an 18-pixel translucent white line from below the bottom edge at two thirds
    // of the width to above the top, 60 pixels further right, so the sweep always crosses the full
    // height.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), height());
        g.setColorAt(0, QColor(0x12, 0x3f, 0x7d));
        g.setColorAt(0.6, QColor(0x2f, 0x74, 0xc0));
        g.setColorAt(1, QColor(0x6f, 0xa8, 0xe0));
        p.fillRect(rect(), g);
        p.setPen(QPen(QColor(255, 255, 255, 40), 18));
        p.drawLine(width() * 2 / 3, height() + 10, width() * 2 / 3 + 60, -10);
    }
};

// The search box and the day picker that head a tab's tool bar.
QLineEdit *addSearchBox(QToolBar *bar, const QString &placeholder)
{
    // The box is a child of the bar and is placed as a tool-bar widget at a fixed 160 pixels; the
    // caller keeps the pointer to read its text.
    auto *box = new QLineEdit(bar);
    box->setPlaceholderText(placeholder);
    box->setFixedWidth(160);
    bar->addWidget(box);
    return box;
}

QDateEdit *addDayPicker(QToolBar *bar)
{
    // The picker starts on today's date and opens a calendar drop-down. Its display format writes
    // the year, month and day with Chinese unit characters.
    auto *day = new QDateEdit(QDate::currentDate(), bar);
    day->setDisplayFormat(QStringLiteral("yyyy年M月d日"));
    day->setCalendarPopup(true);
    bar->addWidget(day);
    return day;
}

// A box being answered that a window coming up would cover: stay-on-top boxes (the plug-in
// cards) stay in front anyway.
bool boxWouldBeCovered(const QWidget *window)
{
    // This is true only when a modal widget is active, is not this window, is visible and lacks
    // the stay-on-top flag. With no modal box it is false and the window shows normally.
    const QWidget *box = QApplication::activeModalWidget();
    return box && box != window && box->isVisible() && !box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
}

// Builds a framed label named "StatusBar1"; showCallStatus and showAffairStatus later set its
// text.
QLabel *statusLine(QWidget *parent)
{
    auto *status = new QLabel(parent);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->setContentsMargins(6, 3, 6, 3);
    status->setFrameShape(QFrame::StyledPanel);
    return status;
}

} // namespace

// The order matters here. Both list views must exist before m_work, because TXPT_LDDP is built on
// their models. m_work must exist before makeHeader, which reads m_work->header(), and before the
// tab builders, which capture m_work.get().
TTXPT_LDDP::TTXPT_LDDP(Database *bdata, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    // The style-sheet selector at the end of the constructor matches this object name, so renaming
    // it drops the 1-pixel border.
    setObjectName(QStringLiteral("TXPT_LDDP"));
    setWindowTitle(TXPT_LDDP::Caption);
    // A caller's number must not take the keyboard from the user's work.
    setAttribute(Qt::WA_ShowWithoutActivating);
    resize(ScreenWidth, ScreenHeight);

    m_callList = new MasterListView(this);
    m_affairList = new MasterListView(this);
    m_work = std::make_unique<TXPT_LDDP>(bdata, m_callList->model(), m_affairList->model());
    m_work->setParentWidget(this);
    // The call headings are set as given. For the affair list in the next statement, the heading
    // list drops its last heading and ends with an empty string. The extra argument names the last
    // affair field's column: with the ten affair fields that is FirstFieldColumn + 9, the D_CJRQ
    // creation date.
    m_callList->setHeadings(TXPT_LDDP::callHeadings());
    // The creation date rides along after the last column, without a column of its own.
    m_affairList->setHeadings(TXPT_LDDP::affairHeadings().mid(0, TXPT_LDDP::affairHeadings().size() - 1) << QString(),
                              {MasterListModel::FirstFieldColumn + int(TXPT_LDDP::affairFields().size()) - 1});

    // The 1-pixel root margins leave room for the border that the style sheet draws around the
    // window.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(1, 1, 1, 1);
    root->setSpacing(0);
    root->addWidget(makeHeader());
    auto *body = new QWidget(this);
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(6, 6, 6, 6);
    bodyLayout->addWidget(makeCard());
    m_tabs = new QTabWidget(body);
    // The tab order sets the indexes that addButton and button use: 0 for calls and 1 for affairs.
    m_tabs->addTab(makeCallsTab(), QStringLiteral("来电信息"));
    m_tabs->addTab(makeAffairsTab(), QStringLiteral("公司事务"));
    bodyLayout->addWidget(m_tabs, 1);
    root->addWidget(body, 1);
    setStyleSheet(QStringLiteral("#TXPT_LDDP { border: 1px solid #1d4f8f; }"));

    // These connections are made only after every widget exists, and nothing has been emitted yet.
    // The three direct calls below therefore paint the card and both status lines from the work's
    // starting state.
    connect(m_work.get(), &TXPT_LDDP::cardChanged, this, &TTXPT_LDDP::showCard);
    connect(m_work.get(), &TXPT_LDDP::callsListed, this, &TTXPT_LDDP::showCallStatus);
    connect(m_work.get(), &TXPT_LDDP::affairsListed, this, &TTXPT_LDDP::showAffairStatus);
    showCard();
    showCallStatus();
    showAffairStatus();
}

TTXPT_LDDP::~TTXPT_LDDP() = default;

// Every user action runs through runShowingErrors, with this window passed as the parent.
void TTXPT_LDDP::act(const std::function<void()> &action) { runShowingErrors(action, this); }

// The key is "tab:caption": tab 1 with "查询" looks up "1:查询". An unknown pair gives a null pointer.
QToolButton *TTXPT_LDDP::button(int tab, const QString &caption) const
{
    return m_buttons.value(QString::number(tab) + QLatin1Char(':') + caption);
}

// The action is added to the bar, and its trigger runs through act. With record set, the action is
// also handed to that tab's list through addRecordCommand: tab 0 goes to the call list and any
// other tab to the affair list. A second button with the same tab and caption would replace the
// first in m_buttons.
QToolButton *TTXPT_LDDP::addButton(QToolBar *bar, int tab, ToolIcon icon, const QString &caption,
                                   const std::function<void()> &run, bool record)
{
    QAction *action = bar->addAction(toolIcon(icon), caption);
    connect(action, &QAction::triggered, this, [this, run] { act(run); });
    if (record)
        (tab == 0 ? m_callList : m_affairList)->addRecordCommand(action);
    // This is the tool button the bar made for the action; qobject_cast gives null if that widget
    // is not a QToolButton.
    auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(action));
    m_buttons.insert(QString::number(tab) + QLatin1Char(':') + caption, b);
    return b;
}

// The two header buttons are made by hand rather than through addButton, so they have no QAction
// and no act wrapper. They are stored under "-1:" plus their caption. "进入 " keeps its trailing
// space in the key, so button(-1, "进入") without the space finds nothing.
QWidget *TTXPT_LDDP::makeHeader()
{
    auto *strip = new HeaderStrip(this);
    strip->setFixedHeight(64);
    // The borderless screen moves with a left-button drag on its header.
    dragWindowBy(strip, this);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(16, 4, 8, 4);
    auto *title = new QLabel(TXPT_LDDP::Caption, strip);
    title->setStyleSheet(QStringLiteral("color: #dce9f8; font-size: 13px;"));
    // The label takes the work's header at build time; takeCaller updates it afterwards.
    m_header = new QLabel(m_work->header(), strip);
    m_header->setObjectName(QStringLiteral("Label1"));
    m_header->setStyleSheet(QStringLiteral("color: white; font-weight: bold; font-size: 20px;"));
    auto *texts = new QVBoxLayout;
    texts->addWidget(title);
    texts->addWidget(m_header);
    row->addLayout(texts);
    row->addStretch();
    auto *buttons = new QVBoxLayout;
    buttons->setSpacing(2);
    for (const QString &caption : {QStringLiteral("关闭"), QStringLiteral("进入 ")}) {
        auto *b = new QToolButton(strip);
        b->setText(caption);
        b->setMinimumWidth(56);
        b->setStyleSheet(QStringLiteral("QToolButton { color: white; border: 1px solid rgba(255,255,255,120); "
                                        "border-radius: 3px; padding: 1px 6px; }"));
        buttons->addWidget(b);
        m_buttons.insert(QStringLiteral("-1:") + caption, b);
    }
    row->addLayout(buttons);
    // "进入 " has no action.
    connect(button(-1, QStringLiteral("关闭")), &QToolButton::clicked, this, &QWidget::close);
    return strip;
}

// The eight boxes go two per grid row. Item i sits in row i/2, with its label in column (i%2)*2
// and the box just right of it. For example, i = 5 (传真) lands in row 2, label column 2, box column
// 3. Rows 0 to 3 are used, so the address takes row 4 across columns 1 to 3. Boxes are keyed by
// object name, the same keys that showCard fills.
QWidget *TTXPT_LDDP::makeCard()
{
    auto *card = new QWidget(this);
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(0, 0, 0, 0);
    auto *fields = new QGroupBox(QStringLiteral("客户资料"), card);
    auto *grid = new QGridLayout(fields);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setVerticalSpacing(4);
    const QList<QPair<QString, QString>> boxes{
        {QStringLiteral("客户编号"), QStringLiteral("C_BianHaoID")}, {QStringLiteral("客户类别"), QStringLiteral("C_LeiBieID")},
        {QStringLiteral("客户名称"), QStringLiteral("C_KeHuMingCheng")}, {QStringLiteral("主联系人"), QStringLiteral("C_ZhulianXiRen")},
        {QStringLiteral("电话"), QStringLiteral("I_DianHua")}, {QStringLiteral("传真"), QStringLiteral("I_ChuanZhen")},
        {QStringLiteral("手机"), QStringLiteral("I_ShouJi")}, {QStringLiteral("QQ"), QStringLiteral("I_QQ")},
    };
    for (int i = 0; i < boxes.size(); ++i) {
        auto *box = new QLineEdit(fields);
        box->setObjectName(boxes[i].second);
        box->setReadOnly(true);
        grid->addWidget(new QLabel(boxes[i].first, fields), i / 2, (i % 2) * 2);
        grid->addWidget(box, i / 2, (i % 2) * 2 + 1);
        m_cardBoxes.insert(boxes[i].second, box);
    }
    m_address = new QPlainTextEdit(fields);
    m_address->setObjectName(QStringLiteral("C_XiangXiDiZhi"));
    m_address->setReadOnly(true);
    m_address->setFixedHeight(44);
    grid->addWidget(new QLabel(QStringLiteral("地址"), fields), 4, 0, Qt::AlignTop);
    grid->addWidget(m_address, 4, 1, 1, 3);
    row->addWidget(fields, 1);

    auto *photoGroup = new QGroupBox(QStringLiteral("相片"), card);
    auto *p = new QVBoxLayout(photoGroup);
    p->setContentsMargins(6, 4, 6, 6);
    m_photo = new QLabel(photoGroup);
    m_photo->setObjectName(QStringLiteral("Image1"));
    // The fixed 120×150 size combined with scaled contents stretches any photo to exactly that
    // frame.
    m_photo->setFixedSize(120, 150);
    m_photo->setScaledContents(true);
    m_photo->setFrameShape(QFrame::StyledPanel);
    p->addWidget(m_photo);
    row->addWidget(photoGroup);
    return card;
}

// Builds tab 0. Its buttons are registered under tab 0, so button(0, caption) finds them.
QWidget *TTXPT_LDDP::makeCallsTab()
{
    auto *tab = new QWidget(m_tabs);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *bar = makeToolBar(tab);
    m_callBox = addSearchBox(bar, QStringLiteral("请输入来电号码"));
    m_callDate = addDayPicker(bar);
    TXPT_LDDP *w = m_work.get();
    // 查询 reads the search box when clicked. 查询 and 更新 pass false, so only the other call buttons
    // are handed to the list as record commands.
    addButton(bar, 0, ToolIcon::Search, QStringLiteral("查询"), [this, w] { w->callsQuery(m_callBox->text()); }, false);
    addButton(bar, 0, ToolIcon::Details, QStringLiteral("详细"), [w] { w->callsDetail(); }, true);
    addButton(bar, 0, ToolIcon::Sms, QStringLiteral("短信"), [w] { w->callsSms(); }, true);
    addButton(bar, 0, ToolIcon::Dial, QStringLiteral("通信"), [w] { w->callsDial(); }, true);
    addButton(bar, 0, ToolIcon::Print, QStringLiteral("打印"), [w] { w->callsPrint(); }, true);
    addButton(bar, 0, ToolIcon::Refresh, QStringLiteral("更新"), [w] { w->callsUpdate(); }, false);
    layout->addWidget(bar);
    m_callList->countLine()->hide();
    m_callList->selectAllBox()->hide(); // only the affair list has the tick-all box
    layout->addWidget(m_callList, 1);
    m_callStatus = statusLine(tab);
    layout->addWidget(m_callStatus);

    // Pressing Return clicks the 查询 button, taking the same act path. The lookup needs that button
    // to have been added above.
    connect(m_callBox, &QLineEdit::returnPressed, button(0, QStringLiteral("查询")), &QToolButton::click);
    // A day change passes the box's current text as well. callsDay falls back to the working
    // number when the box is empty.
    connect(m_callDate, &QDateEdit::dateChanged, this, [this, w](const QDate &day) {
        act([&] { w->callsDay(day, m_callBox->text()); });
    });
    // Selection goes straight to selectCall without act, because that method only sets fields and
    // raises no prompt.
    connect(m_callList, &MasterListView::selectedRowChanged, this, [w](int row) { w->selectCall(row); });
    // Only real rows open the detail card; a negative row is ignored.
    connect(m_callList, &MasterListView::rowDoubleClicked, this, [this, w](int row) {
        if (row >= 0)
            act([w] { w->callsDetail(); });
    });
    return tab;
}

// Builds tab 1. It works like the calls tab, but adds a colour bar and reselects a row after a
// refill.
QWidget *TTXPT_LDDP::makeAffairsTab()
{
    auto *tab = new QWidget(m_tabs);
    auto *layout = new QVBoxLayout(tab);
    layout->setContentsMargins(2, 2, 2, 2);
    auto *bar = makeToolBar(tab);
    m_affairBox = addSearchBox(bar, QStringLiteral("请输入事务信息"));
    m_affairDate = addDayPicker(bar);
    TXPT_LDDP *w = m_work.get();
    addButton(bar, 1, ToolIcon::Search, QStringLiteral("查询"), [this, w] { w->affairsQuery(m_affairBox->text()); }, false);
    addButton(bar, 1, ToolIcon::Add, QStringLiteral("添加"), [w] { w->addAffair(); }, false);
    addButton(bar, 1, ToolIcon::Modify, QStringLiteral("修改"), [w] { w->modifyAffair(); }, true);
    addButton(bar, 1, ToolIcon::Details, QStringLiteral("详细"), [w] { w->viewAffair(); }, true);
    addButton(bar, 1, ToolIcon::Sms, QStringLiteral("短信"), [w] { w->affairsSms(); }, true);
    addButton(bar, 1, ToolIcon::Dial, QStringLiteral("通信"), [w] { w->affairsDial(); }, true);
    addButton(bar, 1, ToolIcon::Print, QStringLiteral("打印"), [w] { w->affairsPrint(); }, true);
    addButton(bar, 1, ToolIcon::Refresh, QStringLiteral("更新"), [w] { w->affairsUpdate(); }, false);
    layout->addWidget(bar);
    m_affairList->countLine()->hide();
    layout->addWidget(m_affairList, 1);
    // The colour bar starts from the work's current bar, and each change is pushed back through
    // setColourBar.
    auto *colourBar = new AffairColourBarWidget(m_work->colourBar(), tab);
    colourBar->layout()->setContentsMargins(4, 2, 4, 2);
    connect(colourBar, &AffairColourBarWidget::changed, this, [this](const AffairColourBar &bar) {
        m_work->setColourBar(bar);
    });
    layout->addWidget(colourBar);
    m_affairStatus = statusLine(tab);
    layout->addWidget(m_affairStatus);

    connect(m_affairBox, &QLineEdit::returnPressed, button(1, QStringLiteral("查询")), &QToolButton::click);
    // Unlike the calls tab, the day search takes no typed text.
    connect(m_affairDate, &QDateEdit::dateChanged, this, [this, w](const QDate &day) {
        act([&] { w->affairsDay(day); });
    });
    connect(m_affairList, &MasterListView::selectedRowChanged, this, [w](int row) { w->selectAffair(row); });
    // After a plug-in edit, refillAffairs emits affairReselected so that the view highlights the
    // same affair the work has selected.
    connect(w, &TXPT_LDDP::affairReselected, m_affairList, &MasterListView::selectRow);
    // The row is passed on even when negative; affairDoubleClicked rejects rows out of range.
    connect(m_affairList, &MasterListView::rowDoubleClicked, this, [this, w](int row) {
        act([w, row] { w->affairDoubleClicked(row); });
    });
    return tab;
}

// The number and the header label change at once. The lists and the card wait for the next show or
// refresh.
void TTXPT_LDDP::takeCaller(const QString &number)
{
    m_work->takeCaller(number);
    m_header->setText(m_work->header());
}

void TTXPT_LDDP::refreshIfShown()
{
    if (isVisible())
        refreshNow();
}

// Copies this window's login fields into the work. pointLink compares IP and Port on the next
// query, so a changed server is used from the next refresh on.
void TTXPT_LDDP::loginChanged()
{
    m_work->Var_BanBen = Var_BanBen;
    m_work->Port = Port;
    m_work->IP = IP;
    m_work->Var_CaoZuoYuanID = Var_CaoZuoYuanID;
}

void TTXPT_LDDP::refreshNow()
{
    act([this] { m_work->refresh(); });
}

// Example: with a box up and the screen hidden, nothing shows and the screen waits. With the
// screen already up, it refreshes where it stands and also waits; the later show() then takes the
// visible-and-shown-again path below. A hide clears any pending come-up.
void TTXPT_LDDP::setVisible(bool visible)
{
    // While the user answers a box the screen does not come up over it (the box would keep the
    // keyboard behind it): a screen already up shows the new caller where it stands, and the
    // screen comes up once the box is answered.
    if (visible && boxWouldBeCovered(this)) {
        if (isVisible())
            refreshNow();
        comeUpAfterTheBox();
        return;
    }
    if (!visible)
        m_waitingForBox = false;
    // This is read before the base call, because afterwards a shown window is always visible.
    const bool wasVisible = isVisible();
    QWidget::setVisible(visible);
    // Shown again while up: a new caller, or "最新来电" pressed once more.
    if (visible && wasVisible) {
        refreshNow();
        raise();
    }
}

// Called only right after boxWouldBeCovered has found a box. Asking again about the same box
// changes nothing. Switching to a new box drops the filter and the connections on the old one
// first.
void TTXPT_LDDP::comeUpAfterTheBox()
{
    m_waitingForBox = true;
    QWidget *box = QApplication::activeModalWidget();
    if (box == m_box)
        return;
    if (m_box) {
        m_box->removeEventFilter(this);
        disconnect(m_box, nullptr, this, nullptr);
    }
    m_box = box;
    m_box->installEventFilter(this);
    // Either the box's destruction or its Hide event (seen in eventFilter) ends the wait. m_box is
    // a QPointer, so it reads null once the box is gone.
    connect(m_box, &QObject::destroyed, this, &TTXPT_LDDP::boxAnswered);
}

// The zero-delay timer runs the decision after the current event has finished. By then
// activeModalWidget reports the next box, if any, and that box is waited for in turn. A hide of
// this screen in the meantime has cleared m_waitingForBox, so the show is dropped.
void TTXPT_LDDP::boxAnswered()
{
    if (m_box) {
        m_box->removeEventFilter(this);
        disconnect(m_box, nullptr, this, nullptr);
    }
    m_box = nullptr;
    // Come up once the box is gone, unless another box is still being answered.
    QTimer::singleShot(0, this, [this] {
        if (!m_waitingForBox)
            return;
        if (boxWouldBeCovered(this)) {
            comeUpAfterTheBox();
            return;
        }
        m_waitingForBox = false;
        show();
    });
}

// Every event still passes on through the base filter, so the box itself behaves as usual.
bool TTXPT_LDDP::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_box && event->type() == QEvent::Hide)
        boxAnswered();
    return QWidget::eventFilter(watched, event);
}

// Both sides are trimmed, so " 123" matches "123 ". Only the call list is refreshed; the card and
// the affairs stay as they are.
void TTXPT_LDDP::callStored(const QString &number)
{
    if (isVisible() && number.trimmed() == m_work->header().trimmed())
        act([this] { m_work->callsUpdate(); });
}

// Shows that come from the window system, such as a restore, stop after the base call. Only shows
// the program makes centre the window and refresh it.
void TTXPT_LDDP::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous())
        return;
    // Centred the first time; afterwards it comes back where the user dragged it.
    if (!m_placed) {
        // The window's centre is placed on the screen's available centre. For a 1920×1040 area at
        // the origin, (959,519) minus the 960×660 window's (479,329) gives (480,190).
        if (QScreen *s = screen())
            move(s->availableGeometry().center() - rect().center());
        m_placed = true;
    }
    refreshNow();
}

// The category box shows categoryName, not the stored code. A key with no value gives empty text.
// The cursor goes back to 0 so that long values show their start.
void TTXPT_LDDP::showCard()
{
    const TXPT_LDDP::Card &c = m_work->card();
    const QHash<QString, QString> values{
        {QStringLiteral("C_BianHaoID"), c.C_BianHaoID}, {QStringLiteral("C_LeiBieID"), c.categoryName},
        {QStringLiteral("C_KeHuMingCheng"), c.C_KeHuMingCheng}, {QStringLiteral("C_ZhulianXiRen"), c.C_ZhulianXiRen},
        {QStringLiteral("I_DianHua"), c.I_DianHua}, {QStringLiteral("I_ChuanZhen"), c.I_ChuanZhen},
        {QStringLiteral("I_ShouJi"), c.I_ShouJi}, {QStringLiteral("I_QQ"), c.I_QQ},
    };
    for (auto it = m_cardBoxes.cbegin(); it != m_cardBoxes.cend(); ++it) {
        it.value()->setText(values.value(it.key()));
        it.value()->setCursorPosition(0);
    }
    m_address->setPlainText(c.C_XiangXiDiZhi);
    // An empty or undecodable photo clears the picture rather than leaving the previous
    // customer's.
    if (c.photo.isEmpty() || !CustomerPhoto::decodes(c.photo))
        m_photo->clear();
    else
        m_photo->setPixmap(QPixmap::fromImage(CustomerPhoto::image(c.photo)));
}

// The text comes from the work's callStatus, refreshed on each callsListed.
void TTXPT_LDDP::showCallStatus()
{
    m_callStatus->setText(m_work->callStatus());
}

// The text comes from the work's affairStatus, refreshed on each affairsListed.
void TTXPT_LDDP::showAffairStatus()
{
    m_affairStatus->setText(m_work->affairStatus());
}

} // namespace qv
