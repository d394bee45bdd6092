#pragma once

// The colour bar under an affair list (the affairs window and the incoming-call screen): the
// handling-state colours, the N days of the third colour and "大于等于". Every change is sent
// as a whole AffairColourBar; an empty N counts as 1, as the field shows once editing ends.

#include "common/rules/AffairColours.h"

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QToolButton;

namespace qv {

class AffairColourBarWidget : public QWidget {
    Q_OBJECT
public:
    explicit AffairColourBarWidget(const AffairColourBar &start, QWidget *parent = nullptr);

    const AffairColourBar &bar() const { return m_bar; }

signals:
    void changed(const qv::AffairColourBar &bar);

private:
    void pickColour(QToolButton *button, QColor AffairColourBar::*colour);
    void takeFields();

    AffairColourBar m_bar;
    QToolButton *m_doneColour;
    QToolButton *m_waitColour;
    QToolButton *m_overdueColour;
    QLineEdit *m_days;
    QCheckBox *m_orMore;
};

} // namespace qv
