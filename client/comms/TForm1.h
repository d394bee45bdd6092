#pragma once

// The telephone-box window "祁蔚电话监控系统": a borderless window outside the MDI frame,
// made once at start-up and adopted by the main window. Showing it opens the device; closing
// it (after "是否关闭来电监视") hides it and closes the device. All its work is in
// TelephoneBoxController; this class only lays out and wires the controls.
//
// The incoming-call screen connects to callerNumber, emitted for every caller number; it pops
// up when the main window's option "客户来电弹屏" is ticked:
//
//   QObject::connect(form1, &TForm1::callerNumber, screen, [=](const QString &number) {
//       if (main->CheckBox4()->isChecked()) screen->popUp(number, *form1);
//   });

#include "client/comms/TelephoneBoxController.h"
#include "common/desktop/LoginContext.h"

#include <QPointer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;
class QTimeEdit;
class QToolButton;

namespace qv {

class TForm1 : public QWidget, public LoginFields {
    Q_OBJECT
public:
    static inline const QString Caption = QStringLiteral("祁蔚电话监控系统");
    static constexpr int FullHeight = 619;
    static constexpr int StripHeight = 98;
    static constexpr int WindowWidth = 324;

    explicit TForm1(QWidget *parent = nullptr);
    ~TForm1() override;

    TelephoneBoxController &box() { return m_box; }

    // Controls that tests and other windows reach.
    QComboBox *ComboBox1() const { return m_number; }
    QComboBox *channellist() const { return m_channels; }
    QListWidget *lbmsg() const { return m_log; }
    QLabel *Label5() const { return m_label5; }
    QLabel *Label7() const { return m_label7; }
    QTabWidget *tabs() const { return m_tabs; }
    QToolButton *panelButton(const QString &hint) const;
    QToolButton *keypadButton(const QString &key) const;
    QToolButton *image(const QString &hint) const; // "拨号", "录音", "挂机"
    QComboBox *ComboBox2() const { return m_business; }
    QPlainTextEdit *Memo1() const { return m_summary; }
    QComboBox *ComboBox3() const { return m_importance; }
    // Which line and number the notes tab and the record image act on.
    QLabel *notesLine() const { return m_notesLine; }
    QLabel *recordLine() const { return m_recordLine; }

    // The corner the window moves to lies above this widget (the main window's status and
    // option bars) whenever it is on screen below the window's place, so they stay in reach.
    void setCornerFloor(QWidget *floor) { m_cornerFloor = floor; }

    bool stripView() const { return m_strip; }
    void showStripView();
    void showFullView();

public slots:
    void askReopenDevice();  // "从新开启设备"
    void askCloseDevice();   // "关闭设备"
    void askCloseMonitor();  // "关闭监视"

signals:
    void callerNumber(const QString &number);
    // Shown (the box opened and watched) or closed (no longer watched).
    void monitoringChanged(bool on);

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *makePanel();
    QWidget *makeKeypadTab();
    QWidget *makeNotesTab();
    QWidget *makeStrip();
    void refresh();
    void showNotes();
    void moveToCorner();

    TelephoneBoxController m_box;
    QWidget *m_panel = nullptr;
    QWidget *m_stripImage = nullptr;
    QWidget *m_full = nullptr;
    QComboBox *m_number = nullptr;
    QComboBox *m_channels = nullptr;
    QListWidget *m_log = nullptr;
    quint64 m_logShown = 0;
    QLabel *m_label5 = nullptr, *m_label6 = nullptr, *m_label7 = nullptr;
    QLabel *m_label8 = nullptr, *m_label9 = nullptr, *m_label10 = nullptr;
    QLineEdit *m_edit1 = nullptr;
    QTabWidget *m_tabs = nullptr;
    QComboBox *m_business = nullptr;
    QPlainTextEdit *m_summary = nullptr;
    QComboBox *m_importance = nullptr;
    QRadioButton *m_done = nullptr;
    QRadioButton *m_waiting = nullptr;
    QDateEdit *m_date = nullptr;
    QTimeEdit *m_time = nullptr;
    QCheckBox *m_remind = nullptr;
    QLabel *m_notesLine = nullptr;
    QLabel *m_recordLine = nullptr;
    QList<QToolButton *> m_panelButtons;
    QList<QToolButton *> m_keys;
    QList<QToolButton *> m_images;
    bool m_strip = false;
    QPointer<QWidget> m_cornerFloor;
};

} // namespace qv
