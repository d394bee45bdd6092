/*
 * Declares the dialog that owns one SWGL_GSSWXX. prepare runs the card's show when the plugin
 * window opens, and the private handlers carry clicks and typed values between the widgets and
 * m_work.
 */
#pragma once

// The affair card's window: a fixed-size topmost tool window over SWGL_GSSWXX.

#include "SWGL_GSSWXX.h"
#include "plugins/protocol/PluginWindow.h"

class QButtonGroup;
class QCheckBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;

class TSWGL_GSSWXX : public qv::PluginWindow {
    Q_OBJECT
public:
    TSWGL_GSSWXX();

    // Gives outside code the card logic itself, for example to call setPrinting before the window
    // opens.
    SWGL_GSSWXX &work() { return m_work; }

    void reject() override;

protected:
    void prepare() override;

private:
    void fillControls();
    void readControls();
    void kindChosen(const QString &kind);
    void pickCustomer();
    void openCauseTree();
    void confirm();
    void focusField(SWGL_GSSWXX::Focus focus);

    // Holds the fields and the mode; the widgets hold only copies between fillControls and
    // readControls.
    SWGL_GSSWXX m_work;
    QButtonGroup *m_kinds;
    QButtonGroup *m_levels;
    QLabel *m_customerLabel;
    QLabel *m_dateLabel;
    QLineEdit *m_name;
    QPushButton *m_pick;
    QLineEdit *m_way;
    QLineEdit *m_cause;
    QPushButton *m_causeButton;
    QPlainTextEdit *m_summary;
    QTreeWidget *m_causeTree;
    QDateEdit *m_kindDate;
    QDateEdit *m_remindDate;
    QTimeEdit *m_remindTime;
    QCheckBox *m_remind;
    QPushButton *m_ok;
    QPushButton *m_close;
    // Set once a close has been decided, so reject lets it through without the mayClose question.
    bool m_closing = false;
};
