#pragma once

// The work of the dial pad: the kept number, "拨号" through the dialling plug-in and "登记"
// through the affair card. The window (TTXPT_DNBH) only wires its controls to it.

#include <QString>

class QWidget;

class TXPT_DNBH {
public:
    // What the pad received and passes on unchanged.
    QString Var_Port;
    QString Var_IP;
    QString Var_CaoZuoYuanID;

    // The kept number, mirroring the number box.
    QString number() const { return m_number; }
    void setNumber(const QString &text) { m_number = text; }
    // A keypad key: appended to the kept number; answers the new number.
    QString pressKey(const QString &key);
    void clear() { m_number.clear(); }

    // "拨号": empty-number warning, the off-hook question, the dial request in ./QVWORKSID.ini,
    // then dialinfo. True when dialinfo was called.
    bool dial(const QString &boxText, QWidget *parent = nullptr);
    // "登记" for "公司事务速记": an add card of the affair card showing the number and the note.
    void registerAffair(const QString &boxText, const QString &note, QWidget *parent = nullptr);

private:
    QString m_number;
};
