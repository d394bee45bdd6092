/*
 * Declares a working window that is a QWidget and also a LoginFields, and owns the SWGL_GSSWGL it
 * works over. A central MasterListView sits beside a left pane (a calendar, start and end dates, a
 * fuzzy or exact choice, a search box and a filter tree) and above a bottom pane (cause, summary
 * and note boxes, a done box and a handle button). A status label sits with them. The accessors
 * expose these controls and the owned SWGL_GSSWGL.
 */
#pragma once

// The affairs window "公司事务管理": an MDI working window over SWGL_GSSWGL.

#include "client/records/SWGL_GSSWGL.h"
#include "common/desktop/LoginContext.h"

#include <QWidget>

class QAction;
class QCalendarWidget;
class QCheckBox;
class QDateEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTreeWidget;

namespace qv {

class MasterListSearchBox;
class MasterListView;

class TSWGL_GSSWGL : public QWidget, public LoginFields {
    Q_OBJECT
public:
    explicit TSWGL_GSSWGL(LinkClient &link, QWidget *parent = nullptr);
    ~TSWGL_GSSWGL() override;

    // Dereferences m_work without a check, so it needs the owned object to exist.
    SWGL_GSSWGL &work() { return *m_work; }
    MasterListView *listView() const { return m_listView; }
    QTreeWidget *filterTree() const { return m_tree; }
    QAction *action(const QString &caption) const;
    QPushButton *handleButton() const { return m_ok; }
    QPlainTextEdit *noteBox() const { return m_note; }
    QCheckBox *doneBox() const { return m_done; }
    QString statusText() const;

protected:
    void loginChanged() override;
    void showEvent(QShowEvent *event) override;

private:
    static constexpr int PaneOpen = 288; // the left pane's width, the bottom pane's full height
    static constexpr int BottomPaneStart = 80;

    QWidget *makeLeftPane();
    QWidget *makeBottomPane();
    void showSelection();
    void afterListing();
    void act(const std::function<void()> &action);

    // Owned by the window and destroyed with it.
    std::unique_ptr<SWGL_GSSWGL> m_work;
    MasterListView *m_listView;
    QTabWidget *m_leftTabs = nullptr;
    QWidget *m_leftPane = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QDateEdit *m_start = nullptr;
    QDateEdit *m_end = nullptr;
    QRadioButton *m_fuzzy = nullptr;
    QRadioButton *m_exact = nullptr;
    MasterListSearchBox *m_search = nullptr;
    QTreeWidget *m_tree = nullptr;
    QWidget *m_bottomPane = nullptr;
    QPlainTextEdit *m_cause = nullptr;
    QPlainTextEdit *m_summary = nullptr;
    QPlainTextEdit *m_note = nullptr;
    QCheckBox *m_done = nullptr;
    QPushButton *m_ok = nullptr;
    QLabel *m_status = nullptr;
    // Looked up by caption in action(), so two actions with the same caption cannot both be held.
    QHash<QString, QAction *> m_actions;
    bool m_opened = false;
};

} // namespace qv
