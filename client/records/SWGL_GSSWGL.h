#pragma once

// The work of the affairs window, without a screen: the list and its current query, the
// filter tree, calendar, date range and text searches with their status sentences, the row
// colours, the selected affair, and every record action with its rights code. TSWGL_GSSWGL
// wires its controls to it.
//
//   SWGL_GSSWGL work(tdata->SQLConnection1());
//   work.Var_CaoZuoYuanID = "1002";
//   work.CL_DaKaiSQL();                  // the waiting affairs
//   work.select(0);
//   work.handle(true, "已回访");          // rights code 9, question, apply, log row
//
// Inside the window an affair is its ID: the selection, the handling, the delete and the
// card's modify all go by it, and a handling never touches a row the user did not select.

#include "common/rules/AffairListColours.h"
#include "common/rules/AffairRecord.h"
#include "common/data/Database.h"
#include "common/rules/MasterList.h"
#include "common/desktop/PrintLauncher.h"
#include "common/rules/PrintStaging.h"
#include "common/rules/TextSearch.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qv {

class LinkClient;

class SWGL_GSSWGL : public QObject {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("公司事务管理");

    // list: the list on screen (MasterListView's model); without one the work keeps its own.
    explicit SWGL_GSSWGL(LinkClient &link, MasterListModel *list = nullptr, QObject *parent = nullptr);
    ~SWGL_GSSWGL() override;

    // Login values.
    QString Port;
    QString IP;
    QString Var_CaoZuoYuanID;

    // The selected row: its ID, affair number and contact number, trimmed; empty without one.
    QString LinShiSQL;
    QString ShuJuIDSQL;
    QString DianHua;

    MasterListModel &list() { return *m_list; }
    // The status line: the current query's sentence counting the rows listed.
    QString status() const;

    // The bottom pane of the selected affair.
    QString shownCause() const { return m_cause; }
    QString shownSummary() const { return m_summary; }
    QString shownNote() const { return m_note; }
    bool handlingEnabled() const { return m_handlingEnabled; }

    // ---- listing ----------------------------------------------------------------------
    // Opening and "更新": the waiting affairs.
    void CL_DaKaiSQL();
    // The filter tree: a child node queries, a group node lists the current result again.
    static QStringList groupNodes();
    static QStringList childNodes(const QString &group);
    void filterNode(const QString &node);
    void calendarDay(const QDate &day);
    // False (after the message) when the start lies after the end.
    bool dateRange(const QDate &start, const QDate &end);
    // False (after the message) when there is nothing to look for.
    bool search(const QString &typed, bool exact);
    // The current query again, keeping the selected affair selected when it is still listed.
    // Answers the row selected afterwards, or -1.
    int rerun();

    // ---- colours ------------------------------------------------------------------------
    AffairColourBar colourBar() const { return m_colours.bar(); }
    // A changed bar recolours the rows at once.
    void setColourBar(const AffairColourBar &bar);
    AffairRowColour rowColour(int row) const { return m_colours.at(row); }

    // ---- selection ----------------------------------------------------------------------
    void select(int row);
    int selectedRow() const { return m_selected; }

    // ---- actions --------------------------------------------------------------------------
    bool handle(bool done, const QString &note);
    void remove();
    enum class CardMode { Add, Modify, View };
    // Answers whether the card was called.
    bool callCard(CardMode mode);
    void dial();
    bool sms(const QString &noteText);
    void exportRows();
    bool printAffair();
    bool printList();

    void setParentWidget(QWidget *parent) { m_parent = parent; }
    void setPrinting(const PrintStaging &staging, const PrintLauncher &launcher);
    // A list query: the condition (fixed text, bound values) and its status sentence.
    struct Query {
        SqlCondition condition;
        std::function<QString(qint64)> sentence;
    };
    // The query of a child node of the filter tree; none for a group node.
    static std::optional<Query> nodeQuery(const QString &node, const QDate &today);

signals:
    void listed();           // after every fill
    void selectionShown();   // after the bottom pane changed
    void rowRemoved(int row);
    void statusChanged();    // the status sentence changed (a fill, a delete, a handled row)

private:
    void run(const Query &query);
    void fill(const ListRows &result);
    void afterFill();
    bool allows(const QString &code);
    int column(const QString &field) const;
    QString cell(int row, const QString &field) const;
    void clearSelection();

    LinkClient &m_link;
    MasterListModel *m_list;
    std::optional<Query> m_query;
    ListRows m_result; // shared with the list
    AffairListColours m_colours;
    int m_selected = -1;
    QString m_cause, m_summary, m_note;
    bool m_handlingEnabled = false;
    QWidget *m_parent = nullptr;
    std::unique_ptr<PrintStaging> m_staging;
    std::unique_ptr<PrintLauncher> m_launcher;
};

} // namespace qv
