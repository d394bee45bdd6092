#pragma once

// The query page both SMS windows carry at their left: a calendar, a date range and a text
// search, with the controls named as those windows have always named them; and the frame
// those windows share.

#include "common/widgets/MasterListSearchBox.h"

#include <QDate>
#include <QDateEdit>
#include <QWidget>

class QCalendarWidget;
class QLayout;
class QPushButton;
class QRadioButton;
class QToolBar;

namespace qv {

class SmsQueryPage : public QWidget {
    Q_OBJECT

public:
    // fuzzyText, exactText: the captions of the two search-mode buttons.
    SmsQueryPage(const QString &fuzzyText, const QString &exactText, QWidget *parent = nullptr);

    // Calendar and both pickers on today, as on opening.
    void showToday();

    // Hands the page's queries to the window's work (dayClicked, rangeQuery, textSearch); `run`
    // runs each piece of work as the window runs it.
    template <class Work, class Run>
    void handQueriesTo(Work *work, Run run)
    {
        connect(this, &SmsQueryPage::dayClicked, this,
                [work, run](QDate day) { run([work, day] { work->dayClicked(day); }); });
        connect(this, &SmsQueryPage::rangeRequested, this, [this, work, run](QDate start, QDate end) {
            run([this, work, start, end] {
                if (work->rangeQuery(start, end) == Work::Focus::StartPicker)
                    DateTimePicker1->setFocus();
            });
        });
        connect(this, &SmsQueryPage::textSearchRequested, this, [this, work, run](const QString &text, bool fuzzy) {
            run([this, work, text, fuzzy] {
                if (work->textSearch(text, fuzzy) == Work::Focus::SearchBox)
                    Edit1->setFocus();
            });
        });
    }

    QCalendarWidget *MonthCalendar1;
    QDateEdit *DateTimePicker1; // 开始
    QDateEdit *DateTimePicker2; // 结束
    QPushButton *rangeButton;
    QRadioButton *RadioButton1; // 模糊
    QRadioButton *RadioButton2; // 精确
    MasterListSearchBox *Edit1;
    QPushButton *searchButton;

signals:
    void dayClicked(QDate day);
    void rangeRequested(QDate start, QDate end);
    void textSearchRequested(const QString &text, bool fuzzy);
};

// The frame both SMS windows share: the left pages and their fold strip, then the tool bar, the
// lists and the bottom page with its fold strip above it.
void layOutSmsWindow(QWidget *window, QWidget *leftPages, QToolBar *toolBar, QLayout *lists, QWidget *bottomPage);

} // namespace qv
