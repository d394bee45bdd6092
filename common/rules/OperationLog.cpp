#include "common/rules/OperationLog.h"

#include "common/data/ClientDataSet.h"
#include "common/data/DateTimeText.h"

namespace qv::OperationLog {

void write(ClientDataSet &dataSet, const Entry &entry)
{
    // One reading of the clock, so a row written at midnight keeps its date and time together.
    const QDateTime now = Clock::now();
    dataSet.execute(QStringLiteral("INSERT INTO CZYGGL_CaoZuoYuanGongCaoZuoJiLu_SJB "
                                   "(C_YuanGongID, C_CaoZuoLeiBie, C_CaoZuoQingKuang, C_ChuLiJieGuo, "
                                   "T_FaShengShiJian, D_DengJiRiQi, C_BeiZhu) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                    QVariantList{entry.C_YuanGongID.trimmed(), entry.C_CaoZuoLeiBie.trimmed(),
                                 entry.C_CaoZuoQingKuang.trimmed(), entry.C_ChuLiJieGuo.trimmed(),
                                 DateTimeText::dateTime(now), DateTimeText::date(now.date()), entry.C_BeiZhu.trimmed()});
}

} // namespace qv::OperationLog
