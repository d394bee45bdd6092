/*
 * Backs the company-affair card. show reads the mode from Args: "0" views and "2" modifies an
 * affair loaded by its number, "4" adds for a known customer, and "1" or any other code adds. The
 * card edits the public fields, then save checks them and passes on to add or modify. m_affair is
 * the data set the row was read through, so modify applies against that read; when the apply
 * fails, afterFailedModify compares the read, edited and stored rows and may make the stored row
 * the new base. m_caption and m_focus are answers the window reads.
 */
#include "SWGL_GSSWXX.h"

#include "common/widgets/CodeTreeView.h"
#include "common/data/DateTimeText.h"
#include "common/rules/EditConflict.h"
#include "common/rules/OperationLog.h"
#include "common/rules/OperationLogTexts.h"
#include "common/widgets/Prompter.h"

using namespace qv;

namespace {
const QString Caption = QStringLiteral("您好");
const QString GoneText = QStringLiteral("当前信息不存在或已删除");

// The affair's columns as the card shows them, for a modify that meets another operator's
// change; the customer's ID is merged but not listed, the handling is listed but not edited here.
EditedFields cardFields()
{
    return {{QStringLiteral("C_SWLB"), QStringLiteral("事务类别")}, {QStringLiteral("C_ZYDJ"), QStringLiteral("重要等级")},
            {QStringLiteral("C_SWMC"), QStringLiteral("事务名称")}, {QStringLiteral("C_KHID"), QString()},
            {QStringLiteral("C_SWFS"), QStringLiteral("联系方式")}, {QStringLiteral("C_SY"), QStringLiteral("事由")},
            {QStringLiteral("C_ZY"), QStringLiteral("摘要")},       {QStringLiteral("T_KSSJ"), QStringLiteral("事务日期")},
            {QStringLiteral("T_JSSJ"), QStringLiteral("提醒日期")}, {QStringLiteral("T_TXSJ"), QStringLiteral("提醒时间")},
            {QStringLiteral("C_SFTX"), QStringLiteral("是否提醒")}, {QStringLiteral("C_CLQK"), QStringLiteral("处理情况")},
            {QStringLiteral("C_CLSM"), QStringLiteral("处理说明")}};
}

// The texts the card saves for its fields.
FieldTexts textsOf(const SWGL_GSSWXX::Fields &f, const QString &customerId)
{
    // Dates, time and the remind flag use the same text forms that setAllColumns writes, so the
    // card's values and stored values compare alike.
    return {{QStringLiteral("C_SWLB"), f.kind},
            {QStringLiteral("C_ZYDJ"), f.level},
            {QStringLiteral("C_SWMC"), f.name},
            {QStringLiteral("C_KHID"), customerId},
            {QStringLiteral("C_SWFS"), f.way},
            {QStringLiteral("C_SY"), f.cause},
            {QStringLiteral("C_ZY"), f.summary},
            {QStringLiteral("T_KSSJ"), DateTimeText::date(f.kindDate)},
            {QStringLiteral("T_JSSJ"), DateTimeText::date(f.remindDate)},
            {QStringLiteral("T_TXSJ"), DateTimeText::time(f.remindTime)},
            {QStringLiteral("C_SFTX"), f.remind ? QStringLiteral("True") : QStringLiteral("False")}};
}

// A row as the card would show and save it, with its handling beside.
FieldTexts textsOf(const AffairRecord &a)
{
    // The row first passes through fieldsOf, so a kind or level outside the known lists compares
    // as empty, just as the card would show it.
    FieldTexts texts = textsOf(SWGL_GSSWXX::fieldsOf(a), a.C_KHID);
    texts.insert(QStringLiteral("C_CLQK"), a.C_CLQK);
    texts.insert(QStringLiteral("C_CLSM"), a.C_CLSM);
    return texts;
}
} // namespace

// m_affair is built on *m_link, so the link is created first; printing starts with default staging
// and launcher.
SWGL_GSSWXX::SWGL_GSSWXX()
    : m_link(std::make_unique<LinkClient>()), m_affair(std::make_unique<ClientDataSet>(*m_link)),
      m_staging(std::make_unique<PrintStaging>()), m_launcher(std::make_unique<PrintLauncher>())
{
}

void SWGL_GSSWXX::setPrinting(const PrintStaging &staging, const PrintLauncher &launcher)
{
    // Both are copied and replace the defaults; print uses whatever is set here.
    m_staging = std::make_unique<PrintStaging>(staging);
    m_launcher = std::make_unique<PrintLauncher>(launcher);
}

QString SWGL_GSSWXX::customerLabel(const QString &kind)
{
    // Any other kind, including an empty one, falls through to 订购客户.
    if (kind == QStringLiteral("公司通知")) return QStringLiteral("通知客户");
    if (kind == QStringLiteral("意见反馈")) return QStringLiteral("反馈客户");
    if (kind == QStringLiteral("客户投拆")) return QStringLiteral("投拆客户");
    if (kind == QStringLiteral("客户约定")) return QStringLiteral("约定客户");
    return QStringLiteral("订购客户");
}

QString SWGL_GSSWXX::dateLabel(const QString &kind)
{
    if (kind == QStringLiteral("公司通知")) return QStringLiteral("通知日期");
    if (kind == QStringLiteral("意见反馈")) return QStringLiteral("反馈日期");
    if (kind == QStringLiteral("客户投拆")) return QStringLiteral("投拆日期");
    if (kind == QStringLiteral("客户约定")) return QStringLiteral("约定日期");
    return QStringLiteral("过期日期");
}

void SWGL_GSSWXX::show(const Args &args)
{
    // The arguments are kept for the caption, the operator ID and prepareAdd.
    m_args = args;
    m_mode = args.GongNeng;
    m_link->setServer(args.IP, args.Port);

    const QString shuJuID = args.ShuJuID.trimmed();
    std::optional<AffairRecord> affair;
    // Only view and modify read a row, and they read it through m_affair, so a later modify edits
    // this very data set.
    if (m_mode == QStringLiteral("0") || m_mode == QStringLiteral("2"))
        affair = readAffairByNumber(*m_affair, shuJuID);

    if (m_mode == QStringLiteral("0") || m_mode == QStringLiteral("2")) {
        if (affair) {
            m_found = true;
            load(*affair);
            // m_read keeps the row as first read; afterFailedModify compares against it.
            m_read = *affair;
            if (m_mode == QStringLiteral("0")) {
                m_caption = args.YinYong + QStringLiteral("详细");
            } else {
                m_caption = args.YinYong + QStringLiteral("修改");
                m_focus = Focus::Name;
            }
            return;
        }
        Prompter::show(QStringLiteral("当前信息不存在或已删除，系统自动进入添加"), Caption, Prompter::Warning,
                       QMessageBox::Ok, QMessageBox::NoButton, m_parent);
        // A missing row turns the card into an add, and the code below prepares it.
        m_mode = QStringLiteral("1");
    }
    if (m_mode == QStringLiteral("4")) {
        prepareAdd();
        QString name, phone;
        // In mode "4" ShuJuID is a customer ID; when found, name and phone come from that customer
        // and the name is locked.
        if (findCustomer(shuJuID, &name, &phone)) {
            // Normalised through a number, so " 0042" is stored as "42".
            m_customerId = QString::number(shuJuID.toLongLong());
            fields.name = name;
            fields.way = phone;
            m_nameEnabled = false;
        } else {
            m_customerId.clear();
            fields.name.clear();
            fields.way.clear();
            m_nameEnabled = true;
        }
        return;
    }
    // Mode "1" and anything unknown: a new affair; a quick note starts with its number and note.
    const bool quickNote = m_mode == QuickNoteMode;
    // Every add runs as "1" from here on, so save adds and mayClose asks before closing.
    m_mode = QStringLiteral("1");
    prepareAdd();
    if (quickNote) {
        // A quick note starts with ShuJuID as the contact way and LinShi as the summary.
        fields.way = shuJuID;
        fields.summary = args.LinShi;
    }
}

void SWGL_GSSWXX::prepareAdd()
{
    m_caption = m_args.YinYong + QStringLiteral("添加");
    m_focus = Focus::Name;
    fields = Fields{};
    // One clock reading fills both dates and the time, so they always agree.
    const QDateTime now = Clock::now();
    fields.kindDate = now.date();
    fields.remindDate = now.date();
    // Milliseconds are dropped: 09:15:30.750 becomes 09:15:30.
    fields.remindTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
    m_affairId.clear();
    // An add card has no stored row, so modify declines for it.
    m_found = false;
}

SWGL_GSSWXX::Fields SWGL_GSSWXX::fieldsOf(const AffairRecord &a)
{
    Fields f;
    // A kind or level not in the Affair lists is left empty rather than copied.
    if (Affair::kinds().contains(a.C_SWLB))
        f.kind = a.C_SWLB;
    if (Affair::importances().contains(a.C_ZYDJ))
        f.level = a.C_ZYDJ;
    // Only the exact text "True" turns the reminder on; "true" or "1" leave it off.
    f.remind = a.C_SFTX == QStringLiteral("True");
    f.name = a.C_SWMC;
    f.way = a.C_SWFS;
    f.cause = a.C_SY;
    f.summary = a.C_ZY;
    // Stored texts are trimmed before parsing.
    f.kindDate = DateTimeText::parseDate(a.T_KSSJ.trimmed());
    f.remindDate = DateTimeText::parseDate(a.T_JSSJ.trimmed());
    f.remindTime = DateTimeText::parseTime(a.T_TXSJ.trimmed());
    return f;
}

void SWGL_GSSWXX::load(const AffairRecord &a)
{
    fields = fieldsOf(a);
    m_affairId = a.ID;
    m_customerId = a.C_KHID;
}

bool SWGL_GSSWXX::findCustomer(const QString &id, QString *name, QString *phone)
{
    bool ok = false;
    const qint64 number = id.trimmed().toLongLong(&ok);
    // A non-numeric id such as "abc" answers false without asking the server.
    if (!ok)
        return false;
    ClientDataSet ds(*m_link);
    ds.open(QStringLiteral("SELECT ID, C_KeHuMingCheng, I_DianHua FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ?"),
            QVariantList{number});
    // No such customer: false, and *name and *phone are left untouched.
    if (ds.recordCount() == 0)
        return false;
    *name = ds.fieldByName(QStringLiteral("C_KeHuMingCheng")).asString();
    *phone = ds.fieldByName(QStringLiteral("I_DianHua")).asString();
    return true;
}

void SWGL_GSSWXX::takePickedCustomer(const QString &id)
{
    QString name, phone;
    // On failure the card keeps its current customer, name and way.
    if (!findCustomer(id, &name, &phone)) {
        Prompter::show(GoneText, Caption, Prompter::Warning, QMessageBox::Ok, QMessageBox::NoButton, m_parent);
        return;
    }
    m_customerId = QString::number(id.trimmed().toLongLong());
    fields.name = name;
    fields.way = phone;
}

QString SWGL_GSSWXX::noCausesText() { return QStringLiteral("事务事由列表为空，请先在基础数据中添加事务事由"); }

bool SWGL_GSSWXX::causesExist()
{
    ClientDataSet ds(*m_link);
    ds.open(QStringLiteral("SELECT COUNT(*) AS N FROM SWGL_ShiWuShiYouXiangXi_SJB"));
    // Any count above zero is enough; otherwise the user is told to add causes first.
    if (ds.fieldByName(QStringLiteral("N")).asInteger() > 0)
        return true;
    Prompter::inform(noCausesText(), Caption, Prompter::Information, m_parent);
    return false;
}

bool SWGL_GSSWXX::buildCauseTree(QTreeWidget *tree)
{
    // A fresh data set is made for each build of the tree.
    ClientDataSet causes(*m_link);
    return BuildCodeTree(causes, CodeTable::AffairCauses, tree, true, m_parent);
}

// Shared by add and modify. Every text is trimmed except the summary, and each call stamps T_FSSJ
// with the current time and C_CZY with the operator. C_SWBH, C_CLQK, C_CLSM and D_CJRQ are not
// touched: add sets them itself, modify leaves them as stored.
void SWGL_GSSWXX::setAllColumns(ClientDataSet &ds) const
{
    ds.setValue(QStringLiteral("C_SWLB"), fields.kind.trimmed());
    ds.setValue(QStringLiteral("C_ZYDJ"), fields.level.trimmed());
    ds.setValue(QStringLiteral("C_SWMC"), fields.name.trimmed());
    ds.setValue(QStringLiteral("C_KHID"), m_customerId.trimmed());
    ds.setValue(QStringLiteral("C_SWFS"), fields.way.trimmed());
    ds.setValue(QStringLiteral("C_SY"), fields.cause.trimmed());
    ds.setValue(QStringLiteral("C_ZY"), fields.summary);
    ds.setValue(QStringLiteral("T_KSSJ"), DateTimeText::date(fields.kindDate));
    ds.setValue(QStringLiteral("T_JSSJ"), DateTimeText::date(fields.remindDate));
    ds.setValue(QStringLiteral("T_TXSJ"), DateTimeText::time(fields.remindTime));
    ds.setValue(QStringLiteral("C_SFTX"), fields.remind ? QStringLiteral("True") : QStringLiteral("False"));
    ds.setValue(QStringLiteral("T_FSSJ"), DateTimeText::nowDateTime());
    ds.setValue(QStringLiteral("C_CZY"), m_args.CaoZuoYuanID.trimmed());
}

SWGL_GSSWXX::Outcome SWGL_GSSWXX::save()
{
    // The checks look at the trimmed texts: a name of blanks is no name.
    if (fields.name.trimmed().isEmpty()) {
        // Checks run name, way, cause; the first one that fails sets m_focus and ends the save.
        Prompter::warn(QStringLiteral("请输入事务名称"), Caption, m_parent);
        m_focus = Focus::Name;
        return Invalid;
    }
    if (fields.way.trimmed().isEmpty()) {
        Prompter::warn(QStringLiteral("请输入事务方式"), Caption, m_parent);
        m_focus = Focus::Way;
        return Invalid;
    }
    if (fields.cause.trimmed().isEmpty()) {
        Prompter::warn(QStringLiteral("请输入事务事由"), Caption, m_parent);
        m_focus = Focus::Cause;
        return Invalid;
    }
    // A quick note or a missing affair has already become "1" in show, so only "1" and "4" add
    // here.
    if (m_mode == QStringLiteral("1") || m_mode == QStringLiteral("4"))
        return add();
    if (m_mode == QStringLiteral("2"))
        return modify();
    // View mode, or any other code, saves nothing.
    return Declined;
}

SWGL_GSSWXX::Outcome SWGL_GSSWXX::add()
{
    // A No answer declines before anything is written.
    if (!Prompter::askYesNo(QStringLiteral("是否添加公司事务"), Caption, Prompter::Question, m_parent))
        return Declined;
    // The number is made now and moves on a second while taken; another client taking the
    // same number between the look-up and the insert fails the insert, so look again.
    bool added = false;
    ClientDataSet numbers(*m_link);
    // Up to five tries, each with a number made from the current time and a fresh insert.
    for (int attempt = 0; attempt < 5 && !added; ++attempt) {
        const QString number = freeAffairNumber(numbers, Clock::now());
        ClientDataSet ds(*m_link);
        // The select by ID -1 is used only to append a new row to its result.
        ds.open(QStringLiteral("SELECT * FROM SWGL_GongSiShiWuXiangXi_SJB WHERE ID = ?"), QVariantList{qint64(-1)});
        ds.append();
        setAllColumns(ds);
        ds.setValue(QStringLiteral("C_SWBH"), number);
        ds.setValue(QStringLiteral("C_CLQK"), Affair::Waiting);
        ds.setValue(QStringLiteral("D_CJRQ"), DateTimeText::today());
        ds.setValue(QStringLiteral("C_CLSM"), QString());
        ds.post();
        if (ds.applyUpdates(0) == 0) {
            // The number is kept for print.
            m_number = number;
            added = true;
        } else if (!readAffairByNumber(numbers, number)) {
            break; // refused for another reason
        }
    }
    // Five clashes or any other refusal end as Failed.
    if (!added) {
        Prompter::warn(QStringLiteral("公司事务添加失败"), Caption, m_parent);
        return Failed;
    }
    // The log is written before the print question, so it is recorded whether or not the user
    // prints.
    writeLog(LogText::AffairAdded);
    if (Prompter::askYesNo(QStringLiteral("公司事务添加成功，是否打印当前事务"), Caption, Prompter::Question, m_parent))
        print();
    return Saved;
}

SWGL_GSSWXX::Outcome SWGL_GSSWXX::modify()
{
    // Add cards and cards whose row was never found have nothing to modify.
    if (!m_found)
        return Declined;
    if (!Prompter::askYesNo(QStringLiteral("是否修改当前事务"), Caption, Prompter::Question, m_parent))
        return Declined;
    ClientDataSet check(*m_link);
    // A separate data set checks that the row still exists, leaving m_affair and its read
    // untouched.
    if (!readAffairById(check, m_affairId)) {
        Prompter::warn(GoneText, Caption, m_parent);
        return Gone;
    }
    // Applied against the row as it was read when the card opened.
    m_affair->edit();
    setAllColumns(*m_affair);
    m_affair->post();
    // A refused apply goes on to the conflict check instead of failing at once.
    if (m_affair->applyUpdates(0) != 0)
        return afterFailedModify();
    writeLog(LogText::AffairChanged);
    Prompter::inform(QStringLiteral("公司事务修改成功"), Caption, Prompter::Information, m_parent);
    return Saved;
}

SWGL_GSSWXX::Outcome SWGL_GSSWXX::afterFailedModify()
{
    const QString failure = QStringLiteral("公司事务修改失败");
    const QString record = QStringLiteral("当前事务");
    // The reasons are taken before anything else is read, while they still belong to this apply.
    const QStringList reasons = m_affair->lastApplyMessages();
    // Held in a unique_ptr so that, on reload, this data set can become m_affair.
    auto stored = std::make_unique<ClientDataSet>(*m_link);
    const std::optional<AffairRecord> now = readAffairById(*stored, m_affairId);
    if (!now) {
        Prompter::warn(EditConflict::deletedText(failure, record), Caption, m_parent);
        return Gone;
    }
    // Compares the card's columns across the row as read, the card's edit and the row as stored
    // now.
    const EditConflict conflict(cardFields(), textsOf(m_read), textsOf(fields, m_customerId), textsOf(*now));
    // When nobody else changed a column, the failure had another cause and its reasons are shown.
    if (!conflict.changedByOthers()) {
        Prompter::warn(EditConflict::failedText(failure, reasons), Caption, m_parent);
        return Failed;
    }
    // The remind flag is shown as 是 or 否 in the question instead of True or False.
    const auto shown = [](const QString &column, const QString &text) {
        if (column == QLatin1String("C_SFTX"))
            return text == QStringLiteral("True") ? QStringLiteral("是") : QStringLiteral("否");
        return text;
    };
    // A No answer keeps the card's edit and its old base; the modify ends as Failed.
    if (!Prompter::askYesNo(conflict.question(failure, record, shown), Caption, Prompter::Question, m_parent))
        return Failed;
    // The stored row becomes the one the next 确定 applies against, with the edit over it.
    AffairRecord merged = *now;
    const FieldTexts texts = conflict.merged();
    // Only these eleven edited columns take merged texts; C_CLQK, C_CLSM and the rest keep the
    // stored values.
    for (auto [column, member] : {std::pair{"C_SWLB", &AffairRecord::C_SWLB}, {"C_ZYDJ", &AffairRecord::C_ZYDJ},
                                  {"C_SWMC", &AffairRecord::C_SWMC}, {"C_KHID", &AffairRecord::C_KHID},
                                  {"C_SWFS", &AffairRecord::C_SWFS}, {"C_SY", &AffairRecord::C_SY},
                                  {"C_ZY", &AffairRecord::C_ZY}, {"T_KSSJ", &AffairRecord::T_KSSJ},
                                  {"T_JSSJ", &AffairRecord::T_JSSJ}, {"T_TXSJ", &AffairRecord::T_TXSJ},
                                  {"C_SFTX", &AffairRecord::C_SFTX}})
        merged.*member = texts.value(QString::fromLatin1(column));
    // load puts the merged texts into fields and refreshes the affair and customer IDs.
    load(merged);
    // The stored row becomes the base that a later conflict is measured from.
    m_read = *now;
    // The old data set is dropped; Reloaded tells the window to show the merge and let the user
    // confirm again.
    m_affair = std::move(stored);
    return Reloaded;
}

void SWGL_GSSWXX::writeLog(const LogText::Action &action)
{
    ClientDataSet ds(*m_link);
    // The entry carries the operator, the card's caption and no extra detail.
    OperationLog::write(ds, LogText::entry(action, m_args.CaoZuoYuanID, m_caption, QString()));
}

void SWGL_GSSWXX::print()
{
    // The sheet is filled from the card's current fields and the number kept by add; the contents
    // are padded with six empty lines after the three filled ones.
    TripleSheet sheet;
    sheet.templateName = PrintTemplate::AffairTriple;
    sheet.number = PrintStaging::labelled(QStringLiteral("事务编号："), m_number);
    sheet.operatorText = QStringLiteral("操作员：") + m_args.CaoZuoYuanID;
    sheet.date = PrintStaging::dateText();
    sheet.headerLines = {PrintStaging::labelled(QStringLiteral("事务类别："), fields.kind),
                         PrintStaging::labelled(QStringLiteral("事务类型："), fields.level),
                         PrintStaging::labelled(customerLabel(fields.kind), fields.name),
                         PrintStaging::labelled(QStringLiteral("联系电话："), fields.way)};
    sheet.contents = {QStringLiteral("发生时间：") + DateTimeText::date(fields.kindDate),
                      QStringLiteral("提醒日期：") + DateTimeText::date(fields.remindDate),
                      QStringLiteral("处理情况：无"), QString(), QString(), QString(), QString(), QString(), QString()};
    sheet.remarks = {PrintStaging::labelled(QStringLiteral("事由："), fields.cause),
                     PrintStaging::labelled(QStringLiteral("摘要："), fields.summary)};
    m_launcher->print(*m_staging, sheet);
}

bool SWGL_GSSWXX::mayClose(QWidget *parent) const
{
    // A view closes without asking; any other mode asks, using parent or else m_parent.
    if (m_mode == QStringLiteral("0"))
        return true;
    return Prompter::askYesNo(QStringLiteral("当前正在登记") + fields.kind.trimmed() + QStringLiteral("中，是否退出"),
                              Caption, Prompter::Question, parent ? parent : m_parent);
}
