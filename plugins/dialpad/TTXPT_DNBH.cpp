/*
 * Builds the dial pad window and hands each control's action to the work object TXPT_DNBH. Keypad
 * keys append to the kept number and rewrite the box. Typing in the box replaces the kept number,
 * 拨号 or Enter dials the box text, and 登记 registers the note. prepare copies the call's port, IP
 * and operator into the work object, which passes them on.
 */
#include "TTXPT_DNBH.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

TTXPT_DNBH::TTXPT_DNBH()
{
    setObjectName(QStringLiteral("TXPT_DNBH"));
    setWindowTitle(QStringLiteral("电脑拨号"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);

    m_haoMa = new QLineEdit(this);
    m_haoMa->setObjectName(QStringLiteral("Edit1"));
    m_haoMa->setPlaceholderText(QStringLiteral("请输入联系号码"));
    // The window filters the box's events to catch a double-click, which clears it.
    m_haoMa->installEventFilter(this);
    auto *boHao = new QPushButton(QStringLiteral("拨号"), this);
    // With auto-default off, no button becomes the dialog's default, so Enter in the box only
    // dials through the returnPressed connection below.
    boHao->setAutoDefault(false);

    auto *numberRow = new QHBoxLayout;
    numberRow->addWidget(new QLabel(QStringLiteral("号码"), this));
    numberRow->addWidget(m_haoMa, 1);
    numberRow->addWidget(boHao);

    auto *keypad = new QGridLayout;
    // Key texts are made at run time, not literals: a kept number may outlive this library.
    QStringList keys;
    // Range-for over a QByteArray visits its size() characters without the terminator, giving
    // twelve keys.
    for (const char key : QByteArrayLiteral("123456789*0#"))
        keys << QString(QChar::fromLatin1(key));
    for (int i = 0; i < keys.size(); ++i) {
        auto *key = new QPushButton(keys.at(i), this);
        key->setObjectName(QStringLiteral("Key") + keys.at(i));
        key->setAutoDefault(false);
        // NoFocus keeps a click on a key from taking focus from the box or the note.
        key->setFocusPolicy(Qt::NoFocus);
        key->setMinimumSize(56, 36);
        // Three keys per row, four rows: "0" at index 10 goes to row 3, column 1.
        keypad->addWidget(key, i / 3, i % 3);
        const QString text = keys.at(i);
        connect(key, &QPushButton::clicked, this, [this, text] { keyPressed(text); });
    }

    m_leiBie = new QComboBox(this);
    m_leiBie->addItem(QStringLiteral("公司事务速记"));
    m_neiRong = new QPlainTextEdit(this);
    m_neiRong->setObjectName(QStringLiteral("Memo1"));
    auto *dengJi = new QPushButton(QStringLiteral("登记"), this);
    auto *guanBi = new QPushButton(QStringLiteral("关闭"), this);
    for (QPushButton *b : {dengJi, guanBi})
        b->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(dengJi);
    buttons->addWidget(guanBi);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(numberRow);
    layout->addLayout(keypad);
    layout->addWidget(m_leiBie);
    layout->addWidget(m_neiRong, 1);
    layout->addLayout(buttons);
    setFixedSize(280, 400);

    // Each edit overwrites the kept number with the whole box text, so typing and keypad presses
    // stay in step.
    connect(m_haoMa, &QLineEdit::textChanged, this, [this](const QString &text) { m_work.setNumber(text); });
    connect(m_haoMa, &QLineEdit::returnPressed, boHao, &QPushButton::click);
    connect(boHao, &QPushButton::clicked, this, [this] { m_work.dial(m_haoMa->text(), this); });
    connect(dengJi, &QPushButton::clicked, this, [this] {
        // Only 公司事务速记 registers anything; no other category text is acted on.
        if (m_leiBie->currentText() == QStringLiteral("公司事务速记"))
            m_work.registerAffair(m_haoMa->text(), m_neiRong->toPlainText(), this);
    });
    connect(guanBi, &QPushButton::clicked, this, &QDialog::reject);
}

void TTXPT_DNBH::prepare()
{
    m_work.Var_Port = Var_Port;
    m_work.Var_IP = Var_IP;
    m_work.Var_CaoZuoYuanID = Var_CaoZuoYuanID;
}

void TTXPT_DNBH::keyPressed(const QString &key)
{
    // setText fires textChanged, which stores the same number again.
    m_haoMa->setText(m_work.pressKey(key));
    m_neiRong->setFocus();
}

bool TTXPT_DNBH::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_haoMa && event->type() == QEvent::MouseButtonDblClick) {
        m_haoMa->clear();
        m_work.clear();
        // Returning true swallows the double-click, so the line edit never handles it itself.
        return true;
    }
    return qv::PluginWindow::eventFilter(watched, event);
}
