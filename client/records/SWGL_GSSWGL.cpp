/*
 * Runs the company-affairs list behind a window. Every listing goes through run, which keeps the
 * query, fetches rows over the link into the list model, sets the count sentence and refills;
 * afterFill then recolours, clears the selection and emits listed. Selecting a row reads the
 * affair by its ID for the bottom pane and keeps the ID, affair number and contact number that
 * handle, the card, dial and sms act on. Each action checks its rights code through allows (dial
 * hands that check to its request) before asking the user anything. Handling and deleting drop
 * rows from the colours before the list, keep m_selected in step and emit rowRemoved for each row.
 */
#include "client/records/SWGL_GSSWGL.h"

#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/rules/ExportHeadings.h"
#include "common/data/LinkClient.h"
#include "common/rules/OperationLog.h"
#include "common/rules/OperationLogTexts.h"
#include "common/widgets/PrintQuestion.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "common/widgets/SpreadsheetExport.h"
#include "common/rules/TickedDelete.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"

namespace qv {

namespace {

// The title passed to every prompt this file shows.
const QString Hello = QStringLiteral("您好");
const QString Prefix = QStringLiteral("系统提示：");

// Builds a status sentence from a row count. For example, sentence("公司共有 ", " 条事务等待处理。") applied
// to 12 gives "系统提示：公司共有 12 条事务等待处理。".
std::function<QString(qint64)> sentence(const QString &before, const QString &after)
{
    return [before, after](qint64 n) { return Prefix + before + QString::number(n) + after; };
}

} // namespace

// m_list is declared before m_colours, so it exists when the colours take it together with the
// column indices of C_CLQK and D_CJRQ. Without a list passed in, the work owns one parented to
// itself. Staging and launcher start default-built until setPrinting replaces them.
SWGL_GSSWGL::SWGL_GSSWGL(LinkClient &link, MasterListModel *list, QObject *parent)
    : QObject(parent), m_link(link), m_list(list ? list : new MasterListModel(this)),
      m_colours(m_list, column(QStringLiteral("C_CLQK")), column(QStringLiteral("D_CJRQ"))),
      m_staging(std::make_unique<PrintStaging>()), m_launcher(std::make_unique<PrintLauncher>())
{
    m_list->setHeadings(Affair::listHeadings());
    // The list counts its rows under the query's sentence, after a fill and after a delete alike.
    connect(m_list, &MasterListModel::countTextChanged, this, &SWGL_GSSWGL::statusChanged);
}

QString SWGL_GSSWGL::status() const { return m_list->countText(); }

SWGL_GSSWGL::~SWGL_GSSWGL() = default;

// Copies both into fresh owned objects, replacing the ones from the constructor.
void SWGL_GSSWGL::setPrinting(const PrintStaging &staging, const PrintLauncher &launcher)
{
    m_staging = std::make_unique<PrintStaging>(staging);
    m_launcher = std::make_unique<PrintLauncher>(launcher);
}

// Maps a field to its model column by its place in Affair::listFields. If the field is third
// there, the column is FirstFieldColumn + 2; a field not listed gives -1.
int SWGL_GSSWGL::column(const QString &field) const
{
    const int i = Affair::listFields().indexOf(field);
    return i < 0 ? -1 : MasterListModel::FirstFieldColumn + i;
}

QString SWGL_GSSWGL::cell(int row, const QString &field) const { return m_list->text(row, column(field)); }

// ---- listing ---------------------------------------------------------------------------

void SWGL_GSSWGL::run(const Query &query)
{
    // The query asked for is in force from now on, answered or not.
    m_query = query;
    // If the fetch throws, the result is emptied and afterFill still resets colours, selection and
    // listed before the exception goes on. The count sentence stays as it was, and m_query already
    // holds the failed query, so rerun replays it.
    try {
        m_result = m_list->fetch([&] {
            return queryListRows(m_link, QStringLiteral("SQL"), Affair::listSelect(query.condition.sql),
                                 query.condition.params);
        });
    } catch (...) {
        m_result = {};
        afterFill();
        throw;
    }
    // The sentence is set only after a fetch that answered, and before the fill that counts the
    // rows.
    m_list->setCountSentence(query.sentence);
    fill(m_result);
}

void SWGL_GSSWGL::fill(const ListRows &result)
{
    m_list->fill(result, Affair::listFields());
    afterFill();
}

// Order matters: clearSelection recomputes handlingEnabled from the freshly filled row count, so
// the fill must come first.
void SWGL_GSSWGL::afterFill()
{
    m_colours.recolour();
    clearSelection();
    emit listed();
}

void SWGL_GSSWGL::setColourBar(const AffairColourBar &bar) { m_colours.setBar(bar); }

// Binds the waiting state as a value rather than writing it into the condition text.
void SWGL_GSSWGL::CL_DaKaiSQL()
{
    run({{QStringLiteral("C_CLQK = ?"), {Affair::Waiting}}, sentence(QStringLiteral("公司共有 "), QStringLiteral(" 条事务等待处理。"))});
}

QStringList SWGL_GSSWGL::groupNodes()
{
    return {QStringLiteral("处理情况"), QStringLiteral("近日事务"), QStringLiteral("事务类别"), QStringLiteral("重要等级")};
}

// An unknown group gives no children.
QStringList SWGL_GSSWGL::childNodes(const QString &group)
{
    if (group == QStringLiteral("处理情况"))
        return {Affair::Done, Affair::Waiting};
    if (group == QStringLiteral("近日事务"))
        return {QStringLiteral("昨日事务"), QStringLiteral("今日事务"), QStringLiteral("明日事务")};
    if (group == QStringLiteral("事务类别"))
        return Affair::kinds();
    if (group == QStringLiteral("重要等级"))
        return Affair::importances();
    return {};
}

// Matching runs in a fixed order: the two states, then the day nodes, then the kinds, then the
// importances; the first match wins, and anything else, such as a group node, gives none.
std::optional<SWGL_GSSWGL::Query> SWGL_GSSWGL::nodeQuery(const QString &node, const QDate &today)
{
    const QString lead = QStringLiteral(" 公司");
    if (node == Affair::Waiting)
        return Query{TextSearch::equals(QStringLiteral("C_CLQK"), Affair::Waiting),
                     sentence(lead + QStringLiteral("还有"), QStringLiteral(" 条事务等待处理。"))};
    if (node == Affair::Done)
        return Query{TextSearch::equals(QStringLiteral("C_CLQK"), Affair::Done),
                     sentence(lead + QStringLiteral("已处理完成"), QStringLiteral(" 条事务。"))};
    // Each day node searches T_KSSJ on today shifted by its offset. For example, 明日事务 searches
    // today.addDays(1), and its sentence reads " 公司明天共有 n 条公司事务。".
    const struct { const char *node; int offset; const char *word; } days[] = {
        {"昨日事务", -1, "昨天"}, {"今日事务", 0, "今天"}, {"明日事务", 1, "明天"}};
    for (const auto &d : days)
        if (node == QString::fromUtf8(d.node))
            return Query{TextSearch::day(QStringLiteral("T_KSSJ"), today.addDays(d.offset)),
                         sentence(lead + QString::fromUtf8(d.word) + QStringLiteral("共有"), QStringLiteral(" 条公司事务。"))};
    // The kind condition binds the node text itself as the C_SWLB value; the table only picks the
    // sentence's tail.
    const struct { const char *node; const char *tail; } kinds[] = {
        {"产品订购", " 条产品订购。"}, {"公司通知", " 条公司通知。"}, {"意见反馈", " 条意见反馈信息。"},
        {"客户投拆", " 条客户投拆信息。"}, {"客户约定", " 条客户约定信息。"}};
    for (const auto &k : kinds)
        if (node == QString::fromUtf8(k.node))
            return Query{TextSearch::equals(QStringLiteral("C_SWLB"), node),
                         sentence(lead + QStringLiteral("共有"), QString::fromUtf8(k.tail))};
    // The importance level names itself in the sentence: a node X gives " 公司共有 n 条X。".
    if (Affair::importances().contains(node))
        return Query{TextSearch::equals(QStringLiteral("C_ZYDJ"), node),
                     sentence(lead + QStringLiteral("共有"), QStringLiteral(" 条") + node + QStringLiteral("。"))};
    return std::nullopt;
}

void SWGL_GSSWGL::filterNode(const QString &node)
{
    // Day nodes are dated at the moment of the click, using Clock::today.
    if (const std::optional<Query> q = nodeQuery(node, Clock::today())) {
        run(*q);
        return;
    }
    // A group node: the current result again, from its first row; a query that got no answer
    // has none to list, and the list goes on saying so.
    if (!m_list->fillHasFailed())
        fill(m_result);
}

// Searches the creation date D_CJRQ. The sentence is built by TextSearch::daySentence around the
// count.
void SWGL_GSSWGL::calendarDay(const QDate &day)
{
    run({TextSearch::day(QStringLiteral("D_CJRQ"), day), [day](qint64 n) {
             return TextSearch::daySentence(day, QStringLiteral("日共登记 "), n, QStringLiteral(" 条事务。"));
         }});
}

bool SWGL_GSSWGL::dateRange(const QDate &start, const QDate &end)
{
    // No condition means the start lies after the end. The prompt is shown, nothing is queried,
    // and both the stored query and the list stay as they were.
    const std::optional<SqlCondition> range = TextSearch::dateRange(QStringLiteral("D_CJRQ"), start, end);
    if (!range) {
        Prompter::show(TextSearch::StartAfterEnd, Hello, Prompter::Critical, QMessageBox::Ok, QMessageBox::NoButton,
                       m_parent);
        return false;
    }
    run({*range, [start, end](qint64 n) {
             return TextSearch::rangeSentence(start, end, QStringLiteral("日共登记 "), n, QStringLiteral(" 条事务。"));
         }});
    return true;
}

bool SWGL_GSSWGL::search(const QString &typed, bool exact)
{
    // A true answer from either check means there is nothing to search.
    if (exact ? TextSearch::needsExactText(typed) : TextSearch::needsText(typed)) {
        Prompter::warn(TextSearch::NothingToSearch, Hello, m_parent);
        return false;
    }
    const QStringList common{QStringLiteral("C_SWLB"), QStringLiteral("C_ZYDJ"), QStringLiteral("C_SWBH"),
                             QStringLiteral("C_SWMC"), QStringLiteral("C_SWFS"), QStringLiteral("C_SY"),
                             QStringLiteral("C_ZY"),   QStringLiteral("C_CZY")};
    // Only the exact search also looks at the handling note C_CLSM; both search the state C_CLQK.
    const SqlCondition condition = exact
        ? TextSearch::exact(common + QStringList{QStringLiteral("C_CLSM"), QStringLiteral("C_CLQK")}, typed)
        : TextSearch::contains(common + QStringList{QStringLiteral("C_CLQK")}, typed);
    run({condition, sentence(QStringLiteral("系统共查询到 "), QStringLiteral(" 条公司事务。"))});
    return true;
}

int SWGL_GSSWGL::rerun()
{
    // The ID is copied first because run's afterFill clears LinShiSQL.
    const QString keep = LinShiSQL;
    if (m_query)
        run(*m_query);
    else
        CL_DaKaiSQL();
    // Searches linearly for the kept ID. With no earlier selection (an empty ID) nothing is
    // selected and the answer is -1.
    for (int row = 0; row < m_list->count(); ++row) {
        if (!keep.isEmpty() && m_list->recordId(row) == keep) {
            select(row);
            return row;
        }
    }
    return -1;
}

// ---- selection ---------------------------------------------------------------------------

void SWGL_GSSWGL::clearSelection()
{
    m_selected = -1;
    LinShiSQL.clear();
    ShuJuIDSQL.clear();
    DianHua.clear();
    m_cause.clear();
    m_summary.clear();
    m_note.clear();
    // A listing decides "确定" by whether it found rows.
    m_handlingEnabled = m_list->count() > 0;
    emit selectionShown();
}

void SWGL_GSSWGL::select(int row)
{
    // An out-of-range row clears the pane but keeps the handling flag, which clearSelection would
    // otherwise recompute from the row count.
    if (row < 0 || row >= m_list->count()) {
        const bool enabled = m_handlingEnabled;
        clearSelection();
        m_handlingEnabled = enabled;
        return;
    }
    m_selected = row;
    LinShiSQL = m_list->recordId(row);
    ShuJuIDSQL = cell(row, QStringLiteral("C_SWBH")).trimmed();
    DianHua = cell(row, QStringLiteral("C_SWFS")).trimmed();
    ClientDataSet gosql(m_link);
    // If the record is no longer found, the pane is emptied but the handling flag is left as it
    // was.
    if (const std::optional<AffairRecord> affair = readAffairById(gosql, LinShiSQL)) {
        m_cause = affair->C_SY.trimmed();
        m_summary = affair->C_ZY.trimmed();
        m_note = affair->C_CLSM.trimmed();
        m_handlingEnabled = true;
    } else {
        m_cause.clear();
        m_summary.clear();
        m_note.clear();
    }
    emit selectionShown();
}

// ---- actions -------------------------------------------------------------------------------

bool SWGL_GSSWGL::allows(const QString &code)
{
    // A fresh rights object is made per check, carrying the operator ID and the window as prompt
    // parent.
    QuanXian rights(m_link, QuanXian::GongSiShiWu);
    rights.setParent(m_parent);
    rights.Var_CaoZuoYuanID = Var_CaoZuoYuanID;
    return rights.allows(code);
}

// Order of checks: rights code 9, a selection, the user's yes, then a fresh read of the record; a
// failure at any step returns false before anything is written.
bool SWGL_GSSWGL::handle(bool done, const QString &note)
{
    if (!allows(QStringLiteral("9")))
        return false;
    if (m_selected < 0) {
        Prompter::warn(QStringLiteral("请选择处理的事务"), Hello, m_parent);
        return false;
    }
    const QString state = done ? Affair::Done : Affair::Waiting;
    if (!Prompter::askYesNo(QStringLiteral("是否处理当前事务"), Hello, Prompter::Question, m_parent))
        return false;
    // The row and its affair number are taken before the edit, for the removal and the log entry.
    const int row = m_selected;
    const QString number = cell(row, QStringLiteral("C_SWBH"));
    ClientDataSet gosql(m_link);
    // If the record has gone, rerun refreshes the list so the stale row disappears.
    if (!readAffairById(gosql, LinShiSQL)) {
        Prompter::warn(QStringLiteral("当前信息不存在或已删除"), Hello, m_parent);
        rerun();
        return false;
    }
    gosql.edit();
    gosql.setValue(QStringLiteral("C_CLQK"), state);
    gosql.setValue(QStringLiteral("C_CLSM"), note.trimmed());
    gosql.post();
    // A non-zero answer means the update failed. The list and the log are then left untouched.
    if (gosql.applyUpdates(0) != 0) {
        Prompter::warn(QStringLiteral("公司事务处理失败"), Hello, m_parent);
        return false;
    }
    OperationLog::write(gosql, LogText::entry(LogText::AffairHandled, Var_CaoZuoYuanID, Caption,
                                              LogText::affairNumberRemark(number)));
    // The affair stays in the table; it leaves this list until the next query.
    m_colours.removeRow(row);
    m_list->removeListRow(row);
    emit rowRemoved(row);
    // Keeps the handling flag across clearSelection, as select does for an out-of-range row.
    const bool enabled = m_handlingEnabled;
    clearSelection();
    m_handlingEnabled = enabled;
    Prompter::inform(QStringLiteral("公司事务处理成功"), Hello, Prompter::Information, m_parent);
    return true;
}

void SWGL_GSSWGL::remove()
{
    if (!allows(QStringLiteral("4")))
        return;
    if (!Prompter::askYesNo(QStringLiteral("是否删除当前选择事务"), Hello, Prompter::Question, m_parent))
        return;
    ClientDataSet gosql(m_link);
    // Deletes the ticked IDs in batches; the outcome says which batches were done and how many
    // were deleted.
    const TickedDelete::Outcome done =
        TickedDelete::overLink(gosql, QStringLiteral("SWGL_GongSiShiWuXiangXi_SJB"), TickedDelete::tickedIds(*m_list));
    // The rows of the batches done leave the list; many go in one step (row by row would cost
    // rows x list), and the list on screen then loses its selection.
    const QVector<int> gone = TickedDelete::handledRows(*m_list, done);
    // A multi-row removal always drops the selection. A single row above the selection moves it
    // up: with row 5 selected and {2} gone, row 4 is selected.
    const bool selectedGoes = gone.size() > 1 || gone.contains(m_selected);
    if (selectedGoes && m_selected >= 0)
        clearSelection();
    else if (gone.size() == 1 && gone.first() < m_selected)
        --m_selected; // the selected row moves up
    // The colours go first: the list's removal repaints.
    m_colours.removeRows(gone);
    m_list->removeListRows(gone);
    // One signal per removed row, in the order handledRows gave them.
    for (int row : gone)
        emit rowRemoved(row);
    // A partial run warns with what stopped it, rather than reporting success.
    if (done.complete())
        Prompter::inform(TickedDelete::doneText(QStringLiteral("事务删除完成"), done.deleted), Hello,
                         Prompter::Information, m_parent);
    else
        Prompter::warn(TickedDelete::stoppedText(QStringLiteral("事务"), done), Hello, m_parent);
}

bool SWGL_GSSWGL::callCard(CardMode mode)
{
    // Rights codes are 1, 2 and 3 for add, modify and view, while the plugin function codes below
    // are 1, 2 and 0.
    const QString code = mode == CardMode::Add ? QStringLiteral("1") : mode == CardMode::Modify ? QStringLiteral("2")
                                                                                                 : QStringLiteral("3");
    if (!allows(code))
        return false;
    // Only adding works without a selection.
    if (mode != CardMode::Add && m_selected < 0) {
        Prompter::warn(QStringLiteral("请选择公司事务"), Hello, m_parent);
        return false;
    }
    PluginArgs args;
    args.Port = Port;
    args.IP = IP;
    args.CaoZuoYuanID = Var_CaoZuoYuanID;
    args.MoKuaiID = QString::fromUtf8(settings::TokenAffairInfo);
    args.GongNeng = mode == CardMode::Add ? QStringLiteral("1") : mode == CardMode::Modify ? QStringLiteral("2")
                                                                                           : QStringLiteral("0");
    args.YinYong = QStringLiteral("公司事务");
    args.ShuJuID = ShuJuIDSQL;
    // An add passes the selected ID, which is empty without a selection; the other modes pass the
    // affair number.
    args.LinShi = mode == CardMode::Add ? LinShiSQL : ShuJuIDSQL;
    const PluginResult result = callPlugin(Plugins::AffairInfo, args, FlagReset::Warn);
    // If the plugin was not called, the list is not refreshed.
    if (!result.called())
        return false;
    // What the card saved shows at once; the selected affair stays selected.
    if (mode != CardMode::View)
        rerun();
    return true;
}

void SWGL_GSSWGL::dial()
{
    DialRequest request;
    // The rights check is deferred to runDialRequest as a callable, not made here.
    request.rightsCheck = [this] { return allows(QStringLiteral("5")); };
    request.hasSelection = m_selected >= 0;
    request.noSelectionMessage = QStringLiteral("请选择公司事务");
    request.numberCell = m_selected >= 0 ? cell(m_selected, QStringLiteral("C_SWFS")) : QString();
    request.prefix = QStringLiteral("DL");
    request.suffixCell = m_selected >= 0 ? cell(m_selected, QStringLiteral("C_SWMC")) : QString();
    // Refreshes the contact number kept for sms from the cell being dialled.
    if (m_selected >= 0)
        DianHua = request.numberCell.trimmed();
    runDialRequest(request, m_parent);
}

bool SWGL_GSSWGL::sms(const QString &noteText)
{
    if (!allows(QStringLiteral("6")))
        return false;
    // DianHua is filled only by select or dial, so sms needs one of them first.
    if (DianHua.isEmpty()) {
        Prompter::warn(QStringLiteral("电话不能为空"), Hello, m_parent);
        return false;
    }
    PluginArgs args;
    args.Port = Port;
    args.IP = IP;
    args.CaoZuoYuanID = Var_CaoZuoYuanID;
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("在线短信发送");
    args.ShuJuID = DianHua;
    args.LinShi = noteText;
    return callPlugin(Plugins::WebSms, args, FlagReset::None).called();
}

void SWGL_GSSWGL::exportRows()
{
    // The rights code, headings and first column all come from the same ExportHeadings entry.
    if (!allows(ExportHeadings::Affairs.rightsCode))
        return;
    exportTickedRows(*m_list, ExportHeadings::Affairs.headings, ExportHeadings::Affairs.firstListColumn, m_parent);
}

bool SWGL_GSSWGL::printAffair()
{
    if (!allows(QStringLiteral("8")))
        return false;
    // Without a selection this fails silently, unlike handle, which warns.
    if (m_selected < 0)
        return false;
    if (!Prompter::askYesNo(QStringLiteral("是否打印当前公司事务单"), Hello, Prompter::Question, m_parent))
        return false;
    const int r = m_selected;
    // Every cell on the sheet is trimmed.
    auto c = [this, r](const char *field) { return cell(r, QString::fromLatin1(field)).trimmed(); };
    TripleSheet sheet;
    sheet.templateName = PrintTemplate::AffairTriple;
    sheet.number = QStringLiteral("事务编号：") + c("C_SWBH");
    sheet.operatorText = QStringLiteral("操作员：") + Var_CaoZuoYuanID;
    sheet.date = PrintStaging::dateText();
    sheet.headerLines = {QStringLiteral("事务类别：") + c("C_SWLB"), QStringLiteral("事务类型：") + c("C_ZYDJ"),
                         QStringLiteral("客户名称：") + c("C_SWMC"), QStringLiteral("联系电话：") + c("C_SWFS")};
    // Nine content slots; only the first three carry text.
    sheet.contents = {QStringLiteral("发生时间：") + c("T_FSSJ"), QStringLiteral("提醒日期：") + c("T_TXSJ"),
                      QStringLiteral("处理情况：") + c("C_CLQK"), QString(), QString(), QString(), QString(),
                      QString(), QString()};
    sheet.remarks = {QStringLiteral("事由：") + c("C_SY"), QStringLiteral("摘要：") + c("C_ZY")};
    return m_launcher->print(*m_staging, sheet);
}

bool SWGL_GSSWGL::printList()
{
    // Printing the list uses rights code 9, the same code as handling.
    if (!allows(QStringLiteral("9")))
        return false;
    if (!askToPrintTicked(*m_list, QStringLiteral("事务"), Hello, m_parent))
        return false;
    return m_launcher->print(*m_staging, Affair::listSheet(*m_list, Affair::listFields()));
}

} // namespace qv
