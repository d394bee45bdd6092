#pragma once

// The work of the customer card: one customer row viewed, added or modified, and the
// customer's self-defined rows. The card reads the row it modifies once, when it opens, and
// applies against what it read: another operator's change in between fails the apply, says
// what the other operator changed and offers the stored row with the user's edit over it
// (Outcome::Reloaded), which the next 确定 saves.

#include "common/data/ClientDataSet.h"
#include "common/data/LinkClient.h"
#include "common/rules/TickedDelete.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace qv {
class MasterListModel;
}

class KHZL_KHXXZL {
public:
    enum Mode { View = 0, Add = 1, Modify = 2 };

    // The card's fields as texts (the category and region as their kept IDs).
    struct Record {
        QString C_BianHaoID;
        QString C_LeiBieID;
        QString C_KeHuMingCheng;
        QString C_ZhulianXiRen;
        QString I_DianHua;
        QString I_ChuanZhen;
        QString I_ShouJi;
        QString I_QQ;
        QString I_MSN;
        QString C_Email;
        QString C_QuYuID;
        QString C_YouZhengBianMa;
        QString C_XiangXiDiZhi;
        QString C_BeiZhu;
        QString I_KMJF;
        QString I_YCJE;
        QString D_ChuangJianRiQi;
    };

    // What the user sees in the two read-only boxes; the required-field test looks at these.
    struct Form {
        Record record;
        QString categoryText;
        QString regionText;
        std::optional<QByteArray> newPhoto; // set when a picture was imported since the card opened
        QString caption;                    // the window's caption at the press
    };

    enum class Outcome {
        Missing,   // a required field is empty (missingField says which)
        Refused,   // rights
        Declined,  // No to the question
        Duplicate, // the number exists
        Added,
        Changed,
        Reloaded, // another operator's change met: the card shows the stored row with the edit
        Failed,
        Nothing, // view mode
    };
    enum class Field { None, Number, Category, Name, Region };

    static inline const QString Caption = QStringLiteral("您好");
    static QStringList surnames();
    static QStringList honorifics();

    explicit KHZL_KHXXZL(qv::LinkClient &link) : m_link(link) {}

    void setOperator(const QString &id) { m_operator = id; }

    // Show: mode "0" and "2" look the customer up by the trimmed number; not found warns and
    // falls back to an add card. Answers the mode in force.
    Mode open(const QString &gongNeng, const QString &shuJuID);
    Mode mode() const { return m_mode; }
    QString caption() const;
    // What the card shows: the row as read, or after Outcome::Reloaded the stored row with the
    // user's edit over it.
    const Record &record() const { return m_record; }
    QByteArray storedPhoto() const { return m_photo; }
    QString categoryName() const { return m_categoryName; }
    QString regionName() const { return m_regionName; }

    // Rights of the mode in force (1 add, 2 modify; view needs none), checked when the card
    // opens so that an operator without them never types an edit he cannot keep. A refusal
    // is shown.
    bool allowsMode();

    // A new card: new number, today, emptied fields; the honorific, the kept IDs and the
    // prepaid amount are the caller's to keep.
    Record newCard(const Record &current) const;

    // 确定: rights (1 add, 2 modify) read afresh, required fields, then the add or modify.
    Outcome confirm(const Form &form);
    Field missingField() const { return m_missing; }

    // Self-defined rows of the card's customer.
    bool customerExists(const QString &number);
    void listExtra(const QString &number, qv::MasterListModel &list);
    void searchExtra(const QString &number, const QString &text, qv::MasterListModel &list);
    // Deletes the ticked rows, last to first, in batches, and removes from the list the rows of
    // the batches done; answers what was done (a failure stops it part-way).
    qv::TickedDelete::Outcome deleteTickedExtra(qv::MasterListModel &list);
    // Rights code 9 of the self-defined tab.
    bool allowsExtra();

    static QStringList extraHeadings();

private:
    bool allows(const QString &code);
    void load(const qv::ClientDataSet &row);
    void nameCodes();
    Outcome afterFailedModify(const Form &form);
    void fillExtra(const QString &sql, const QVariantList &params, qv::MasterListModel &list);
    Outcome add(const Form &form);
    Outcome change(const Form &form);
    void setValues(qv::ClientDataSet &ds, const Record &r, bool withNumber);
    bool numberTaken(const QString &number);

    qv::LinkClient &m_link;
    QString m_operator;
    Mode m_mode = Add;
    Record m_record;
    Record m_read; // the row as read, which a modify applies against
    QByteArray m_photo;
    QString m_categoryName;
    QString m_regionName;
    Field m_missing = Field::None;
    // The row as read at open, for modify.
    std::unique_ptr<qv::ClientDataSet> m_row;
};
