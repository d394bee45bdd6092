#pragma once

// The work of the incoming-call screen "客户来电信息", without a screen: the customer found for a
// telephone number, the calls with that number stored on this workstation (Bdata) and the
// company affairs on the data server (over a connection of its own), with every action of the
// two tabs and its rights code. TTXPT_LDDP wires its controls to it; tests drive it directly.
//
//   TXPT_LDDP work(&mainWindow->Bdata);
//   work.IP = ...; work.Port = ...; work.Var_CaoZuoYuanID = ...;
//   work.takeCaller("02158880001");   // number and header
//   work.refresh();                   // lookup, affairs "更新", calls "更新"
//   work.card().C_KeHuMingCheng, work.calls().count(), work.affairs().count()
//
// A number without a digit (empty, "P", the header's "无任何来电信息") is never looked up, so a
// customer with an empty field never stands for an unknown caller. Without a customer, the
// affairs tab's date filter and "查询" match the contact way instead of an empty customer ID.

#include "common/rules/AffairListColours.h"
#include "common/data/LinkClient.h"
#include "common/rules/MasterList.h"
#include "common/desktop/PluginCaller.h"

#include <QByteArray>
#include <QDate>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qv {

class Database;
class PrintLauncher;
class PrintStaging;
struct PrintListRow;

class TXPT_LDDP : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("客户来电信息");
    static inline const QString NoCallerText = QStringLiteral("无任何来电信息");

    // bdata: the main window's local database of call records (not owned; may be null in
    // tests that need no calls). calls, affairs: the lists on screen (MasterListView's models);
    // without them the work keeps its own.
    explicit TXPT_LDDP(Database *bdata, MasterListModel *calls = nullptr, MasterListModel *affairs = nullptr,
                       QObject *parent = nullptr);
    ~TXPT_LDDP() override;

    // Login values, copied in before each show.
    QString Var_BanBen;
    QString Port;
    QString IP;
    QString Var_CaoZuoYuanID;

    // The screen's number, the found customer's ID, and the selected affair (ID, number).
    QString DianHua;
    QString C_KHID;
    QString LinShiSQL;
    QString ShuJuIDSQL;

    // The header text: NoCallerText until a caller number arrives.
    QString header() const { return m_header; }

    struct Card {
        QString C_BianHaoID, C_LeiBieID, C_KeHuMingCheng, C_ZhulianXiRen, I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ,
            C_XiangXiDiZhi;
        QByteArray photo; // JPEG bytes as stored; empty: no photo
        QString categoryName; // 客户类别 as shown: the category's name
    };
    const Card &card() const { return m_card; }

    MasterListModel &calls() { return *m_calls; }
    MasterListModel &affairs() { return *m_affairs; }
    // Each tab's status line: its list's count sentence, counting the rows listed; after a fill
    // that could not be had, that the query did not finish.
    QString callStatus() const { return m_calls->countText(); }
    QString affairStatus() const { return m_affairs->countText(); }
    // Whether the record buttons of each tab are enabled (rows listed).
    bool callCommandsEnabled() const { return m_calls->recordCommandsEnabled(); }
    bool affairCommandsEnabled() const { return m_affairs->recordCommandsEnabled(); }

    // The list fields after the hidden ID; the affair list carries D_CJRQ last, hidden.
    static QStringList callFields();
    static QStringList callHeadings();
    static QStringList affairFields();
    static QStringList affairHeadings();

    // ---- showing -----------------------------------------------------------------------
    // A caller number: the screen's number and its header.
    void takeCaller(const QString &number);
    // What every show runs: point the connection at IP and Port, look the number up, then the
    // affairs tab's and the calls tab's "更新". Each of the three answers for this caller on its
    // own: one that fails leaves an empty card or list, never the caller before's, and the first
    // failure goes on to the caller.
    void refresh();
    // Fills the card for the number; false (card emptied) when no customer holds it.
    bool lookup(const QString &number);
    // The customer holding the number (its ID and card), leaving the screen's card alone.
    struct Found {
        QString id;
        Card card;
    };
    std::optional<Found> findCustomer(const QString &number);

    // ---- calls tab -----------------------------------------------------------------------
    bool callsQuery(const QString &typed);              // "查询"
    void callsUpdate();                                 // "更新"
    void callsDay(const QDate &day, const QString &typed); // date picker
    bool callsDetail();                                 // "详细": the customer card
    bool callsSms();                                    // "短信"
    void callsDial();                                   // "通信"
    bool callsPrint();                                  // "打印"
    void selectCall(int row);
    int selectedCall() const { return m_selectedCall; }

    // ---- affairs tab ---------------------------------------------------------------------
    bool affairsQuery(const QString &typed);
    void affairsUpdate();
    void affairsDay(const QDate &day);
    // "添加" and "修改": what the card saved shows at once, in the list as it was filtered, and
    // the affair that was selected stays selected (affairReselected).
    bool addAffair();    // rights 1
    bool modifyAffair(); // rights 2
    bool viewAffair();   // rights 3
    bool affairsSms();   // rights 6
    void affairsDial();
    bool affairsPrint(); // rights 9
    void selectAffair(int row);
    int selectedAffair() const { return m_selectedAffair; }
    // Double-click on an affair row: SMS to its contact way, after the same rights check.
    bool affairDoubleClicked(int row);

    // ---- colours ---------------------------------------------------------------------------
    AffairColourBar colourBar() const { return m_colours.bar(); }
    void setColourBar(const AffairColourBar &bar);
    AffairRowColour rowColour(int row) const { return m_colours.at(row); }

    // The arguments of the last plug-in call made (tests, and the SMS of a double-click).
    PluginArgs lastCall;

    void setParentWidget(QWidget *parent) { m_parent = parent; }
    void setPrinting(const PrintStaging &staging, const PrintLauncher &launcher);
    LinkClient &link() { return m_link; }

    // The staged rows of the call list (every row, with its tick), in list order.
    QVector<PrintListRow> callPrintRows() const;

signals:
    void cardChanged();
    void callsListed();
    void affairsListed();
    // The selected affair's number changed (the main window's quick affair entry reads it).
    void affairChosen(const QString &number);
    // The list was filled again and this row is the affair selected before: the view selects it.
    void affairReselected(int row);

private:
    void fillCalls(const QString &where, const QVariantList &params, const CountSentence &sentence);
    void fillAffairs(const QString &where, const QVariantList &params, const CountSentence &sentence);
    void refillAffairs(); // the last fill again, keeping the selected affair
    void clearCard();
    // The connection follows IP and Port as they are now.
    void pointLink();
    bool allows(const QString &code);
    bool callAffairCard(const QString &gongNeng, const QString &shuJuId, const QString &linShi);
    bool sms();
    QString callCell(int row, const QString &field) const;       // as shown
    QString callStoredCell(int row, const QString &field) const; // as stored
    static int affairColumn(const QString &field);
    QString affairCell(int row, const QString &field) const;
    PluginArgs baseArgs() const;

    Database *m_bdata;
    LinkClient m_link;
    QString m_caller; // the last caller number taken, empty before any
    QString m_header = NoCallerText;
    Card m_card;
    MasterListModel *m_calls;
    MasterListModel *m_affairs;
    struct AffairFill {
        QString where;
        QVariantList params;
        CountSentence sentence;
    };
    std::optional<AffairFill> m_lastAffairFill;
    int m_selectedCall = -1;
    int m_selectedAffair = -1;
    AffairListColours m_colours;
    QWidget *m_parent = nullptr;
    std::unique_ptr<PrintStaging> m_staging;
    std::unique_ptr<PrintLauncher> m_launcher;
};

} // namespace qv
