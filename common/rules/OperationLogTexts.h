#pragma once

// The texts of every operation-log row the suite writes, so no window retypes them.
//
//   qv::OperationLog::write(gosql, qv::LogText::entry(qv::LogText::CustomerDeleted, operatorId,
//                                                     windowTitle(), qv::LogText::numberRemark(number)));

#include "common/rules/OperationLog.h"

#include <QString>

namespace qv::LogText {

struct Action {
    QString C_CaoZuoQingKuang; // what was done
    QString C_ChuLiJieGuo;     // outcome
};

inline const QString LoginCategory = QStringLiteral("系统登陆");
inline const QString LoginRemark = QStringLiteral("无");

inline const Action Login{QStringLiteral("操作员工系统登陆"), QStringLiteral("登陆成功")};
inline const Action CustomerDeleted{QStringLiteral("删除客户资料"), QStringLiteral("删除成功")};
inline const Action AffairHandled{QStringLiteral("处理公司事务"), QStringLiteral("处理成功")};
inline const Action CustomerAdded{QStringLiteral("添加客户资料"), QStringLiteral("添加成功")};
inline const Action CustomerChanged{QStringLiteral("修改客户资料"), QStringLiteral("修改成功")};
inline const Action AffairAdded{QStringLiteral("添加公司事务"), QStringLiteral("添加成功")};
inline const Action AffairChanged{QStringLiteral("修改公司事务"), QStringLiteral("修改成功")};
inline const Action ContactAdded{QStringLiteral("添加客户联系人"), QStringLiteral("添加成功")};
inline const Action ContactChanged{QStringLiteral("修改客户联系人"), QStringLiteral("修改成功")};

// "编号:" (ASCII colon) + the number trimmed: customers and contacts.
inline QString numberRemark(const QString &number) { return QStringLiteral("编号:") + number.trimmed(); }
// "编号：" (full-width colon) + the number trimmed: the affair handling row.
inline QString affairNumberRemark(const QString &number) { return QStringLiteral("编号：") + number.trimmed(); }

inline OperationLog::Entry entry(const Action &action, const QString &operatorId, const QString &category,
                                 const QString &remark)
{
    return {operatorId, category, action.C_CaoZuoQingKuang, action.C_ChuLiJieGuo, remark};
}

} // namespace qv::LogText
