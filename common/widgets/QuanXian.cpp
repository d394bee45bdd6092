/*
 * Checks an operator's rights. Each check first resets GQuanXian to "NO" and lets the super
 * administrator through. Anyone else needs a rights row for the module whose flag string has the
 * function code's flag set. Otherwise a refusal is shown and "NO" stays. allows() stores the code,
 * runs CL_QuanXian and reads the result back.
 */
#include "common/widgets/QuanXian.h"

#include "common/data/ClientDataSet.h"
#include "common/widgets/Prompter.h"
#include "qvsettings.h"

namespace qv {

QuanXian::QuanXian(LinkClient &link, QString moduleName, Refusal refusal)
    : m_link(link), m_module(std::move(moduleName)), m_refusal(refusal)
{
}

void QuanXian::refuse(const QString &text)
{
    GQuanXian = QStringLiteral("NO");
    Prompter::inform(text, QStringLiteral("您好"), Prompter::Information, m_parent);
}

void QuanXian::CL_QuanXian()
{
    // Nothing carries over from an earlier check, not even when this one fails.
    GQuanXian = QStringLiteral("NO");
    if (Var_CaoZuoYuanID == QString::fromUtf8(settings::SuperAdminId)) {
        GQuanXian = QStringLiteral("YES");
        return;
    }

    ClientDataSet rights(m_link, QStringLiteral("GOSQL"));
    rights.open(QStringLiteral("SELECT C_QuanXianID FROM CZYGGL_CaoZuoYuanGongQuanXian_SJB "
                               "WHERE C_YuanGongID = ? AND C_CaoZuoMingCheng = ? ORDER BY ID"),
                QVariantList{Var_CaoZuoYuanID, m_module});
    // With no row for this operator and module, the standard refusal text is shown, whatever the
    // refusal kind.
    if (rights.recordCount() == 0) {
        refuse(RefusalText);
        return;
    }
    // With several rows, the query's ID order decides which row the dataset shows first.
    const QString flags = rights.fieldByName(QStringLiteral("C_QuanXianID")).asString();
    if (flagSet(flags, QX_GongNeng)) {
        GQuanXian = QStringLiteral("YES");
        return;
    }
    refuse(m_refusal == Refusal::CustomerCard ? CardRefusalText : RefusalText);
}

bool QuanXian::allows(const QString &gongNeng)
{
    QX_GongNeng = gongNeng;
    CL_QuanXian();
    return GQuanXian == QLatin1String("YES");
}

} // namespace qv
