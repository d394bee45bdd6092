#include "client/shell/TFXTMK_XTTC.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace qv {

TFXTMK_XTTC::TFXTMK_XTTC(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("FXTMK_XTTC"));
    setWindowTitle(QStringLiteral("您好"));
    setFixedSize(303, 102);

    m_question = new QLabel(this);
    m_question->setAlignment(Qt::AlignCenter);
    m_stay = new QPushButton(QStringLiteral("放弃退出"), this);
    m_backupButton = new QPushButton(QStringLiteral("备份退出"), this);
    m_leave = new QPushButton(QStringLiteral("直接退出"), this);
    for (QPushButton *b : {m_stay, m_backupButton, m_leave})
        b->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_stay);
    buttons->addWidget(m_backupButton);
    buttons->addWidget(m_leave);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_question, 1);
    layout->addLayout(buttons);

    connect(m_stay, &QPushButton::clicked, this, &TFXTMK_XTTC::SpeedButton1Click);
    connect(m_backupButton, &QPushButton::clicked, this, &TFXTMK_XTTC::SpeedButton2Click);
    connect(m_leave, &QPushButton::clicked, this, &TFXTMK_XTTC::SpeedButton3Click);
}

void TFXTMK_XTTC::setQuestion(const QString &text) { m_question->setText(text); }

QString TFXTMK_XTTC::question() const { return m_question->text(); }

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
