#pragma once

// The data module: the client's shared data-service connection, used by the reminder poll
// and by the customers, affairs, SMS log and bulk-SMS windows. Its server is set by the login.

#include "common/data/LinkClient.h"

#include <QObject>

namespace qv {

class TTdata : public QObject {
    Q_OBJECT
public:
    explicit TTdata(QObject *parent = nullptr);

    LinkClient &SQLConnection1() { return m_connection; }
    // HostName and port; the connection opens anew at its next request.
    void setServer(const QString &hostName, const QString &port);
    QString hostName() const { return m_connection.host(); }
    QString port() const { return m_connection.port(); }

private:
    LinkClient m_connection;
};

} // namespace qv
