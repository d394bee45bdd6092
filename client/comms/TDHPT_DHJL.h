/*
 * Declares the call records window as a QWidget that also carries LoginFields and overrides its
 * loginChanged() hook. Besides the list view and the CallRecordsController pointer, it keeps every
 * control as a member and hands each one out unchanged through an accessor, so other code can
 * reach and drive the controls directly. Two toggles fold the left and bottom panes.
 */
#pragma once

// The call records window "客户通话记录": an MDI child over this workstation's calls. It only
// lays out the controls and wires them to CallRecordsController, which does the work.

#include "client/comms/CallRecordsController.h"
#include "common/desktop/LoginContext.h"

#include <QPointer>
#include <QWidget>

class QAction;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QToolBar;
class QTreeWidget;

namespace qv {

class FoldStrip;
class MasterListSearchBox;
class MasterListView;

class TDHPT_DHJL : public QWidget, public LoginFields {
    Q_OBJECT
public:
    // An inline static member, so every translation unit shares this one caption string without a
    // separate definition in a .cpp.
    static inline const QString Caption = QStringLiteral("客户通话记录");

    explicit TDHPT_DHJL(Database &bdata, QWidget *parent = nullptr);
    ~TDHPT_DHJL() override;

    // Plain accessors that return the stored pointers as they are; ownership stays with the
    // window's own setup.
    CallRecordsController *controller() const { return m_calls; }
    MasterListView *list() const { return m_list; }
    // The window the recording player is centred over (the main window).
    void setPlayerCentre(QWidget *centre) { m_playerCentre = centre; }

    // A toolbar button or pop-up item by its text ("更新" is both: toolbar()/popup()).
    QAction *toolbarAction(const QString &text) const;
    QAction *popupAction(const QString &text) const;
    QTreeWidget *filterTree() const { return m_tree; }
    QCalendarWidget *calendar() const { return m_calendar; }
    QDateEdit *startPicker() const { return m_start; }
    QDateEdit *endPicker() const { return m_end; }
    QPushButton *rangeButton() const { return m_rangeButton; }
    MasterListSearchBox *searchBox() const { return m_search; }
    QRadioButton *fuzzyButton() const { return m_fuzzy; }
    QRadioButton *exactButton() const { return m_exact; }
    QPushButton *searchButton() const { return m_searchButton; }
    QLineEdit *yeWuShiXiangBox() const { return m_yeWuShiXiang; }
    QPlainTextEdit *zhaiYaoBox() const { return m_zhaiYao; }
    QPlainTextEdit *chuLiBox() const { return m_chuLi; }
    QCheckBox *huiFangBox() const { return m_huiFang; }
    QCheckBox *huiXinBox() const { return m_huiXin; }
    QCheckBox *chuLiDoneBox() const { return m_chuLiDone; }
    QPushButton *okButton() const { return m_ok; }
    QTabWidget *leftPane() const { return m_leftTabs; }
    QWidget *bottomPane() const { return m_bottom; }
    QLabel *statusPanel() const { return m_status; }
    // Returns the list by value, so adding to or removing from the result leaves m_colourBoxes as
    // it was.
    QList<QComboBox *> colourBoxes() const { return m_colourBoxes; }
    void toggleLeftPane();
    void toggleBottomPane();

protected:
    void loginChanged() override;

private:
    QWidget *makeLeftPane();
    QWidget *makeBottomPane();
    QWidget *makeColourBar();
    void runSafely(const std::function<void()> &action);

    // Unlike the members below, m_list, m_calls and m_toolbar have no initialiser. The constructor
    // must assign them before any accessor or toggle reads them.
    MasterListView *m_list;
    CallRecordsController *m_calls;
    QToolBar *m_toolbar;
    QList<QAction *> m_popupActions;
    QTabWidget *m_leftTabs = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QDateEdit *m_start = nullptr;
    QDateEdit *m_end = nullptr;
    QPushButton *m_rangeButton = nullptr;
    QRadioButton *m_fuzzy = nullptr;
    QRadioButton *m_exact = nullptr;
    MasterListSearchBox *m_search = nullptr;
    QPushButton *m_searchButton = nullptr;
    QTreeWidget *m_tree = nullptr;
    QWidget *m_bottom = nullptr;
    FoldStrip *m_leftStrip = nullptr;
    FoldStrip *m_bottomStrip = nullptr;
    QTabWidget *m_bottomTabs = nullptr;
    QLineEdit *m_yeWuShiXiang = nullptr;
    QPlainTextEdit *m_zhaiYao = nullptr;
    QPlainTextEdit *m_chuLi = nullptr;
    QCheckBox *m_huiFang = nullptr;
    QCheckBox *m_huiXin = nullptr;
    QCheckBox *m_chuLiDone = nullptr;
    QPushButton *m_ok = nullptr;
    QLabel *m_status = nullptr;
    QList<QComboBox *> m_colourBoxes;
    // A QPointer reads null once the centre widget is destroyed instead of dangling, so
    // setPlayerCentre() needs no matching clear call.
    QPointer<QWidget> m_playerCentre;
};

} // namespace qv
