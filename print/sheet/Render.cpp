#include "print/sheet/Sheet.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>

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

} // namespace qv::sheet
