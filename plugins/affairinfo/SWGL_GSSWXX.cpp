#include "SWGL_GSSWXX.h"

#include "common/widgets/CodeTreeView.h"
#include "common/data/DateTimeText.h"
#include "common/rules/OperationLog.h"
#include "common/rules/OperationLogTexts.h"
#include "common/widgets/Prompter.h"

using namespace qv;

namespace {
const QString Caption = QStringLiteral("您好");
const QString GoneText = QStringLiteral("当前信息不存在或已删除");
} // namespace

SWGL_GSSWXX::SWGL_GSSWXX()
    : m_link(std::make_unique<LinkClient>()), m_affair(std::make_unique<ClientDataSet>(*m_link)),
      m_staging(std::make_unique<PrintStaging>()), m_launcher(std::make_unique<PrintLauncher>())
{
}

void SWGL_GSSWXX::setPrinting(const PrintStaging &staging, const PrintLauncher &launcher)
{
    m_staging = std::make_unique<PrintStaging>(staging);
    m_launcher = std::make_unique<PrintLauncher>(launcher);
}

QString SWGL_GSSWXX::customerLabel(const QString &kind)
{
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
    m_args = args;
    m_mode = args.GongNeng;
    m_link->setServer(args.IP, args.Port);

    const QString shuJuID = args.ShuJuID.trimmed();
    std::optional<AffairRecord> affair;
    if (m_mode == QStringLiteral("0") || m_mode == QStringLiteral("2"))
        affair = readAffairByNumber(*m_affair, shuJuID);

    if (m_mode == QStringLiteral("0") || m_mode == QStringLiteral("2")) {
        if (affair) {
            m_found = true;
            load(*affair);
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
        m_mode = QStringLiteral("1");
    }
    if (m_mode == QStringLiteral("4")) {
        prepareAdd();
        QString name, phone;
        if (findCustomer(shuJuID, &name, &phone)) {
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
    m_mode = QStringLiteral("1");
    prepareAdd();
    if (quickNote) {
        fields.way = shuJuID;
        fields.summary = args.LinShi;
    }
}

void SWGL_GSSWXX::prepareAdd()
{
    m_caption = m_args.YinYong + QStringLiteral("添加");
    m_focus = Focus::Name;
    fields = Fields{};
    const QDateTime now = Clock::now();
    fields.kindDate = now.date();
    fields.remindDate = now.date();
    fields.remindTime = QTime(now.time().hour(), now.time().minute(), now.time().second());
    m_affairId.clear();
    m_found = false;
}

void SWGL_GSSWXX::load(const AffairRecord &a)
{
    if (Affair::kinds().contains(a.C_SWLB))
        fields.kind = a.C_SWLB;
    if (Affair::importances().contains(a.C_ZYDJ))
        fields.level = a.C_ZYDJ;
    fields.remind = a.C_SFTX == QStringLiteral("True");
    m_affairId = a.ID;
    m_customerId = a.C_KHID;
    fields.name = a.C_SWMC;
    fields.way = a.C_SWFS;
    fields.cause = a.C_SY;
    fields.summary = a.C_ZY;
    fields.kindDate = DateTimeText::parseDate(a.T_KSSJ.trimmed());
    fields.remindDate = DateTimeText::parseDate(a.T_JSSJ.trimmed());
    fields.remindTime = DateTimeText::parseTime(a.T_TXSJ.trimmed());
}

bool SWGL_GSSWXX::findCustomer(const QString &id, QString *name, QString *phone)
{
    bool ok = false;
    const qint64 number = id.trimmed().toLongLong(&ok);
    if (!ok)
        return false;
    ClientDataSet ds(*m_link);
    ds.open(QStringLiteral("SELECT ID, C_KeHuMingCheng, I_DianHua FROM KHZL_KeHuZiLiaoXiangXi_SJB WHERE ID = ?"),
            QVariantList{number});
    if (ds.recordCount() == 0)
        return false;
    *name = ds.fieldByName(QStringLiteral("C_KeHuMingCheng")).asString();
    *phone = ds.fieldByName(QStringLiteral("I_DianHua")).asString();
    return true;
}

void SWGL_GSSWXX::takePickedCustomer(const QString &id)
{
    QString name, phone;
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
    if (ds.fieldByName(QStringLiteral("N")).asInteger() > 0)
        return true;
    Prompter::inform(noCausesText(), Caption, Prompter::Information, m_parent);
    return false;
}

bool SWGL_GSSWXX::buildCauseTree(QTreeWidget *tree)
{
    ClientDataSet causes(*m_link);
    return BuildCodeTree(causes, CodeTable::AffairCauses, tree, true, m_parent);
}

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
    if (m_mode == QStringLiteral("1") || m_mode == QStringLiteral("4"))
        return add();
    if (m_mode == QStringLiteral("2"))
        return modify();
    return Declined;
}

SWGL_GSSWXX::Outcome SWGL_GSSWXX::add()
{
    if (!Prompter::askYesNo(QStringLiteral("是否添加公司事务"), Caption, Prompter::Question, m_parent))
        return Declined;
    // The number is made now and moves on a second while taken; another client taking the
    // same number between the look-up and the insert fails the insert, so look again.
    bool added = false;
    ClientDataSet numbers(*m_link);
    for (int attempt = 0; attempt < 5 && !added; ++attempt) {
        const QString number = freeAffairNumber(numbers, Clock::now());
        ClientDataSet ds(*m_link);
        ds.open(QStringLiteral("SELECT * FROM SWGL_GongSiShiWuXiangXi_SJB WHERE ID = ?"), QVariantList{qint64(-1)});
        ds.append();
        setAllColumns(ds);
        ds.setValue(QStringLiteral("C_SWBH"), number);
        ds.setValue(QStringLiteral("C_CLQK"), Affair::Waiting);
        ds.setValue(QStringLiteral("D_CJRQ"), DateTimeText::today());
        ds.setValue(QStringLiteral("C_CLSM"), QString());
        ds.post();
        if (ds.applyUpdates(0) == 0) {
            m_number = number;
            added = true;
        } else if (!readAffairByNumber(numbers, number)) {
            break; // refused for another reason
        }
    }
    if (!added) {
        Prompter::warn(QStringLiteral("公司事务添加失败"), Caption, m_parent);
        return Failed;
    }
    writeLog(LogText::AffairAdded);
    if (Prompter::askYesNo(QStringLiteral("公司事务添加成功，是否打印当前事务"), Caption, Prompter::Question, m_parent))
        print();
    return Saved;
}

SWGL_GSSWXX::Outcome SWGL_GSSWXX::modify()
{
    if (!m_found)
        return Declined;
    if (!Prompter::askYesNo(QStringLiteral("是否修改当前事务"), Caption, Prompter::Question, m_parent))
        return Declined;
    ClientDataSet check(*m_link);
    if (!readAffairById(check, m_affairId)) {
        Prompter::warn(GoneText, Caption, m_parent);
        return Gone;
    }
    // Applied against the row as it was read when the card opened.
    m_affair->edit();
    setAllColumns(*m_affair);
    m_affair->post();
    if (m_affair->applyUpdates(0) != 0) {
        m_affair->cancel();
        Prompter::warn(QStringLiteral("公司事务修改失败"), Caption, m_parent);
        return Failed;
    }
    writeLog(LogText::AffairChanged);
    Prompter::inform(QStringLiteral("公司事务修改成功"), Caption, Prompter::Information, m_parent);
    return Saved;
}

void SWGL_GSSWXX::writeLog(const LogText::Action &action)
{
    ClientDataSet ds(*m_link);
    OperationLog::write(ds, LogText::entry(action, m_args.CaoZuoYuanID, m_caption, QString()));
}

void SWGL_GSSWXX::print()
{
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
    if (m_mode == QStringLiteral("0"))
        return true;
    return Prompter::askYesNo(QStringLiteral("当前正在登记") + fields.kind.trimmed() + QStringLiteral("中，是否退出"),
                              Caption, Prompter::Question, parent ? parent : m_parent);
}
