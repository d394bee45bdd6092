#pragma once

// One row of the operation log CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB per business action,
// written after the action succeeded, through the writing window's own dataset. The time
// fields come from the clock; the other values have their surrounding blanks removed (the
// remark too).
//
//   qv::OperationLog::write(ds, {id, windowTitle(), "删除客户资料", "删除成功", "编号:" + number});
//
// A failed insert raises LinkError; it does not undo the action it records.

#include <QString>

namespace qv {

class ClientDataSet;

namespace OperationLog {

struct Entry {
    QString C_YuanGongID;      // acting operator
    QString C_CaoZuoLeiBie;    // "系统登陆", or the acting window's caption
    QString C_CaoZuoQingKuang; // what was done
    QString C_ChuLiJieGuo;     // outcome
    QString C_BeiZhu;          // remark
};

void write(ClientDataSet &dataSet, const Entry &entry);

} // namespace OperationLog
} // namespace qv
