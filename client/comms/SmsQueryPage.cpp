/*
 * Builds the query page shown on the left of the SMS windows and lays out the frame those windows
 * share. The page contains a calendar, two date pickers with a query button, and two search-mode
 * radio buttons above a search box. It runs no queries itself; it turns clicks into its three
 * signals, which handQueriesTo connects to the controller. layOutSmsWindow places widgets the
 * caller has already built into the window, with fold strips for the left pages and the bottom
 * page.
 */
#include "client/comms/SmsQueryPage.h"

#include "common/data/DateTimeText.h"
#include "common/widgets/FoldStrip.h"
#include "common/widgets/MasterListSearchBox.h"

#include <QCalendarWidget>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QVBoxLayout>

namespace qv {

// The first radio button starts checked, so textSearchRequested sends fuzzy=true until the
// operator picks the other mode. The pickers get no date here; showToday sets them.
SmsQueryPage::SmsQueryPage(const QString &fuzzyText, const QString &exactText, QWidget *parent) : QWidget(parent)
{
    auto *pageLayout = new QVBoxLayout(this);
    MonthCalendar1 = new QCalendarWidget(this);
    MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
    MonthCalendar1->setGridVisible(true);
    MonthCalendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    MonthCalendar1->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    pageLayout->addWidget(MonthCalendar1);

    auto *range = new QGroupBox(QStringLiteral("日期查询"), this);
    auto *rangeLayout = new QGridLayout(range);
    DateTimePicker1 = new QDateEdit(range);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker2 = new QDateEdit(range);
    DateTimePicker2->setObjectName(QStringLiteral("DateTimePicker2"));
    // Both pickers get the same display format and calendar pop-up.
    for (QDateEdit *picker : {DateTimePicker1, DateTimePicker2}) {
        picker->setDisplayFormat(QStringLiteral("yyyy年MM月dd日"));
        picker->setCalendarPopup(true);
    }
    rangeButton = new QPushButton(QStringLiteral("查询"), range);
    rangeButton->setObjectName(QStringLiteral("BtnRiQiChaXun"));
    rangeLayout->addWidget(new QLabel(QStringLiteral("开始"), range), 0, 0);
    rangeLayout->addWidget(DateTimePicker1, 0, 1);
    rangeLayout->addWidget(new QLabel(QStringLiteral("结束"), range), 1, 0);
    rangeLayout->addWidget(DateTimePicker2, 1, 1);
    rangeLayout->addWidget(rangeButton, 2, 1, Qt::AlignRight);
    pageLayout->addWidget(range);

    auto *search = new QGroupBox(QStringLiteral("查询方式查询 "), this);
    auto *searchLayout = new QVBoxLayout(search);
    RadioButton1 = new QRadioButton(fuzzyText, search);
    RadioButton1->setObjectName(QStringLiteral("RadioButton1"));
    RadioButton1->setChecked(true);
    RadioButton2 = new QRadioButton(exactText, search);
    RadioButton2->setObjectName(QStringLiteral("RadioButton2"));
    Edit1 = new MasterListSearchBox(search);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setPlaceholderText(QStringLiteral("请输入查询信息"));
    Edit1->setToolTip(QStringLiteral("提示：双击可清除输入信息"));
    searchButton = new QPushButton(QStringLiteral("查询"), search);
    searchButton->setObjectName(QStringLiteral("BtnChaXun"));
    searchLayout->addWidget(RadioButton1);
    searchLayout->addWidget(RadioButton2);
    searchLayout->addWidget(Edit1);
    searchLayout->addWidget(searchButton, 0, Qt::AlignRight);
    pageLayout->addWidget(search);
    pageLayout->addStretch();

    // Signal forwarded to signal: a calendar click goes out directly as the page's dayClicked.
    connect(MonthCalendar1, &QCalendarWidget::clicked, this, &SmsQueryPage::dayClicked);
    // Both dates are read when the button is clicked, not when they are edited.
    connect(rangeButton, &QPushButton::clicked, this,
            [this] { emit rangeRequested(DateTimePicker1->date(), DateTimePicker2->date()); });
    // One lambda serves both the button and the search box, so each sends the same text and mode;
    // fuzzy is whether RadioButton1 is checked.
    const auto textSearch = [this] { emit textSearchRequested(Edit1->text(), RadioButton1->isChecked()); };
    connect(searchButton, &QPushButton::clicked, this, textSearch);
    connect(Edit1, &MasterListSearchBox::searchRequested, this, textSearch);
}

// Sets all three date controls to the same day.
void SmsQueryPage::showToday()
{
    const QDate today = Clock::today();
    MonthCalendar1->setSelectedDate(today);
    DateTimePicker1->setDate(today);
    DateTimePicker2->setDate(today);
}

// Lays the window out horizontally: the left pages, their strip, then a column holding the tool
// bar, the lists, the bottom strip and the bottom page.
void layOutSmsWindow(QWidget *window, QWidget *leftPages, QToolBar *toolBar, QLayout *lists, QWidget *bottomPage)
{
    // The open size both fold strips are given.
    constexpr int PanelSize = 288;
    auto *foldLeft = new FoldStrip(Qt::LeftArrow, "BtnZheDieZuo", window);
    foldLeft->folds(leftPages, PanelSize, 1);
    auto *foldBottom = new FoldStrip(Qt::DownArrow, "BtnZheDieXia", window);
    foldBottom->folds(bottomPage, PanelSize, 10);
    foldBottom->showFolded(bottomPage->maximumHeight() < PanelSize); // starts low: a click opens it

    auto *right = new QVBoxLayout;
    right->setContentsMargins(0, 0, 0, 0);
    right->addWidget(toolBar);
    right->addLayout(lists, 1);
    right->addWidget(foldBottom);
    right->addWidget(bottomPage);
    auto *layout = new QHBoxLayout(window);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(leftPages);
    layout->addWidget(foldLeft);
    layout->addLayout(right, 1);
}

} // namespace qv
