/*
 * The contact card window builds a fixed-size dialog of one contact's fields and hands all data
 * work to KHZL_KHXGLXR. prepare must run first. It points the link at the server, opens the work
 * with the Var_ values, and then either shows the found row or leaves the card empty. Both the 确定
 * button and Enter in the remark go to BtnQueDingClick, which passes the typed Record to confirm
 * and acts on the outcome. The outcome may refocus the name, empty the card for another add,
 * redisplay a reloaded row, or write the return flag and close. m_closingNow, shared with reject,
 * lets a close after a save skip the exit question.
 */
#include "TKHZL_KHXGLXR.h"

#include "common/widgets/EnterMovesFocus.h"
#include "common/widgets/NamedWidgets.h"
#include "common/widgets/Prompter.h"
#include "common/rules/ReturnFlag.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Editable, so the user may type a value outside the list. Clearing the text leaves no item
// chosen, so a new card does not show the first item as if it had been picked.
QComboBox *comboBox(const char *name, const QStringList &items, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(true);
    c->addItems(items);
    c->setCurrentText(QString());
    return c;
}

} // namespace

TKHZL_KHXGLXR::TKHZL_KHXGLXR()
{
    setWindowTitle(QStringLiteral("联系人详细"));
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    m_fieldGroup = new QWidget(this);
    m_fieldGroup->setObjectName(QStringLiteral("GroupBox1"));
    // The number box belongs to the window, not m_fieldGroup, so disabling the group in View or
    // for a missing row leaves it as it is.
    m_number = qv::namedLineEdit("Edit_BianHao", this);
    m_number->setReadOnly(true);
    m_name = qv::namedLineEdit("Edit_XingMing", m_fieldGroup);
    m_relation = comboBox("Combo_GuanXi", KHZL_KHXGLXR::relations(), m_fieldGroup);
    m_sex = comboBox("Combo_XingBie", KHZL_KHXGLXR::sexes(), m_fieldGroup);
    m_ways = qv::ContactWayEdits::make(m_fieldGroup);
    m_address = qv::namedLineEdit("Edit_DiZhi", m_fieldGroup);
    m_remark = new QPlainTextEdit(m_fieldGroup);
    m_remark->setObjectName(QStringLiteral("Memo_BeiZhu"));
    m_remark->setFixedHeight(60);

    auto *g = new QGridLayout(m_fieldGroup);
    g->setContentsMargins(0, 0, 0, 0);
    // A red label marks the name. It is the field the card refocuses when confirm answers Missing.
    const auto label = [&](const char16_t *text, bool red = false) {
        auto *l = new QLabel(QString::fromUtf16(text), m_fieldGroup);
        if (red)
            l->setStyleSheet(QStringLiteral("color: red;"));
        return l;
    };
    g->addWidget(label(u"姓名", true), 0, 0);
    g->addWidget(m_name, 0, 1);
    g->addWidget(label(u"关系"), 0, 2);
    g->addWidget(m_relation, 0, 3);
    g->addWidget(label(u"姓别"), 1, 0);
    g->addWidget(m_sex, 1, 1);
    g->addWidget(label(u"电话"), 1, 2);
    g->addWidget(m_ways.phone, 1, 3);
    g->addWidget(label(u"传真"), 2, 0);
    g->addWidget(m_ways.fax, 2, 1);
    g->addWidget(label(u"手机"), 2, 2);
    g->addWidget(m_ways.mobile, 2, 3);
    g->addWidget(label(u"QQ"), 3, 0);
    g->addWidget(m_ways.qq, 3, 1);
    g->addWidget(label(u"MSN"), 3, 2);
    g->addWidget(m_ways.msn, 3, 3);
    g->addWidget(label(u"信箱"), 4, 0);
    // Email, address and remark each span columns 1 to 3, the full width right of their label.
    g->addWidget(m_ways.email, 4, 1, 1, 3);
    g->addWidget(label(u"地址"), 5, 0);
    g->addWidget(m_address, 5, 1, 1, 3);
    g->addWidget(label(u"备注"), 6, 0, Qt::AlignTop);
    g->addWidget(m_remark, 6, 1, 1, 3);

    auto *top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("编号"), this));
    top->addWidget(m_number, 1);

    m_continuous = new QCheckBox(QStringLiteral("连续添加"), this);
    m_continuous->setObjectName(QStringLiteral("CheckLianXu"));
    m_ok = new QPushButton(QStringLiteral("确定"), this);
    m_ok->setObjectName(QStringLiteral("BtnQueDing"));
    // Neither button is an auto-default, so Enter in a field is left to EnterMovesFocus and does
    // not press a button.
    m_ok->setAutoDefault(false);
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("BtnGuanBi"));
    close->setAutoDefault(false);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_continuous);
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(close);

    auto *v = new QVBoxLayout(this);
    v->addLayout(top);
    v->addWidget(m_fieldGroup);
    v->addLayout(buttons);
    setFixedSize(480, 330);

    auto *enter = new qv::EnterMovesFocus(this);
    // Enter in each of these moves focus to the next one in this order.
    enter->watch({m_name, m_relation, m_sex, m_ways.phone, m_ways.fax, m_ways.mobile, m_ways.qq, m_ways.msn, m_ways.email, m_address});
    // In the remark, Enter runs the 确定 handler instead. That is why BtnQueDingClick checks the
    // button's state itself.
    enter->watch(m_remark, [this] { BtnQueDingClick(); }, qv::EnterMovesFocus::RunOnly);

    connect(m_ok, &QPushButton::clicked, this, &TKHZL_KHXGLXR::BtnQueDingClick);
    // Close goes through reject, so the exit question applies to it.
    connect(close, &QPushButton::clicked, this, &TKHZL_KHXGLXR::reject);
}

void TKHZL_KHXGLXR::prepare()
{
    // The link must know the server before open issues any query on it.
    m_link.setServer(Var_IP, Var_Port);
    m_work.setOperator(Var_CaoZuoYuanID);
    m_number->setText(Var_ShuJuID);
    // A link error is shown, and prepare still goes on to set the caption and the fields below.
    try {
        m_work.open(Var_GongNeng, Var_ShuJuID, Var_LinShi);
    } catch (const qv::LinkError &e) {
        qv::Prompter::error(e.message());
    }
    setWindowTitle(m_work.caption());
    // A found row is shown only for View and Modify. View then hides 确定 and disables the fields,
    // which makes BtnQueDingClick return at once.
    if (m_work.found() && m_work.mode() != KHZL_KHXGLXR::Add) {
        display(m_work.record());
        if (m_work.mode() == KHZL_KHXGLXR::View) {
            m_ok->hide();
            m_fieldGroup->setEnabled(false);
        }
        return;
    }
    // Reached for Add, or when View or Modify found no row.
    emptyCard();
    if (m_work.mode() == KHZL_KHXGLXR::Modify) {
        // The row to modify is gone: nothing here can be saved.
        m_fieldGroup->setEnabled(false);
        m_ok->setEnabled(false);
    }
}

void TKHZL_KHXGLXR::display(const KHZL_KHXGLXR::Record &r)
{
    m_name->setText(r.C_XingMing);
    m_relation->setCurrentText(r.C_GuanXi);
    m_sex->setCurrentText(r.C_Xingbie);
    // The contact-way edits fill themselves from the record: phone, fax, mobile, QQ, MSN and
    // email.
    m_ways.show(r);
    m_address->setText(r.C_DiZhi);
    m_remark->setPlainText(r.C_BeiZhu);
}

// Used both when the card opens empty and after a continuous add, so the next contact starts at
// the name.
void TKHZL_KHXGLXR::emptyCard()
{
    display(KHZL_KHXGLXR::Record{});
    m_name->setFocus();
}

KHZL_KHXGLXR::Record TKHZL_KHXGLXR::typed() const
{
    // Aggregate initialisation follows Record's member order: name, relation, sex, phone, fax,
    // mobile, QQ, MSN, email, address, remark. Reordering Record's members without this list would
    // put texts into the wrong fields.
    return {m_name->text(),  m_relation->currentText(), m_sex->currentText(), m_ways.phone->text(),
            m_ways.fax->text(),   m_ways.mobile->text(),          m_ways.qq->text(),         m_ways.msn->text(),
            m_ways.email->text(), m_address->text(),         m_remark->toPlainText()};
}

void TKHZL_KHXGLXR::BtnQueDingClick()
{
    // Enter in the remark reaches here even when 确定 is hidden (View) or disabled (Modify without a
    // row). Those cases must save nothing.
    if (!m_ok->isVisible() || !m_ok->isEnabled())
        return;
    KHZL_KHXGLXR::Outcome outcome = KHZL_KHXGLXR::Outcome::Failed;
    try {
        // The window title goes with the save as its caption.
        outcome = m_work.confirm(typed(), windowTitle());
    } catch (const qv::LinkError &e) {
        qv::Prompter::error(e.message());
        // After a link error the card stays as typed, so the user can press 确定 again.
        return;
    }
    switch (outcome) {
    case KHZL_KHXGLXR::Outcome::Missing:
        m_name->setFocus();
        break;
    case KHZL_KHXGLXR::Outcome::Added:
        // With 连续添加 ticked, the card empties and stays open for the next contact. Otherwise it
        // closes like a modify.
        if (m_continuous->isChecked()) {
            emptyCard();
            break;
        }
        // The return flag is written before closing, and only after a save succeeds.
        qv::ReturnFlag::write(QStringLiteral("KHXGLXR"));
        // Marks the close as intended, so a later reject does not ask the exit question.
        m_closingNow = true;
        done(QDialog::Rejected);
        break;
    case KHZL_KHXGLXR::Outcome::Reloaded:
        // Shows the stored row with the user's edit over it; the next 确定 saves that.
        display(m_work.record());
        break;
    case KHZL_KHXGLXR::Outcome::Changed:
        qv::ReturnFlag::write(QStringLiteral("KHXGLXR"));
        m_closingNow = true;
        done(QDialog::Rejected);
        break;
    // Declined, NoCustomer, Failed and Nothing leave the card open as typed.
    default:
        break;
    }
}

void TKHZL_KHXGLXR::reject()
{
    // The question runs only outside View and only when no save is already closing the card. With
    // the caption "联系人修改 " it reads "当前正在联系人修改中，是否退出", and No keeps the card open.
    if (!m_closingNow && m_work.mode() != KHZL_KHXGLXR::View &&
        !qv::Prompter::askYesNo(QStringLiteral("当前正在") + windowTitle().trimmed() + QStringLiteral("中，是否退出"),
                                KHZL_KHXGLXR::Caption, qv::Prompter::Question, this))
        return;
    m_closingNow = true;
    done(QDialog::Rejected);
}
