#pragma once

// The work of the customers window: its master list of customers with the filters, the
// customer card calls, the atomic delete, dialling, export and print, and the two detail panes
// (contact persons, self-defined information) of the current customer. TKHZL_KHZLGL only wires
// widgets to it; tests drive it without a screen.
//
// The current customer is the selected row only: every fill clears it, and 修改, 删除 and the
// panes act on nothing until a row is selected again. The three lists follow the master list's
// rule (MasterList.h): after a change each shows what a fresh fill would.

#include "common/rules/CodeTree.h"
#include "common/rules/CustomerQuery.h"
#include "common/rules/MasterList.h"
#include "common/data/LinkClient.h"
#include "common/desktop/PluginCaller.h"

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class QTreeWidgetItem;
class QWidget;

namespace qv {

class KHZL_KHZLGL : public QObject {
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("您好");
    static inline const QString WindowCaption = QStringLiteral("客户资料管理");

    enum class Dial { Telephone, Fax, Mobile };

    KHZL_KHZLGL(LinkClient &link, MasterListModel &master, MasterListModel &contacts, MasterListModel &extra,
                QObject *parent = nullptr);

    // Login values handed over by the main window.
    QString IP;
    QString Port;
    QString Var_CaoZuoYuanID;
    // Where messages and dialogs are owned (the window).
    QWidget *messageParent = nullptr;

    // State of the window (trimmed texts; empty when none).
    QString LinShiSQL;   // current customer's ID
    QString ShuJuIDSQL;  // current customer's number
    QString LinShiSQL_b; // selected contact's ID
    QString LinShiSQL_a; // selected self-defined row's ID
    // The arguments of the last plug-in call (the contact dial passes them on).
    PluginArgs lastCall;

    // Rights check in "客户资料管理"; a refusal is shown.
    bool allows(const QString &code);

    // The master list.
    void CL_DaKaiSQL();                          // all customers (opening, 更新, after an add)
    void showDay(const QDate &day);              // calendar
    bool showRange(const QDate &start, const QDate &end);
    bool search(const QString &typed, bool exact);
    void showRegion(const QTreeWidgetItem *node);
    void showCategory(const QTreeWidgetItem *node);
    // The master list's count line (the list keeps it counting its rows).
    QString countText() const;

    // Selection of a master row (-1: none).
    void selectRow(int row);
    int currentRow() const { return m_currentRow; }

    // Context menu 更新: the current row read again.
    void refreshSelectedRow();

    // 添加 ("1"), 修改 ("2"), 详细 ("0") through the customer card.
    void callCard(const QString &gongNeng);
    // 删除: the customer, its contacts and self-defined rows in one statement; the list is read
    // again under the filter in force.
    void deleteCurrent();
    void dial(Dial kind);
    void exportTicked();
    void printTicked();

    // Contact pane.
    void CL_TongJiSQL_b();
    bool searchContacts(const QString &typed);
    void selectContact(int row);
    void callContactCard(const QString &gongNeng);
    void deleteTickedContacts();
    void printContacts();
    void dialContact(Dial kind);
    QString contactStatus() const;

    // Self-defined pane.
    void CL_XianShiSQL_a();
    void selectExtra(int row);
    void showExtra();

    static QStringList contactHeadings();

signals:
    // The contact pane's 添加 and its record commands (修改 ... 打印).
    void contactCommandsChanged(bool addEnabled, bool recordCommandsEnabled);
    // The self-defined list's width: 288 with rows, 1 without.
    void extraWidthWanted(int width);

private:
    // The list's filter: its statement and its count sentence.
    struct Filter {
        SqlStatement statement;
        CountSentence sentence;
    };
    void showFiltered(const Filter &filter);
    // The row of a tree node whose customers are to be listed; a lookup that fails is a fill
    // that failed.
    std::optional<CodeTreeRow> nodeRow(CodeTable table, const QTreeWidgetItem *node);
    void showNoCustomer(); // after a fill, answered or not: nothing current, empty panes
    void fillContacts(const QString &condition, const QVariantList &params, const QString &sentence);
    void contactsChanged();
    void clearCurrent();
    PluginArgs baseArgs() const;
    QString masterCell(int column) const;
    QString contactCell(int column) const;

    LinkClient &m_link;
    MasterListModel &m_master;
    MasterListModel &m_contacts;
    MasterListModel &m_extra;
    int m_currentRow = -1;
    int m_contactRow = -1;
    Filter m_filter; // a delete lists again under it

};

} // namespace qv
