/*
 * Declares the contact card window. It owns its own link, the KHZL_KHXGLXR work bound to that
 * link, and the widgets the constructor builds.
 */
#pragma once

#include "KHZL_KHXGLXR.h"

#include "common/widgets/ContactWayEdits.h"
#include "common/data/LinkClient.h"
#include "plugins/protocol/PluginWindow.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;

// The contact card (contacts); its work is KHZL_KHXGLXR.
class TKHZL_KHXGLXR : public qv::PluginWindow {
    Q_OBJECT

public:
    TKHZL_KHXGLXR();

    void BtnQueDingClick();
    void reject() override;

protected:
    void prepare() override;

private:
    void display(const KHZL_KHXGLXR::Record &r);
    KHZL_KHXGLXR::Record typed() const;
    void emptyCard();

    qv::LinkClient m_link; // its own connection
    // Declared after m_link because members are built in declaration order. m_work keeps a
    // reference to m_link, so m_link must exist first.
    KHZL_KHXGLXR m_work{m_link};
    // Set just before any close, so reject closes without asking.
    bool m_closingNow = false;

    QWidget *m_fieldGroup;
    QLineEdit *m_number;
    QLineEdit *m_name;
    QComboBox *m_relation;
    QComboBox *m_sex;
    qv::ContactWayEdits m_ways;
    QLineEdit *m_address;
    QPlainTextEdit *m_remark;
    QCheckBox *m_continuous;
    QPushButton *m_ok;
};
