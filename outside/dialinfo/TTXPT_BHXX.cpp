/*
 * Builds a read-only dialog showing a number and a status line; prepare opens the work with
 * Var_ShuJuID and copies its number and status text into the labels. Opening takes and clears any
 * pending request, so the same request cannot be shown by a later window.
 */
#include "TTXPT_BHXX.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TTXPT_BHXX::TTXPT_BHXX()
{
    setWindowTitle(QStringLiteral("拨号信息"));
    m_haoMa = new QLabel(this);
    m_haoMa->setObjectName(QStringLiteral("HaoMa"));
    // The number can be selected with the mouse, so it can be copied for dialling by hand.
    m_haoMa->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_zhuangTai = new QLabel(this);
    m_zhuangTai->setObjectName(QStringLiteral("ZhuangTai"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("号码："), m_haoMa);
    auto *guanBi = new QPushButton(QStringLiteral("关闭"), this);
    guanBi->setObjectName(QStringLiteral("BtnGuanBi"));
    connect(guanBi, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(guanBi);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_zhuangTai);
    layout->addLayout(buttons);
    resize(360, 140);
}

void TTXPT_BHXX::prepare()
{
    m_work.open(Var_ShuJuID);
    m_haoMa->setText(m_work.number());
    m_zhuangTai->setText(m_work.statusText());
}
