#pragma once

// Request frames written by hand, for tests that speak to the data server over raw sockets.
//
//   socket.write(link::encodeFrame(helloMap()));
//   socket.write(link::encodeFrame(queryMap(QStringLiteral("SELECT 1"))));

#include "common/data/ClientDataSet.h"
#include "common/data/LinkClient.h"
#include "common/data/LinkProtocol.h"
#include "qvsettings.h"

#include <QCborArray>
#include <QCborMap>

namespace qv::test {

inline QCborMap helloMap(const QString &serverClass = QStringLiteral("TServerMethods1"),
                         const QString &key = QString::fromUtf8(settings::LinkKey))
{
    QCborMap m;
    m.insert(link::key::Op, link::op::Hello);
    m.insert(link::key::Class, serverClass);
    m.insert(link::key::Key, key);
    return m;
}

inline QCborMap queryMap(const QString &sql)
{
    QCborMap m;
    m.insert(link::key::Op, link::op::Query);
    m.insert(link::key::Provider, QStringLiteral("GOSQL"));
    m.insert(link::key::Sql, sql);
    m.insert(link::key::Params, QCborArray());
    return m;
}

// The shipped operators, counted over the link: proof that the server serves.
inline qint64 operatorCount(LinkClient &link)
{
    ClientDataSet ds(link);
    ds.open(QStringLiteral("SELECT count(*) FROM CZYGGL_CaoZuoYuanGong_SJB"));
    return ds.row(0).at(0).toLongLong();
}

} // namespace qv::test
