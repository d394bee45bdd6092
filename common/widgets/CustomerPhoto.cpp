/*
 * Turns a picture file or in-memory bytes into bounded JPEG bytes, and turns stored bytes back
 * into an image. load and fromBytes check the byte limit first, then share decode. decode reads by
 * content, applies the orientation tag, scales the long side down to MaxSide, flattens
 * transparency onto white and re-encodes at JpegQuality. Any failure returns a Loaded with empty
 * jpeg and a message. image and decodes read stored bytes back, and image falls back to the drawn
 * placeholder.
 */
#include "common/widgets/CustomerPhoto.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

namespace qv::CustomerPhoto {

namespace {

// Example: 4000x3000 fits to 640x480, and a very thin picture keeps at least 1 pixel on its short
// side.
QSize fitted(const QSize &size)
{
    if (size.width() <= MaxSide && size.height() <= MaxSide)
        return size;
    return size.scaled(MaxSide, MaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

Loaded refused(const QString &message)
{
    Loaded l;
    l.message = message;
    return l;
}

Loaded decode(QIODevice *device)
{
    QImageReader reader(device);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The size comes from the image header before any pixels are decoded, so a file that is not a
    // picture is refused here.
    const QSize raw = reader.size();
    if (!raw.isValid() || raw.isEmpty())
        return refused(UnreadableMessage);
    // Decoding a huge picture scaled (JPEG does it while reading) keeps memory small.
    const QSize target = fitted(raw);
    if (target != raw && reader.supportsOption(QImageIOHandler::ScaledSize))
        reader.setScaledSize(target);
    QImage picture = reader.read();
    if (picture.isNull())
        return refused(UnreadableMessage);
    // Scaling again covers formats whose reader does not support ScaledSize and so returned the
    // full size.
    const QSize upright = fitted(picture.size());
    if (picture.size() != upright)
        picture = picture.scaled(upright, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (picture.hasAlphaChannel()) {
        // JPEG has no transparency: put the picture on white.
        QImage flat(picture.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter p(&flat);
        p.drawImage(0, 0, picture);
        p.end();
        picture = flat;
    }
    QByteArray jpeg;
    QBuffer out(&jpeg);
    out.open(QIODevice::WriteOnly);
    QImageWriter writer(&out, "jpeg");
    writer.setQuality(JpegQuality);
    if (!writer.write(picture))
        return refused(UnreadableMessage);
    Loaded l;
    l.jpeg = jpeg;
    l.size = picture.size();
    return l;
}

} // namespace

Loaded load(const QString &path)
{
    const QFileInfo info(path);
    // The check before opening avoids reading an oversized file, and the check after opening
    // covers a path that QFileInfo did not see as existing.
    if (info.exists() && info.size() > MaxFileBytes)
        return refused(TooLargeMessage);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(UnreadableMessage);
    if (file.size() > MaxFileBytes)
        return refused(TooLargeMessage);
    return decode(&file);
}

Loaded fromBytes(const QByteArray &data)
{
    if (data.size() > MaxFileBytes)
        return refused(TooLargeMessage);
    // QBuffer takes a pointer to a non-const array, so the const input is copied first.
    QByteArray copy = data;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return decode(&buffer);
}

bool decodes(const QByteArray &stored)
{
    if (stored.isEmpty())
        return false;
    QImage picture;
    return picture.loadFromData(stored) && !picture.isNull();
}

QImage image(const QByteArray &stored)
{
    QImage picture;
    if (!stored.isEmpty() && picture.loadFromData(stored) && !picture.isNull())
        return picture;
    return placeholder();
}

QImage placeholder(const QSize &size)
{
    QImage picture(size, QImage::Format_RGB32);
    picture.fill(QColor(0xe8, 0xec, 0xf1));
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xa9, 0xb4, 0xc2));
    const qreal w = size.width();
    const qreal h = size.height();
    // The shapes scale with the image: at the default 120x150, the head is a circle of radius 24
    // centred at (60, 57).
    p.drawEllipse(QPointF(w / 2, h * 0.38), w * 0.2, w * 0.2);
    QPainterPath shoulders;
    shoulders.addRoundedRect(QRectF(w * 0.18, h * 0.62, w * 0.64, h * 0.5), w * 0.25, w * 0.25);
    p.drawPath(shoulders);
    p.end();
    return picture;
}

} // namespace qv::CustomerPhoto
