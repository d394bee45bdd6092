#pragma once

// The work of the bulk-SMS window "客户群发平台" (TDXPT_KHQFPT), without a screen: the customer
// list and its filters, the self-defined rows of the selected customer, gathering recipients,
// composing the text, and the commands with their rights codes. The widget only wires its
// controls here; tests drive this class directly.
//
//   BulkSmsController work(link);
//   work.Var_CaoZuoYuanID = operatorId;
//   work.CL_XianShiSQL();                  // all customers
//   work.customers().setAllTicked(true);
//   work.gatherTicked();                   // "群发": work.recipients holds the numbers
//   work.presetChosen(node);               // content := the preset with the ticked suffixes
//   work.send();                           // hands both to the SMS sender plug-in

#include "common/rules/CodeTree.h"
#include "common/rules/MasterList.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QTreeWidgetItem;
class QWidget;

namespace qv {

class LinkClient;
struct SqlStatement;

class BulkSmsController {
public:
    static inline const QString Caption = QStringLiteral("客户群发平台");

    // What outlives the window for the whole program run.
    struct Memory {
        QString YFNR; // the operator's own text ("临时保存")
        QString XZNR; // the preset text last chosen
        QString XZFS; // "", "0" own text, "1" preset
        QString GSXX; // company name of the SMS account
        QString GSDH; // company telephone of the SMS account
    };
    static Memory &memory();

    static const QStringList &extraFields();
    static const QStringList &extraHeadings();

    // customers, extras: the window's list models (not owned); without them the controller
    // keeps its own.
    explicit BulkSmsController(LinkClient &link, MasterListModel *customers = nullptr,
                               MasterListModel *extras = nullptr);
    ~BulkSmsController();

    QString Var_BanBen, Port, IP, Var_CaoZuoYuanID;

    MasterListModel &customers() { return *m_customers; }
    MasterListModel &extras() { return *m_extras; }

    // Window state.
    QString ShuJuIDSQL;   // 编号 of the selected customer, trimmed
    QString LinShiSQL;    // ID of the selected customer, trimmed
    QString LinShiSQL_a;  // ID of the selected self-defined row, trimmed
    QString DianHua;
    // The line under the lists: what 群发 or 发送 last reported, until the list is filled again;
    // otherwise the list's count sentence, counting the rows it shows.
    QString statusText() const;
    QString recipients;   // Memo1
    QString content;      // Memo2
    QString statusBar;    // the composer's status bar
    bool addCompany = false; // "添加公司信息"
    bool addPhone = false;   // "添加联系方式"

    QString stagingPath;      // tests; empty: beside the program
    QString printProgramDir;  // tests; empty: beside the program
    QWidget *parentWidget = nullptr;

    enum class Focus { None, StartPicker, SearchBox };

    // The customer list. Each filter replaces it and counts it under its own sentence; a filter
    // whose answer cannot be had leaves an empty list that says so, and no customer selected.
    void CL_XianShiSQL();                           // all customers ("更新"), counted as a search
    void selectCustomer(int row);                   // -1: none; reloads the self-defined rows
    void selectExtra(int row);
    void dayClicked(const QDate &day);
    Focus rangeQuery(const QDate &start, const QDate &end);
    Focus textSearch(const QString &text, bool fuzzy);
    // The category or region node with this caption became selected.
    void categoryChosen(const QString &caption);
    void regionChosen(const QString &caption);
    // The same for a node of the window's tree: its own row, by the ID the build gave it.
    void categoryChosen(const QTreeWidgetItem *node);
    void regionChosen(const QTreeWidgetItem *node);

    // Recipients.
    void singleRecipient();   // "单发", code 1
    void gatherTicked();      // "群发", code 2
    // The recipients box as it will be handed on: trimmed lines, no empty ones, no repeats.
    static QStringList recipientList(const QString &box);

    // Composer.
    QString compose(const QString &base) const;
    void setContent(const QString &text);   // every change of the content box
    void saveOwnText();                     // "临时保存"
    void ownText();                         // "自写内容"
    void presetChosen(const QString &nodeText);
    void suffixToggled();
    void send();                            // "发送"

    // Records and their plug-ins.
    void modify();          // "修改", code 3
    void details();         // "详细", code 4
    void extraDetails();    // double-click on a self-defined row
    enum class Number { Telephone, Fax, Mobile };
    void dial(Number which); // codes 5, 6, 7
    void exportTicked();    // code 8
    void printTicked();     // code 7

private:
    bool allowed(const QString &code);
    void fillCustomers(const SqlStatement &statement, CountSentence sentence);
    void noCustomer();
    // The row of a category or region whose customers are to be listed; a lookup that fails
    // is a fill that failed.
    template <typename Node>
    std::optional<CodeTreeRow> chosenRow(CodeTable table, const Node &node);
    void showCategory(const std::optional<CodeTreeRow> &row);
    void showRegion(const std::optional<CodeTreeRow> &row);
    void CL_XianShiSQL_a();
    QString cell(int row, int field) const;

    LinkClient &m_link;
    std::unique_ptr<MasterListModel> m_ownCustomers, m_ownExtras;
    MasterListModel *m_customers;
    MasterListModel *m_extras;
    QString m_report; // 群发's or 发送's line, until the next fill
};

} // namespace qv
