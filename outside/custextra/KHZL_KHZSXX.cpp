/*
 * Works one row of KHZL_KeHuZiDingXinXi_SJB for the window: modeOf turns the function code into a
 * mode, open reads the row by its ID unless adding, and save writes it back through a
 * ClientDataSet on the caller's link. open must come first, since it sets the mode, customer
 * number and row ID that save relies on. Link errors are caught and shown here.
 */
#include "KHZL_KHZSXX.h"

#include "common/data/ClientDataSet.h"
#include "common/widgets/Prompter.h"
#include "common/rules/ReturnFlag.h"

namespace {
const QString Table = QStringLiteral("KHZL_KeHuZiDingXinXi_SJB");
const QString Caption = QStringLiteral("您好");
// One parameterised select by ID serves both the read in open and the reopen in save.
const QString SelectRow = QStringLiteral("SELECT * FROM KHZL_KeHuZiDingXinXi_SJB WHERE ID = ?");
} // namespace

QStringList KHZL_KHZSXX::kinds()
{
    return {QStringLiteral("通信类别"), QStringLiteral("账户类别"), QStringLiteral("其它类别")};
}

KHZL_KHZSXX::Mode KHZL_KHZSXX::modeOf(const QString &gongNeng)
{
    // Only the exact texts "1" and "2" match; the code is not trimmed, so " 1" opens as View.
    if (gongNeng == QLatin1String("1"))
        return Add;
    if (gongNeng == QLatin1String("2"))
        return Modify;
    return View;
}

bool KHZL_KHZSXX::open(const QString &gongNeng, const QString &customerNumber, const QString &rowId)
{
    m_mode = modeOf(gongNeng);
    m_customerNumber = customerNumber.trimmed();
    m_rowId = rowId.trimmed();
    // Cleared first, so a failed or missing read leaves empty fields rather than a previous row's.
    m_record = Record{};
    if (m_mode == Add) {
        // A new row has no ID yet, so rowId() answers empty while adding.
        m_rowId.clear();
        return true;
    }
    try {
        qv::ClientDataSet ds(m_link);
        ds.open(SelectRow, QVariantList{m_rowId});
        if (ds.recordCount() == 0) {
            // The server answered, so this still counts as opened; View keeps save from writing
            // anything.
            m_mode = View;
            qv::Prompter::warn(QStringLiteral("没有找到这条自定信息"), Caption);
            return true;
        }
        m_record.C_LeiBie = ds.fieldByName(QStringLiteral("C_LeiBie")).asString();
        m_record.C_MingCheng = ds.fieldByName(QStringLiteral("C_MingCheng")).asString();
        m_record.C_FangShi = ds.fieldByName(QStringLiteral("C_FangShi")).asString();
        m_record.C_ShuoMing = ds.fieldByName(QStringLiteral("C_ShuoMing")).asString();
        return true;
    } catch (const qv::LinkError &e) {
        // Falling back to View makes every later save refuse.
        m_mode = View;
        qv::Prompter::error(e.message());
        return false;
    }
}

bool KHZL_KHZSXX::save(const Record &record)
{
    if (m_mode == View)
        return false;
    if (m_mode == Add && m_customerNumber.isEmpty()) {
        qv::Prompter::warn(QStringLiteral("没有指定客户，不能添加自定信息"), Caption);
        return false;
    }
    if (record.C_MingCheng.trimmed().isEmpty()) {
        qv::Prompter::warn(QStringLiteral("请输入名称"), Caption);
        return false;
    }
    try {
        qv::ClientDataSet ds(m_link);
        // Add runs the select with ID "0" and appends a new row to its result; Modify reopens by
        // m_rowId, so the edit is applied to the row as it is stored now.
        ds.open(SelectRow, QVariantList{m_mode == Add ? QStringLiteral("0") : m_rowId});
        if (m_mode == Add) {
            ds.append();
            ds.setValue(QStringLiteral("C_BianHaoID"), m_customerNumber);
        } else {
            if (ds.recordCount() == 0) {
                qv::Prompter::warn(QStringLiteral("没有找到这条自定信息"), Caption);
                return false;
            }
            ds.edit();
        }
        ds.setValue(QStringLiteral("C_LeiBie"), record.C_LeiBie);
        ds.setValue(QStringLiteral("C_MingCheng"), record.C_MingCheng);
        ds.setValue(QStringLiteral("C_FangShi"), record.C_FangShi);
        ds.setValue(QStringLiteral("C_ShuoMing"), record.C_ShuoMing);
        ds.post();
        // A non-zero answer counts as failure; the server's messages are shown one per line, or a
        // plain failure text when none came back.
        if (ds.applyUpdates(0) != 0) {
            const QStringList messages = ds.lastApplyMessages();
            qv::Prompter::error(messages.isEmpty() ? QStringLiteral("保存失败") : messages.join(QLatin1Char('\n')));
            return false;
        }
    } catch (const qv::LinkError &e) {
        qv::Prompter::error(e.message());
        return false;
    }
    // The kept record changes only after a successful apply.
    m_record = record;
    qv::ReturnFlag::write(QStringLiteral("KHZDXX"));
    return true;
}
