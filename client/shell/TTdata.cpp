/*
 * Repoints the shared connection, closing the current link before setting host and port.
 */
#include "client/shell/TTdata.h"

namespace qv {

TTdata::TTdata(QObject *parent) : QObject(parent) {}

void TTdata::setServer(const QString &hostName, const QString &port)
{
    m_connection.close();
    m_connection.setServer(hostName, port);
}

} // namespace qv
