/*
 * Frames a CBOR map as a 32-bit big-endian payload length followed by the encoded bytes. It also
 * converts Qt values and statement parameters to CBOR and back, with the same type mapping the
 * database uses for binding. okAnswer and errorAnswer build the two reply shapes, which are told
 * apart by the Ok key.
 */
#include "common/LinkProtocol.h"

#include <QCborArray>
#include <QtEndian>

namespace qv::link {

QByteArray encodeFrame(const QCborMap &map)
{
    const QByteArray payload = map.toCborValue().toCbor();
    QByteArray frame(HeaderSize, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    frame.append(payload);
    return frame;
}

// Reads the first four bytes as a big-endian length: 00 00 01 00 gives 256.
quint32 frameLength(const char *header) { return qFromBigEndian<quint32>(header); }

QCborValue toCbor(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QCborValue(QCborValue::Null);
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QCborValue(value.toByteArray());
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return QCborValue(value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QCborValue(value.toDouble());
    default:
        return QCborValue(value.toString());
    }
}

// Other CBOR types, such as booleans, null or nested maps, become an invalid QVariant. A bool
// passed through toCbor arrives as the integer 1 or 0.
QVariant fromCbor(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        return QVariant(value.toInteger());
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::String:
        return QVariant(value.toString());
    case QCborValue::ByteArray:
        return QVariant(value.toByteArray());
    default:
        return QVariant();
    }
}

QCborValue paramsToCbor(const QVariant &params)
{
    if (params.typeId() == QMetaType::QVariantMap) {
        QCborMap map;
        const QVariantMap source = params.toMap();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            map.insert(it.key(), toCbor(it.value()));
        return map;
    }
    // Anything but a map is sent as an array; an invalid or null params value sends an empty
    // array.
    QCborArray list;
    if (params.isValid() && !params.isNull())
        for (const QVariant &v : params.toList())
            list.append(toCbor(v));
    return list;
}

QVariant paramsFromCbor(const QCborValue &value)
{
    if (value.isMap()) {
        QVariantMap map;
        const QCborMap source = value.toMap();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            map.insert(it.key().toString(), fromCbor(it.value()));
        return map;
    }
    QVariantList list;
    // toArray gives an empty array for a value that is not one, so anything but a map or an array
    // decodes to an empty list.
    for (const QCborValue &v : value.toArray())
        list.append(fromCbor(v));
    return list;
}

QCborMap okAnswer()
{
    QCborMap map;
    map.insert(key::Ok, true);
    return map;
}

QCborMap errorAnswer(const QString &message)
{
    QCborMap map;
    map.insert(key::Ok, false);
    map.insert(key::Error, message);
    return map;
}

} // namespace qv::link
