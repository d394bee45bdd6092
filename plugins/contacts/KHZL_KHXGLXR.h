#pragma once

// The work of the contact card: one contact person of a customer viewed, added or modified.
// A modify applies against the row as read when the card opened; another operator's change in
// between fails it, says what changed and offers the stored row with the user's edit over it
// (Outcome::Reloaded), which the next 确定 saves.

#include "common/data/ClientDataSet.h"
#include "common/data/LinkClient.h"

#include <QString>
#include <QStringList>

#include <memory>

class KHZL_KHXGLXR {
public:
    enum Mode { View = 0, Add = 1, Modify = 2 };

    struct Record {
        QString C_XingMing;
        QString C_GuanXi;
        QString C_Xingbie;
        QString I_DianHua;
        QString I_ChuanZhen;
        QString I_ShouJi;
        QString I_QQ;
        QString I_MSN;
        QString C_Email;
        QString C_DiZhi;
        QString C_BeiZhu;
    };

    enum class Outcome { Missing, NoCustomer, Declined, Added, Changed, Reloaded, Failed, Nothing };

    static inline const QString Caption = QStringLiteral("您好");
    static QStringList relations();
    static QStringList sexes();

    explicit KHZL_KHXGLXR(qv::LinkClient &link) : m_link(link) {}
    void setOperator(const QString &id) { m_operator = id; }

    // Show: finds the contact of the customer number with the ID linShi (as a number).
    void open(const QString &gongNeng, const QString &shuJuID, const QString &linShi);
    Mode mode() const { return m_mode; }
    QString caption() const;
    bool found() const { return m_row && m_row->recordCount() > 0; }
    // False when a modify found no row: the card then saves nothing.
    bool editable() const { return m_mode == Add || (m_mode == Modify && found()); }
    // What the card shows: the row as read, or after Outcome::Reloaded the stored row with the
    // user's edit over it.
    const Record &record() const { return m_record; }
    QString number() const { return m_number; }

    // 确定.
    Outcome confirm(const Record &typed, const QString &caption);

private:
    void setValues(qv::ClientDataSet &ds, const Record &r);
    Outcome afterFailedModify(const Record &typed);

    qv::LinkClient &m_link;
    QString m_operator;
    Mode m_mode = View;
    QString m_number;
    QString m_linShi;
    Record m_record;
    Record m_read; // the row as read, which a modify applies against
    std::unique_ptr<qv::ClientDataSet> m_row;
};
