#pragma once

// The work of the affair card, without a screen: the four modes, the loaded and edited fields,
// the checks and the save with its log row, the customer taken from the picker, and the
// triplicate sheet of a new affair. TSWGL_GSSWXX wires its controls to it.
//
//   SWGL_GSSWXX card;
//   card.show({port, ip, operatorId, "2", "公司事务", number});   // caption, fields, mode
//   card.fields.cause = "...";
//   if (card.save() == SWGL_GSSWXX::Saved) close();
//
// Inside the card the affair is kept by its ID: a modify applies against the row as it was
// read, so a change by someone else in between fails it (the card then says what changed and
// offers the stored row with the user's edit over it: Reloaded, saved by the next 确定), and a
// row deleted meanwhile is reported and nothing is written. The dataset holding that row serves nothing else: every
// other read (causes, customers, numbers) has a dataset of its own.

#include "common/rules/AffairRecord.h"
#include "common/data/ClientDataSet.h"
#include "common/data/LinkClient.h"
#include "common/desktop/PrintLauncher.h"
#include "common/rules/PrintStaging.h"

#include <QDate>
#include <QString>
#include <QTime>

#include <memory>

class QTreeWidget;
class QWidget;

namespace qv::LogText {
struct Action;
}

class SWGL_GSSWXX {
public:
    struct Args {
        QString Port;
        QString IP;
        QString CaoZuoYuanID;
        QString GongNeng; // "0" view, "1" add, "2" modify, "3" quick note, "4" add for a customer
        QString YinYong;
        QString ShuJuID;  // affair number (0, 2), telephone number (3) or customer ID (4)
        QString LinShi;   // the note (3)
    };

    // The dial pad's "登记": an affair added for the telephone number, with the note as summary.
    static inline const QString QuickNoteMode = QStringLiteral("3");

    struct Fields {
        QString kind = QStringLiteral("产品订购");   // category word
        QString level = QStringLiteral("普通事务");  // importance word
        QString name;
        QString way;
        QString cause;
        QString summary;
        QDate kindDate;
        QDate remindDate;
        QTime remindTime;
        bool remind = false;
    };

    enum Outcome { Invalid, Declined, Failed, Gone, Saved, Reloaded };
    enum class Focus { None, Name, Way, Cause };

    SWGL_GSSWXX();

    // The show handler. Raises LinkError when the server cannot be reached.
    void show(const Args &args);

    QString mode() const { return m_mode; }
    QString caption() const { return m_caption; }
    bool okVisible() const { return m_mode != QStringLiteral("0"); }
    // A view card shows the affair read-only.
    bool readOnly() const { return m_mode == QStringLiteral("0"); }
    bool nameEnabled() const { return m_nameEnabled; }
    bool pickEnabled() const { return m_nameEnabled; }
    Focus focus() const { return m_focus; }
    QString customerId() const { return m_customerId; }
    QString affairId() const { return m_affairId; }
    // The number given to the affair added last (empty before an add).
    QString newNumber() const { return m_number; }

    Fields fields;

    // An affair's fields as the card shows them.
    static Fields fieldsOf(const qv::AffairRecord &affair);

    // Captions that follow the category.
    static QString customerLabel(const QString &kind);
    static QString dateLabel(const QString &kind);

    // The pick button does nothing while "公司通知" is chosen.
    bool pickAllowed() const { return fields.kind != QStringLiteral("公司通知"); }
    // The customer the picker answered: its name and telephone when it still exists; otherwise
    // "当前信息不存在或已删除" and the previous customer stays.
    void takePickedCustomer(const QString &id);

    // Whether the affair-cause table has rows; with none the message is shown here.
    bool causesExist();
    static QString noCausesText();
    // The cause tree, read through a dataset of its own; answers whether it was built.
    bool buildCauseTree(QTreeWidget *tree);

    // "确定": checks, question, save, log row, (after an add) the print question.
    Outcome save();
    // "关闭": a view card closes at once, the others after Yes.
    bool mayClose(QWidget *parent = nullptr) const;

    qv::LinkClient &link() { return *m_link; }
    // Tests stage and start elsewhere.
    void setPrinting(const qv::PrintStaging &staging, const qv::PrintLauncher &launcher);
    void setMessageParent(QWidget *parent) { m_parent = parent; }

private:
    void prepareAdd();
    void load(const qv::AffairRecord &affair);
    bool findCustomer(const QString &id, QString *name, QString *phone);
    void setAllColumns(qv::ClientDataSet &ds) const;
    Outcome add();
    Outcome modify();
    Outcome afterFailedModify();
    void writeLog(const qv::LogText::Action &action);
    void print();

    std::unique_ptr<qv::LinkClient> m_link;
    std::unique_ptr<qv::ClientDataSet> m_affair; // the row a modify applies against
    qv::AffairRecord m_read;                     // and that row as read
    Args m_args;
    QString m_mode;
    QString m_caption;
    bool m_nameEnabled = true;
    Focus m_focus = Focus::None;
    QString m_customerId;
    QString m_affairId;
    bool m_found = false;
    QString m_number;
    std::unique_ptr<qv::PrintStaging> m_staging;
    std::unique_ptr<qv::PrintLauncher> m_launcher;
    QWidget *m_parent = nullptr;
};
