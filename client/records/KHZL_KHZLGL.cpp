/*
 * Runs the customers window's logic over three borrowed list models: a master list of customers
 * filled under a chosen filter, and two panes with the current customer's contact persons and
 * self-defined rows. Every master fill goes through showFiltered, which stores the filter, fills
 * the list and then clears the current customer and empties both panes. selectRow makes a row
 * current by copying its record ID into LinShiSQL and its trimmed number into ShuJuIDSQL, then
 * refills both panes keyed on that number. Card, dial, print and delete actions first check a
 * rights code through allows. Plug-in calls build their arguments from the login values and the
 * current IDs and keep them in lastCall, which the contact dial reuses.
 */
#include "client/records/KHZL_KHZLGL.h"

#include "common/data/ClientDataSet.h"
#include "common/widgets/CodeTreeView.h"
#include "common/desktop/DialRequest.h"
#include "common/rules/ExportHeadings.h"
#include "common/rules/MasterList.h"
#include "common/rules/OperationLog.h"
#include "common/rules/OperationLogTexts.h"
#include "common/desktop/PrintLauncher.h"
#include "common/widgets/PrintQuestion.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginRequests.h"
#include "common/widgets/QuanXian.h"
#include "common/widgets/SpreadsheetExport.h"
#include "common/rules/TextSearch.h"
#include "common/rules/TickedDelete.h"
#include "qvsettings.h"

#include <QScopeGuard>

#include <exception>

namespace qv {

namespace {

// Read into the contact list in the same order as ContactSelect's columns after ID and as
// contactHeadings. searchContacts searches only the first ten, which leaves out the creation date
// and the remark.
const QStringList ContactFields{QStringLiteral("C_GuanXi"),   QStringLiteral("C_XingMing"),
                                QStringLiteral("C_Xingbie"),  QStringLiteral("I_DianHua"),
                                QStringLiteral("I_ChuanZhen"), QStringLiteral("I_ShouJi"),
                                QStringLiteral("I_QQ"),       QStringLiteral("I_MSN"),
                                QStringLiteral("C_Email"),    QStringLiteral("C_DiZhi"),
                                QStringLiteral("D_ChuangJianRiQi"), QStringLiteral("C_BeiZhu")};
// The statement ends at the number's placeholder, and fillContacts appends an optional AND
// condition and the ORDER BY. So the customer's number must be the first bound value, ahead of the
// condition's own parameters.
const QString ContactSelect = QStringLiteral(
    "SELECT ID, C_GuanXi, C_XingMing, C_Xingbie, I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ, I_MSN, C_Email, "
    "C_DiZhi, D_ChuangJianRiQi, C_BeiZhu FROM KHZL_KehuLianXiRenXiangXi_SJB WHERE C_BianHaoID = ?");
// Read into the self-defined pane in the order of the four headings the constructor sets.
const QStringList ExtraFields{QStringLiteral("C_LeiBie"), QStringLiteral("C_MingCheng"), QStringLiteral("C_FangShi"),
                              QStringLiteral("C_ShuoMing")};

// The list column of a dialled number, and its message when the cell is empty.
int numberColumn(KHZL_KHZLGL::Dial kind)
{
    // Telephone leaves the switch and reaches the shared return, so every enumerator gets a result
    // without a default case.
    switch (kind) {
    case KHZL_KHZLGL::Dial::Fax:
        return 7;
    case KHZL_KHZLGL::Dial::Mobile:
        return 8;
    case KHZL_KHZLGL::Dial::Telephone:
        break;
    }
    return 6;
}

// Same shape as numberColumn: the telephone text is the shared return after the switch.
QString emptyNumberText(KHZL_KHZLGL::Dial kind)
{
    switch (kind) {
    case KHZL_KHZLGL::Dial::Fax:
        return QStringLiteral("传真不能为空");
    case KHZL_KHZLGL::Dial::Mobile:
        return QStringLiteral("手机不能为空");
    case KHZL_KHZLGL::Dial::Telephone:
        break;
    }
    return QStringLiteral("电话不能为空");
}

} // namespace

// The three models are held by reference and are not owned, so whoever creates them must keep them
// alive as long as this object. Each model gets its headings here, before any fill.
KHZL_KHZLGL::KHZL_KHZLGL(LinkClient &link, MasterListModel &master, MasterListModel &contacts, MasterListModel &extra,
                         QObject *parent)
    : QObject(parent), m_link(link), m_master(master), m_contacts(contacts), m_extra(extra)
{
    m_master.setHeadings(CustomerQuery::listHeadings());
    m_contacts.setHeadings(contactHeadings());
    m_extra.setHeadings({QStringLiteral("类别"), QStringLiteral("名称"), QStringLiteral("方式"), QStringLiteral("说明")});
}

// Static, so the window can lay out the contact pane without an instance. The twelve titles line
// up one to one with the twelve ContactFields.
QStringList KHZL_KHZLGL::contactHeadings()
{
    return {QStringLiteral("关系"), QStringLiteral("姓名"), QStringLiteral("姓别"),     QStringLiteral("电话"),
            QStringLiteral("传真"), QStringLiteral("手机"), QStringLiteral("QQ"),       QStringLiteral("MSN"),
            QStringLiteral("电子信箱"), QStringLiteral("地址"), QStringLiteral("创建日期"), QStringLiteral("备注")};
}

// Builds a new rights checker for the customer module on every call, parented to the window and
// given the current operator ID. A change to Var_CaoZuoYuanID therefore applies at the next check.
bool KHZL_KHZLGL::allows(const QString &code)
{
    QuanXian rights(m_link, QuanXian::KeHuZiLiao);
    rights.setParent(messageParent);
    rights.Var_CaoZuoYuanID = Var_CaoZuoYuanID;
    return rights.allows(code);
}

QString KHZL_KHZLGL::countText() const { return m_master.countText(); }

QString KHZL_KHZLGL::contactStatus() const { return m_contacts.countText(); }

// Also clears the IDs in lastCall, so a later contact dial cannot carry the previous customer's
// ShuJuID or LinShi. The contact and self-defined selections are cleared by the pane fills that
// every caller runs next.
void KHZL_KHZLGL::clearCurrent()
{
    m_currentRow = -1;
    LinShiSQL.clear();
    ShuJuIDSQL.clear();
    lastCall.ShuJuID.clear();
    lastCall.LinShi.clear();
}

// The filter is stored before the query runs, so a later delete lists again under it even when
// this fill throws. On a throw, the current customer and the panes are still cleared before the
// error goes on to the caller. On success, the count sentence is set, the rows are filled, and
// nothing is current.
void KHZL_KHZLGL::showFiltered(const Filter &filter)
{
    m_filter = filter;
    ClientDataSet SQL(m_link, QStringLiteral("SQL"));
    try {
        m_master.fetch([&] { SQL.open(filter.statement.sql, filter.statement.params); });
    } catch (...) {
        showNoCustomer();
        throw;
    }
    m_master.setCountSentence(filter.sentence);
    m_master.fill(SQL, CustomerQuery::listFields());
    showNoCustomer();
}

void KHZL_KHZLGL::showNoCustomer()
{
    // A fill drops the selection, answered or not: nothing is current until a row is selected
    // again, and the panes show no customer's rows.
    clearCurrent();
    CL_TongJiSQL_b();
    CL_XianShiSQL_a();
}

// A lookup that finds no row returns empty, and the callers then leave the list as it was. Only a
// thrown lookup clears the current customer and the panes.
std::optional<CodeTreeRow> KHZL_KHZLGL::nodeRow(CodeTable table, const QTreeWidgetItem *node)
{
    ClientDataSet GOSQL(m_link);
    try {
        return m_master.fetch([&] { return LookUpCodeTreeRow(GOSQL, table, node); });
    } catch (...) {
        showNoCustomer();
        throw;
    }
}

void KHZL_KHZLGL::CL_DaKaiSQL()
{
    // Every customer, counted as the searches count, so the line never keeps another filter's
    // number beside the whole list.
    showFiltered({CustomerQuery::all(), &CustomerQuery::searchSentence});
}

// The day is captured by value, so the count sentence can be built later, once the row count n is
// known.
void KHZL_KHZLGL::showDay(const QDate &day)
{
    showFiltered({CustomerQuery::day(day), [day](qint64 n) { return CustomerQuery::daySentence(day, n); }});
}

// range returns no statement for a start after the end. The user is then warned, nothing is read,
// the list keeps its rows, and false tells the caller.
bool KHZL_KHZLGL::showRange(const QDate &start, const QDate &end)
{
    const auto statement = CustomerQuery::range(start, end);
    if (!statement) {
        Prompter::warn(TextSearch::StartAfterEnd, Caption, messageParent);
        return false;
    }
    showFiltered({*statement, [start, end](qint64 n) { return CustomerQuery::rangeSentence(start, end, n); }});
    return true;
}

// The exact and the contains searches each have their own test for text that cannot be searched. A
// refused text warns and returns false with the list unchanged.
bool KHZL_KHZLGL::search(const QString &typed, bool exact)
{
    if (exact ? TextSearch::needsExactText(typed) : TextSearch::needsText(typed)) {
        Prompter::warn(TextSearch::NothingToSearch, Caption, messageParent);
        return false;
    }
    showFiltered({exact ? CustomerQuery::exact(typed) : CustomerQuery::contains(typed), &CustomerQuery::searchSentence});
    return true;
}

// A node without a row leaves the list alone. Customers are picked by the row's ID, and the region
// sentence counts them.
void KHZL_KHZLGL::showRegion(const QTreeWidgetItem *node)
{
    const auto row = nodeRow(CodeTable::Regions, node);
    if (!row)
        return;
    showFiltered({CustomerQuery::region(row->id), &CustomerQuery::regionSentence});
}

// Same as showRegion, against the category code table.
void KHZL_KHZLGL::showCategory(const QTreeWidgetItem *node)
{
    const auto row = nodeRow(CodeTable::Categories, node);
    if (!row)
        return;
    showFiltered({CustomerQuery::category(row->id), &CustomerQuery::categorySentence});
}

// Gives an empty string when no row is current or the index lies past the list, so callers never
// index outside it.
QString KHZL_KHZLGL::masterCell(int column) const
{
    return m_currentRow >= 0 && m_currentRow < m_master.count() ? m_master.text(m_currentRow, column) : QString();
}

// Same guard as masterCell, for the selected contact row.
QString KHZL_KHZLGL::contactCell(int column) const
{
    return m_contactRow >= 0 && m_contactRow < m_contacts.count() ? m_contacts.text(m_contactRow, column) : QString();
}

// An invalid row such as -1 clears the current customer instead of failing. A valid row takes its
// record ID and the trimmed first field column as the customer's number, which is the key both
// panes select by.
void KHZL_KHZLGL::selectRow(int row)
{
    if (row < 0 || row >= m_master.count()) {
        clearCurrent();
    } else {
        m_currentRow = row;
        LinShiSQL = m_master.recordId(row);
        ShuJuIDSQL = m_master.text(row, MasterListModel::FirstFieldColumn).trimmed();
    }
    // Each pane answers for this customer: one whose fill fails must not leave the other
    // showing the customer before.
    std::exception_ptr failed;
    try {
        CL_TongJiSQL_b();
    } catch (...) {
        failed = std::current_exception();
    }
    // Runs even when the contact fill threw. The first failure is rethrown only afterwards.
    CL_XianShiSQL_a();
    if (failed)
        std::rethrow_exception(failed);
}

// Reads the current customer again by ID and replaces only its row, then takes the number again
// because it may have changed. The panes are not refilled here.
void KHZL_KHZLGL::refreshSelectedRow()
{
    if (m_currentRow < 0 || LinShiSQL.isEmpty()) {
        Prompter::warn(QStringLiteral("请选择更新的数据"), Caption, messageParent);
        return;
    }
    const auto q = CustomerQuery::byId(LinShiSQL);
    ClientDataSet GOSQL(m_link);
    GOSQL.open(q.sql, q.params);
    // A customer removed since it was listed leaves the row as it was and only warns.
    if (GOSQL.recordCount() == 0) {
        Prompter::warn(QStringLiteral("当前数据不存在或已处理"), Caption, messageParent);
        return;
    }
    m_master.setRecord(m_currentRow, MasterListModel::rowOf(GOSQL, 0, CustomerQuery::listFields()));
    ShuJuIDSQL = m_master.text(m_currentRow, MasterListModel::FirstFieldColumn).trimmed();
}

// Login values only; each caller adds the module token, function, caption and IDs.
PluginArgs KHZL_KHZLGL::baseArgs() const
{
    return loginArgs({Port, IP, Var_CaoZuoYuanID});
}

// "1" adds, "2" modifies, and any other value opens details. These map to rights codes 1, 2 and 4
// and to their own captions. Only an add may run without a current customer, in which case the IDs
// passed are empty.
void KHZL_KHZLGL::callCard(const QString &gongNeng)
{
    const bool add = gongNeng == QLatin1String("1");
    const bool modify = gongNeng == QLatin1String("2");
    if (!allows(add ? QStringLiteral("1") : modify ? QStringLiteral("2") : QStringLiteral("4")))
        return;
    if (!add && LinShiSQL.isEmpty()) {
        Prompter::warn(QStringLiteral("请选择客户资料"), Caption, messageParent);
        return;
    }
    const PluginArgs args = customerCardArgs(
        {Port, IP, Var_CaoZuoYuanID}, gongNeng,
        add ? QStringLiteral("客户资料添加") : modify ? QStringLiteral("客户资料修改") : QStringLiteral("客户资料详细"),
        ShuJuIDSQL, LinShiSQL);
    // Stored before the call, so the contact dial reuses these arguments even when the call does
    // not go through.
    lastCall = args;
    // The row is captured before the call. The refresh and the pane refill below run only if that
    // same row is still current afterwards.
    const int row = m_currentRow;
    const PluginResult result = callPlugin(Plugins::CustCard, args, add || modify ? FlagReset::Quiet : FlagReset::None);
    if (!result.called())
        return;
    // Only an answer carrying KHXXZL counts as saved. An add reloads the whole list, which already
    // clears the selection and the panes, so nothing else follows.
    if (result.answered(QStringLiteral("KHXXZL"))) {
        if (add) {
            CL_DaKaiSQL();
            return;
        }
        if (modify && row == m_currentRow)
            refreshSelectedRow();
    }
    // The card adds, changes and deletes the customer's self-defined rows in every mode.
    if (row >= 0 && row == m_currentRow)
        CL_XianShiSQL_a();
}

// Needs rights code 3, then a current customer, then a yes. A missing customer ends without a
// message.
void KHZL_KHZLGL::deleteCurrent()
{
    if (!allows(QStringLiteral("3")))
        return;
    if (LinShiSQL.isEmpty())
        return;
    if (!Prompter::askYesNo(QStringLiteral("是否删除当前客户"), Caption, Prompter::Question, messageParent))
        return;
    const QString id = LinShiSQL;
    // Both ID and number must still match, so a customer removed or renumbered since it was listed
    // deletes nothing and only warns.
    const QString number = ShuJuIDSQL;
    ClientDataSet GOSQL(m_link);
    // One statement; the schema's trigger takes the contacts and self-defined rows with it.
    const qint64 deleted = GOSQL.execute(
        QStringLiteral("DELETE FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ? AND C_BianHaoID = ?"),
        QVariantList{id, number});
    // Either way the list is read again under the filter in force, and its count follows it.
    if (deleted == 0) {
        Prompter::warn(QStringLiteral("当前数据不存在或已处理"), Caption, messageParent);
        showFiltered(m_filter);
        return;
    }
    // The log is written only after a real delete, on the same link, with the customer's number as
    // its remark.
    OperationLog::write(GOSQL, LogText::entry(LogText::CustomerDeleted, Var_CaoZuoYuanID, WindowCaption,
                                              LogText::numberRemark(number)));
    Prompter::inform(QStringLiteral("客户资料删除成功"), Caption, Prompter::Information, messageParent);
    showFiltered(m_filter);
}

// The rights check goes in as a callback together with the cells read now, and runDialRequest
// decides the order of checks and messages. The number's column depends on the kind, while the
// suffix is always column 6, the column numberColumn gives for Telephone.
void KHZL_KHZLGL::dial(Dial kind)
{
    DialRequest request;
    request.rightsCheck = [this] { return allows(QStringLiteral("5")); };
    request.hasSelection = m_currentRow >= 0;
    request.noSelectionMessage = QStringLiteral("请选择客户信息");
    request.numberCell = masterCell(numberColumn(kind));
    request.emptyNumberMessage = emptyNumberText(kind);
    request.prefix = QStringLiteral("DL");
    request.suffixCell = masterCell(6);
    runDialRequest(request, messageParent);
}

// The rights code, the headings and the first list column all come from ExportHeadings::Customers.
void KHZL_KHZLGL::exportTicked()
{
    if (!allows(ExportHeadings::Customers.rightsCode))
        return;
    exportTickedRows(m_master, ExportHeadings::Customers.headings, ExportHeadings::Customers.firstListColumn,
                     messageParent);
}

// askToPrintTicked decides whether to go on. The sheet then takes a fresh stamp number, the date
// text and the rows from CustomerQuery::printRows.
void KHZL_KHZLGL::printTicked()
{
    if (!allows(QStringLiteral("7")))
        return;
    if (!askToPrintTicked(m_master, QStringLiteral("客户"), Caption, messageParent))
        return;
    PlainSheet sheet;
    sheet.templateName = PrintTemplate::Customers;
    sheet.number = PrintStaging::stampNumber();
    sheet.date = PrintStaging::dateText();
    sheet.rows = CustomerQuery::printRows(m_master);
    PrintLauncher().print(PrintStaging(), sheet);
}

// Clears the selected contact first, so no old contact ID survives the fill, whatever happens.
// With no current customer the pane is emptied without a query but still gets its count sentence.
// Otherwise the number is bound first and the condition's parameters after it, which matches
// ContactSelect followed by the condition.
void KHZL_KHZLGL::fillContacts(const QString &condition, const QVariantList &params, const QString &sentence)
{
    m_contactRow = -1;
    LinShiSQL_b.clear();
    if (ShuJuIDSQL.isEmpty()) {
        m_contacts.setCountSentence(countedBy(sentence));
        m_contacts.fill(QVector<MasterListRow>{});
        return;
    }
    QVariantList all{ShuJuIDSQL};
    all += params;
    ClientDataSet SQL_b(m_link, QStringLiteral("SQL"));
    m_contacts.fetch([&] { SQL_b.open(ContactSelect + condition + QStringLiteral(" ORDER BY ID"), all); });
    m_contacts.setCountSentence(countedBy(sentence));
    m_contacts.fill(SQL_b, ContactFields);
}

// Add needs customers in the master list, and the record commands need rows in the contact pane.
void KHZL_KHZLGL::contactsChanged()
{
    emit contactCommandsChanged(m_master.count() > 0, m_contacts.count() > 0);
}

void KHZL_KHZLGL::CL_TongJiSQL_b()
{
    // The buttons follow what the list then holds, also when its answer failed.
    const auto buttons = qScopeGuard([this] { contactsChanged(); });
    // An empty condition lists all of the current customer's contacts.
    fillContacts(QString(), {}, QStringLiteral("共查询到 %1 条客户联系人。"));
}

// Text that is blank after trimming warns and returns false without a query. Otherwise the search
// over the first ten contact fields is ANDed onto the customer's number, so only this customer's
// contacts can match.
bool KHZL_KHZLGL::searchContacts(const QString &typed)
{
    const QString text = typed.trimmed();
    if (text.isEmpty()) {
        Prompter::warn(QStringLiteral("请输入相关联系人信息"), Caption, messageParent);
        return false;
    }
    const auto c = TextSearch::contains(ContactFields.mid(0, 10), text);
    // The buttons keep their state.
    fillContacts(QStringLiteral(" AND ") + c.sql, c.params, QStringLiteral("系统共查询到 %1 条相关联系人信息。"));
    return true;
}

// An out-of-range row selects nothing and clears the contact ID that callContactCard and
// dialContact need.
void KHZL_KHZLGL::selectContact(int row)
{
    m_contactRow = row >= 0 && row < m_contacts.count() ? row : -1;
    LinShiSQL_b = m_contactRow >= 0 ? m_contacts.recordId(m_contactRow) : QString();
}

// Every mode needs rights code 8. Adding needs a current customer, while modify and details need a
// selected contact. LinShi carries the customer ID for an add and the contact ID otherwise.
void KHZL_KHZLGL::callContactCard(const QString &gongNeng)
{
    if (!allows(QStringLiteral("8")))
        return;
    const bool add = gongNeng == QLatin1String("1");
    const bool modify = gongNeng == QLatin1String("2");
    if (add && LinShiSQL.isEmpty()) {
        Prompter::inform(QStringLiteral("请选择客户"), Caption, Prompter::Information, messageParent);
        return;
    }
    if (!add && LinShiSQL_b.isEmpty()) {
        Prompter::inform(QStringLiteral("请选择联系人"), Caption, Prompter::Information, messageParent);
        return;
    }
    PluginArgs args = baseArgs();
    // The add passes the window's token for the customer card, as the card's callers always did.
    args.MoKuaiID = QString::fromLatin1(add ? settings::TokenCustCard : settings::TokenContacts);
    args.GongNeng = gongNeng;
    args.YinYong = add ? QStringLiteral("联系人添加") : modify ? QStringLiteral("联系人修改") : QStringLiteral("联系人详细");
    args.ShuJuID = ShuJuIDSQL;
    args.LinShi = add ? LinShiSQL : LinShiSQL_b;
    lastCall = args;
    const PluginResult result = callPlugin(Plugins::Contacts, args, add || modify ? FlagReset::Quiet : FlagReset::Warn);
    // Only an add or modify answered with KHXGLXR reloads the pane; details never change it.
    if ((add || modify) && result.answered(QStringLiteral("KHXGLXR")))
        CL_TongJiSQL_b();
}

// The delete may stop part way. handledRows gives the list rows of what the outcome reports as
// handled, only those are removed, and the message then reports either completion or where it
// stopped.
void KHZL_KHZLGL::deleteTickedContacts()
{
    if (!allows(QStringLiteral("8")))
        return;
    if (m_contacts.tickedCount() == 0) {
        Prompter::warn(QStringLiteral("请勾选要删除的联系人"), Caption, messageParent);
        return;
    }
    if (!Prompter::askYesNo(QStringLiteral("是否删除当前选择联系人"), Caption, Prompter::Question, messageParent))
        return;
    ClientDataSet SQL_b(m_link);
    const TickedDelete::Outcome done = TickedDelete::overLink(
        SQL_b, QStringLiteral("KHZL_KehuLianXiRenXiangXi_SJB"), TickedDelete::tickedIds(m_contacts));
    const QVector<int> gone = TickedDelete::handledRows(m_contacts, done);
    m_contacts.removeListRows(gone);
    // Removal shifts row indexes, so the selected contact is dropped.
    selectContact(-1);
    // Only an emptied list changes the buttons; with rows left the record commands stay enabled.
    if (m_contacts.count() == 0)
        contactsChanged();
    if (done.complete())
        Prompter::inform(TickedDelete::doneText(QStringLiteral("联系人删除完成"), done.deleted), Caption,
                         Prompter::Information, messageParent);
    else
        Prompter::warn(TickedDelete::stoppedText(QStringLiteral("联系人"), done), Caption, messageParent);
}

// Needs rights code 8 and a current customer. The header lines take the customer's cells from
// master columns 3 to 7 and 13.
void KHZL_KHZLGL::printContacts()
{
    if (!allows(QStringLiteral("8")))
        return;
    if (m_currentRow < 0)
        return;
    if (!askToPrintTicked(m_contacts, QStringLiteral("联系人"), Caption, messageParent))
        return;
    PlainSheet sheet;
    sheet.templateName = PrintTemplate::Contacts;
    sheet.number = QStringLiteral("客户编号：") + masterCell(3);
    sheet.date = PrintStaging::dateText();
    sheet.headerLines = {QStringLiteral("客户名称：") + masterCell(4), QStringLiteral("主要联系人：") + masterCell(5),
                         QStringLiteral("电话：") + masterCell(6), QStringLiteral("传真：") + masterCell(7),
                         QStringLiteral("详细地址：") + masterCell(13)};
    // 字段1..字段11: relation, name, sex, telephone, fax, mobile, QQ, (MSN not staged), mail,
    // address, creation date.
    const QVector<int> map{3, 4, 5, 6, 7, 8, 9, -1, 11, 12, 13};
    // Every contact row is staged, ticked or not, together with its tick flag. A -1 in map stages
    // an empty field, so the later fields keep their numbers.
    for (int r = 0; r < m_contacts.count(); ++r) {
        PrintListRow row;
        row.ticked = m_contacts.isTicked(r);
        for (int column : map)
            row.fields << (column < 0 ? QString() : m_contacts.text(r, column));
        sheet.rows << row;
    }
    PrintLauncher().print(PrintStaging(), sheet);
}

void KHZL_KHZLGL::dialContact(Dial kind)
{
    if (!allows(QStringLiteral("8")))
        return;
    if (m_contactRow < 0) {
        Prompter::warn(QStringLiteral("请选择客户信息"), Caption, messageParent);
        return;
    }
    // numberColumn is applied to the contact list here, not to the master list.
    const QString number = contactCell(numberColumn(kind));
    if (number.isEmpty()) {
        Prompter::warn(emptyNumberText(kind), Caption, messageParent);
        return;
    }
    if (Prompter::show(OffHookQuestion, QString(), Prompter::Warning, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::NoButton, messageParent) != QMessageBox::Yes)
        return;
    // The call sets only Text, Port and IP; the rest are what the last plug-in call left.
    PluginArgs args = lastCall;
    args.Text.clear();
    args.Port = Port;
    args.IP = IP;
    handOverToDialInfo(number, DialInfoFile::DH, args, messageParent);
}

// The selected self-defined row is cleared on every fill. Without a current customer the pane is
// emptied without a query and the width is set to 1.
void KHZL_KHZLGL::CL_XianShiSQL_a()
{
    LinShiSQL_a.clear();
    if (ShuJuIDSQL.isEmpty()) {
        m_extra.fill(QVector<MasterListRow>{});
    } else {
        ClientDataSet SQL_a(m_link, QStringLiteral("SQL"));
        // The guard fires whenever the function leaves, including when the query throws. It asks
        // for 288 if rows are then held and 1 otherwise; for example, three rows read give 288 and
        // a failed read of an emptied list gives 1.
        const auto width = qScopeGuard([this] { emit extraWidthWanted(m_extra.count() > 0 ? 288 : 1); });
        m_extra.fetch([&] {
            SQL_a.open(QStringLiteral("SELECT ID, C_LeiBie, C_MingCheng, C_FangShi, C_ShuoMing FROM "
                                      "KHZL_KeHuZiDingXinXi_SJB WHERE C_BianHaoID = ? ORDER BY ID"),
                       QVariantList{ShuJuIDSQL});
        });
        m_extra.fill(SQL_a, ExtraFields);
        return;
    }
    emit extraWidthWanted(1);
}

void KHZL_KHZLGL::selectExtra(int row)
{
    LinShiSQL_a = row >= 0 && row < m_extra.count() ? m_extra.recordId(row) : QString();
}

// The selection is checked before the rights, so nothing selected means no rights check runs. The
// call only opens details (function "0"), and its answer is not read.
void KHZL_KHZLGL::showExtra()
{
    if (LinShiSQL_a.isEmpty()) {
        Prompter::warn(QStringLiteral("请选择自定信息"), Caption, messageParent);
        return;
    }
    if (!allows(QStringLiteral("9")))
        return;
    PluginArgs args = baseArgs();
    args.MoKuaiID = QString::fromLatin1(settings::TokenCustExtra);
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("客户自定信息管理");
    args.ShuJuID = ShuJuIDSQL;
    args.LinShi = LinShiSQL_a;
    lastCall = args;
    callPlugin(Plugins::CustExtra, args, FlagReset::None);
}

} // namespace qv
