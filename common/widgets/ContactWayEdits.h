#pragma once

// The six ways to reach someone, as the customer card and the contact card both edit them:
// the edits named as those cards have always named them.

#include <QLineEdit>

namespace qv {

struct ContactWayEdits {
    QLineEdit *phone = nullptr;  // Edit_DianHua
    QLineEdit *fax = nullptr;    // Edit_ChuanZhen
    QLineEdit *mobile = nullptr; // Edit_ShouJi
    QLineEdit *qq = nullptr;     // Edit_QQ
    QLineEdit *msn = nullptr;    // Edit_MSN
    QLineEdit *email = nullptr;  // Edit_Email

    static ContactWayEdits make(QWidget *parent);

    // A record with the columns I_DianHua, I_ChuanZhen, I_ShouJi, I_QQ, I_MSN and C_Email.
    template <class Record>
    void show(const Record &r) const
    {
        phone->setText(r.I_DianHua);
        fax->setText(r.I_ChuanZhen);
        mobile->setText(r.I_ShouJi);
        qq->setText(r.I_QQ);
        msn->setText(r.I_MSN);
        email->setText(r.C_Email);
    }
};

} // namespace qv
