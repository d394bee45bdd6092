#include "KHZL_KHXGLXR.h"

#include "common/data/DateTimeText.h"
#include "common/rules/OperationLog.h"
#include "common/rules/OperationLogTexts.h"
#include "common/widgets/Prompter.h"

using qv::Prompter;

namespace {
const QString SelectContact =
    QStringLiteral("SELECT * FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE C_BianHaoID = ? AND ID = ?");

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
    m_mode = gongNeng == QLatin1String("1") ? Add : gongNeng == QLatin1String("2") ? Modify : View;
    m_number = shuJuID;
    m_linShi = linShi;
    m_record = Record{};
    m_row = std::make_unique<qv::ClientDataSet>(m_link);
    m_row->open(SelectContact, QVariantList{m_number.trimmed(), idValue(linShi)});
    if (m_mode == Add)
        return;
    if (!found()) {
        if (m_mode == Modify)
            Prompter::warn(QStringLiteral("当前联系人信息不存在或已删除"), Caption);
        return;
    }
    auto f = [&](const char *name) { return m_row->fieldByName(QString::fromLatin1(name)).asString(); };
    m_record = Record{f("C_XingMing"), f("C_GuanXi"), f("C_Xingbie"), f("I_DianHua"), f("I_ChuanZhen"), f("I_ShouJi"),
                      f("I_QQ"),       f("I_MSN"),    f("C_Email"),   f("C_DiZhi"),  f("C_BeiZhu")};
}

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
        if (ds.applyUpdates(0) != 0) {
            Prompter::warn(QStringLiteral("客户联系人添加失败"), Caption);
            return Outcome::Failed;
        }
        qv::OperationLog::write(ds, qv::LogText::entry(qv::LogText::ContactAdded, m_operator, caption,
                                                       qv::LogText::numberRemark(number)));
        Prompter::inform(QStringLiteral("客户联系人添加成功"), Caption);
        return Outcome::Added;
    }
    if (m_mode != Modify || !found())
        return Outcome::Nothing;
    if (!Prompter::askYesNo(QStringLiteral("是否修改当前联系人"), Caption))
        return Outcome::Declined;
    m_row->first();
    m_row->edit();
    setValues(*m_row, typed);
    m_row->post();
    if (m_row->applyUpdates(0) != 0) {
        QString text = QStringLiteral("客户联系人修改失败\n当前联系人已被其他操作员修改或删除");
        const QStringList reasons = m_row->lastApplyMessages();
        if (!reasons.isEmpty())
            text += QLatin1Char('\n') + reasons.join(QLatin1Char('\n'));
        Prompter::warn(text, Caption);
        return Outcome::Failed;
    }
    qv::OperationLog::write(*m_row, qv::LogText::entry(qv::LogText::ContactChanged, m_operator, caption,
                                                       qv::LogText::numberRemark(number)));
    Prompter::inform(QStringLiteral("客户联系人修改成功"), Caption);
    return Outcome::Changed;
}
