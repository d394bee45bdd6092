#pragma once

// The customer's photo (V_XiangPian): taken from a picture file, kept as JPEG bytes, shown from
// the stored bytes.
//
//   const auto loaded = qv::CustomerPhoto::load(path);
//   if (!loaded.ok()) { qv::Prompter::warn(loaded.message, "您好"); return; }
//   m_photo = loaded.jpeg;
//   label->setPixmap(QPixmap::fromImage(qv::CustomerPhoto::image(m_photo)));
//
// A file is read by its content whatever its name says, turned upright by its orientation
// tag, refused above MaxFileBytes, scaled down to at most MaxSide pixels on its long side and
// stored as JPEG, so a photo never grows the database much.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace qv::CustomerPhoto {

inline constexpr qint64 MaxFileBytes = 20LL * 1024 * 1024;
inline constexpr int MaxSide = 640;
inline constexpr int JpegQuality = 85;

// The file dialog's filter: Linux file names are case-sensitive.
inline const QString FileFilter = QStringLiteral("图片 (*.jpg *.jpeg *.JPG *.JPEG)");

inline const QString TooLargeMessage = QStringLiteral("图片文件超过20MB，不能导入");
inline const QString UnreadableMessage = QStringLiteral("图片文件不能读取，请选择其它图片");

struct Loaded {
    QByteArray jpeg; // empty on failure
    QSize size;      // of the stored picture
    QString message; // why it was refused
    bool ok() const { return !jpeg.isEmpty(); }
};

Loaded load(const QString &path);
// The same for bytes already in memory (a file's content).
Loaded fromBytes(const QByteArray &data);

// The picture to show for stored bytes; the placeholder when they are empty or do not decode.
QImage image(const QByteArray &stored);
bool decodes(const QByteArray &stored);
// The placeholder photo of the card (a drawn head and shoulders).
QImage placeholder(const QSize &size = QSize(120, 150));

} // namespace qv::CustomerPhoto
