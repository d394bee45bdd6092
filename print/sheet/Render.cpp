#include "print/sheet/Sheet.h"

#include <QFile>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
#include <QRawFont>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

namespace qv::sheet {

void preparePrinter(QPrinter &printer, const SheetLayout &layout)
{
    const QSizeF size = layout.pageMm;
    const bool landscape = size.width() > size.height();
    // A standard size is named as such; a wide page is that size turned.
    const QPageSize pageSize(landscape ? size.transposed() : size, QPageSize::Millimeter, QString(),
                             QPageSize::FuzzyMatch);
    printer.setFullPage(true);
    printer.setPageLayout(QPageLayout(pageSize, landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
}

bool renderSheet(QPrinter &printer, const SheetLayout &layout)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const double k = printer.resolution() / 25.4; // device pixels per millimetre
    auto device = [k](const QRectF &mm) {
        return QRectF(mm.left() * k, mm.top() * k, mm.width() * k, mm.height() * k);
    };
    for (int p = 0; p < layout.pages.size(); ++p) {
        if (p > 0)
            printer.newPage();
        // What reaches over the paper's edge is cut there, whatever paper the printer holds.
        painter.setClipRect(device(QRectF(QPointF(0, 0), layout.pageMm)));
        for (const PlacedItem &item : layout.pages[p].items) {
            if (item.offPage || item.covered)
                continue;
            if (item.type == PlacedItem::Line) {
                painter.fillRect(device(item.rect), Qt::black);
                continue;
            }
            // A white, opaque background: a text hides what it covers.
            const QRectF box = device(item.rect);
            painter.fillRect(box, Qt::white);
            painter.setFont(sheetFont(item.font));
            painter.setPen(sheetColor(item.font));
            const double lineHeight = item.lines.isEmpty() ? 0 : box.height() / item.lines.size();
            for (int i = 0; i < item.lines.size(); ++i)
                painter.drawText(QRectF(box.left(), box.top() + i * lineHeight, box.width() + 4 * k, lineHeight),
                                 Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, item.lines[i]);
        }
    }
    return painter.end();
}

bool mendPdfTextLayer(const QString &pdfPath, const SheetLayout &layout)
{
    QFile file(pdfPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray pdf = file.readAll();
    file.close();

    // The characters printed, and per font the printed character that each glyph draws.
    QSet<char32_t> printed;
    for (const SheetPage &page : layout.pages)
        for (const PlacedItem &item : page.items)
            for (const QString &line : item.lines)
                for (char32_t c : line.toUcs4())
                    printed.insert(c);
    struct Face {
        QRawFont raw;
        QHash<quint32, char32_t> glyphChar;
    };
    QVector<Face> faces;
    for (FontRole role : {FontRole::Normal, FontRole::Title}) {
        Face face{QRawFont::fromFont(sheetFont(role)), {}};
        for (char32_t c : printed) {
            const QList<quint32> glyphs = face.raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
            if (glyphs.size() == 1 && glyphs.first() != 0 && !face.glyphChar.contains(glyphs.first()))
                face.glyphChar.insert(glyphs.first(), c);
        }
        faces << face;
    }
    // The character a ToUnicode entry should name: the printed one that shares its glyph when
    // the entry names a character not printed, or a compatibility form (a radical) of it.
    auto mended = [&](char32_t named) -> char32_t {
        const QString namedText = QString::fromUcs4(&named, 1);
        const bool compatibility = namedText.normalized(QString::NormalizationForm_KC) != namedText;
        if (printed.contains(named) && !compatibility)
            return named;
        for (const Face &face : faces) {
            const QList<quint32> glyphs = face.raw.glyphIndexesForString(namedText);
            if (glyphs.size() != 1)
                continue;
            const char32_t c = face.glyphChar.value(glyphs.first(), named);
            if (c != named && c <= 0xFFFF)
                return c;
        }
        return named;
    };

    // Qt writes each ToUnicode map as plain text: "<cid> <cid> [<u> <u> ...]" for a run of
    // glyphs and "<cid> <cid> <u>" for one glyph or a consecutive run. Each named character is
    // changed in place, four hex digits for four, so no offset of the file moves.
    static const QRegularExpression ranges(QStringLiteral("beginbfrange\\n(.*?)endbfrange"),
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression entry(QStringLiteral("^<([0-9A-Fa-f]{4})> <([0-9A-Fa-f]{4})> (\\[[^\\]]*\\]|<[0-9A-Fa-f]{4}>)"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression code(QStringLiteral("<([0-9A-Fa-f]{4})>"));
    const QString text = QString::fromLatin1(pdf);
    bool changed = false;
    for (auto section = ranges.globalMatch(text); section.hasNext();) {
        const auto s = section.next();
        for (auto e = entry.globalMatch(text, s.capturedStart(1)); e.hasNext();) {
            const auto m = e.next();
            if (m.capturedStart() >= s.capturedEnd(1))
                break;
            const bool single = m.captured(1).compare(m.captured(2), Qt::CaseInsensitive) == 0;
            const bool array = m.captured(3).startsWith(QLatin1Char('['));
            if (!single && !array)
                continue; // a consecutive run: its characters follow from the first
            for (auto c = code.globalMatch(text, m.capturedStart(3)); c.hasNext();) {
                const auto cm = c.next();
                if (cm.capturedStart() >= m.capturedEnd(3))
                    break;
                const char32_t named = char32_t(cm.captured(1).toUInt(nullptr, 16));
                const char32_t wanted = mended(named);
                if (wanted == named)
                    continue;
                const QByteArray hex = QByteArray::number(uint(wanted), 16).toUpper().rightJustified(4, '0');
                pdf.replace(cm.capturedStart(1), 4, hex);
                changed = true;
            }
        }
    }
    if (!changed)
        return true;
    QSaveFile out(pdfPath);
    return out.open(QIODevice::WriteOnly) && out.write(pdf) == pdf.size() && out.commit();
}

} // namespace qv::sheet
