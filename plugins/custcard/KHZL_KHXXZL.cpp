/*
 * The customer card's work. open reads the row by number (or falls back to an add card), and load
 * copies its fields, photo and code names into the shared m_record. confirm checks rights and
 * required fields, then inserts a new row or edits m_row, the dataset read at open. A failed edit
 * goes to afterFailedModify. It compares the texts as read (m_read), as typed and as now stored,
 * and may swap m_row for the stored row with the edit merged over it. The self-defined rows of a
 * customer are listed, searched and deleted on their own table, separate from the card row.
 */
#include "KHZL_KHXXZL.h"

#include "common/widgets/CodeTreeView.h"
#include "common/rules/CustomerQuery.h"
#include "common/rules/EditConflict.h"
#include "common/data/DateTimeText.h"
#include "common/rules/MasterList.h"
#include "common/rules/OperationLog.h"
#include "common/rules/OperationLogTexts.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "common/rules/TextSearch.h"
#include "common/rules/TickedDelete.h"

using qv::Prompter;

namespace {
// Used by open to read the card. add also uses it to open a dataset by the new number, which it
// appends to.
const QString SelectByNumber = QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?");
const QString ExtraTable = QStringLiteral("KHZL_KeHuZiDingXinXi_SJB");
// The self-defined columns, in list order. The same list names the columns filled into the list
// and the columns a text search looks in.
const QStringList ExtraFields{QStringLiteral("C_LeiBie"), QStringLiteral("C_MingCheng"), QStringLiteral("C_FangShi"),
                              QStringLiteral("C_ShuoMing")};

// The card's fields by column and caption, for a modify that meets another operator's change.
using R = KHZL_KHXXZL::Record;
// Only the members listed here reach EditConflict. A Record member missing from this list is left
// out of the conflict comparison and the merge.
const qv::RecordColumns<R> CardColumns{
    {"C_BianHaoID", u"编号", &R::C_BianHaoID},         {"C_LeiBieID", u"客户类别", &R::C_LeiBieID},
    {"C_KeHuMingCheng", u"客户名称", &R::C_KeHuMingCheng}, {"C_ZhulianXiRen", u"主要联系人", &R::C_ZhulianXiRen},
    {"I_DianHua", u"电话", &R::I_DianHua},             {"I_ChuanZhen", u"传真", &R::I_ChuanZhen},
    {"I_ShouJi", u"手机", &R::I_ShouJi},               {"I_QQ", u"QQ", &R::I_QQ},
    {"I_MSN", u"MSN", &R::I_MSN},                      {"C_Email", u"Email", &R::C_Email},
    {"C_QuYuID", u"客户区域", &R::C_QuYuID},           {"C_YouZhengBianMa", u"邮编", &R::C_YouZhengBianMa},
    {"C_XiangXiDiZhi", u"详细地址", &R::C_XiangXiDiZhi}, {"C_BeiZhu", u"备注", &R::C_BeiZhu},
    {"I_KMJF", u"客户积分", &R::I_KMJF},               {"I_YCJE", u"预存金额", &R::I_YCJE},
    {"D_ChuangJianRiQi", u"创建日期", &R::D_ChuangJianRiQi},
};
} // namespace

QStringList KHZL_KHXXZL::surnames()
{
    // SkipEmptyParts keeps the joins between the literal pieces from producing empty entries.
    return QStringLiteral("唐 蒋 李 王 张 刘 陈 杨 赵 黄 周 吴 徐 孙 胡 朱 高 林 何 郭 马 罗 梁 宋 郑 谢 韩 冯 于 董 萧 "
                          "程 柴 袁 邓 许 傅 沈 曾 彭 吕 苏 卢 蔡 贾 丁 魏 薛 叶 阎 余 潘 杜 戴 夏 钟 汪 田 任 姜 范 方 "
                          "石 姚 谭 廖 邹 熊 金 陆 郝 孔 白 崔 康 毛 邱 秦 江 史 顾 侯 邵 孟 龙 万 段 曹 钱 汤 尹 黎 易 "
                          "常 武 乔 贺 赖 龚 文")
        .split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList KHZL_KHXXZL::honorifics()
{
    // The empty first entry lets the card offer no honorific.
    return {QString(), QStringLiteral("先生"), QStringLiteral("小姐")};
}

QStringList KHZL_KHXXZL::extraHeadings()
{
    return {QStringLiteral("类别"), QStringLiteral("名称"), QStringLiteral("方式"), QStringLiteral("说明")};
}

// Any mode other than View or Modify gets the add caption.
QString KHZL_KHXXZL::caption() const
{
    switch (m_mode) {
    case View:
        return QStringLiteral("客户资料详细");
    case Modify:
        return QStringLiteral("客户资料修改");
    case Add:
        break;
    }
    return QStringLiteral("客户资料添加");
}

KHZL_KHXXZL::Mode KHZL_KHXXZL::open(const QString &gongNeng, const QString &shuJuID)
{
    const QString number = shuJuID.trimmed();
    // "0" is View and "2" is Modify. Any other text, such as "1" or an empty one, is Add.
    m_mode = gongNeng == QLatin1String("0") ? View : gongNeng == QLatin1String("2") ? Modify : Add;
    // Clears what an earlier open left, so a card that falls back to Add keeps no old row or
    // photo.
    m_row.reset();
    m_photo.clear();
    if (m_mode == Add) {
        m_record = newCard(Record{});
        return m_mode;
    }
    auto row = std::make_unique<qv::ClientDataSet>(m_link);
    row->open(SelectByNumber, QVariantList{number});
    // No row for the number means a warning and an add card, and the mode answered becomes Add.
    if (row->recordCount() == 0) {
        Prompter::warn(QStringLiteral("当前客户资料不存在或已删除，系统自动进入添加"), Caption);
        m_mode = Add;
        m_record = newCard(Record{});
        return m_mode;
    }
    load(*row);
    // The trimmed number overrides the stored one before m_read is taken. The conflict check
    // therefore compares against the trimmed text.
    m_record.C_BianHaoID = number;
    m_read = m_record;
    m_row = std::move(row);
    return m_mode;
}

// Copies each card column of the dataset's current row as text, and the photo as bytes. It then
// refreshes the category and region names, so callers get a fully shown record.
void KHZL_KHXXZL::load(const qv::ClientDataSet &row)
{
    auto f = [&](const char *name) { return row.fieldByName(QString::fromLatin1(name)).asString(); };
    m_record.C_BianHaoID = f("C_BianHaoID");
    m_record.C_LeiBieID = f("C_LeiBieID");
    m_record.C_KeHuMingCheng = f("C_KeHuMingCheng");
    m_record.C_ZhulianXiRen = f("C_ZhulianXiRen");
    m_record.I_DianHua = f("I_DianHua");
    m_record.I_ChuanZhen = f("I_ChuanZhen");
    m_record.I_ShouJi = f("I_ShouJi");
    m_record.I_QQ = f("I_QQ");
    m_record.I_MSN = f("I_MSN");
    m_record.C_Email = f("C_Email");
    m_record.C_QuYuID = f("C_QuYuID");
    m_record.C_YouZhengBianMa = f("C_YouZhengBianMa");
    m_record.C_XiangXiDiZhi = f("C_XiangXiDiZhi");
    m_record.C_BeiZhu = f("C_BeiZhu");
    m_record.I_KMJF = f("I_KMJF");
    m_record.I_YCJE = f("I_YCJE");
    m_record.D_ChuangJianRiQi = f("D_ChuangJianRiQi");
    m_photo = row.fieldByName(QStringLiteral("V_XiangPian")).asBytes();
    nameCodes();
}

// Names come from the code trees for the current IDs, so this must run again whenever m_record's
// IDs change.
void KHZL_KHXXZL::nameCodes()
{
    qv::ClientDataSet codes(m_link);
    m_categoryName = qv::CodeTreeText(codes, qv::CodeTable::Categories, m_record.C_LeiBieID);
    m_regionName = qv::CodeTreeText(codes, qv::CodeTable::Regions, m_record.C_QuYuID);
}

// Example: a current card with prepaid "150" gives a new card with prepaid "150" and points "0".
// An empty prepaid gives "0". The category and region IDs are kept, the date is today, the number
// is "KH" plus a time stamp, and every other field is empty.
KHZL_KHXXZL::Record KHZL_KHXXZL::newCard(const Record &current) const
{
    Record r;
    r.C_BianHaoID = QStringLiteral("KH") + qv::DateTimeText::nowStamp();
    r.I_KMJF = QStringLiteral("0");
    r.I_YCJE = current.I_YCJE.isEmpty() ? QStringLiteral("0") : current.I_YCJE;
    r.C_LeiBieID = current.C_LeiBieID;
    r.C_QuYuID = current.C_QuYuID;
    r.D_ChuangJianRiQi = qv::DateTimeText::today();
    return r;
}

bool KHZL_KHXXZL::allows(const QString &code)
{
    // Built on each call, so rights are read afresh every time.
    qv::QuanXian rights(m_link, qv::QuanXian::KeHuZiLiao, qv::QuanXian::Refusal::CustomerCard);
    rights.Var_CaoZuoYuanID = m_operator;
    return rights.allows(code);
}

bool KHZL_KHXXZL::allowsMode()
{
    // View needs no right and is always allowed.
    switch (m_mode) {
    case Add:
        return allows(QStringLiteral("1"));
    case Modify:
        return allows(QStringLiteral("2"));
    case View:
        break;
    }
    return true;
}

bool KHZL_KHXXZL::allowsExtra()
{
    return allows(QStringLiteral("9"));
}

KHZL_KHXXZL::Outcome KHZL_KHXXZL::confirm(const Form &form)
{
    // Reset first, so a Missing from an earlier press does not linger past this one.
    m_missing = Field::None;
    if (m_mode == View)
        return Outcome::Nothing;
    if (!allowsMode())
        return Outcome::Refused;
    const struct {
        QString text;
        Field field;
        const char16_t *message;
    } required[] = {
        {form.record.C_BianHaoID, Field::Number, u"请输入客户编号"},
        {form.categoryText, Field::Category, u"请选择客户类别"},
        {form.record.C_KeHuMingCheng, Field::Name, u"请输入客户名称"},
        {form.regionText, Field::Region, u"请选择客户区域"},
    };
    // The first empty field in this order wins. With both number and name empty, Number is
    // reported. A text of spaces only counts as filled.
    for (const auto &r : required) {
        if (r.text.isEmpty()) {
            m_missing = r.field;
            Prompter::inform(QString::fromUtf16(r.message), Caption);
            return Outcome::Missing;
        }
    }
    return m_mode == Add ? add(form) : change(form);
}

bool KHZL_KHXXZL::numberTaken(const QString &number)
{
    qv::ClientDataSet ds(m_link);
    ds.open(QStringLiteral("SELECT ID FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE C_BianHaoID = ?"), QVariantList{number});
    return ds.recordCount() > 0;
}

void KHZL_KHXXZL::setValues(qv::ClientDataSet &ds, const Record &r, bool withNumber)
{
    // A modify passes false, so it never writes the number column.
    if (withNumber)
        ds.setValue(QStringLiteral("C_BianHaoID"), r.C_BianHaoID.trimmed());
    ds.setValue(QStringLiteral("C_LeiBieID"), r.C_LeiBieID.trimmed());
    ds.setValue(QStringLiteral("C_KeHuMingCheng"), r.C_KeHuMingCheng.trimmed());
    ds.setValue(QStringLiteral("C_ZhulianXiRen"), r.C_ZhulianXiRen.trimmed());
    ds.setValue(QStringLiteral("I_DianHua"), r.I_DianHua.trimmed());
    ds.setValue(QStringLiteral("I_ChuanZhen"), r.I_ChuanZhen.trimmed());
    ds.setValue(QStringLiteral("I_ShouJi"), r.I_ShouJi.trimmed());
    ds.setValue(QStringLiteral("I_QQ"), r.I_QQ.trimmed());
    ds.setValue(QStringLiteral("I_MSN"), r.I_MSN.trimmed());
    ds.setValue(QStringLiteral("C_Email"), r.C_Email.trimmed());
    ds.setValue(QStringLiteral("C_QuYuID"), r.C_QuYuID.trimmed());
    ds.setValue(QStringLiteral("C_YouZhengBianMa"), r.C_YouZhengBianMa.trimmed());
    ds.setValue(QStringLiteral("C_XiangXiDiZhi"), r.C_XiangXiDiZhi.trimmed());
    ds.setValue(QStringLiteral("C_BeiZhu"), r.C_BeiZhu.trimmed());
    ds.setValue(QStringLiteral("I_KMJF"), r.I_KMJF.trimmed());
    ds.setValue(QStringLiteral("I_YCJE"), r.I_YCJE.trimmed());
    // The date is the one column written without trimming.
    ds.setValue(QStringLiteral("D_ChuangJianRiQi"), r.D_ChuangJianRiQi);
}

KHZL_KHXXZL::Outcome KHZL_KHXXZL::add(const Form &form)
{
    const QString number = form.record.C_BianHaoID.trimmed();
    // The duplicate test comes before the question, so the user is not asked to add a number that
    // is already taken.
    if (numberTaken(number)) {
        m_missing = Field::Number;
        Prompter::warn(QStringLiteral("当前客户编号已存在,请更改其它编号"), Caption);
        return Outcome::Duplicate;
    }
    if (!Prompter::askYesNo(QStringLiteral("是否添加当前客户"), Caption))
        return Outcome::Declined;
    qv::ClientDataSet ds(m_link);
    // A query by a number not yet in the table opens an empty dataset, which the new row is
    // appended to.
    ds.open(SelectByNumber, QVariantList{number});
    ds.append();
    setValues(ds, form.record, true);
    // No picture imported: nothing is stored, and the card shows its placeholder.
    if (form.newPhoto && !form.newPhoto->isEmpty())
        ds.setValue(qv::CustomerQuery::PhotoColumn, *form.newPhoto);
    ds.post();
    // A nonzero answer from applyUpdates is taken as failure.
    if (ds.applyUpdates(0) != 0) {
        // Another operator may have taken the number between the check and the insert.
        if (numberTaken(number)) {
            m_missing = Field::Number;
            Prompter::warn(QStringLiteral("当前客户编号已存在,请更改其它编号"), Caption);
            return Outcome::Duplicate;
        }
        Prompter::warn(QStringLiteral("客户资料添加失败"), Caption);
        return Outcome::Failed;
    }
    // The operation log is written only after the insert applied.
    qv::OperationLog::write(ds, qv::LogText::entry(qv::LogText::CustomerAdded, m_operator, form.caption,
                                                   qv::LogText::numberRemark(number)));
    Prompter::inform(QStringLiteral("客户资料添加成功"), Caption);
    return Outcome::Added;
}

KHZL_KHXXZL::Outcome KHZL_KHXXZL::change(const Form &form)
{
    // A card with no row read has nothing to modify and answers Nothing without asking.
    if (!m_row || m_row->recordCount() == 0)
        return Outcome::Nothing;
    if (!Prompter::askYesNo(QStringLiteral("是否修改当前客户"), Caption))
        return Outcome::Declined;
    // The row as read when the card opened: the apply finds it only while nobody changed it.
    m_row->first();
    m_row->edit();
    setValues(*m_row, form.record, false);
    if (form.newPhoto && !form.newPhoto->isEmpty())
        m_row->setValue(qv::CustomerQuery::PhotoColumn, *form.newPhoto);
    m_row->post();
    // A failed apply is handed on with the form, so the user's edit can be merged over the stored
    // row.
    if (m_row->applyUpdates(0) != 0)
        return afterFailedModify(form);
    // The log names the number as read, which is also the one the row keeps, since setValues skips
    // the number on modify.
    qv::OperationLog::write(*m_row, qv::LogText::entry(qv::LogText::CustomerChanged, m_operator, form.caption,
                                                       qv::LogText::numberRemark(m_record.C_BianHaoID)));
    Prompter::inform(QStringLiteral("客户资料修改成功"), Caption);
    return Outcome::Changed;
}

KHZL_KHXXZL::Outcome KHZL_KHXXZL::afterFailedModify(const Form &form)
{
    const QString failure = QStringLiteral("客户资料修改失败");
    const QString record = QStringLiteral("当前客户资料");
    // Taken before m_row is replaced, because the messages belong to this apply.
    const QStringList reasons = m_row->lastApplyMessages();
    auto stored = std::make_unique<qv::ClientDataSet>(m_link);
    stored->open(QStringLiteral("SELECT * FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ?"),
                 QVariantList{m_row->fieldByName(QStringLiteral("ID")).value()});
    if (stored->recordCount() == 0) {
        Prompter::warn(qv::EditConflict::deletedText(failure, record), Caption);
        return Outcome::Failed;
    }
    const qv::EditedFields fields = CardColumns.fields();
    const qv::EditConflict conflict(fields, CardColumns.texts(m_read), CardColumns.texts(form.record),
                                    qv::rowTexts(*stored, fields));
    // If nobody else changed any listed field, the failure has another cause, and the apply's own
    // messages are shown.
    if (!conflict.changedByOthers()) {
        Prompter::warn(qv::EditConflict::failedText(failure, reasons), Caption);
        return Outcome::Failed;
    }
    // Category and region are shown by their names, as the card shows them.
    const auto shown = [this](const QString &column, const QString &text) {
        qv::ClientDataSet codes(m_link);
        if (column == QLatin1String("C_LeiBieID"))
            return qv::CodeTreeText(codes, qv::CodeTable::Categories, text);
        if (column == QLatin1String("C_QuYuID"))
            return qv::CodeTreeText(codes, qv::CodeTable::Regions, text);
        return text;
    };
    // No keeps the old m_row. The next 确定 applies against the same stale row and meets the
    // conflict again.
    if (!Prompter::askYesNo(conflict.question(failure, record, shown), Caption))
        return Outcome::Failed;
    // The stored row becomes the one the next 确定 applies against, with the edit over it.
    load(*stored);
    m_read = m_record;
    m_record = CardColumns.record(conflict.merged());
    nameCodes();
    // The next change edits this stored row, so its apply succeeds unless someone changes the row
    // again.
    m_row = std::move(stored);
    return Outcome::Reloaded;
}

bool KHZL_KHXXZL::customerExists(const QString &number)
{
    // Trims the number, so the self-defined tab gives the same answer as the card's duplicate
    // test.
    return numberTaken(number.trimmed());
}

void KHZL_KHXXZL::fillExtra(const QString &sql, const QVariantList &params, qv::MasterListModel &list)
{
    qv::ClientDataSet ds(m_link);
    list.fetch([&] { ds.open(sql, params); });
    // The list is filled with the columns named in ExtraFields, in that order.
    list.fill(ds, ExtraFields);
}

void KHZL_KHXXZL::listExtra(const QString &number, qv::MasterListModel &list)
{
    fillExtra(QStringLiteral("SELECT ID, C_LeiBie, C_MingCheng, C_FangShi, C_ShuoMing FROM %1 "
                             "WHERE C_BianHaoID = ? ORDER BY ID").arg(ExtraTable),
              QVariantList{number.trimmed()}, list);
}

void KHZL_KHXXZL::searchExtra(const QString &number, const QString &text, qv::MasterListModel &list)
{
    const auto c = qv::TextSearch::contains(ExtraFields, text.trimmed());
    QVariantList params{number.trimmed()};
    // The number comes first because its placeholder comes before the search condition in the SQL.
    params += c.params;
    fillExtra(QStringLiteral("SELECT ID, C_LeiBie, C_MingCheng, C_FangShi, C_ShuoMing FROM %1 "
                             "WHERE C_BianHaoID = ? AND %2 ORDER BY ID").arg(ExtraTable, c.sql),
              params, list);
}

qv::TickedDelete::Outcome KHZL_KHXXZL::deleteTickedExtra(qv::MasterListModel &list)
{
    qv::ClientDataSet ds(m_link);
    const qv::TickedDelete::Outcome done = qv::TickedDelete::overLink(ds, ExtraTable, qv::TickedDelete::tickedIds(list));
    // Only the rows handledRows derives from the outcome leave the list. After a failure part-way,
    // the ticked rows not deleted stay.
    const QVector<int> gone = qv::TickedDelete::handledRows(list, done);
    list.removeListRows(gone);
    return done;
}
