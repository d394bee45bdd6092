#pragma once

// The work of the dialling-information window: takes the pending dial request from section
// QiWeiJK of DH/QVWORKSID.ini or QVWORKSID.ini (working directory), the newer when both are
// pending, and clears KaiQi in both so that no request is ever taken twice or taken late.
// The telephone box is not opened from here.

#include <QString>

class TXPT_BHXX {
public:
    struct Request {
        QString number; // HaoMa, trimmed
        QString file;   // where it was taken from
        bool taken() const { return !file.isEmpty(); }
    };

    static Request take(const QString &dhFile = QStringLiteral("DH/QVWORKSID.ini"),
                        const QString &localFile = QStringLiteral("QVWORKSID.ini"));

    // What the window shows: the number of the request, else the number it was handed.
    void open(const QString &handedNumber);
    const Request &request() const { return m_request; }
    QString number() const { return m_number; }
    QString statusText() const;

private:
    Request m_request;
    QString m_number;
};
