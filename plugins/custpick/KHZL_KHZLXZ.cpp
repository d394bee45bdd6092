/*
 * Does the customer picker's data work over the window's own link: it builds the category tree,
 * fills the customer list by category or by a text search, checks a confirmed choice against the
 * database before writing it to the return flag, checks rights, and builds the card call. Each
 * customer list goes through fill, which hands the query to MasterListModel::fetch and then loads
 * the rows with the picker's fields. Messages use Caption as their title.
 */
#include "KHZL_KHZLXZ.h"

#include "common/data/ClientDataSet.h"
#include "common/widgets/CodeTreeView.h"
#include "common/rules/CustomerQuery.h"
#include "common/rules/MasterList.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "common/rules/ReturnFlag.h"
#include "common/rules/TextSearch.h"
#include "qvsettings.h"

using qv::Prompter;

bool KHZL_KHZLXZ::buildTree(QTreeWidget *tree, QWidget *parent)
{
    qv::ClientDataSet ds(m_link);
    ds.open(QStringLiteral("SELECT ID FROM KHZL_KeHuLeiBieXiangXi_SJB"));
    // An empty category table leaves the tree untouched and answers false; prepare in the window
    // does not look at the answer.
    if (ds.recordCount() == 0)
        return false;
    return qv::BuildCodeTree(ds, qv::CodeTable::Categories, tree, true, parent);
}

void KHZL_KHZLXZ::fill(const QString &sql, const QVariantList &params, qv::MasterListModel &list)
{
    qv::ClientDataSet ds(m_link, QStringLiteral("SQL"));
    // An answer that cannot be had empties the list: the customers before are not this one's.
    list.fetch([&] { ds.open(sql, params); });
    list.fill(ds, qv::CustomerQuery::pickerFields());
}

void KHZL_KHZLXZ::listCategory(const QTreeWidgetItem *node, qv::MasterListModel &list)
{
    qv::ClientDataSet ds(m_link);
    // A lookup that cannot be had is a fill that failed: the list empties with it.
    const auto row = list.fetch([&] { return qv::LookUpCodeTreeRow(ds, qv::CodeTable::Categories, node); });
    // A lookup that returns no row, without throwing, queries with an empty category, so the list
    // is still replaced rather than kept.
    const auto q = qv::CustomerQuery::category(row ? row->id.trimmed() : QString());
    fill(q.sql, q.params, list);
}

bool KHZL_KHZLXZ::search(const QString &typed, qv::MasterListModel &list)
{
    // The text is checked before any query, so a refused text never reaches fill and the current
    // list stays as it was.
    if (qv::TextSearch::needsText(typed)) {
        Prompter::warn(qv::TextSearch::NothingToSearch, Caption);
        return false;
    }
    const auto q = qv::CustomerQuery::contains(typed);
    fill(q.sql, q.params, list);
    return true;
}

KHZL_KHZLXZ::Choice KHZL_KHZLXZ::choose(const QString &id)
{
    // An ID of only spaces counts as no selection, the same as an empty one.
    if (id.trimmed().isEmpty()) {
        Prompter::warn(QStringLiteral("请选择客户资料"), Caption);
        return Choice::NoSelection;
    }
    if (!Prompter::askYesNo(QStringLiteral("是否选择当前客户"), Caption))
        return Choice::Declined;
    const auto q = qv::CustomerQuery::byId(id);
    qv::ClientDataSet ds(m_link);
    // An error thrown here goes to the caller; the window then keeps its default choice and stays
    // open.
    ds.open(q.sql, q.params);
    if (ds.recordCount() == 0) {
        Prompter::warn(QStringLiteral("当前客户资料不存在或已删除，请重新选择"), Caption);
        return Choice::Gone;
    }
    if (qv::ReturnFlag::settingsExist())
        qv::ReturnFlag::writeChoice(QStringLiteral("KHZLXZ"), id.trimmed());
    return Choice::Chosen;
}

bool KHZL_KHZLXZ::allows(const QString &code)
{
    qv::QuanXian rights(m_link, qv::QuanXian::KeHuZiLiao);
    // The operator is whatever setOperator last stored; before the window's prepare it is empty.
    rights.Var_CaoZuoYuanID = m_operator;
    return rights.allows(code);
}

qv::PluginArgs KHZL_KHZLXZ::cardArgs(const QString &gongNeng, const QString &port, const QString &ip,
                                     const QString &operatorId, const QString &number, const QString &id)
{
    qv::PluginArgs args;
    args.Port = port;
    args.IP = ip;
    args.CaoZuoYuanID = operatorId;
    args.MoKuaiID = QString::fromLatin1(qv::settings::TokenCustCard);
    args.GongNeng = gongNeng;
    // Any mode other than "1" or "2" is labelled 详细, for example "0".
    args.YinYong = gongNeng == QLatin1String("1")   ? QStringLiteral("客户资料添加")
                   : gongNeng == QLatin1String("2") ? QStringLiteral("客户资料修改")
                                                    : QStringLiteral("客户资料详细");
    args.ShuJuID = number;
    // The card receives the customer number as ShuJuID and the record ID as LinShi.
    args.LinShi = id;
    return args;
}
