/*
 * Card logic for one contact of a customer. open decides the mode and reads the contact row by
 * customer number and contact ID. confirm checks the name and that the customer still exists, then
 * adds or modifies the row and writes a log row. A modify the server refuses goes to
 * afterFailedModify. m_row holds the row a modify applies against and m_read its values as read;
 * after an accepted conflict both become the stored row, so the next confirm applies against it.
 */
#include "KHZL_KHXGLXR.h"

#include "common/data/DateTimeText.h"
#include "common/rules/EditConflict.h"
#include "common/rules/OperationLog.h"
#include "common/rules/OperationLogTexts.h"
#include "common/widgets/Prompter.h"

using qv::Prompter;

namespace {
// Takes the customer number, then the contact ID. It serves the read in open, the dataset an add
// appends into, and the re-read after a failed modify.
const QString SelectContact =
    QStringLiteral("SELECT * FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE C_BianHaoID = ? AND ID = ?");

// The card's fields by column and caption, for a modify that meets another operator's change.
using R = KHZL_KHXGLXR::Record;
// Maps each column to its caption and its Record member. It turns rows into Records and lets the
// read, typed and stored values be compared field by field.
const qv::RecordColumns<R> CardColumns{
    {"C_XingMing", u"姓名", &R::C_XingMing},   {"C_GuanXi", u"关系", &R::C_GuanXi},
    {"C_Xingbie", u"姓别", &R::C_Xingbie},     {"I_DianHua", u"电话", &R::I_DianHua},
    {"I_ChuanZhen", u"传真", &R::I_ChuanZhen}, {"I_ShouJi", u"手机", &R::I_ShouJi},
    {"I_QQ", u"QQ", &R::I_QQ},                 {"I_MSN", u"MSN", &R::I_MSN},
    {"C_Email", u"信箱", &R::C_Email},         {"C_DiZhi", u"地址", &R::C_DiZhi},
    {"C_BeiZhu", u"备注", &R::C_BeiZhu},
};

// The ID is passed as a number; text that does not parse, such as "" or "12a", becomes -1. For
// example, " 42 " becomes 42.
QVariant idValue(const QString &text)
{
    bool ok = false;
    const qint64 id = text.trimmed().toLongLong(&ok);
    return ok ? QVariant(id) : QVariant(qint64(-1));
}
} // namespace

QStringList KHZL_KHXGLXR::relations()
{
    return {QStringLiteral("家人"), QStringLiteral("亲属"), QStringLiteral("朋友")};
}

QStringList KHZL_KHXGLXR::sexes()
{
    return {QStringLiteral("保密"), QStringLiteral("男"), QStringLiteral("女")};
}

QString KHZL_KHXGLXR::caption() const
{
    switch (m_mode) {
    case Add:
        return QStringLiteral("联系人添加");
    case Modify:
        return QStringLiteral("联系人修改");
    case View:
        break;
    }
    return QStringLiteral("联系人详细");
}

void KHZL_KHXGLXR::open(const QString &gongNeng, const QString &shuJuID, const QString &linShi)
{
    // "1" means add, "2" means modify, and anything else means view.
    m_mode = gongNeng == QLatin1String("1") ? Add : gongNeng == QLatin1String("2") ? Modify : View;
    m_number = shuJuID;
    m_linShi = linShi;
    m_record = Record{};
    // Each open gets a fresh dataset. For an add, the record stays empty whatever the query
    // returns.
    m_row = std::make_unique<qv::ClientDataSet>(m_link);
    m_row->open(SelectContact, QVariantList{m_number.trimmed(), idValue(linShi)});
    if (m_mode == Add)
        return;
    // A missing row is reported only when modifying; a view card just stays empty.
    if (!found()) {
        if (m_mode == Modify)
            Prompter::warn(QStringLiteral("当前联系人信息不存在或已删除"), Caption);
        return;
    }
    m_record = CardColumns.record(qv::rowTexts(*m_row, CardColumns.fields()));
    m_read = m_record;
}

// Writes the eleven card columns, each trimmed. The customer number and creation date are not set
// here; only an add sets them.
void KHZL_KHXGLXR::setValues(qv::ClientDataSet &ds, const Record &r)
{
    ds.setValue(QStringLiteral("C_XingMing"), r.C_XingMing.trimmed());
    ds.setValue(QStringLiteral("C_GuanXi"), r.C_GuanXi.trimmed());
    ds.setValue(QStringLiteral("C_Xingbie"), r.C_Xingbie.trimmed());
    ds.setValue(QStringLiteral("I_DianHua"), r.I_DianHua.trimmed());
    ds.setValue(QStringLiteral("I_ChuanZhen"), r.I_ChuanZhen.trimmed());
    ds.setValue(QStringLiteral("I_ShouJi"), r.I_ShouJi.trimmed());
    ds.setValue(QStringLiteral("I_QQ"), r.I_QQ.trimmed());
    ds.setValue(QStringLiteral("I_MSN"), r.I_MSN.trimmed());
    ds.setValue(QStringLiteral("C_Email"), r.C_Email.trimmed());
    ds.setValue(QStringLiteral("C_DiZhi"), r.C_DiZhi.trimmed());
    ds.setValue(QStringLiteral("C_BeiZhu"), r.C_BeiZhu.trimmed());
}

// The steps run in order: the name check, the customer check, then the add or the modify, each
// after a Yes.
KHZL_KHXGLXR::Outcome KHZL_KHXGLXR::confirm(const Record &typed, const QString &caption)
{
    if (typed.C_XingMing.trimmed().isEmpty()) {
        Prompter::show(QStringLiteral("姓名不能为空"), Caption, Prompter::Critical);
        return Outcome::Missing;
    }
    const QString number = m_number.trimmed();
    {
        qv::ClientDataSet ds(m_link);
        ds.open(QStringLiteral("SELECT ID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{number});
        // Checked on every confirm, in both modes, because the customer may have been deleted
        // while the card was open.
        if (ds.recordCount() == 0) {
            Prompter::warn(QStringLiteral("当前客户不存在或已删除,不能管理当前信息"), Caption);
            return Outcome::NoCustomer;
        }
    }
    if (m_mode == Add) {
        if (!Prompter::askYesNo(QStringLiteral("是否添加当前联系人"), Caption))
            return Outcome::Declined;
        qv::ClientDataSet ds(m_link);
        ds.open(SelectContact, QVariantList{number, idValue(m_linShi)});
        ds.append();
        setValues(ds, typed);
        ds.setValue(QStringLiteral("C_BianHaoID"), number);
        ds.setValue(QStringLiteral("D_ChuangJianRiQi"), qv::DateTimeText::today());
        ds.post();
        // A non-zero result is taken as a failed add, and no log row is written.
        if (ds.applyUpdates(0) != 0) {
            Prompter::warn(QStringLiteral("客户联系人添加失败"), Caption);
            return Outcome::Failed;
        }
        qv::OperationLog::write(ds, qv::LogText::entry(qv::LogText::ContactAdded, m_operator, caption,
                                                       qv::LogText::numberRemark(number)));
        Prompter::inform(QStringLiteral("客户联系人添加成功"), Caption);
        return Outcome::Added;
    }
    // A view card, or a modify whose row was missing at open, returns Nothing without asking
    // anything.
    if (m_mode != Modify || !found())
        return Outcome::Nothing;
    if (!Prompter::askYesNo(QStringLiteral("是否修改当前联系人"), Caption))
        return Outcome::Declined;
    // The query by number and ID gives this row, so the edit starts at the first record.
    m_row->first();
    m_row->edit();
    setValues(*m_row, typed);
    m_row->post();
    if (m_row->applyUpdates(0) != 0)
        return afterFailedModify(typed);
    qv::OperationLog::write(*m_row, qv::LogText::entry(qv::LogText::ContactChanged, m_operator, caption,
                                                       qv::LogText::numberRemark(number)));
    Prompter::inform(QStringLiteral("客户联系人修改成功"), Caption);
    return Outcome::Changed;
}

// Reads the stored row again. If it is gone, the deleted message is shown. If no field was changed
// by someone else, the server's messages are shown as a plain failure. Otherwise the user is asked
// whether to take the stored row with their edit over it. For example, if the phone number was
// read as "1" and someone else stored "3", that counts as a change by others.
KHZL_KHXGLXR::Outcome KHZL_KHXGLXR::afterFailedModify(const Record &typed)
{
    const QString failure = QStringLiteral("客户联系人修改失败");
    const QString record = QStringLiteral("当前联系人");
    const QStringList reasons = m_row->lastApplyMessages();
    auto stored = std::make_unique<qv::ClientDataSet>(m_link);
    stored->open(SelectContact, QVariantList{m_number.trimmed(), idValue(m_linShi)});
    if (stored->recordCount() == 0) {
        Prompter::warn(qv::EditConflict::deletedText(failure, record), Caption);
        return Outcome::Failed;
    }
    const qv::EditedFields fields = CardColumns.fields();
    const qv::EditConflict conflict(fields, CardColumns.texts(m_read), CardColumns.texts(typed),
                                    qv::rowTexts(*stored, fields));
    if (!conflict.changedByOthers()) {
        Prompter::warn(qv::EditConflict::failedText(failure, reasons), Caption);
        return Outcome::Failed;
    }
    if (!Prompter::askYesNo(conflict.question(failure, record), Caption))
        return Outcome::Failed;
    // The stored row becomes the one the next 确定 applies against, with the edit over it.
    m_read = CardColumns.record(qv::rowTexts(*stored, fields));
    // The card shows the merged values after a Reloaded outcome.
    m_record = CardColumns.record(conflict.merged());
    m_row = std::move(stored);
    return Outcome::Reloaded;
}
