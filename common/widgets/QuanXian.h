#pragma once

// The operator rights check CL_QuanXian, shared by every window that checks rights.
//
// The super administrator (a build setting) may do everything. Any other operator needs a
// row of CZYGGL_CaoZuoYuanGongQuanXian_SJB for his employee number and the window's module
// whose flag string C_QuanXianID holds "1" at the (1-based) position of the function code.
// Rights are read afresh at every check, so a changed row counts at the next button press.
//
//   qv::QuanXian rights(link, qv::QuanXian::KeHuZiLiao);
//   rights.Var_CaoZuoYuanID = Var_CaoZuoYuanID;
//   if (!rights.allows(QStringLiteral("3"))) return;   // refusal already shown
//
// A failed query raises LinkError for the window to show.

#include "common/rules/Rights.h"

#include <QString>

class QWidget;

namespace qv {

class LinkClient;

class QuanXian : public Rights {
public:
    enum class Refusal { Standard, CustomerCard };

    // link: the checking window's own connection; the query runs on a dataset of its own so
    // the window's rows stay as they are.
    QuanXian(LinkClient &link, QString moduleName, Refusal refusal = Refusal::Standard);

    QString Var_CaoZuoYuanID; // the operator checked
    QString QX_GongNeng;      // function code "1".."9"
    QString GQuanXian;        // "YES" or "NO", set by every check

    // Sets GQuanXian anew; a refusal is shown (caption "您好", information icon).
    void CL_QuanXian();
    // Sets QX_GongNeng, checks, and answers whether the operator may go on.
    bool allows(const QString &gongNeng);

    QString moduleName() const { return m_module; }
    void setParent(QWidget *parent) { m_parent = parent; }


private:
    void refuse(const QString &text);

    LinkClient &m_link;
    QString m_module;
    Refusal m_refusal;
    QWidget *m_parent = nullptr;
};

} // namespace qv
