#pragma once

// The customers window (客户资料管理): an MDI child whose work is KHZL_KHZLGL.

#include "client/records/KHZL_KHZLGL.h"
#include "common/desktop/LoginContext.h"

#include <QWidget>

#include <functional>

class QAction;
class QCalendarWidget;
class QDateEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTabWidget;
class QToolButton;
class QTreeWidget;

namespace qv {

class LinkClient;
class MasterListSearchBox;
class MasterListView;

class TKHZL_KHZLGL : public QWidget, public LoginFields {
    Q_OBJECT

public:
    // link: the client's shared connection (the data module's).
    explicit TKHZL_KHZLGL(LinkClient &link, QWidget *parent = nullptr);

    KHZL_KHZLGL &work() { return *m_work; }
    MasterListView *masterList() const { return m_master; }
    MasterListView *contactList() const { return m_contacts; }
    MasterListView *extraList() const { return m_extra; }

protected:
    void loginChanged() override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *makeLeftPane();
    QWidget *makeContactPane();
    // Runs a piece of the window's work; a failed server request is shown, the window stays.
    void guarded(const std::function<void()> &action);

    LinkClient &m_link;
    MasterListView *m_master;
    MasterListView *m_contacts;
    MasterListView *m_extra;
    KHZL_KHZLGL *m_work;
    bool m_opened = false;

    QWidget *m_leftPane;
    QCalendarWidget *m_calendar;
    QDateEdit *m_start;
    QDateEdit *m_end;
    QRadioButton *m_fuzzy;
    MasterListSearchBox *m_search;
    QTreeWidget *m_categoryTree;
    QTreeWidget *m_regionTree;
    QWidget *m_contactPane;
    MasterListSearchBox *m_contactSearch;
    QList<QPushButton *> m_contactRecordButtons;
    QPushButton *m_contactAdd;
};

} // namespace qv
