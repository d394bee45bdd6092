#pragma once

// The work of the self-defined information window: one row of KHZL_KeHuZiDingXinXi_SJB,
// added for a customer number, changed by its ID, or shown.

#include "common/data/LinkClient.h"

#include <QString>
#include <QStringList>

class KHZL_KHZSXX {
public:
    enum Mode { View, Add, Modify };

    struct Record {
        QString C_LeiBie;
        QString C_MingCheng;
        QString C_FangShi;
        QString C_ShuoMing;
        bool operator==(const Record &) const = default;
    };

    explicit KHZL_KHZSXX(qv::LinkClient &link) : m_link(link) {}

    static QStringList kinds(); // the kinds the customer card searches by
    static Mode modeOf(const QString &gongNeng);

    // Mode "1" adds for customerNumber, "2" changes and anything else shows the row rowId.
    // A row that cannot be found is reported and the window stays a view of nothing.
    // Answers false when the server could not be asked (the error has been shown).
    bool open(const QString &gongNeng, const QString &customerNumber, const QString &rowId);

    Mode mode() const { return m_mode; }
    bool canSave() const { return m_mode != View; }
    const Record &record() const { return m_record; }
    QString rowId() const { return m_rowId; }

    // Saves an add or a modify; on success writes the answer word "KHZDXX" (only into an
    // existing settings file). Answers whether it was saved; every refusal has been shown.
    bool save(const Record &record);

private:
    qv::LinkClient &m_link;
    Mode m_mode = View;
    QString m_customerNumber;
    QString m_rowId;
    Record m_record;
};
