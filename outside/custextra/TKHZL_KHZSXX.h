/*
 * Declares the custextra window: the form's widgets, its own connection and the KHZL_KHZSXX work
 * bound to it.
 */
#pragma once

#include "KHZL_KHZSXX.h"

#include "common/data/LinkClient.h"
#include "plugins/protocol/PluginWindow.h"

class QComboBox;
class QLineEdit;
class QPushButton;

// The window of custextra; its work is KHZL_KHZSXX.
class TKHZL_KHZSXX : public qv::PluginWindow {
    Q_OBJECT

public:
    TKHZL_KHZSXX();

protected:
    void prepare() override;

private:
    void display(const KHZL_KHZSXX::Record &record);
    void save();

    qv::LinkClient m_link; // its own connection
    // Must stay declared after m_link: members are built in declaration order and m_work binds its
    // reference here.
    KHZL_KHZSXX m_work{m_link};
    QComboBox *m_leiBie;
    QLineEdit *m_mingCheng;
    QLineEdit *m_fangShi;
    QLineEdit *m_shuoMing;
    QPushButton *m_baoCun;
};
