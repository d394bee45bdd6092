/*
 * Builds the online-SMS dialog: recipient and text edits filled in prepare from the plug-in's
 * values, a note with the same unavailable text that a send shows, and send and close buttons.
 */
#include "TDXPT_ZXDXFS.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TDXPT_ZXDXFS::TDXPT_ZXDXFS()
{
    setWindowTitle(QStringLiteral("在线短信发送"));
    m_shouJianRen = new QLineEdit(this);
    m_shouJianRen->setObjectName(QStringLiteral("ShouJianRen"));
    m_neiRong = new QPlainTextEdit(this);
    m_neiRong->setObjectName(QStringLiteral("NeiRong"));
    // The note shows the refusal before any click, using the same text that send warns with.
    auto *note = new QLabel(DXPT_ZXDXFS::unavailableText(), this);
    note->setObjectName(QStringLiteral("TiShi"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("手机号码："), m_shouJianRen);
    form->addRow(QStringLiteral("短信内容："), m_neiRong);

    auto *faSong = new QPushButton(QStringLiteral("发送"), this);
    faSong->setObjectName(QStringLiteral("BtnFaSong"));
    auto *guanBi = new QPushButton(QStringLiteral("关闭"), this);
    guanBi->setObjectName(QStringLiteral("BtnGuanBi"));
    // Sends the edits' current texts; the false answer is not used, so the dialog stays open after
    // the warning.
    connect(faSong, &QPushButton::clicked, this,
            [this] { m_work.send(m_shouJianRen->text(), m_neiRong->toPlainText()); });
    connect(guanBi, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(faSong);
    buttons->addWidget(guanBi);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(note);
    layout->addLayout(buttons);
    resize(420, 260);
}

void TDXPT_ZXDXFS::prepare()
{
    // A non-empty Var_YinYong replaces the default title.
    if (!Var_YinYong.isEmpty())
        setWindowTitle(Var_YinYong);
    // Var_ShuJuID is the recipient and Var_LinShi the message text.
    m_work.open(Var_ShuJuID, Var_LinShi);
    m_shouJianRen->setText(m_work.recipient());
    m_neiRong->setPlainText(m_work.text());
}
