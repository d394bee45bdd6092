/*
 * Builds the frameless exit dialog: a painted caption strip that also drags the window, a client
 * area holding the question and three buttons, and a one-pixel frame drawn in paintEvent. Each
 * button ends exec with a result. "放弃退出" gives Stay and "直接退出" gives Leave. "备份退出" gives Leave
 * only after the callback passed to setBackup answers true. Stay and Leave equal Rejected and
 * Accepted, so Escape, which rejects, also reads as Stay.
 */
#include "client/shell/TFXTMK_XTTC.h"

#include "common/widgets/WindowDrag.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

namespace {

// Also added to the dialog's fixed height, so the client area keeps its 303 x 102 below the strip.
const int CaptionHeight = 24;

// The dialog's caption, drawn here: window managers add minimise and maximise buttons to any
// title bar of their own (openbox ignores the hints that ask for none), and this dialog has no
// border icons at all.
class CaptionStrip : public QLabel {
public:
    CaptionStrip(const QString &caption, QWidget *parent) : QLabel(caption, parent)
    {
        setObjectName(QStringLiteral("Caption"));
        setFixedHeight(CaptionHeight);
        setContentsMargins(8, 0, 8, 0);
        setStyleSheet(QStringLiteral("background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #174e96, stop:1 #3f86d0);"
                                     " color: white; font-weight: bold;"));
    }
};

} // namespace

TFXTMK_XTTC::TFXTMK_XTTC(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FXTMK_XTTC"));
    setWindowTitle(QStringLiteral("您好"));
    // The client area is 303 x 102 under the caption.
    setFixedSize(303, 102 + CaptionHeight);
    auto *caption = new CaptionStrip(windowTitle(), this);
    dragWindowBy(caption, this);
    auto *area = new QFrame(this);
    area->setObjectName(QStringLiteral("ClientArea"));
    area->setFixedSize(303, 102);

    m_question = new QLabel(area);
    m_question->setAlignment(Qt::AlignCenter);
    m_stay = new QPushButton(QStringLiteral("放弃退出"), area);
    m_backupButton = new QPushButton(QStringLiteral("备份退出"), area);
    m_leave = new QPushButton(QStringLiteral("直接退出"), area);
    // Since no button is an auto-default, none becomes the dialog's default, and Enter does not
    // pick an answer on its own.
    for (QPushButton *b : {m_stay, m_backupButton, m_leave})
        b->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_stay);
    buttons->addWidget(m_backupButton);
    buttons->addWidget(m_leave);
    auto *layout = new QVBoxLayout(area);
    layout->addWidget(m_question, 1);
    layout->addLayout(buttons);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(caption);
    outer->addWidget(area);

    connect(m_stay, &QPushButton::clicked, this, &TFXTMK_XTTC::SpeedButton1Click);
    connect(m_backupButton, &QPushButton::clicked, this, &TFXTMK_XTTC::SpeedButton2Click);
    connect(m_leave, &QPushButton::clicked, this, &TFXTMK_XTTC::SpeedButton3Click);
}

void TFXTMK_XTTC::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(0x17, 0x4e, 0x96));
    // Shrunk by one pixel on the right and bottom so the frame lies inside the widget: at 303 x
    // 126 it runs from 0 to 302 across and 0 to 125 down.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

// Found by the object name set in the constructor rather than kept as a member.
QWidget *TFXTMK_XTTC::clientArea() const { return findChild<QWidget *>(QStringLiteral("ClientArea")); }

void TFXTMK_XTTC::setQuestion(const QString &text) { m_question->setText(text); }

QString TFXTMK_XTTC::question() const { return m_question->text(); }

// The caption must match the button text exactly; any other caption gives nullptr.
QPushButton *TFXTMK_XTTC::button(const QString &caption) const
{
    for (QPushButton *b : {m_stay, m_backupButton, m_leave})
        if (b->text() == caption)
            return b;
    return nullptr;
}

void TFXTMK_XTTC::SpeedButton1Click() { done(Stay); }

void TFXTMK_XTTC::SpeedButton2Click()
{
    // A backup that was not made keeps the dialog open.
    if (m_backup && m_backup())
        done(Leave);
}

void TFXTMK_XTTC::SpeedButton3Click() { done(Leave); }

} // namespace qv
