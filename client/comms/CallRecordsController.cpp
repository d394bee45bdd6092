/*
 * Backs the call-record window. Tree nodes, a day, a date range or a number search each become a
 * condition for listWhere, which fills the list model from CallRecordStore and clears the
 * selection; the model's count text drives statusChanged. select() keeps the chosen row's ID,
 * recording path and caller number and emits them. Refresh, processing, deletion, playback, the
 * customer card, dial-back and SMS all work from that selection. Row colours follow the 类型 column
 * through a style callback that is installed again whenever the colours change.
 */
#include "client/comms/CallRecordsController.h"

#include "common/rules/CustomerQuery.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/rules/ExportHeadings.h"
#include "common/desktop/PrintLauncher.h"
#include "common/widgets/PrintQuestion.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginRequests.h"
#include "common/widgets/SpreadsheetExport.h"
#include "common/rules/TextSearch.h"
#include "common/desktop/PluginCaller.h"
#include "qvsettings.h"

#include <QGuiApplication>
#include <QPalette>

namespace qv {

namespace {

// The child nodes that select by a column, with the word of their count sentence.
struct NodeFilter {
    // The column compared, the value it must equal, and the count sentence with %1 for the number
    // of rows.
    QString column;
    QString value;
    QString sentence;
};

} // namespace

const QStringList &CallRecordsController::headings()
{
    // Thirteen headings, one per entry of listFields, in the same order.
    static const QStringList h{
        QStringLiteral("录音地址"), QStringLiteral("来电号码"), QStringLiteral("通话时间"), QStringLiteral("重要等级"),
        QStringLiteral("业务事项"), QStringLiteral("摘要"),     QStringLiteral("通话处理"), QStringLiteral("类型"),
        QStringLiteral("回访"),     QStringLiteral("回信"),     QStringLiteral("处理"),     QStringLiteral("录音"),
        QStringLiteral("登记日期")};
    return h;
}

const QStringList &CallRecordsController::listFields()
{
    // The store's columns after ID, with the path again for 录音 before 登记日期.
    static const QStringList f = [] {
        // Drops the leading ID and inserts C_LYDZ before the last column. Store columns [ID, a, b,
        // c] give [a, b, C_LYDZ, c], so the path fills both 录音地址 and 录音.
        QStringList fields = CallRecordStore::listColumns().mid(1);
        fields.insert(fields.size() - 1, QStringLiteral("C_LYDZ"));
        return fields;
    }();
    return f;
}

const QStringList &CallRecordsController::exportHeadings() { return ExportHeadings::CallRecords.headings; }

const QVector<QPair<QString, QStringList>> &CallRecordsController::filterTree()
{
    // The group captions have no entry in showNode's table, so selecting a group returns false.
    static const QVector<QPair<QString, QStringList>> tree{
        {QStringLiteral("电话类型"), {QStringLiteral("拨出电话"), QStringLiteral("拨入电话"), QStringLiteral("未接电话")}},
        {QStringLiteral("近日电话"), {QStringLiteral("昨日电话"), QStringLiteral("今日电话")}},
        {QStringLiteral("重要等级"),
         {QStringLiteral("普通事务"), QStringLiteral("重要事务"), QStringLiteral("紧急事务"), QStringLiteral("私人事务")}}};
    return tree;
}

CallRecordsController::CallRecordsController(Database &bdata, MasterListModel *list, QObject *parent)
    : QObject(parent), m_store(bdata), m_list(list ? list : new MasterListModel(this))
{
    m_link.setServerClass(QStringLiteral("tServerMethods1"));
    // 拨入 rows use the palette highlight until setColours replaces it.
    yiJieColor = QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
    m_list->setHeadings(headings());
    // The flags read "√" when set; 录音 says whether the call was recorded.
    for (int column : {HuiFangColumn, HuiXinColumn, ChuLiColumn})
        m_list->setShown(column, MasterListModel::Shown::TickWhenOne);
    // 录音 shows a tick whenever the duplicated path column is non-empty.
    m_list->setShown(LuYinColumn, MasterListModel::Shown::TickWhenFilled);
    applyRowStyle();
    // The status line counts the rows listed, after a fill and after a delete alike.
    connect(m_list, &MasterListModel::countTextChanged, this, &CallRecordsController::statusChanged);
}

QString CallRecordsController::status() const { return m_list->countText(); }

void CallRecordsController::applyRowStyle()
{
    // The text colour of a row follows its call kind.
    m_list->setRowStyle([this](const MasterListModel &list, int row, int role) -> QVariant {
        if (role != Qt::ForegroundRole)
            return QVariant();
        // Only the three kinds below get a colour; any other kind returns no value and keeps the
        // view's default.
        const QString kind = list.text(row, LeiXingColumn);
        if (kind == QStringLiteral("拨出"))
            return boChuColor;
        if (kind == QStringLiteral("拨入"))
            return yiJieColor;
        if (kind == QStringLiteral("未接"))
            return weiJieColor;
        return QVariant();
    });
}

void CallRecordsController::takeLogin(const QString &port, const QString &ip, const QString &operatorId)
{
    Port = port;
    IP = ip;
    Var_CaoZuoYuanID = operatorId;
    // Besides storing the login, this points the link at the server used by customerCard.
    m_link.setServer(ip, port);
}

void CallRecordsController::setColours(const QColor &boChu, const QColor &yiJie, const QColor &weiJie)
{
    boChuColor = boChu;
    yiJieColor = yiJie;
    weiJieColor = weiJie;
    applyRowStyle(); // a changed colour shows at the next repaint
}

MasterListRow CallRecordsController::rowOf(const ResultSet &result)
{
    // Reads the first row of the result into the list's field order.
    return MasterListModel::rowOf(result, 0, listFields());
}

void CallRecordsController::listWhere(const SqlCondition &where, CountSentence sentence)
{
    ListRows rows;
    try {
        // On a failed fetch, the selection is cleared and the error goes on to the caller. The
        // previous count sentence then stays on the list.
        rows = m_list->fetch([&] { return m_store.list(where); });
    } catch (...) {
        select(-1);
        throw;
    }
    m_list->setCountSentence(std::move(sentence));
    m_list->fill(rows, listFields());
    // A new list has no selected row, so no index from the old list survives.
    select(-1);
}

void CallRecordsController::listWhere(const SqlCondition &where, const QString &rest)
{
    // The sentence is the template with %1 replaced by the row count.
    listWhere(where, countedBy(rest));
}

void CallRecordsController::CL_DaKaiSQL()
{
    listWhere({}, QStringLiteral("系统共有 %1 条电话记录"));
}

bool CallRecordsController::showNode(const QString &node)
{
    static const QHash<QString, NodeFilter> filters{
        {QStringLiteral("拨出电话"), {QStringLiteral("C_CLQK"), QStringLiteral("拨出"), QStringLiteral("系统共查询到 %1 条拨出电话记录。")}},
        {QStringLiteral("拨入电话"), {QStringLiteral("C_CLQK"), QStringLiteral("拨入"), QStringLiteral("系统共查询到 %1 条拨入电话记录。")}},
        {QStringLiteral("未接电话"), {QStringLiteral("C_CLQK"), QStringLiteral("未接"), QStringLiteral("系统共查询到 %1 条未接电话记录。")}},
        {QStringLiteral("普通事务"), {QStringLiteral("C_ZYDJ"), QStringLiteral("普通事务"), QStringLiteral("系统共查询到 %1 条普通事务电话记录。")}},
        {QStringLiteral("重要事务"), {QStringLiteral("C_ZYDJ"), QStringLiteral("重要事务"), QStringLiteral("系统共查询到 %1 条重要事务电话记录。")}},
        {QStringLiteral("紧急事务"), {QStringLiteral("C_ZYDJ"), QStringLiteral("紧急事务"), QStringLiteral("系统共查询到 %1 条紧急事务电话记录。")}},
        {QStringLiteral("私人事务"), {QStringLiteral("C_ZYDJ"), QStringLiteral("私人事务"), QStringLiteral("系统共查询到 %1 条私人事务电话记录。")}},
    };
    // Yesterday and today are taken from Clock::today() at the moment the node is chosen.
    if (node == QStringLiteral("昨日电话")) {
        listWhere(TextSearch::day(QStringLiteral("D_FSRQ"), Clock::today().addDays(-1)),
                  QStringLiteral("昨天共有 %1 条电话记录。"));
        return true;
    }
    if (node == QStringLiteral("今日电话")) {
        listWhere(TextSearch::day(QStringLiteral("D_FSRQ"), Clock::today()), QStringLiteral("今天共有 %1 条电话记录。"));
        return true;
    }
    const auto found = filters.constFind(node);
    // A group node, or any caption not in the table, returns false and leaves the list unchanged.
    if (found == filters.cend())
        return false; // a group node does nothing
    listWhere(TextSearch::equals(found->column, found->value), found->sentence);
    return true;
}

void CallRecordsController::showDay(const QDate &day)
{
    listWhere(TextSearch::day(QStringLiteral("D_FSRQ"), day), [day](qint64 n) {
        return TextSearch::daySentence(day, QStringLiteral("日共有 "), n, QStringLiteral(" 条电话记录"));
    });
}

bool CallRecordsController::showRange(const QDate &start, const QDate &end)
{
    const std::optional<SqlCondition> range = TextSearch::dateRange(QStringLiteral("D_FSRQ"), start, end);
    // An empty range gives a critical box and returns false; the list stays as it was.
    if (!range) {
        Prompter::show(TextSearch::StartAfterEnd, Caption, Prompter::Critical, QMessageBox::Ok, QMessageBox::NoButton,
                       dialogParent);
        return false;
    }
    listWhere(*range, [start, end](qint64 n) {
        return TextSearch::rangeSentence(start, end, QStringLiteral("日共登记 "), n, QStringLiteral(" 条电话记录。"));
    });
    return true;
}

bool CallRecordsController::searchNumber(const QString &typed, bool exact)
{
    // Unlike the SMS window's fuzzy flag, true here means exact, so needsExactText is used for
    // exact searches. Only the caller-number column is searched.
    if (exact ? TextSearch::needsExactText(typed) : TextSearch::needsText(typed)) {
        Prompter::warn(TextSearch::NothingToSearch, Caption, dialogParent);
        return false;
    }
    const QStringList number{QStringLiteral("I_LDHM")};
    listWhere(exact ? TextSearch::exact(number, typed) : TextSearch::contains(number, typed),
              QStringLiteral("系统共查询到 %1 条电话记录。"));
    return true;
}

void CallRecordsController::select(int row)
{
    // Any out-of-range row becomes -1. Both signals fire on every call, and selectedRecordChanged
    // carries an empty ID when nothing is selected.
    if (row < 0 || row >= m_list->count())
        row = -1;
    m_selected = row;
    if (row < 0) {
        LinShiSQL.clear();
        LuYinDiZhi.clear();
        DianHua.clear();
        emit selectionChanged(false, QString(), QString(), QString());
    } else {
        LinShiSQL = m_list->recordId(row);
        LuYinDiZhi = m_list->text(row, LuYinDiZhiColumn).trimmed();
        DianHua = m_list->text(row, LaiDianHaoMaColumn).trimmed();
        emit selectionChanged(true, m_list->text(row, YeWuShiXiangColumn).trimmed(),
                              m_list->text(row, ZhaiYaoColumn).trimmed(), m_list->text(row, TongHuaChuLiColumn).trimmed());
    }
    emit selectedRecordChanged(LinShiSQL);
}

void CallRecordsController::refreshSelected()
{
    if (m_selected < 0) {
        Prompter::warn(QStringLiteral("请选择更新的数据"), Caption, dialogParent);
        return;
    }
    // The selected record is re-read by its ID. If it has gone, the list row is left as it was.
    const ResultSet found = m_store.read(LinShiSQL);
    if (found.rows.isEmpty()) {
        Prompter::warn(QStringLiteral("当前数据不存在或已处理"), Caption, dialogParent);
        return;
    }
    m_list->setRecord(m_selected, rowOf(found));
}

void CallRecordsController::process(bool callBackDone, bool replyDone, bool processed, const QString &note)
{
    // Without a selection, nothing happens and no box is shown.
    if (m_selected < 0)
        return;
    if (!Prompter::askYesNo(QStringLiteral("是否处理当前通话记录"), Caption, Prompter::Question, dialogParent))
        return;
    // The transaction is over before any box opens: the telephone-box window writes its
    // records on the same connection.
    qint64 changed = 0;
    try {
        changed = m_store.process(LinShiSQL, callBackDone, replyDone, processed, note);
    } catch (const DatabaseError &) {
        // A database error leaves the list untouched and only reports the failure.
        Prompter::inform(QStringLiteral("通话记录处理失败"), Caption, Prompter::Information, dialogParent);
        return;
    }
    // Zero changed rows means the record was no longer there to process.
    if (changed == 0) {
        Prompter::warn(QStringLiteral("当前通话记录不存在或已删除"), Caption, dialogParent);
        return;
    }
    Prompter::inform(QStringLiteral("通话记录处理成功！"), Caption, Prompter::Information, dialogParent);
    // The row is re-read after success; if it vanished in between, the old row stays.
    const ResultSet found = m_store.read(LinShiSQL);
    if (!found.rows.isEmpty())
        m_list->setRecord(m_selected, rowOf(found));
}

void CallRecordsController::removeRows(const QVector<int> &rows)
{
    QStringList ids;
    // IDs are collected in the order of rows, which the callers pass last to first.
    ids.reserve(rows.size());
    for (int row : rows)
        ids << m_list->recordId(row);
    const CallRecordStore::Removal removal =
        m_store.removeWithRecordings(ids, recordingFolder.isEmpty() ? RecordingFolder::path() : recordingFolder);
    const TickedDelete::Outcome &done = removal.done;
    // The rows of the batches done leave the list; a failed batch and those after it stay. The
    // status line counts what the list then shows; the message says what went, files included.
    m_list->removeListRows(rows.mid(0, done.handled));
    select(-1);
    // The recording count is shown in every message below.
    const QString files = QStringLiteral("录音文件 %1 个").arg(removal.recordings);
    if (!done.complete())
        Prompter::warn(TickedDelete::stoppedText(QStringLiteral("电话记录"), done) + QStringLiteral("\n已删除") + files
                           + QStringLiteral("。"),
                       Caption, dialogParent);
    // Rows another workstation deleted first are gone from the list too; "done" only for real work.
    else if (done.deleted == 0)
        Prompter::warn(QStringLiteral("当前通话记录不存在或已删除"), Caption, dialogParent);
    else
        Prompter::inform(TickedDelete::doneText(QStringLiteral("选择电话记录删除完成"), done.deleted)
                             + QStringLiteral("，") + files,
                         Caption, Prompter::Information, dialogParent);
}

void CallRecordsController::deleteTicked()
{
    // Ticked rows last to first, as removeRows expects.
    const QVector<int> rows = m_list->tickedRowsLastToFirst();
    if (rows.isEmpty()) {
        Prompter::warn(QStringLiteral("请选择要删除的电话记录"), Caption, dialogParent);
        return;
    }
    if (!Prompter::askYesNo(QStringLiteral("是否删除当前选择电话记录"), Caption, Prompter::Question, dialogParent))
        return;
    removeRows(rows);
}

void CallRecordsController::deleteSelected()
{
    if (m_selected < 0) {
        Prompter::warn(QStringLiteral("请选择拨出电话"), Caption, dialogParent);
        return;
    }
    if (!Prompter::askYesNo(QStringLiteral("是否删除当前电话记录"), Caption, Prompter::Question, dialogParent))
        return;
    // A single row needs no ordering.
    removeRows({m_selected});
}

void CallRecordsController::play()
{
    if (LuYinDiZhi.isEmpty()) {
        Prompter::warn(QStringLiteral("当前没有录音文件"), Caption, dialogParent);
        return;
    }
    // Without a player callback, nothing opens.
    if (openPlayer)
        openPlayer(LuYinDiZhi);
}

void CallRecordsController::customerCard()
{
    if (DianHua.isEmpty()) {
        Prompter::warn(QStringLiteral("请选择客户电话"), Caption, dialogParent);
        return;
    }
    // The stored caller number must equal one of the customer number fields exactly. When several
    // customers match, the one with the lowest ID wins.
    const SqlCondition where = TextSearch::exact(CustomerQuery::exactFields(), DianHua);
    ResultSet found;
    try {
        found = m_link.query(QStringLiteral("SQL"),
                             QStringLiteral("SELECT C_BianHaoID FROM ") + CustomerQuery::Table + QStringLiteral(" WHERE ") +
                                 where.sql + QStringLiteral(" ORDER BY ID"),
                             where.params);
    } catch (const LinkError &e) {
        Prompter::error(e.message(), dialogParent);
        return;
    }
    if (found.rows.isEmpty()) {
        Prompter::warn(QStringLiteral("当前客户不存在或没有登记"), Caption, dialogParent);
        return;
    }
    const PluginArgs args = customerCardArgs({Port, IP, Var_CaoZuoYuanID}, QStringLiteral("0"),
                                             QStringLiteral("客户资料详细"), found.rows.first().value(0).toString(),
                                             LinShiSQL);
    callPlugin(Plugins::CustCard, args, FlagReset::None);
}

void CallRecordsController::dialBack()
{
    DialRequest request;
    request.hasSelection = m_selected >= 0;
    request.noSelectionMessage = QStringLiteral("请选择拨出电话");
    // With no selection, the number and suffix stay empty and the request carries only the
    // no-selection message. The importance level is used as the suffix.
    if (m_selected >= 0) {
        request.numberCell = m_list->text(m_selected, LaiDianHaoMaColumn);
        request.suffixCell = m_list->text(m_selected, ZhongYaoDengJiColumn);
    }
    request.prefix = QStringLiteral("DL");
    runDialRequest(request, dialogParent);
}

void CallRecordsController::sms()
{
    if (DianHua.isEmpty()) {
        Prompter::warn(QStringLiteral("短信号码不能为空"), Caption, dialogParent);
        return;
    }
    // The number sent is the trimmed caller number that select() stored.
    callPlugin(Plugins::WebSms, onlineSmsArgs({Port, IP, Var_CaoZuoYuanID}, DianHua), FlagReset::None);
}

void CallRecordsController::exportTicked()
{
    exportTickedRows(*m_list, ExportHeadings::CallRecords.headings, ExportHeadings::CallRecords.firstListColumn,
                     dialogParent);
}

void CallRecordsController::printTicked()
{
    if (!askToPrintTicked(*m_list, QStringLiteral("电话记录"), Caption, dialogParent))
        return;
    PlainSheet sheet;
    sheet.templateName = PrintTemplate::CallRecords;
    sheet.number = PrintStaging::stampNumber();
    sheet.date = PrintStaging::dateText();
    // Every row listed is staged, with its ticked flag.
    sheet.rows.reserve(m_list->count());
    for (int r = 0; r < m_list->count(); ++r) {
        PrintListRow row;
        row.ticked = m_list->isTicked(r);
        // Under the call-record template's headings: ... 摘要, 电话类型, 处理方式, 录音说明, 登记日期.
        row.fields = QStringList{m_list->text(r, LaiDianHaoMaColumn), m_list->text(r, TongHuaShiJianColumn),
                                 m_list->text(r, ZhongYaoDengJiColumn), m_list->text(r, YeWuShiXiangColumn),
                                 m_list->text(r, ZhaiYaoColumn),        m_list->text(r, LeiXingColumn),
                                 CallRecord::processedName(m_list->storedText(r, ChuLiColumn)),
                                 m_list->text(r, LuYinColumn),          m_list->text(r, DengJiRiQiColumn)};
        sheet.rows.push_back(row);
    }
    // Empty paths choose the default constructors.
    const PrintStaging staging = printStagingPath.isEmpty() ? PrintStaging() : PrintStaging(printStagingPath);
    const PrintLauncher launcher = printProgramDir.isEmpty() ? PrintLauncher() : PrintLauncher(printProgramDir);
    launcher.print(staging, sheet);
}

} // namespace qv
