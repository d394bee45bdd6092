#include "client/comms/TDXPT_DXFSGL.h"

#include "common/DateTimeText.h"
#include "common/MasterListSearchBox.h"
#include "common/MasterListView.h"
#include "common/StandardError.h"

#include <QAction>
#include <QCalendarWidget>
#include <QDateEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStyle>
#include <QTableView>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace qv {

namespace {
constexpr int PanelSize = 288;
const QString LongDate = QStringLiteral("yyyy年MM月dd日");
} // namespace

TDXPT_DXFSGL::TDXPT_DXFSGL(LinkClient &link, QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("DXPT_DXFSGL"));
    setWindowTitle(SmsLogController::Caption);

    // Left: page "短信查询".
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setFixedWidth(PanelSize);
    auto *page = new QWidget;
    auto *pageLayout = new QVBoxLayout(page);
    MonthCalendar1 = new QCalendarWidget(page);
    MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
    MonthCalendar1->setGridVisible(true);
    MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    MonthCalendar1->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    pageLayout->addWidget(MonthCalendar1);

    auto *range = new QGroupBox(QStringLiteral("日期查询"), page);
    auto *rangeLayout = new QGridLayout(range);
    DateTimePicker1 = new QDateEdit(range);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker2 = new QDateEdit(range);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    for (QDateEdit *picker : {DateTimePicker1, DateTimePicker2}) {
        picker->setDisplayFormat(LongDate);
        picker->setCalendarPopup(true);
    }
    auto *rangeButton = new QPushButton(QStringLiteral("查询"), range);
    rangeButton->setObjectName(QStringLiteral("BtnRiQiChaXun"));
    rangeLayout->addWidget(new QLabel(QStringLiteral("开始"), range), 0, 0);
    rangeLayout->addWidget(DateTimePicker1, 0, 1);
    rangeLayout->addWidget(new QLabel(QStringLiteral("结束"), range), 1, 0);
    rangeLayout->addWidget(DateTimePicker2, 1, 1);
    rangeLayout->addWidget(rangeButton, 2, 1, Qt::AlignRight);
    pageLayout->addWidget(range);

    auto *search = new QGroupBox(QStringLiteral("查询方式查询 "), page);
    auto *searchLayout = new QVBoxLayout(search);
    RadioButton1 = new QRadioButton(QStringLiteral("发送短信模糊方式查询"), search);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(QStringLiteral("发送短信精确方式查询"), search);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    Edit1 = new MasterListSearchBox(search);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setPlaceholderText(QStringLiteral("请输入查询信息"));
    Edit1->setToolTip(QStringLiteral("提示：双击可清除输入信息"));
    // The hint says so, but this window has never cleared the box on a double-click.
    Edit1->setClearsOnDoubleClick(false);
    auto *searchButton = new QPushButton(QStringLiteral("查询"), search);
    searchButton->setObjectName(QStringLiteral("BtnChaXun"));
    searchLayout->addWidget(RadioButton1);
    searchLayout->addWidget(RadioButton2);
    searchLayout->addWidget(Edit1);
    searchLayout->addWidget(searchButton, 0, Qt::AlignRight);
    pageLayout->addWidget(search);
    pageLayout->addStretch();
    PageControl1->addTab(page, QStringLiteral("短信查询"));

    // Right: tool bar, list, bottom page.
    ToolBar1 = new QToolBar(this);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    const auto add = [this](const QString &caption, QStyle::StandardPixmap icon, const char *name) {
        QAction *a = ToolBar1->addAction(style()->standardIcon(icon), caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    actGengXin = add(QStringLiteral("更新"), QStyle::SP_BrowserReload, "actGengXin");
    actDuanXin = add(QStringLiteral("短信"), QStyle::SP_MessageBoxInformation, "actDuanXin");
    actTongXin = add(QStringLiteral("通信"), QStyle::SP_DialogYesButton, "actTongXin");
    actShanChu = add(QStringLiteral("删除"), QStyle::SP_TrashIcon, "actShanChu");
    actDaoChu = add(QStringLiteral("导出"), QStyle::SP_DialogSaveButton, "actDaoChu");
    actDaYin = add(QStringLiteral("打印"), QStyle::SP_FileDialogDetailedView, "actDaYin");
    actTuiChu = add(QStringLiteral("退出"), QStyle::SP_DialogCloseButton, "actTuiChu");

    ListView1 = new MasterListView(this);
    ListView1->setObjectName(QStringLiteral("ListView1"));
    m_work = std::make_unique<SmsLogController>(link, ListView1->model());
    m_work->parentWidget = this;
    ListView1->setHeadings(SmsLogController::headings());
    // Room for the text and the full send time.
    ListView1->table()->setColumnWidth(MasterListModel::FirstFieldColumn + 1, 380);
    ListView1->table()->setColumnWidth(MasterListModel::FirstFieldColumn + 4, 150);
    ListView1->addRecordCommands({actTongXin, actShanChu, actDaoChu, actDaYin});
    ListView1->popupMenu()->addAction(actGengXin);

    PageControl2 = new QTabWidget(this);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    Memo1 = new QPlainTextEdit;
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    PageControl2->addTab(Memo1, QStringLiteral("短信内容"));
    PageControl2->setFixedHeight(150);

    // Fold buttons.
    auto *foldLeft = new QToolButton(this);
    foldLeft->setObjectName(QStringLiteral("BtnZheDieZuo"));
    foldLeft->setArrowType(Qt::LeftArrow);
    foldLeft->setFixedWidth(10);
    foldLeft->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    connect(foldLeft, &QToolButton::clicked, this, [this, foldLeft] {
        const bool open = PageControl1->width() <= 1;
        PageControl1->setFixedWidth(open ? PanelSize : 1);
        foldLeft->setArrowType(open ? Qt::LeftArrow : Qt::RightArrow);
    });
    auto *foldBottom = new QToolButton(this);
    foldBottom->setObjectName(QStringLiteral("BtnZheDieXia"));
    foldBottom->setArrowType(Qt::DownArrow);
    foldBottom->setFixedHeight(10);
    foldBottom->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(foldBottom, &QToolButton::clicked, this, [this, foldBottom] {
        const bool open = PageControl2->height() < PanelSize;
        PageControl2->setFixedHeight(open ? PanelSize : 10);
        foldBottom->setArrowType(open ? Qt::DownArrow : Qt::UpArrow);
    });

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(ToolBar1);
    right->addWidget(ListView1, 1);
    right->addWidget(foldBottom);
    right->addWidget(PageControl2);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(PageControl1);
    layout->addWidget(foldLeft);
    layout->addLayout(right, 1);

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
    connect(MonthCalendar1, &QCalendarWidget::clicked, this,
            [this](QDate day) { run([this, day] { m_work->dayClicked(day); }); });
    connect(rangeButton, &QPushButton::clicked, this, [this] {
        run([this] {
            if (m_work->rangeQuery(DateTimePicker1->date(), DateTimePicker2->date()) == SmsLogController::Focus::StartPicker)
                DateTimePicker1->setFocus();
        });
    });
    const auto textSearch = [this] {
        run([this] {
            if (m_work->textSearch(Edit1->text(), RadioButton1->isChecked()) == SmsLogController::Focus::SearchBox)
                Edit1->setFocus();
        });
    };
    connect(searchButton, &QPushButton::clicked, this, textSearch);
    connect(Edit1, &MasterListSearchBox::searchRequested, this, textSearch);
}

void TDXPT_DXFSGL::loginChanged()
{
    m_work->Var_BanBen = Var_BanBen;
    m_work->Port = Port;
    m_work->IP = IP;
    m_work->Var_CaoZuoYuanID = Var_CaoZuoYuanID;
}

void TDXPT_DXFSGL::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        frame->showMaximized();
    run([this] { m_work->CL_DaKaiSQL(); });
    const QDate today = Clock::today();
    MonthCalendar1->setSelectedDate(today);
    DateTimePicker1->setDate(today);
    DateTimePicker2->setDate(today);
}

void TDXPT_DXFSGL::run(const std::function<void()> &action)
{
    runShowingErrors(action, this);
    showList();
}

void TDXPT_DXFSGL::showList()
{
    ListView1->countLine()->setText(m_work->statusText());
    if (ListView1->selectedRow() < 0)
        Memo1->setPlainText(m_work->contentText);
}

} // namespace qv
