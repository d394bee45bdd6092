#pragma once

// The spreadsheet export of each list window: the rights code that guards it, the headings
// written in row 1 and the first list column written under them (one column per heading).
//
//   if (!rights.allows(qv::ExportHeadings::Customers.rightsCode)) return;
//   qv::exportTickedRows(*list->model(), qv::ExportHeadings::Customers.headings,
//                        qv::ExportHeadings::Customers.firstListColumn, this);

#include "common/rules/Rights.h"

#include <QString>
#include <QStringList>

namespace qv::ExportHeadings {

struct Export {
    QString module;     // rights module; empty: no rights check
    QString rightsCode; // "1".."9"; empty: no rights check
    QStringList headings;
    int firstListColumn = 3;
};

inline const QStringList CustomerHeadings{
    QStringLiteral("客户编号"), QStringLiteral("客户名称"), QStringLiteral("主联系人"), QStringLiteral("电话"),
    QStringLiteral("传真"),     QStringLiteral("手机"),     QStringLiteral("QQ"),       QStringLiteral("MSN"),
    QStringLiteral("电子信箱"), QStringLiteral("邮政编码"), QStringLiteral("详细地址"), QStringLiteral("创建日期"),
    QStringLiteral("备注")};

inline const Export Customers{Rights::KeHuZiLiao, QStringLiteral("6"), CustomerHeadings, 3};
inline const Export BulkSms{Rights::KeHuQunFa, QStringLiteral("8"), CustomerHeadings, 3};
inline const Export Affairs{
    Rights::GongSiShiWu, QStringLiteral("7"),
    {QStringLiteral("事务编号"), QStringLiteral("事务类别"), QStringLiteral("重要等级"), QStringLiteral("事务名称"),
     QStringLiteral("联系方式"), QStringLiteral("事由"), QStringLiteral("摘要"), QStringLiteral("发生时间"),
     QStringLiteral("提醒时间"), QStringLiteral("处理情况"), QStringLiteral("操作员"), QStringLiteral("创建日期")},
    3};
inline const Export SmsLog{
    Rights::DuanXinFaSong, QStringLiteral("4"),
    {QStringLiteral("短信类别"), QStringLiteral("短信内容"), QStringLiteral("发生号码"), QStringLiteral("发送情况"),
     QStringLiteral("发生时间"), QStringLiteral("操作员工")},
    3};
// The hidden recording path in list column 3 is never written.
inline const Export CallRecords{
    QString(), QString(),
    {QStringLiteral("来电号码"), QStringLiteral("记录时间"), QStringLiteral("重要等级"), QStringLiteral("业务事项"),
     QStringLiteral("摘要"), QStringLiteral("通话处理"), QStringLiteral("类型"), QStringLiteral("回访"),
     QStringLiteral("回信"), QStringLiteral("处理"), QStringLiteral("录音"), QStringLiteral("登记日期")},
    4};

} // namespace qv::ExportHeadings
