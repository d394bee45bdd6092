/*
 * Runs the SMS send-log window's work without any widgets of its own: it loads the send-log table
 * into a MasterListModel, narrows it by day, date range or text, and runs the commands on the
 * selected or ticked rows. Each command first asks QuanXian for its rights code under
 * Var_CaoZuoYuanID and returns quietly when that is refused. Rows reach the list only through
 * fill, which records the statement, parameters and count sentence in m_listing so a delete can
 * read the same listing again. fill always ends with no row selected, so DianHua and contentText
 * stay empty until selectRow is given a listed row.
 */
#include "client/comms/SmsLogController.h"

#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/rules/ExportHeadings.h"
#include "common/rules/OperationLog.h"
#include "common/desktop/PrintLauncher.h"
#include "common/widgets/PrintQuestion.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginRequests.h"
#include "common/widgets/QuanXian.h"
#include "common/widgets/SpreadsheetExport.h"
#include "common/rules/TextSearch.h"
#include "common/rules/TickedDelete.h"
#include "common/desktop/PluginCaller.h"

#include <QFileInfo>

namespace qv {

namespace {
// Title of the prompts the commands show.
const QString Hello = QStringLiteral("您好");

// Every listing starts from this statement, and the filters append " where ..." to it, so it must
// not carry a where clause of its own. After ID it names the same six columns as fields(), in the
// same order.
QString listStatement()
{
    // Named columns: the list never needs more, and the order is the server's.
    return QStringLiteral("select ID, C_DXLB, C_DXNR, I_FSHM, C_FSQK, T_FSSJ, C_CZYG from "
                          "DXPT_DuanXinFaSongQingKugng_SJB");
}
} // namespace

// A function-local static: it is built on the first call and lives for the rest of the program. It
// names the columns copied into the list and also the columns a text search looks in.
const QStringList &SmsLogController::fields()
{
    static const QStringList f{QStringLiteral("C_DXLB"), QStringLiteral("C_DXNR"), QStringLiteral("I_FSHM"),
                               QStringLiteral("C_FSQK"), QStringLiteral("T_FSSJ"), QStringLiteral("C_CZYG")};
    return f;
}

// One heading for each entry of fields(), in the same order; the constructor gives them to the
// list.
const QStringList &SmsLogController::headings()
{
    static const QStringList h{QStringLiteral("短信类别"), QStringLiteral("短信内容"), QStringLiteral("发送号码"),
                               QStringLiteral("发送情况"), QStringLiteral("发生时间"), QStringLiteral("操作员工")};
    return h;
}

// One PluginArgs shared by every controller; sendSms overwrites it on each call, so it only ever
// holds the latest arguments.
PluginArgs &SmsLogController::lastCall()
{
    static PluginArgs args;
    return args;
}

// Holds the input the last WebSms call returned, or an empty string when it returned none; shared
// by every controller, like lastCall.
QString &SmsLogController::FanHui()
{
    static QString answer;
    return answer;
}

// A null list makes the controller create and own its model. m_ownList is declared before m_list,
// so it already exists when m_list is taken from it.
SmsLogController::SmsLogController(LinkClient &link, MasterListModel *list)
    : m_link(link), m_ownList(list ? nullptr : new MasterListModel), m_list(list ? list : m_ownList.get())
{
    m_list->setHeadings(headings());
}

// A new QuanXian is built on every check, so a changed Var_CaoZuoYuanID applies from the next
// command onwards.
bool SmsLogController::allowed(const QString &code)
{
    QuanXian rights(m_link, QuanXian::DuanXinFaSong);
    rights.Var_CaoZuoYuanID = Var_CaoZuoYuanID;
    rights.setParent(parentWidget);
    return rights.allows(code);
}

void SmsLogController::fill(const QString &sql, const QVariantList &params, CountSentence sentence)
{
    // Recorded before the query runs, so a later reread after a delete repeats this listing even
    // if this open fails.
    m_listing = {sql, params, sentence};
    ClientDataSet SQL(m_link, QStringLiteral("SQL"));
    try {
        // If the open throws, the selection is cleared and the exception goes on to the caller,
        // which reports it.
        m_list->fetch([&] { SQL.open(sql, params); });
    } catch (...) {
        selectRow(-1);
        throw;
    }
    // m_listing took its own copy of the sentence at the top, so the parameter can be moved here.
    m_list->setCountSentence(std::move(sentence));
    m_list->fill(SQL, fields());
    selectRow(-1);
}

QString SmsLogController::statusText() const { return m_list->countText(); }

// Lists the whole table; the count sentence puts the number of rows in place of %1.
void SmsLogController::CL_DaKaiSQL()
{
    fill(listStatement(), {}, countedBy(QStringLiteral("公司共发送 %1 条短信。")));
}

// Any row outside the list, -1 included, clears both fields. Offsets 1 and 2 from FirstFieldColumn
// are C_DXNR and I_FSHM in fields() order. For example, a content of " hi " becomes "hi".
void SmsLogController::selectRow(int row)
{
    if (row < 0 || row >= m_list->count()) {
        contentText.clear();
        DianHua.clear();
        return;
    }
    contentText = m_list->text(row, MasterListModel::FirstFieldColumn + 1).trimmed();
    DianHua = m_list->text(row, MasterListModel::FirstFieldColumn + 2).trimmed();
}

// Rights code "1". The arguments are stored in lastCall before the plug-in runs, so they are still
// there afterwards.
void SmsLogController::sendSms()
{
    if (!allowed(QStringLiteral("1")))
        return;
    PluginArgs &args = lastCall();
    args = onlineSmsArgs({Port, IP, Var_CaoZuoYuanID}, DianHua);
    const PluginResult result = callPlugin(Plugins::WebSms, args, FlagReset::Warn);
    FanHui() = result.input.value_or(QString());
}

// Checks in order: rights code "2", a number is selected, the operator answers Yes to the off-hook
// question, and the DialInfo library exists. Answering No only returns, with no message.
void SmsLogController::dial()
{
    if (!allowed(QStringLiteral("2")))
        return;
    if (DianHua.isEmpty()) {
        Prompter::show(QStringLiteral("电话不能为空"), Hello, Prompter::Warning, QMessageBox::Ok, QMessageBox::NoButton,
                       parentWidget);
        return;
    }
    if (Prompter::show(OffHookQuestion, QString(), Prompter::Warning, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::NoButton, parentWidget)
        != QMessageBox::Yes)
        return;
    // Nothing is handed over to a plug-in that is not there.
    if (!QFileInfo(pluginPath(Plugins::DialInfo.library)).isFile()) {
        Prompter::show(QStringLiteral("系统文件不存在，问题#004"), Hello, Prompter::Warning, QMessageBox::Ok,
                       QMessageBox::NoButton, parentWidget);
        return;
    }
    // Stated in full rather than left over from the last "短信" call.
    handOverToDialInfo(DianHua, DialInfoFile::DH, onlineSmsArgs({Port, IP, Var_CaoZuoYuanID}, DianHua), parentWidget);
}

// Rights code "3", then at least one ticked row, then a Yes from the operator. TickedDelete works
// in batches, and the outcome leads to one of three endings: nothing deleted (reread), all deleted
// (log and report), or stopped part-way.
void SmsLogController::deleteTicked()
{
    if (!allowed(QStringLiteral("3")))
        return;
    const QStringList ids = TickedDelete::tickedIds(*m_list);
    if (ids.isEmpty()) {
        Prompter::show(QStringLiteral("请选择要删除的短信"), Hello, Prompter::Warning, QMessageBox::Ok,
                       QMessageBox::NoButton, parentWidget);
        return;
    }
    if (!Prompter::askYesNo(QStringLiteral("是否删除当前选择短信"), Hello, Prompter::Question, parentWidget))
        return;
    ClientDataSet GOSQL(m_link, QStringLiteral("GOSQL"));
    // One GOSQL dataset serves both the delete and the log entries that follow it.
    const TickedDelete::Outcome done = TickedDelete::overLink(GOSQL, TableName, ids);
    // The rows of the batches done leave the list (gone from the table, by this delete or
    // another operator's); the list keeps its filter and counts what it then shows.
    m_list->removeListRows(TickedDelete::handledRows(*m_list, done));
    // Removing rows moves the row indexes, so the old selection no longer points at the same row.
    selectRow(-1);
    if (done.complete() && done.deleted == 0) {
        // Another operator deleted them first: nothing to log, nothing to call done, and the
        // list is read again under its filter, as the others may have done more.
        fill(m_listing.sql, m_listing.params, m_listing.sentence);
        Prompter::warn(QStringLiteral("当前短信不存在或已删除"), Hello, parentWidget);
        return;
    }
    // All the batches ran and at least one row went.
    if (done.complete()) {
        OperationLog::write(GOSQL, {Var_CaoZuoYuanID, Caption, QStringLiteral("删除短信"), QStringLiteral("删除成功"),
                                    QStringLiteral("共删除%1条短信").arg(done.deleted)});
        Prompter::show(TickedDelete::doneText(QStringLiteral("短信删除完成"), done.deleted), Hello,
                       Prompter::Information, QMessageBox::Ok, QMessageBox::NoButton, parentWidget);
        return;
    }
    // Stopped part-way: the batches done stay done. The log follows them as far as the server
    // still answers; the message says the count and the reason either way.
    try {
        // A LinkError while logging is swallowed so the warning below still appears; any other
        // exception goes on to the caller.
        if (done.deleted > 0)
            OperationLog::write(GOSQL, {Var_CaoZuoYuanID, Caption, QStringLiteral("删除短信"),
                                        QStringLiteral("部分删除"),
                                        QStringLiteral("共删除%1条短信，%2条没有删除").arg(done.deleted).arg(done.left())});
    } catch (const LinkError &) {
    }
    Prompter::warn(TickedDelete::stoppedText(QStringLiteral("短信"), done), Hello, parentWidget);
}

// Both the rights code and the headings come from the export definition, not from literals here.
void SmsLogController::exportTicked()
{
    const ExportHeadings::Export &sheet = ExportHeadings::SmsLog;
    if (!allowed(sheet.rightsCode))
        return;
    exportTickedRows(*m_list, sheet.headings, sheet.firstListColumn, parentWidget);
}

// Rights code "5". Every listed row is staged together with its ticked flag, not only the ticked
// rows.
void SmsLogController::printTicked()
{
    if (!allowed(QStringLiteral("5")))
        return;
    if (!askToPrintTicked(*m_list, QStringLiteral("短信"), Hello, parentWidget))
        return;
    PlainSheet sheet;
    sheet.templateName = PrintTemplate::SmsLog;
    sheet.number = PrintStaging::stampNumber();
    sheet.date = PrintStaging::dateText();
    for (int row = 0; row < m_list->count(); ++row) {
        const auto cell = [&](int field) { return m_list->text(row, MasterListModel::FirstFieldColumn + field); };
        // 字段4 (the send state) is not printed.
        sheet.rows.append({m_list->isTicked(row), {cell(0), cell(1), cell(2), QString(), cell(4), cell(5)}});
    }
    // An empty path means the default location of the staging folder or the print program.
    const PrintStaging staging = stagingPath.isEmpty() ? PrintStaging() : PrintStaging(stagingPath);
    const PrintLauncher launcher = printProgramDir.isEmpty() ? PrintLauncher() : PrintLauncher(printProgramDir);
    launcher.print(staging, sheet);
}

} // namespace qv

// ---- filters ----------------------------------------------------------------------------

namespace qv {

namespace {
// Critical-icon prompt for a filter that is refused before any query runs.
void refuse(const QString &text, QWidget *parent)
{
    Prompter::show(text, QStringLiteral("您好"), Prompter::Critical, QMessageBox::Ok, QMessageBox::NoButton, parent);
}
} // namespace

// Filters on D_CJRQ, a column the statement does not list. The count sentence is built from the
// day and the row count.
void SmsLogController::dayClicked(const QDate &day)
{
    const SqlCondition where = TextSearch::day(QStringLiteral("D_CJRQ"), day);
    fill(listStatement() + QStringLiteral(" where ") + where.sql, where.params, [day](qint64 n) {
        return TextSearch::daySentence(day, QStringLiteral("日共发送 "), n, QStringLiteral(" 位条短信"));
    });
}

// dateRange returns nothing when start is after end, for example the 5th to the 3rd. In that case
// no query runs, the list keeps its rows, and StartPicker tells the widget where to put the focus.
SmsLogController::Focus SmsLogController::rangeQuery(const QDate &start, const QDate &end)
{
    const std::optional<SqlCondition> where = TextSearch::dateRange(QStringLiteral("D_CJRQ"), start, end);
    if (!where) {
        refuse(TextSearch::StartAfterEnd, parentWidget);
        return Focus::StartPicker;
    }
    fill(listStatement() + QStringLiteral(" where ") + where->sql, where->params, [start, end](qint64 n) {
        return TextSearch::rangeSentence(start, end, QStringLiteral("日共发送 "), n, QStringLiteral(" 条短信。"));
    });
    return Focus::None;
}

// fuzzy chooses both the emptiness check and the kind of condition (contains or exact), applied
// across all of fields(). A refusal leaves the list as it was.
SmsLogController::Focus SmsLogController::textSearch(const QString &text, bool fuzzy)
{
    if (fuzzy ? TextSearch::needsText(text) : TextSearch::needsExactText(text)) {
        refuse(TextSearch::NothingToSearch, parentWidget);
        return Focus::SearchBox;
    }
    const SqlCondition where = fuzzy ? TextSearch::contains(fields(), text) : TextSearch::exact(fields(), text);
    fill(listStatement() + QStringLiteral(" where ") + where.sql, where.params,
         countedBy(QStringLiteral("系统共查询到 %1 条短信。")));
    return Focus::None;
}

} // namespace qv
