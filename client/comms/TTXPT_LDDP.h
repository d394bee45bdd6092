#pragma once

// The incoming-call screen "客户来电信息": a borderless window outside the MDI frame, made once
// at start-up and adopted by the main window. Every show (the caller-number pop-up, the main
// window's "最新来电") looks the number up and refreshes both lists; a show while the screen is
// already up does the same and raises it without taking the keyboard focus. It never comes up
// over a box the user is answering: it waits for the answer. Closing hides it.
// All its work is in TXPT_LDDP; this class only lays out and wires the controls.

#include "client/comms/TXPT_LDDP.h"
#include "common/desktop/LoginContext.h"
#include "common/widgets/ToolIcons.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <memory>

class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace qv {

class MasterListView;

class TTXPT_LDDP : public QWidget, public LoginFields {
    Q_OBJECT
public:
    static constexpr int ScreenWidth = 960;
    static constexpr int ScreenHeight = 660;

    explicit TTXPT_LDDP(Database *bdata, QWidget *parent = nullptr);
    ~TTXPT_LDDP() override;

    TXPT_LDDP &work() { return *m_work; }

    // The caller's number and the header, before the screen is shown (or shown again).
    void takeCaller(const QString &number);
    // A screen that is up shows what it holds now, without coming to the front.
    void refreshIfShown();

    // Controls that tests reach.
    QLabel *headerLabel() const { return m_header; }
    QLineEdit *cardBox(const QString &field) const { return m_cardBoxes.value(field); }
    QPlainTextEdit *addressBox() const { return m_address; }
    QLabel *photo() const { return m_photo; }
    QTabWidget *tabs() const { return m_tabs; }
    MasterListView *callList() const { return m_callList; }
    MasterListView *affairList() const { return m_affairList; }
    QLabel *callStatus() const { return m_callStatus; }
    QLabel *affairStatus() const { return m_affairStatus; }
    QLineEdit *callNumberBox() const { return m_callBox; }
    QLineEdit *affairTextBox() const { return m_affairBox; }
    QDateEdit *callDate() const { return m_callDate; }
    QDateEdit *affairDate() const { return m_affairDate; }
    // A tab's button by caption: tab 0 calls, 1 affairs; "关闭" and "进入 " have tab -1.
    QToolButton *button(int tab, const QString &caption) const;

    void setVisible(bool visible) override;

public slots:
    // A finished call was stored: an open screen for that number lists it at once.
    void callStored(const QString &number);

protected:
    void loginChanged() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makeHeader();
    QWidget *makeCard();
    QWidget *makeCallsTab();
    QWidget *makeAffairsTab();
    QToolButton *addButton(QToolBar *bar, int tab, ToolIcon icon, const QString &caption,
                           const std::function<void()> &run, bool record);
    void refreshNow();
    void showCard();
    void showCallStatus();
    void showAffairStatus();
    void act(const std::function<void()> &action);
    void comeUpAfterTheBox();
    void boxAnswered();

    std::unique_ptr<TXPT_LDDP> m_work;
    QLabel *m_header = nullptr;
    QHash<QString, QLineEdit *> m_cardBoxes;
    QPlainTextEdit *m_address = nullptr;
    QLabel *m_photo = nullptr;
    QTabWidget *m_tabs = nullptr;
    MasterListView *m_callList = nullptr;
    MasterListView *m_affairList = nullptr;
    QLabel *m_callStatus = nullptr;
    QLabel *m_affairStatus = nullptr;
    QLineEdit *m_callBox = nullptr;
    QLineEdit *m_affairBox = nullptr;
    QDateEdit *m_callDate = nullptr;
    QDateEdit *m_affairDate = nullptr;
    QHash<QString, QToolButton *> m_buttons;
    bool m_placed = false;
    bool m_waitingForBox = false; // to come up once the box being answered is gone
    QPointer<QWidget> m_box;
};

} // namespace qv
