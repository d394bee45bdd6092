/*
 * Builds the four-field dialog over KHZL_KHZSXX. prepare takes the plug-in's Var_ values, points
 * the window's own link at the server, opens the work and shows its record; display locks or
 * unlocks the fields from the work's mode; save gathers the edited texts and hands them to the
 * work.
 */
#include "TKHZL_KHZSXX.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TKHZL_KHZSXX::TKHZL_KHZSXX()
{
    setWindowTitle(QStringLiteral("客户自定信息"));
    m_leiBie = new QComboBox(this);
    m_leiBie->setObjectName(QStringLiteral("C_LeiBie"));
    m_leiBie->setEditable(true); // rows of other kinds keep their text
    m_leiBie->addItems(KHZL_KHZSXX::kinds());
    m_mingCheng = new QLineEdit(this);
    m_mingCheng->setObjectName(QStringLiteral("C_MingCheng"));
    m_fangShi = new QLineEdit(this);
    m_fangShi->setObjectName(QStringLiteral("C_FangShi"));
    m_shuoMing = new QLineEdit(this);
    m_shuoMing->setObjectName(QStringLiteral("C_ShuoMing"));

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("类别："), m_leiBie);
    form->addRow(QStringLiteral("名称："), m_mingCheng);
    form->addRow(QStringLiteral("方式："), m_fangShi);
    form->addRow(QStringLiteral("说明："), m_shuoMing);

    m_baoCun = new QPushButton(QStringLiteral("保存"), this);
    m_baoCun->setObjectName(QStringLiteral("BtnBaoCun"));
    auto *guanBi = new QPushButton(QStringLiteral("关闭"), this);
    guanBi->setObjectName(QStringLiteral("BtnGuanBi"));
    // Clicking save goes through the work's checks; the dialog closes only on success.
    connect(m_baoCun, &QPushButton::clicked, this, &TKHZL_KHZSXX::save);
    connect(guanBi, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_baoCun);
    buttons->addWidget(guanBi);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    resize(420, 220);
}

void TKHZL_KHZSXX::prepare()
{
    if (!Var_YinYong.isEmpty())
        setWindowTitle(Var_YinYong);
    // The server must be set before open, since open reads through m_link.
    m_link.setServer(Var_IP, Var_Port);
    // The answer of open is not used: after a failed read the mode is View and the record empty,
    // so the card shows a locked, empty form.
    m_work.open(Var_GongNeng, Var_ShuJuID, Var_LinShi);
    display(m_work.record());
}

void TKHZL_KHZSXX::display(const KHZL_KHZSXX::Record &record)
{
    m_leiBie->setCurrentText(record.C_LeiBie);
    m_mingCheng->setText(record.C_MingCheng);
    m_fangShi->setText(record.C_FangShi);
    m_shuoMing->setText(record.C_ShuoMing);
    // In View the save button is hidden and every field locked; Add and Modify leave all four
    // editable.
    const bool editable = m_work.canSave();
    m_baoCun->setVisible(editable);
    m_leiBie->setEnabled(editable);
    for (QLineEdit *edit : {m_mingCheng, m_fangShi, m_shuoMing})
        edit->setReadOnly(!editable);
}

void TKHZL_KHZSXX::save()
{
    // Texts are trimmed before the work sees them; the work itself refuses an empty name.
    const KHZL_KHZSXX::Record record{m_leiBie->currentText().trimmed(), m_mingCheng->text().trimmed(),
                                     m_fangShi->text().trimmed(), m_shuoMing->text().trimmed()};
    // Saved: the answer word is written; like every plug-in window it then closes with cancel.
    if (m_work.save(record))
        reject();
}
