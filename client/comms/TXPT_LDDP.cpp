/*
 * Does the incoming-call screen's work with no widgets of its own. It looks up the caller's
 * customer, fills the call list from the local Database and the affair list from the server link,
 * and launches plug-ins, dialling and printing. Shared state ties the methods together. takeCaller
 * sets m_caller and m_header. DianHua is the working number, which row selection changes. lookup
 * sets C_KHID and the card. selectAffair sets LinShiSQL and ShuJuIDSQL. refresh repoints the link,
 * restores DianHua and runs lookup, affairsUpdate and callsUpdate. Fill and lookup methods use
 * scope guards, so selections reset and signals fire even when a query throws.
 */
#include "client/comms/TXPT_LDDP.h"

#include "common/rules/AffairRecord.h"
#include "common/rules/CallRecords.h"
#include "common/data/ClientDataSet.h"
#include "common/widgets/CodeTreeView.h"
#include "common/rules/CustomerQuery.h"
#include "common/data/Database.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/desktop/PrintLauncher.h"
#include "common/widgets/PrintQuestion.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "common/widgets/QuanXian.h"
#include "common/rules/TextSearch.h"
#include "qvsettings.h"

#include <QScopeGuard>

#include <exception>

namespace qv {

namespace {

// Used as the title of every warning raised here.
const QString Hello = QStringLiteral("您好");

// findCustomer refuses text without a single digit, such as "" or "abc", so a blank number never
// reaches the database.
bool hasDigit(const QString &text)
{
    for (const QChar c : text)
        if (c.isDigit())
            return true;
    return false;
}

// These nine columns are selected alongside ID and V_XiangPian. findCustomer reads them back by
// name, so their order only shapes the SQL text.
const QStringList &cardFields()
{
    static const QStringList fields{QStringLiteral("C_BianHaoID"), QStringLiteral("C_LeiBieID"),
                                    QStringLiteral("C_KeHuMingCheng"), QStringLiteral("C_ZhulianXiRen"),
                                    QStringLiteral("I_DianHua"), QStringLiteral("I_ChuanZhen"),
                                    QStringLiteral("I_ShouJi"), QStringLiteral("I_QQ"),
                                    QStringLiteral("C_XiangXiDiZhi")};
    return fields;
}

// The call fields staged into 字段1 ... 字段7, under the headings of the call-record template.
const QStringList &callPrintMap()
{
    // There are seven slots for 字段1 to 字段7. The empty third and fourth slots stage blank fields.
    // C_CLFS is printed by its name.
    static const QStringList map{QStringLiteral("I_LDHM"), QStringLiteral("T_LDSJ"), QString(), QString(),
                                 QStringLiteral("C_ZY"),   QStringLiteral("C_CLQK"), QStringLiteral("C_CLFS")};
    return map;
}

// A null value reads as an empty string rather than any text conversion of null.
QString text(const QVariant &v) { return v.isNull() ? QString() : v.toString(); }

} // namespace

// Models are created as children of this object only when none are passed. The colour helper is
// given the C_CLQK and D_CJRQ columns: with the ten affair fields, these are FirstFieldColumn + 8
// and + 9.
TXPT_LDDP::TXPT_LDDP(Database *bdata, MasterListModel *calls, MasterListModel *affairs, QObject *parent)
    : QObject(parent), m_bdata(bdata), m_calls(calls ? calls : new MasterListModel(this)),
      m_affairs(affairs ? affairs : new MasterListModel(this)),
      m_colours(m_affairs, affairColumn(QStringLiteral("C_CLQK")), affairColumn(QStringLiteral("D_CJRQ"))),
      m_staging(std::make_unique<PrintStaging>()), m_launcher(std::make_unique<PrintLauncher>())
{
    m_calls->setHeadings(callHeadings());
    // 处理情况 shows by its name, and prints so.
    const int processed = MasterListModel::FirstFieldColumn + int(callFields().indexOf(QStringLiteral("C_CLFS")));
    // C_CLFS is index 4 in callFields, so the processed names apply to column FirstFieldColumn +
    // 4.
    m_calls->setShownNames(processed, CallRecord::processedNames());
    m_affairs->setHeadings(affairHeadings());
}

TXPT_LDDP::~TXPT_LDDP() = default;

// Both objects are copied into new owned ones, replacing the defaults made by the constructor.
void TXPT_LDDP::setPrinting(const PrintStaging &staging, const PrintLauncher &launcher)
{
    m_staging = std::make_unique<PrintStaging>(staging);
    m_launcher = std::make_unique<PrintLauncher>(launcher);
}

// The order matches callHeadings one to one; for example, index 2 C_ZY sits under 摘要.
QStringList TXPT_LDDP::callFields()
{
    return {QStringLiteral("I_LDHM"), QStringLiteral("T_LDSJ"), QStringLiteral("C_ZY"), QStringLiteral("C_CLQK"),
            QStringLiteral("C_CLFS")};
}

QStringList TXPT_LDDP::callHeadings()
{
    return {QStringLiteral("电话号码"), QStringLiteral("来电时间"), QStringLiteral("摘要"), QStringLiteral("电话类型"),
            QStringLiteral("处理情况")};
}

QStringList TXPT_LDDP::affairFields()
{
    return {QStringLiteral("C_SWBH"), QStringLiteral("C_SWLB"), QStringLiteral("C_ZYDJ"), QStringLiteral("C_SWMC"),
            QStringLiteral("C_SWFS"), QStringLiteral("C_SY"),   QStringLiteral("C_ZY"),   QStringLiteral("T_FSSJ"),
            QStringLiteral("C_CLQK"), QStringLiteral("D_CJRQ")};
}

// For each field in order, this adds the heading of every list column with that field. A field
// with no list column adds nothing, so the result can be shorter than affairFields.
QStringList TXPT_LDDP::affairHeadings()
{
    // The affair lists' own headings; the creation date rides along without a column.
    QStringList out;
    for (const QString &field : affairFields())
        for (const Affair::ListColumn &c : Affair::listColumns())
            if (c.field == field)
                out << c.heading;
    return out;
}

// The field must be one of callFields; its index picks the model column.
QString TXPT_LDDP::callCell(int row, const QString &field) const
{
    return m_calls->text(row, MasterListModel::FirstFieldColumn + int(callFields().indexOf(field)));
}

QString TXPT_LDDP::callStoredCell(int row, const QString &field) const
{
    return m_calls->storedText(row, MasterListModel::FirstFieldColumn + int(callFields().indexOf(field)));
}

int TXPT_LDDP::affairColumn(const QString &field)
{
    return MasterListModel::FirstFieldColumn + int(affairFields().indexOf(field));
}

QString TXPT_LDDP::affairCell(int row, const QString &field) const { return m_affairs->text(row, affairColumn(field)); }

// Only the server and the operator are filled in; each caller adds the module, function, reference
// and data IDs.
PluginArgs TXPT_LDDP::baseArgs() const
{
    PluginArgs args;
    args.Port = Port;
    args.IP = IP;
    args.CaoZuoYuanID = Var_CaoZuoYuanID;
    return args;
}

// Rights are checked in the company-affairs scope over the current link. The codes used here are
// "1" add, "2" modify, "3" view, "6" sms and "9" print.
bool TXPT_LDDP::allows(const QString &code)
{
    pointLink();
    QuanXian rights(m_link, QuanXian::GongSiShiWu);
    rights.Var_CaoZuoYuanID = Var_CaoZuoYuanID;
    rights.setParent(m_parent);
    return rights.allows(code);
}

// ---- showing ---------------------------------------------------------------------------

void TXPT_LDDP::takeCaller(const QString &number)
{
    // DianHua is the working number that selection later changes. refresh and fillAffairs restore
    // it from m_caller. m_header drives callsUpdate, affairsUpdate and the header label.
    DianHua = number;
    m_caller = number;
    m_header = number;
}

// The link is reset only when the host or port differs, so repeated calls keep an open connection.
void TXPT_LDDP::pointLink()
{
    if (m_link.host() != IP || m_link.port() != Port) {
        m_link.close();
        m_link.setServer(IP, Port);
    }
}

void TXPT_LDDP::refresh()
{
    pointLink();
    // Both lists are filled anew and lose their selections: the screen stands for its caller
    // again, whose card goes with the header.
    DianHua = m_caller;
    // Only the first exception is kept. Later steps still run, so a failed lookup still refreshes
    // both lists. The exception is rethrown at the end for act to report.
    std::exception_ptr failed;
    const auto step = [&failed](const std::function<void()> &run) {
        try {
            run();
        } catch (...) {
            if (!failed)
                failed = std::current_exception();
        }
    };
    // lookup runs first so the card and C_KHID belong to this caller before the lists are filled.
    // affairsUpdate may set DianHua back to m_caller through its scope guard.
    step([this] { lookup(DianHua); });
    step([this] { affairsUpdate(); });
    step([this] { callsUpdate(); });
    if (failed)
        std::rethrow_exception(failed);
}

void TXPT_LDDP::clearCard()
{
    C_KHID.clear();
    m_card = Card{};
}

// The number is trimmed, and a digitless one returns nothing without a query. LIMIT 1 keeps a
// single customer: one whose telephone, fax or mobile equals the number sorts first, and ties go
// to the lowest ID.
std::optional<TXPT_LDDP::Found> TXPT_LDDP::findCustomer(const QString &number)
{
    const QString wanted = number.trimmed();
    if (!hasDigit(wanted))
        return std::nullopt;
    // The eleven fields, one of them equal; a customer whose telephone, fax or mobile is the
    // number comes before one whose other data merely holds the same text.
    const SqlCondition any = TextSearch::exact(CustomerQuery::exactFields(), wanted);
    QVariantList params = any.params;
    // The three extra copies fill the ORDER BY placeholders. They follow the condition's own
    // parameters because the WHERE placeholders come first in the text.
    params << wanted << wanted << wanted;
    const QString sql = QStringLiteral("SELECT ID, %1, V_XiangPian FROM %2 WHERE %3 ORDER BY CASE WHEN "
                                       "TRIM(IFNULL(I_DianHua,'')) = ? OR TRIM(IFNULL(I_ChuanZhen,'')) = ? OR "
                                       "TRIM(IFNULL(I_ShouJi,'')) = ? THEN 0 ELSE 1 END, ID LIMIT 1")
                            .arg(cardFields().join(QStringLiteral(", ")), CustomerQuery::Table, any.sql);
    pointLink();
    const ResultSet result = m_link.query(QStringLiteral("SQL"), sql, params);
    // No matching customer gives no result, and lookup then clears the card.
    if (result.rows.isEmpty())
        return std::nullopt;
    const Row &row = result.rows.first();
    // Columns are read by name through the result's column index; nulls become empty strings.
    auto field = [&](const QString &name) { return text(row.value(result.columnIndex(name))); };
    Found found;
    found.id = field(QStringLiteral("ID"));
    Card &card = found.card;
    card.C_BianHaoID = field(QStringLiteral("C_BianHaoID"));
    card.C_LeiBieID = field(QStringLiteral("C_LeiBieID"));
    card.C_KeHuMingCheng = field(QStringLiteral("C_KeHuMingCheng"));
    card.C_ZhulianXiRen = field(QStringLiteral("C_ZhulianXiRen"));
    card.I_DianHua = field(QStringLiteral("I_DianHua"));
    card.I_ChuanZhen = field(QStringLiteral("I_ChuanZhen"));
    card.I_ShouJi = field(QStringLiteral("I_ShouJi"));
    card.I_QQ = field(QStringLiteral("I_QQ"));
    card.C_XiangXiDiZhi = field(QStringLiteral("C_XiangXiDiZhi"));
    const QVariant photo = row.value(result.columnIndex(QStringLiteral("V_XiangPian")));
    // The raw photo bytes, or empty when the column is null; showCard decides whether they decode.
    card.photo = photo.isNull() ? QByteArray() : photo.toByteArray();
    return found;
}

// The guard emits cardChanged on every exit, whether found, not found or thrown, so the view
// always redraws the card.
bool TXPT_LDDP::lookup(const QString &number)
{
    const auto shown = qScopeGuard([this] { emit cardChanged(); });
    std::optional<Found> found;
    try {
        found = findCustomer(number);
    } catch (...) {
        // The customer before must not stand for this number.
        clearCard();
        throw;
    }
    if (!found) {
        clearCard();
        return false;
    }
    C_KHID = found->id;
    m_card = found->card;
    // The category by its name, as the customer card shows it.
    ClientDataSet codes(m_link);
    // The category code is turned into its name through the code tree over the same link.
    m_card.categoryName = CodeTreeText(codes, CodeTable::Categories, m_card.C_LeiBieID);
    return true;
}

// ---- calls tab ---------------------------------------------------------------------------

void TXPT_LDDP::fillCalls(const QString &where, const QVariantList &params, const CountSentence &sentence)
{
    // Answered or not, the list is new: no call is selected in it.
    const auto listed = qScopeGuard([this] {
        // The guard runs even when the fetch throws, so the call selection is always dropped and
        // callsListed always reaches the view.
        m_selectedCall = -1;
        emit callsListed();
    });
    ListRows result;
    // Without a Database the result stays empty, and the list is filled with no rows.
    if (m_bdata)
        result = m_calls->fetch([&] { return CallRecordStore(*m_bdata).list(SqlCondition{where, params}); });
    m_calls->setCountSentence(sentence);
    m_calls->fill(result, callFields());
}

// Only an empty string is refused. Text of spaces passes and is searched trimmed.
bool TXPT_LDDP::callsQuery(const QString &typed)
{
    if (typed.isEmpty()) {
        Prompter::warn(QStringLiteral("请输入要查询的电话信息"), Hello, m_parent);
        return false;
    }
    fillCalls(QStringLiteral("I_LDHM = ?"), {typed.trimmed()},
              countedBy(QStringLiteral("共查询到 %1 条电话信息。")));
    return true;
}

// The header number is listed, not DianHua, so a selected row does not change what 更新 shows.
void TXPT_LDDP::callsUpdate()
{
    fillCalls(QStringLiteral("I_LDHM = ?"), {m_header.trimmed()},
              countedBy(QStringLiteral("当前客户共有 %1 条电话信息。")));
}

// An empty box means the working number: the selected call's number, or the caller's. Parameters
// go number first, then the day's, matching the order of the placeholders.
void TXPT_LDDP::callsDay(const QDate &day, const QString &typed)
{
    const QString number = typed.isEmpty() ? DianHua.trimmed() : typed.trimmed();
    const SqlCondition onDay = TextSearch::day(QStringLiteral("D_FSRQ"), day);
    fillCalls(QStringLiteral("I_LDHM = ? AND ") + onDay.sql, QVariantList{number} + onDay.params, [day](qint64 n) {
        return QStringLiteral("系统提示：%1共有%2 条电话记录。").arg(TextSearch::dateText(day)).arg(n);
    });
}

// The customer is looked up again for the working number, and the screen's card is not touched.
// lastCall keeps the arguments sent to the plug-in.
bool TXPT_LDDP::callsDetail()
{
    if (DianHua.isEmpty()) {
        Prompter::warn(QStringLiteral("请选择客户客户电话"), Hello, m_parent);
        return false;
    }
    // The customer of the selected number; the screen's card stays the header's.
    const std::optional<Found> found = findCustomer(DianHua);
    if (!found) {
        Prompter::warn(QStringLiteral("当前客户不存在或没有登记"), Hello, m_parent);
        return false;
    }
    PluginArgs args = baseArgs();
    args.MoKuaiID = QString::fromLatin1(settings::TokenCustCard);
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("客户资料详细");
    args.ShuJuID = found->card.C_BianHaoID;
    args.LinShi = LinShiSQL;
    lastCall = args;
    return callPlugin(Plugins::CustCard, args, FlagReset::None).called();
}

// The plug-in gets DianHua as its data ID; no module ID is set.
bool TXPT_LDDP::sms()
{
    PluginArgs args = baseArgs();
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("在线短信发送");
    args.ShuJuID = DianHua;
    lastCall = args;
    return callPlugin(Plugins::WebSms, args, FlagReset::None).called();
}

bool TXPT_LDDP::callsSms()
{
    if (DianHua.isEmpty()) {
        Prompter::warn(QStringLiteral("短信号码不能为空"), Hello, m_parent);
        return false;
    }
    return sms();
}

// With no selection, both cells are empty and hasSelection is false. runDialRequest then uses
// noSelectionMessage. The suffix is the selected call's C_CLQK cell.
void TXPT_LDDP::callsDial()
{
    DialRequest request;
    request.hasSelection = m_selectedCall >= 0;
    request.noSelectionMessage = QStringLiteral("请选择拨出电话");
    request.numberCell = m_selectedCall >= 0 ? callCell(m_selectedCall, QStringLiteral("I_LDHM")) : QString();
    request.prefix = QStringLiteral("DL");
    request.suffixCell = m_selectedCall >= 0 ? callCell(m_selectedCall, QStringLiteral("C_CLQK")) : QString();
    runDialRequest(request, m_parent);
}

// One line per model row, with its tick and seven fields from callPrintMap. Stored text is read,
// and C_CLFS is mapped through processedName.
QVector<PrintListRow> TXPT_LDDP::callPrintRows() const
{
    QVector<PrintListRow> rows;
    for (int row = 0; row < m_calls->count(); ++row) {
        PrintListRow line;
        line.ticked = m_calls->isTicked(row);
        for (const QString &field : callPrintMap()) {
            const QString cell = field.isEmpty() ? QString() : callStoredCell(row, field);
            line.fields << (field == QStringLiteral("C_CLFS") ? CallRecord::processedName(cell) : cell);
        }
        rows << line;
    }
    return rows;
}

// Nothing is staged unless the user agrees in askToPrintTicked.
bool TXPT_LDDP::callsPrint()
{
    if (!askToPrintTicked(*m_calls, QStringLiteral("电话记录"), Hello, m_parent))
        return false;
    PlainSheet sheet;
    sheet.templateName = PrintTemplate::CallRecords;
    sheet.number = PrintStaging::stampNumber();
    sheet.date = PrintStaging::dateText();
    sheet.rows = callPrintRows();
    return m_launcher->print(*m_staging, sheet);
}

// A valid row makes that row's trimmed number the working number used by callsDetail, callsSms and
// callsDay.
void TXPT_LDDP::selectCall(int row)
{
    if (row < 0 || row >= m_calls->count()) {
        m_selectedCall = -1; // a lost selection leaves the number
        return;
    }
    m_selectedCall = row;
    DianHua = callCell(row, QStringLiteral("I_LDHM")).trimmed();
}

// ---- affairs tab -------------------------------------------------------------------------

void TXPT_LDDP::fillAffairs(const QString &where, const QVariantList &params, const CountSentence &sentence)
{
    // The query is remembered so that refillAffairs can repeat it after a plug-in changes an
    // affair.
    m_lastAffairFill = AffairFill{where, params, sentence};
    pointLink();
    // Answered or not, the list is new. Refilling it loses a selection it had: the affair is no
    // longer chosen, and the number goes back to the caller's (emptying it would leave the
    // card's number behind).
    const auto listed = qScopeGuard([this] {
        // Colours are reapplied after every fill. selectAffair(-1) empties DianHua, so the
        // caller's number is put back right after it.
        m_colours.recolour();
        if (m_selectedAffair >= 0) {
            selectAffair(-1);
            DianHua = m_caller;
        }
        emit affairsListed();
    });
    const ResultSet result =
        m_affairs->fetch([&] { return m_link.query(QStringLiteral("GOSQL"), Affair::listSelect(where), params); });
    m_affairs->setCountSentence(sentence);
    m_affairs->fill(result, affairFields());
}

// The typed text is matched in seven affair fields. The customer condition, or the contact way
// when there is no customer, comes first along with its parameter.
bool TXPT_LDDP::affairsQuery(const QString &typed)
{
    if (typed.isEmpty()) {
        Prompter::warn(QStringLiteral("请输入要查询的事务内容"), Hello, m_parent);
        return false;
    }
    const SqlCondition text = TextSearch::contains(
        {QStringLiteral("C_SWLB"), QStringLiteral("C_SWBH"), QStringLiteral("C_ZYDJ"), QStringLiteral("C_SWMC"),
         QStringLiteral("C_SWFS"), QStringLiteral("C_SY"), QStringLiteral("C_ZY")},
        typed.trimmed());
    // Without a customer, the caller's contact way stands for him (an empty customer ID would
    // list every affair that has none).
    const CountSentence sentence = countedBy(QStringLiteral("共查询到 %1 条事务。"));
    if (C_KHID.trimmed().isEmpty())
        fillAffairs(QStringLiteral("C_SWFS = ? AND ") + text.sql, QVariantList{m_header.trimmed()} + text.params,
                    sentence);
    else
        fillAffairs(QStringLiteral("C_KHID = ? AND ") + text.sql, QVariantList{C_KHID.trimmed()} + text.params,
                    sentence);
    return true;
}

// Lists by the header's contact way only, whether or not a customer was found.
void TXPT_LDDP::affairsUpdate()
{
    fillAffairs(QStringLiteral("C_SWFS = ?"), {m_header.trimmed()},
                countedBy(QStringLiteral("当前客户共登记 %1 条事务。")));
}

// Scoped like affairsQuery: by customer ID when one was found, otherwise by the header's contact
// way.
void TXPT_LDDP::affairsDay(const QDate &day)
{
    const SqlCondition onDay = TextSearch::day(QStringLiteral("D_CJRQ"), day);
    const CountSentence sentence = [day](qint64 n) {
        return QStringLiteral("系统提示：%1共有%2 条事务。").arg(TextSearch::dateText(day)).arg(n);
    };
    if (C_KHID.trimmed().isEmpty())
        fillAffairs(QStringLiteral("C_SWFS = ? AND ") + onDay.sql, QVariantList{m_header.trimmed()} + onDay.params,
                    sentence);
    else
        fillAffairs(QStringLiteral("C_KHID = ? AND ") + onDay.sql, QVariantList{C_KHID.trimmed()} + onDay.params,
                    sentence);
}

// Each affair card records lastCall and resets flags with FlagReset::Warn, unlike the None used by
// the call-side plug-ins.
bool TXPT_LDDP::callAffairCard(const QString &gongNeng, const QString &shuJuId, const QString &linShi)
{
    PluginArgs args = baseArgs();
    args.MoKuaiID = QString::fromLatin1(settings::TokenAffairInfo);
    args.GongNeng = gongNeng;
    args.YinYong = QStringLiteral("公司事务");
    args.ShuJuID = shuJuId;
    args.LinShi = linShi;
    lastCall = args;
    return callPlugin(Plugins::AffairInfo, args, FlagReset::Warn).called();
}

// LinShiSQL is copied first, because the refill's guard calls selectAffair(-1), which clears it.
// If the same record ID is found again, it is reselected and the view is told. Otherwise the
// selection stays cleared. Before any fill, nothing happens.
void TXPT_LDDP::refillAffairs()
{
    if (!m_lastAffairFill)
        return;
    const QString keep = LinShiSQL;
    const AffairFill fill = *m_lastAffairFill;
    fillAffairs(fill.where, fill.params, fill.sentence);
    for (int row = 0; row < m_affairs->count(); ++row) {
        if (!keep.isEmpty() && m_affairs->recordId(row) == keep) {
            selectAffair(row);
            emit affairReselected(row);
            return;
        }
    }
}

// Function "4" gets the customer ID as its data, which may be empty when no customer was found.
bool TXPT_LDDP::addAffair()
{
    if (!allows(QStringLiteral("1")))
        return false;
    if (!callAffairCard(QStringLiteral("4"), C_KHID, QString()))
        return false;
    refillAffairs();
    return true;
}

// Function "2" gets the affair number both as the data ID and as the temporary argument.
bool TXPT_LDDP::modifyAffair()
{
    if (!allows(QStringLiteral("2")))
        return false;
    if (LinShiSQL.isEmpty()) {
        Prompter::warn(QStringLiteral("请选择公司事务"), Hello, m_parent);
        return false;
    }
    if (!callAffairCard(QStringLiteral("2"), ShuJuIDSQL, ShuJuIDSQL))
        return false;
    refillAffairs();
    return true;
}

// Viewing changes nothing, so the list is not refilled.
bool TXPT_LDDP::viewAffair()
{
    if (!allows(QStringLiteral("3")))
        return false;
    if (LinShiSQL.isEmpty()) {
        Prompter::warn(QStringLiteral("请选择公司事务"), Hello, m_parent);
        return false;
    }
    return callAffairCard(QStringLiteral("0"), ShuJuIDSQL, ShuJuIDSQL);
}

// The number comes from the selected affair's contact way, or from the caller after a refill.
bool TXPT_LDDP::affairsSms()
{
    if (!allows(QStringLiteral("6")))
        return false;
    if (DianHua.isEmpty()) {
        Prompter::warn(QStringLiteral("电话不能为空"), Hello, m_parent);
        return false;
    }
    return sms();
}

// Sends to DianHua as the latest selection set it. callsSms still refuses an empty number.
bool TXPT_LDDP::affairDoubleClicked(int row)
{
    if (row < 0 || row >= m_affairs->count())
        return false;
    // The same right as the "短信" button: a double-click is no way around it.
    if (!allows(QStringLiteral("6")))
        return false;
    return callsSms();
}

// The number cell doubles as the suffix; with no selection, both are empty.
void TXPT_LDDP::affairsDial()
{
    DialRequest request;
    request.hasSelection = m_selectedAffair >= 0;
    request.noSelectionMessage = QStringLiteral("请选择拨出电话");
    request.numberCell = m_selectedAffair >= 0 ? affairCell(m_selectedAffair, QStringLiteral("C_SWFS")) : QString();
    request.prefix = QStringLiteral("拨出");
    request.suffixCell = request.numberCell;
    runDialRequest(request, m_parent);
}

// The sheet is built from the model's rows by Affair::listSheet over the affair fields.
bool TXPT_LDDP::affairsPrint()
{
    if (!allows(QStringLiteral("9")))
        return false;
    if (!askToPrintTicked(*m_affairs, QStringLiteral("事务"), Hello, m_parent))
        return false;
    return m_launcher->print(*m_staging, Affair::listSheet(*m_affairs, affairFields()));
}

// Out of range clears all four values. affairChosen fires only when the affair number changes; for
// example, another row with the same C_SWBH emits nothing.
void TXPT_LDDP::selectAffair(int row)
{
    const QString before = ShuJuIDSQL;
    if (row < 0 || row >= m_affairs->count()) {
        m_selectedAffair = -1;
        LinShiSQL.clear();
        ShuJuIDSQL.clear();
        DianHua.clear();
    } else {
        m_selectedAffair = row;
        LinShiSQL = m_affairs->recordId(row);
        ShuJuIDSQL = affairCell(row, QStringLiteral("C_SWBH")).trimmed();
        DianHua = affairCell(row, QStringLiteral("C_SWFS")).trimmed();
    }
    if (ShuJuIDSQL != before)
        emit affairChosen(ShuJuIDSQL);
}

// The new bar goes to the colour helper; rows take it on the next recolour in fillAffairs.
void TXPT_LDDP::setColourBar(const AffairColourBar &bar) { m_colours.setBar(bar); }

} // namespace qv
