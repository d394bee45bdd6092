/*
 * Runs the bulk-SMS customer window without widgets. Every filter fills the customer list through
 * fillCustomers, which then clears the selection. Selecting a customer stores its ID and 编号 and
 * reloads that customer's self-defined rows into the second list. Recipients come from one
 * selected row or all ticked rows; content comes from the composer texts kept in a static Memory,
 * which outlives the controller so a later window finds the last own text and preset. Each command
 * first asks allowed() with its rights code, and send hands numbers and content to the SMS
 * plug-in.
 */
#include "client/comms/BulkSmsController.h"

#include "common/data/ClientDataSet.h"
#include "common/widgets/CodeTreeView.h"
#include "common/rules/CustomerQuery.h"
#include "common/data/DateTimeText.h"
#include "common/desktop/DialRequest.h"
#include "common/rules/ExportHeadings.h"
#include "common/desktop/PrintLauncher.h"
#include "common/widgets/PrintQuestion.h"
#include "common/rules/PrintStaging.h"
#include "common/widgets/Prompter.h"
#include "common/desktop/PluginRequests.h"
#include "common/widgets/QuanXian.h"
#include "common/widgets/SpreadsheetExport.h"
#include "common/rules/TextSearch.h"
#include "common/desktop/PluginCaller.h"

#include "qvsettings.h"

#include <QSet>

namespace qv {

namespace {

// Title of every warning box here and of the print question.
const QString Hello = QStringLiteral("您好");

// A warning box with only an OK button, over the given parent.
void warn(const QString &text, QWidget *parent)
{
    Prompter::show(text, Hello, Prompter::Warning, QMessageBox::Ok, QMessageBox::NoButton, parent);
}

// Positions in CustomerQuery::listFields() (0 is 编号).
enum Field { F_BianHao = 0, F_MingCheng, F_LianXiRen, F_DianHua, F_ChuanZhen, F_ShouJi, F_QQ, F_MSN, F_Email,
             F_YouBian, F_DiZhi, F_RiQi, F_BeiZhu };

} // namespace

// A function-local static, so one Memory exists for the whole process and is shared by every
// controller. It is created at the first call.
BulkSmsController::Memory &BulkSmsController::memory()
{
    static Memory m;
    return m;
}

// Column names read from each self-defined row. Their order must match extraHeadings, which label
// the same columns.
const QStringList &BulkSmsController::extraFields()
{
    static const QStringList f{QStringLiteral("C_LeiBie"), QStringLiteral("C_MingCheng"), QStringLiteral("C_FangShi"),
                               QStringLiteral("C_ShuoMing")};
    return f;
}

const QStringList &BulkSmsController::extraHeadings()
{
    static const QStringList h{QStringLiteral("类别"), QStringLiteral("名称"), QStringLiteral("方式"),
                               QStringLiteral("说明")};
    return h;
}

// A model that is passed in is used and not owned; a null one is replaced by a model owned through
// the unique_ptr. The .get() calls are valid because m_ownCustomers and m_ownExtras are declared,
// and so initialised, before m_customers and m_extras.
BulkSmsController::BulkSmsController(LinkClient &link, MasterListModel *customers, MasterListModel *extras)
    : m_link(link), m_ownCustomers(customers ? nullptr : new MasterListModel),
      m_ownExtras(extras ? nullptr : new MasterListModel), m_customers(customers ? customers : m_ownCustomers.get()),
      m_extras(extras ? extras : m_ownExtras.get())
{
    m_customers->setHeadings(CustomerQuery::listHeadings());
    m_extras->setHeadings(extraHeadings());
}

BulkSmsController::~BulkSmsController() = default;

QString BulkSmsController::statusText() const
{
    // m_report is cleared by every fill, so after a fill the line falls back to the list's count
    // text.
    return m_report.isEmpty() ? m_customers->countText() : m_report;
}

bool BulkSmsController::allowed(const QString &code)
{
    // A new rights object is made for each check. It carries the operator ID and has the window as
    // its parent.
    QuanXian rights(m_link, QuanXian::KeHuQunFa);
    rights.Var_CaoZuoYuanID = Var_CaoZuoYuanID;
    rights.setParent(parentWidget);
    return rights.allows(code);
}

QString BulkSmsController::cell(int row, int field) const
{
    // Field positions are offsets from the model's first field column. With the Field enum,
    // F_ShouJi (5) reads column FirstFieldColumn + 5.
    return m_customers->text(row, MasterListModel::FirstFieldColumn + field);
}

void BulkSmsController::selectCustomer(int row)
{
    // Any row out of range, -1 included, clears both IDs. The self-defined rows are reloaded
    // either way; with no customer the query runs with an empty 编号.
    if (row < 0 || row >= m_customers->count()) {
        LinShiSQL.clear();
        ShuJuIDSQL.clear();
    } else {
        LinShiSQL = m_customers->recordId(row);
        ShuJuIDSQL = cell(row, F_BianHao).trimmed();
    }
    CL_XianShiSQL_a();
}

void BulkSmsController::CL_XianShiSQL_a()
{
    // The selected self-defined row is forgotten first, because the rows it pointed into are being
    // replaced.
    LinShiSQL_a.clear();
    ClientDataSet SQL_a(m_link, QStringLiteral("SQL"));
    // Rows of the customer before never stand beside this one: a refused answer empties the list.
    m_extras->fetch([&] {
        SQL_a.open(QStringLiteral("select ID, C_LeiBie, C_MingCheng, C_FangShi, C_ShuoMing from "
                                  "KHZL_KeHuZiDingXinXi_SJB where C_BianHaoID = ?"),
                   QVariantList{ShuJuIDSQL});
    });
    m_extras->fill(SQL_a, extraFields());
}

void BulkSmsController::selectExtra(int row)
{
    // An out-of-range row, -1 included, leaves no self-defined row selected.
    LinShiSQL_a = row >= 0 && row < m_extras->count() ? m_extras->recordId(row) : QString();
}

void BulkSmsController::singleRecipient()
{
    if (!allowed(QStringLiteral("1")))
        return;
    // The selected customer is found again by its record ID, because the list may have been
    // refilled since the selection. An empty ID matches no row.
    const int row = [this] {
        for (int r = 0; r < m_customers->count(); ++r) {
            if (m_customers->recordId(r) == LinShiSQL && !LinShiSQL.isEmpty())
                return r;
        }
        return -1;
    }();
    if (row < 0) {
        warn(QStringLiteral("请选择客户资料"), parentWidget);
        return;
    }
    // The box is replaced by this one trimmed mobile number; earlier recipients are dropped.
    recipients = cell(row, F_ShouJi).trimmed();
}

void BulkSmsController::gatherTicked()
{
    // Gathering every ticked customer's number needs at least the right that one number needs.
    if (!allowed(QStringLiteral("2")))
        return;
    QStringList lines;
    // Numbers come out in reverse row order: with rows 2 and 5 ticked, row 5's number comes first.
    // Empty cells are skipped, so the count sentence counts only customers that have a mobile
    // number.
    for (int row : m_customers->tickedRowsLastToFirst()) {
        const QString mobile = cell(row, F_ShouJi);
        if (!mobile.isEmpty())
            lines << mobile;
    }
    recipients = lines.join(QLatin1Char('\n'));
    m_report = countSentence(QStringLiteral("当前共有 %1 位客户群发信息。"), lines.size());
}

QStringList BulkSmsController::recipientList(const QString &box)
{
    QStringList numbers;
    QSet<QString> seen;
    for (const QString &line : box.split(QLatin1Char('\n'))) {
        const QString number = line.trimmed();
        if (number.isEmpty() || seen.contains(number))
            continue;
        seen.insert(number);
        numbers << number;
    }
    return numbers;
}

// The company suffix comes before the phone suffix. With base "hi", company "A" and phone "B",
// both ticked, the result is "hi [A] [B]".
QString BulkSmsController::compose(const QString &base) const
{
    const Memory &m = memory();
    QString text = base;
    // A suffix without a value would only add " []".
    if (addCompany && !m.GSXX.isEmpty())
        text += QStringLiteral(" [") + m.GSXX + QLatin1Char(']');
    if (addPhone && !m.GSDH.isEmpty())
        text += QStringLiteral(" [") + m.GSDH + QLatin1Char(']');
    return text;
}

// The count is QString::size(), in UTF-16 units, so a Chinese character counts as one. The
// 70-character limit is only reported, not enforced here.
void BulkSmsController::setContent(const QString &text)
{
    content = text;
    statusBar = QStringLiteral("系统提示：短信内容不能大于70个字符，目前您已输入 %1 个字符。").arg(text.size());
}

void BulkSmsController::saveOwnText()
{
    // The operator's own words, without the suffixes the box may show: they are added again
    // by whatever boxes are ticked when the text comes back.
    QString text = content;
    const Memory &m = memory();
    // The suffixes are rebuilt exactly as compose writes them. The phone suffix is chopped first
    // because compose appends it last: "hi [A] [B]" becomes "hi [A]", then "hi". A suffix the
    // operator edited no longer matches and stays in the text.
    const QString phone = QStringLiteral(" [") + m.GSDH + QLatin1Char(']');
    const QString company = QStringLiteral(" [") + m.GSXX + QLatin1Char(']');
    if (addPhone && !m.GSDH.isEmpty() && text.endsWith(phone))
        text.chop(phone.size());
    if (addCompany && !m.GSXX.isEmpty() && text.endsWith(company))
        text.chop(company.size());
    memory().YFNR = text;
}

void BulkSmsController::ownText()
{
    // XZFS "0" makes suffixToggled recompose from the own text from now on.
    memory().XZFS = QStringLiteral("0");
    setContent(compose(memory().YFNR));
}

void BulkSmsController::presetChosen(const QString &nodeText)
{
    memory().XZNR = nodeText.trimmed();
    // XZFS "1" makes suffixToggled recompose from this preset.
    memory().XZFS = QStringLiteral("1");
    setContent(compose(memory().XZNR));
}

void BulkSmsController::suffixToggled()
{
    // While XZFS is still empty, because neither source has been chosen, a toggle leaves the
    // content as typed.
    const Memory &m = memory();
    if (m.XZFS == QLatin1String("0"))
        setContent(compose(m.YFNR));
    else if (m.XZFS == QLatin1String("1"))
        setContent(compose(m.XZNR));
}

void BulkSmsController::send()
{
    // The recipients box is cleaned before the rights check. More than one distinct number needs
    // code 2; one or zero numbers need code 1.
    const QStringList numbers = recipientList(recipients);
    if (!allowed(numbers.size() > 1 ? QStringLiteral("2") : QStringLiteral("1")))
        return;
    // The sender writes the send log for what it really sent; nothing is logged here.
    PluginArgs args = loginArgs({Port, IP, Var_CaoZuoYuanID});
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("客户短信群发");
    // The numbers are joined with commas. The content is sent as shown, suffixes included.
    args.ShuJuID = numbers.join(QLatin1Char(','));
    args.LinShi = content;
    // The sent count replaces the status line only when the plug-in was actually called.
    if (callPlugin(Plugins::WebSms, args, FlagReset::None).called())
        m_report = countSentence(QStringLiteral("共有 %1 个号码交给短信发送程序。"), numbers.size());
}

void BulkSmsController::modify()
{
    if (!allowed(QStringLiteral("3")))
        return;
    if (LinShiSQL.isEmpty()) {
        warn(QStringLiteral("请选择客户资料"), parentWidget);
        return;
    }
    const PluginArgs args = customerCardArgs({Port, IP, Var_CaoZuoYuanID}, QStringLiteral("2"),
                                             QStringLiteral("客户资料修改"), ShuJuIDSQL, LinShiSQL);
    // When the card answers with KHXXZL, the whole list is reloaded, which also clears the
    // selected customer.
    if (callPlugin(Plugins::CustCard, args, FlagReset::Warn).answered(QStringLiteral("KHXXZL")))
        CL_XianShiSQL();
}

void BulkSmsController::details()
{
    if (!allowed(QStringLiteral("4")))
        return;
    if (LinShiSQL.isEmpty()) {
        warn(QStringLiteral("请选择客户资料"), parentWidget);
        return;
    }
    const PluginArgs args = customerCardArgs({Port, IP, Var_CaoZuoYuanID}, QStringLiteral("0"),
                                             QStringLiteral("客户资料详细"), ShuJuIDSQL, LinShiSQL);
    // Read-only view: nothing is reloaded after the card returns.
    callPlugin(Plugins::CustCard, args);
}

void BulkSmsController::extraDetails()
{
    // Needs a selected self-defined row. The customer's 编号 and that row's ID go to the plug-in.
    if (LinShiSQL_a.isEmpty()) {
        warn(QStringLiteral("请选择自定信息"), parentWidget);
        return;
    }
    PluginArgs args = loginArgs({Port, IP, Var_CaoZuoYuanID});
    args.MoKuaiID = QString::fromUtf8(settings::TokenCustExtra);
    args.GongNeng = QStringLiteral("0");
    args.YinYong = QStringLiteral("客户自定信息管理");
    args.ShuJuID = ShuJuIDSQL.trimmed();
    args.LinShi = LinShiSQL_a;
    callPlugin(Plugins::CustExtra, args);
}

void BulkSmsController::dial(Number which)
{
    int row = -1;
    // Same lookup as singleRecipient: the row whose record ID equals the stored customer ID, or
    // -1.
    for (int r = 0; r < m_customers->count() && !LinShiSQL.isEmpty(); ++r) {
        if (m_customers->recordId(r) == LinShiSQL) {
            row = r;
            break;
        }
    }
    static const struct {
        const char *code;
        int field;
        const char16_t *empty;
    } kinds[] = {{"5", F_DianHua, u"电话不能为空"}, {"6", F_ChuanZhen, u"传真不能为空"}, {"7", F_ShouJi, u"手机不能为空"}};
    // Indexed by the Number enum's value: Telephone 0, Fax 1 and Mobile 2 pick codes 5, 6 and 7.
    const auto &kind = kinds[int(which)];
    DialRequest request;
    // The rights check is handed over as a callback rather than run here. Capturing kind by
    // reference is valid because it refers to a static table.
    request.rightsCheck = [this, &kind] { return allowed(QString::fromLatin1(kind.code)); };
    request.hasSelection = row >= 0;
    request.noSelectionMessage = QStringLiteral("请选择客户短信");
    request.numberCell = row >= 0 ? cell(row, kind.field) : QString();
    request.emptyNumberMessage = QString::fromUtf16(kind.empty);
    request.prefix = QStringLiteral("DL");
    // The suffix is always the telephone cell, whichever number is dialled.
    request.suffixCell = row >= 0 ? cell(row, F_DianHua) : QString();
    if (row >= 0)
        this->DianHua = request.numberCell.trimmed();
    runDialRequest(request, parentWidget);
}

void BulkSmsController::exportTicked()
{
    const ExportHeadings::Export &sheet = ExportHeadings::BulkSms;
    // The rights code comes from the same ExportHeadings entry as the headings and first column.
    if (!allowed(sheet.rightsCode))
        return;
    exportTickedRows(*m_customers, sheet.headings, sheet.firstListColumn, parentWidget);
}

void BulkSmsController::printTicked()
{
    if (!allowed(QStringLiteral("7")))
        return;
    if (!askToPrintTicked(*m_customers, QStringLiteral("客户"), Hello, parentWidget))
        return;
    PlainSheet sheet;
    sheet.templateName = PrintTemplate::Customers;
    sheet.number = PrintStaging::stampNumber();
    sheet.date = PrintStaging::dateText();
    sheet.rows = CustomerQuery::printRows(*m_customers);
    // Empty paths choose the default constructors, which the header describes as beside the
    // program.
    const PrintStaging staging = stagingPath.isEmpty() ? PrintStaging() : PrintStaging(stagingPath);
    const PrintLauncher launcher = printProgramDir.isEmpty() ? PrintLauncher() : PrintLauncher(printProgramDir);
    launcher.print(staging, sheet);
}

} // namespace qv

// ---- the customer list and its filters -------------------------------------------------

namespace qv {

void BulkSmsController::fillCustomers(const SqlStatement &statement, CountSentence sentence)
{
    // From here the line counts this filter's list, answered or not.
    m_report.clear();
    ClientDataSet SQL(m_link, QStringLiteral("SQL"));
    try {
        m_customers->fetch([&] { SQL.open(statement.sql, statement.params); });
    } catch (...) {
        noCustomer();
        throw;
    }
    m_customers->setCountSentence(std::move(sentence));
    m_customers->fill(SQL, CustomerQuery::listFields());
    // A new list has no selected customer; this also empties the self-defined rows through
    // CL_XianShiSQL_a.
    selectCustomer(-1);
}

template <typename Node>
std::optional<CodeTreeRow> BulkSmsController::chosenRow(CodeTable table, const Node &node)
{
    // The lookup runs through the customer model's fetch, so a lookup failure clears the report
    // and selection exactly like a failed fill.
    ClientDataSet GOSQL(m_link, QStringLiteral("GOSQL"));
    try {
        return m_customers->fetch([&] { return LookUpCodeTreeRow(GOSQL, table, node); });
    } catch (...) {
        m_report.clear();
        noCustomer();
        throw;
    }
}

void BulkSmsController::noCustomer()
{
    // No list, no customer: nothing to ask the server about the self-defined rows.
    LinShiSQL.clear();
    ShuJuIDSQL.clear();
    LinShiSQL_a.clear();
    // The self-defined list is emptied directly instead of being queried with an empty 编号.
    m_extras->fill(QVector<MasterListRow>{});
}

void BulkSmsController::CL_XianShiSQL()
{
    // Every customer, counted as a search counts, so that the line never keeps another filter's
    // number beside the whole list (after the card saved, too).
    fillCustomers(CustomerQuery::all(), &CustomerQuery::searchSentence);
}

void BulkSmsController::dayClicked(const QDate &day)
{
    // The day is captured by value, so the sentence can be built later whenever the count changes.
    fillCustomers(CustomerQuery::day(day), [day](qint64 n) { return CustomerQuery::daySentence(day, n); });
}

BulkSmsController::Focus BulkSmsController::rangeQuery(const QDate &start, const QDate &end)
{
    const std::optional<SqlStatement> statement = CustomerQuery::range(start, end);
    // An empty statement gives the StartAfterEnd warning and sends focus back to the start picker;
    // the list stays as it was.
    if (!statement) {
        warn(TextSearch::StartAfterEnd, parentWidget);
        return Focus::StartPicker;
    }
    fillCustomers(*statement, [start, end](qint64 n) { return CustomerQuery::rangeSentence(start, end, n); });
    return Focus::None;
}

BulkSmsController::Focus BulkSmsController::textSearch(const QString &text, bool fuzzy)
{
    // Fuzzy search checks with needsText, exact search with needsExactText. Either way, a rejected
    // text leaves the list unchanged and focus goes to the search box.
    if (fuzzy ? TextSearch::needsText(text) : TextSearch::needsExactText(text)) {
        warn(TextSearch::NothingToSearch, parentWidget);
        return Focus::SearchBox;
    }
    fillCustomers(fuzzy ? CustomerQuery::contains(text) : CustomerQuery::exact(text), &CustomerQuery::searchSentence);
    return Focus::None;
}

void BulkSmsController::categoryChosen(const QString &caption)
{
    showCategory(chosenRow(CodeTable::Categories, caption));
}

void BulkSmsController::categoryChosen(const QTreeWidgetItem *node)
{
    showCategory(chosenRow(CodeTable::Categories, node));
}

void BulkSmsController::showCategory(const std::optional<CodeTreeRow> &row)
{
    // A node with no row found leaves the list as it was.
    if (!row)
        return;
    fillCustomers(CustomerQuery::category(row->id), &CustomerQuery::categorySentence);
}

void BulkSmsController::regionChosen(const QString &caption)
{
    showRegion(chosenRow(CodeTable::Regions, caption));
}

void BulkSmsController::regionChosen(const QTreeWidgetItem *node)
{
    showRegion(chosenRow(CodeTable::Regions, node));
}

void BulkSmsController::showRegion(const std::optional<CodeTreeRow> &row)
{
    // A node with no row found leaves the list as it was.
    if (!row)
        return;
    fillCustomers(CustomerQuery::region(row->id), &CustomerQuery::regionSentence);
}

} // namespace qv
