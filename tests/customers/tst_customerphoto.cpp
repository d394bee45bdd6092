// The customer photo: files of every kind in, stored JPEG bytes out.

#include "common/widgets/CustomerPhoto.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

using namespace qv;

namespace {

// Writes the image into an in-memory buffer in the named format and returns the bytes. The
// transformation is passed only when one is given, so the writer stores it as orientation metadata
// rather than turning the pixels. The result of write() is not checked, so a failed encode comes
// back as an empty array.
QByteArray encode(const QImage &image, const char *format, QImageIOHandler::Transformations t = {})
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (t)
        writer.setTransformation(t);
    writer.write(image);
    return data;
}

// A single solid colour, so the picture looks the same after any scaling or re-encoding. The
// default RGB32 format has no alpha channel.
QImage picture(int w, int h, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(QColor(40, 120, 200));
    return image;
}

} // namespace

class tst_CustomerPhoto : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns the path even when the file could not be opened, so such a row then runs the loader
    // against a missing or empty file.
    QString write(const QString &name, const QByteArray &data)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
        return path;
    }

private slots:
    // An invalid size in a row means the loader must refuse the file with that row's message. A
    // valid size means it must accept the file with an empty message.
    void load_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size");     // invalid: refused
        QTest::addColumn<QString>("message");
        const QByteArray jpeg = encode(picture(800, 600), "jpeg");
        // The sizes the rows expect keep the aspect ratio and cap the longer side at 640. For
        // example 800x600 gives a factor of 0.8, so the result is 640x480, and 12000x12000 gives
        // 640x640. The 120x90 picture is not enlarged.
        QTest::newRow("valid JPEG, scaled") << write("a.jpg", jpeg) << QSize(640, 480) << QString();
        QTest::newRow("small JPEG kept") << write("s.jpg", encode(picture(120, 90), "jpeg")) << QSize(120, 90) << QString();
        // PNG bytes with alpha behind a .jpg name: the loader has to go by the content, and load()
        // then checks that the stored bytes are JPEG.
        QTest::newRow("PNG named .jpg") << write("p.jpg", encode(picture(300, 200, QImage::Format_ARGB32), "png"))
                                        << QSize(300, 200) << QString();
        QTest::newRow("truncated") << write("t.jpg", jpeg.left(200)) << QSize() << CustomerPhoto::UnreadableMessage;
        QTest::newRow("empty") << write("e.jpg", QByteArray()) << QSize() << CustomerPhoto::UnreadableMessage;
        QTest::newRow("not a picture") << write("n.jpg", QByteArray(5000, 'z')) << QSize() << CustomerPhoto::UnreadableMessage;
        QTest::newRow("missing file") << m_dir.filePath("none.jpg") << QSize() << CustomerPhoto::UnreadableMessage;
        // The 200x100 picture carries a rotate-by-90 tag, so an expected size of 100x200 means the
        // orientation is applied before storing.
        QTest::newRow("EXIF rotated") << write("r.jpg", encode(picture(200, 100), "jpeg", QImageIOHandler::TransformationRotate90))
                                      << QSize(100, 200) << QString();
        // Grayscale8 takes one byte per pixel, which keeps the 144,000,000-pixel source at about
        // 144 MB before encoding.
        QTest::newRow("12000x12000") << write("huge.jpg", encode(picture(12000, 12000, QImage::Format_Grayscale8), "jpeg"))
                                     << QSize(640, 640) << QString();
        // A valid JPEG followed by MaxFileBytes zero bytes is always larger than the limit, so the
        // size check alone has to refuse it.
        QByteArray big = jpeg;
        big.append(QByteArray(int(CustomerPhoto::MaxFileBytes), '\0'));
        QTest::newRow("over 20 MB") << write("big.jpg", big) << QSize() << CustomerPhoto::TooLargeMessage;
    }

    void load()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        QFETCH(QString, message);
        // ok() must agree with the row's size, and the message is compared on success too, where
        // it must be empty.
        const auto loaded = CustomerPhoto::load(path);
        QCOMPARE(loaded.ok(), size.isValid());
        QCOMPARE(loaded.message, message);
        if (!loaded.ok())
            return;
        QCOMPARE(loaded.size, size);
        QImage back;
        // The stored bytes must decode as JPEG, keep the expected size and stay under 200 * 1024 =
        // 204,800 bytes.
        QVERIFY(back.loadFromData(loaded.jpeg, "JPEG"));
        QCOMPARE(back.size(), size);
        QVERIFY(loaded.jpeg.size() < 200 * 1024);
    }

    void showFromStoredBytes()
    {
        const QByteArray jpeg = encode(picture(50, 40), "jpeg");
        QCOMPARE(CustomerPhoto::image(jpeg).size(), QSize(50, 40));
        QVERIFY(CustomerPhoto::decodes(jpeg));
        const QImage placeholder = CustomerPhoto::placeholder();
        // Empty bytes, plain text and a JPEG cut after 30 bytes must all fail decodes(). image()
        // must then return a picture equal to placeholder().
        for (const QByteArray &bad : {QByteArray(), QByteArray("garbage"), jpeg.left(30)}) {
            QVERIFY(!CustomerPhoto::decodes(bad));
            QCOMPARE(CustomerPhoto::image(bad), placeholder);
        }
    }
};

QTEST_MAIN(tst_CustomerPhoto)
#include "tst_customerphoto.moc"
