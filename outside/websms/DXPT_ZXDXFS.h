#pragma once

// The work of the online-SMS window. This build has no SMS gateway for it: it shows the
// recipient and text it was handed, and a send only says that online sending is unavailable.
// It never reports a message as sent and writes no send log.

#include <QString>

class DXPT_ZXDXFS {
public:
    void open(const QString &recipient, const QString &text);
    QString recipient() const { return m_recipient; }
    QString text() const { return m_text; }

    static QString unavailableText();
    // Shows why nothing can be sent; answers false, always.
    bool send(const QString &recipient, const QString &text);

private:
    QString m_recipient;
    QString m_text;
};
