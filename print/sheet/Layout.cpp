#include "print/sheet/Sheet.h"

#include <QFontMetricsF>
#include <QImage>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace qv::sheet {

namespace {

// Texts are measured at a fixed fine resolution, never the screen's, so a layout is the same
// on every machine and at every output resolution.
constexpr double MeasureDpi = 1200.0;
constexpr double MeasurePxPerMm = MeasureDpi / 25.4;
constexpr double Eps = 1e-6;

bool overlaps(const QRectF &a, const QRectF &b)
{
    return a.adjusted(Eps, Eps, -Eps, -Eps).intersects(b.adjusted(Eps, Eps, -Eps, -Eps));
}

const QPaintDevice *measureDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32);
        const int dotsPerMeter = int(std::lround(MeasureDpi / 0.0254));
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

double widestMm(const QStringList &lines, FontRole role)
{
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, textSizeMm(line, role).width());
    return width;
}

// A text's width on one line per paragraph, millimetres.
double naturalWidthMm(const QString &text, FontRole role) { return widestMm(paragraphs(text), role); }

PlacedItem textItem(const QPointF &topLeft, const QStringList &lines, FontRole role, int item, int column = -1)
{
    PlacedItem placed;
    placed.type = PlacedItem::Text;
    placed.lines = lines;
    placed.font = role;
    placed.item = item;
    placed.column = column;
    placed.rect = QRectF(topLeft, QSizeF(widestMm(lines, role), lineHeightMm(role) * lines.size()));
    return placed;
}

PlacedItem lineItem(double leftMm, double topMm, int lengthPx, int thicknessPx)
{
    PlacedItem placed;
    placed.type = PlacedItem::Line;
    placed.rect = QRectF(leftMm, topMm, pxToMm(std::max(lengthPx, 0)), pxToMm(thicknessPx));
    return placed;
}

QString itemName(const ItemDef &def)
{
    QString name = def.xColumn;
    return name.remove(QStringLiteral("横坐标")).remove(QStringLiteral("横座标"));
}

// How a warning names an item: a column by its heading, anything else by its column's name.
QString shownName(const ItemDef &def, const QString &text)
{
    return def.source == Source::Heading && !text.isEmpty() ? text : itemName(def);
}

// The text an item prints, or nothing when it prints nothing.
QString itemText(const SheetTemplate &tpl, const CompanyInfo &company, const ItemDef &def, int index,
                 const QString &number, const QString &date, const QString &operatorText, const QStringList &headers,
                 const QStringList &contents, const QStringList &remarks, const QString &pageNumber)
{
    switch (def.source) {
    case Source::TemplateTitle: return tpl.title;
    case Source::Number: return number;
    case Source::Date: return date;
    case Source::Operator: return operatorText;
    case Source::Header: return headers.value(def.index);
    case Source::Heading: return tpl.captions.value(index);
    case Source::Content: return contents.value(def.index);
    case Source::Remark: return remarks.value(def.index);
    case Source::Company: return company.shown[def.index] ? company.values[def.index] : QString();
    case Source::PageNumber: return pageNumber;
    }
    return {};
}

void warnOnce(SheetLayout &layout, const QString &warning)
{
    if (!layout.warnings.contains(warning))
        layout.warnings << warning;
}

// One text item of a band (a header line, heading, footer or triplicate item) before it is fitted.
struct BandText {
    int item;
    QPointF topLeft; // mm on the page
    QString text;
    FontRole role;
    double widthMm = -1; // a width the template gives (a column heading's column), else -1
};

// Fits the texts of one band into the paper they may take: each wraps within the width up to the
// next text on its line (or its own width, or the band's right edge) and grows downwards until
// the next text or rule below it (or the band's bottom); what still does not fit ends in "…".
// A text wholly outside the paper (or with no room left on it for "…") is marked off the page;
// one that reaches over the paper's edge is cut there when printed. Both are listed as warnings.
void placeBand(SheetLayout &layout, SheetPage &page, const QVector<BandText> &texts, const QRectF &band,
               const QVector<QRectF> &rules, Kind kind)
{
    const QRectF paper(QPointF(0, 0), layout.pageMm);
    const double marginRight = layout.pageMm.width() - MarginMm;
    const double marginBottom = layout.pageMm.height() - MarginMm;
    const QVector<ItemDef> &defs = itemDefs(kind);
    for (const BandText &t : texts) {
        const double lineHeight = lineHeightMm(t.role);
        const QPointF p = t.topLeft;
        const double natural = naturalWidthMm(t.text, t.role);
        if (p.x() + natural < Eps || p.y() + lineHeight < Eps || p.y() > paper.bottom() - Eps
            || p.x() + textSizeMm(QStringLiteral("…"), t.role).width() > paper.right() + Eps) {
            PlacedItem placed = textItem(p, paragraphs(t.text), t.role, t.item);
            placed.offPage = true;
            page.items << placed;
            warnOnce(layout, QStringLiteral("“%1”位于纸张之外，没有打印").arg(shownName(defs[t.item], t.text)));
            continue;
        }
        // Right: the band's edge at the margin (the paper's edge for a text that starts in the
        // margin), or the next text whose first line meets this one's.
        double right = p.x() < marginRight - Eps ? std::min(band.right(), marginRight) : paper.right();
        if (right <= p.x() + Eps)
            right = paper.right();
        for (const BandText &o : texts) {
            const double oHeight = lineHeightMm(o.role);
            if (&o != &t && o.topLeft.x() > p.x() + Eps && o.topLeft.y() < p.y() + lineHeight - Eps
                && o.topLeft.y() + oHeight > p.y() + Eps)
                right = std::min(right, o.topLeft.x());
        }
        double width = right - p.x();
        if (t.widthMm > 0)
            width = std::min(width, t.widthMm);
        // Down: the band's bottom (within the paper; one line for a text that starts too low for
        // more), or the next text or rule below that shares some of this text's width.
        double bottom = std::max(std::min(band.bottom(), marginBottom), p.y() + lineHeight);
        const double naturalRight = p.x() + std::min(width, natural);
        auto below = [&](const QRectF &r) {
            if (r.top() > p.y() + Eps && r.left() < naturalRight - Eps && r.right() > p.x() + Eps)
                bottom = std::min(bottom, r.top());
        };
        for (const BandText &o : texts)
            if (&o != &t)
                below(QRectF(o.topLeft, QSizeF(naturalWidthMm(o.text, o.role), lineHeightMm(o.role))));
        for (const QRectF &rule : rules)
            below(rule);
        bool shortened = false;
        const QStringList lines = fitText(t.text, t.role, width, bottom - p.y(), &shortened);
        PlacedItem placed = textItem(p, lines, t.role, t.item);
        if (shortened)
            warnOnce(layout, QStringLiteral("“%1”放不下，已截短").arg(shownName(defs[t.item], t.text)));
        if (!paper.adjusted(-Eps, -Eps, Eps, Eps).contains(placed.rect))
            warnOnce(layout, QStringLiteral("“%1”超出纸张，已截去纸外部分").arg(shownName(defs[t.item], t.text)));
        page.items << placed;
    }
}

// Two texts of the page's bands never print over each other: of two that still meet (items
// dragged onto one another, or into another band), the later is left out.
void leaveOutOverlaps(SheetLayout &layout, SheetPage &page, Kind kind)
{
    const QVector<ItemDef> &defs = itemDefs(kind);
    for (int i = 0; i < page.items.size(); ++i) {
        PlacedItem &item = page.items[i];
        if (item.type != PlacedItem::Text || item.item < 0 || item.offPage || item.covered)
            continue;
        for (int j = 0; j < i; ++j) {
            const PlacedItem &earlier = page.items[j];
            if (earlier.type != PlacedItem::Text || earlier.item < 0 || earlier.offPage || earlier.covered
                || !overlaps(earlier.rect, item.rect))
                continue;
            item.covered = true;
            warnOnce(layout, QStringLiteral("“%1”与“%2”重叠，没有打印")
                                 .arg(shownName(defs[item.item], item.lines.join(QString())),
                                      shownName(defs[earlier.item], earlier.lines.join(QString()))));
            break;
        }
    }
}

} // namespace

QFont sheetFont(FontRole role)
{
    QFont font;
    font.setFamilies(sheetFontFamilies());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(role == FontRole::Title ? 18 : 10);
    font.setBold(role == FontRole::Title);
    font.setHintingPreference(QFont::PreferNoHinting);
    // Qt's PDF writer names a glyph after the code point the font's cmap gives it. Shaping this
    // font's Latin runs swaps in alternates that no code point reaches (the digits of "NO-0001",
    // the "fi" ligature), which then vanish from the PDF's text; unshaped, every glyph is one
    // the cmap names. Chinese and Latin print the same either way.
    font.setStyleStrategy(QFont::PreferNoShaping);
    return font;
}

QColor sheetColor(FontRole role) { return role == FontRole::Title ? QColor(Qt::red) : QColor(Qt::black); }

QSizeF textSizeMm(const QString &text, FontRole role)
{
    const QFontMetricsF metrics(sheetFont(role), measureDevice());
    return QSizeF(metrics.horizontalAdvance(text) / MeasurePxPerMm, metrics.lineSpacing() / MeasurePxPerMm);
}

double lineHeightMm(FontRole role)
{
    return QFontMetricsF(sheetFont(role), measureDevice()).lineSpacing() / MeasurePxPerMm;
}

QStringList paragraphs(const QString &text)
{
    QString flat = text;
    flat.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar breakChar : {QChar(u'\r'), QChar(QChar::LineSeparator), QChar(QChar::ParagraphSeparator)})
        flat.replace(breakChar, QLatin1Char('\n'));
    return flat.split(QLatin1Char('\n'));
}

QStringList fitText(const QString &text, FontRole role, double widthMm, double heightMm, bool *shortened)
{
    if (shortened)
        *shortened = false;
    const int maxLines = std::max(1, int(std::floor(heightMm / lineHeightMm(role) + Eps)));
    const QFontMetricsF metrics(sheetFont(role), measureDevice());
    const double width = widthMm * MeasurePxPerMm;
    // Each paragraph starts a new line and wraps on its own.
    QStringList lines;
    for (const QString &paragraph : paragraphs(text)) {
        if (widthMm <= 0 || metrics.horizontalAdvance(paragraph) <= width) {
            lines << paragraph;
            continue;
        }
        QTextLayout layout(paragraph, sheetFont(role), const_cast<QPaintDevice *>(measureDevice()));
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QString part = paragraph.mid(line.textStart(), line.textLength());
            while (part.endsWith(QLatin1Char(' ')))
                part.chop(1);
            lines << part;
        }
        layout.endLayout();
        if (lines.size() > maxLines)
            break;
    }
    if (lines.size() <= maxLines)
        return lines;
    // The last line that fits says that the text goes on.
    lines = lines.mid(0, maxLines);
    QString &last = lines.last();
    const QString ellipsis = QStringLiteral("…");
    if (widthMm <= 0 || metrics.horizontalAdvance(last + ellipsis) <= width)
        last += ellipsis;
    else
        last = metrics.elidedText(last + ellipsis + ellipsis, Qt::ElideRight, width);
    if (shortened)
        *shortened = true;
    return lines;
}

QPointF bandOrigin(const SheetTemplate &tpl, Band band)
{
    switch (band) {
    case Band::PageHeader:
    case Band::Sheet: return {MarginMm, MarginMm};
    case Band::Title: return {MarginMm, MarginMm + PageHeaderMm};
    case Band::Footer: return {MarginMm, tpl.pageHeightMm - MarginMm - FooterMm};
    }
    return {};
}


SheetLayout layoutPlain(const SheetTemplate &tpl, const CompanyInfo &company, const StagedPlain &staged,
                        const LayoutOptions &options)
{
    SheetLayout layout;
    layout.pageMm = QSizeF(tpl.pageWidthMm, tpl.pageHeightMm);
    const QVector<ItemDef> &defs = itemDefs(Kind::Plain);
    const double left = MarginMm;
    const double bandWidth = bandWidthMm(tpl.pageWidthMm);
    const double firstRowsTop = MarginMm + PageHeaderMm + TitleBandMm;
    const double laterRowsTop = MarginMm + PageHeaderMm;
    const double footerTop = bandOrigin(tpl, Band::Footer).y();
    if (footerTop - firstRowsTop < DetailMm - Eps)
        throw TemplateError(QStringLiteral("打印模板数据有误：表“%1”列“模板纸高”的值%2毫米放不下一行明细")
                                .arg(templateTable(Kind::Plain))
                                .arg(tpl.pageHeightMm));

    // Detail columns: a column is used when it has a heading or any text. A column's heading
    // and texts wrap before the next used column's X, the last one before the band's right edge
    // (the paper's, for a column that starts in the margin).
    constexpr int Columns = 16;
    int headingItem[Columns];
    for (int i = 0; i < defs.size(); ++i)
        if (defs[i].source == Source::Heading)
            headingItem[defs[i].index] = i;
    auto columnX = [&](int c) { return tpl.positions.value(headingItem[c]).x(); };
    auto heading = [&](int c) { return tpl.captions.value(headingItem[c]); };
    auto columnName = [&](int c) { return shownName(defs[headingItem[c]], heading(c)); };
    bool used[Columns] = {};
    enum class Dropped { No, Outside, Overlapped };
    Dropped dropped[Columns] = {};
    for (int c = 0; c < Columns; ++c) {
        used[c] = !heading(c).isEmpty();
        for (int r = 0; r < staged.rows.size() && !used[c]; ++r)
            used[c] = !staged.rows[r].value(c).isEmpty();
    }
    // How far a column left of the paper reaches into it.
    auto naturalMm = [&](int c) {
        double width = naturalWidthMm(heading(c), FontRole::Normal);
        for (const QStringList &row : staged.rows)
            width = std::max(width, naturalWidthMm(row.value(c), FontRole::Normal));
        return width;
    };
    // A column outside the paper prints nothing, its heading neither; of two columns at one X
    // only the one with a heading (else the first) prints.
    const double ellipsisMm = textSizeMm(QStringLiteral("…"), FontRole::Normal).width();
    for (int c = 0; c < Columns; ++c) {
        if (!used[c])
            continue;
        const double xMm = left + pxToMm(columnX(c));
        if ((xMm < 0 && xMm + naturalMm(c) < Eps) || xMm + ellipsisMm > layout.pageMm.width() + Eps) {
            used[c] = false;
            dropped[c] = Dropped::Outside;
            warnOnce(layout, QStringLiteral("“%1”位于纸张之外，没有打印").arg(columnName(c)));
        } else if (xMm < -Eps) {
            warnOnce(layout, QStringLiteral("“%1”超出纸张，已截去纸外部分").arg(columnName(c)));
        }
    }
    for (int c = 0; c < Columns; ++c) {
        for (int o = 0; o < Columns && used[c]; ++o) {
            if (o == c || !used[o] || columnX(o) != columnX(c))
                continue;
            const bool oFirst = heading(o).isEmpty() == heading(c).isEmpty() ? o < c : !heading(o).isEmpty();
            if (oFirst) {
                used[c] = false;
                dropped[c] = Dropped::Overlapped;
                warnOnce(layout, QStringLiteral("“%1”与“%2”重叠，没有打印").arg(columnName(c), columnName(o)));
            }
        }
    }
    const int bandRightPx = int(std::lround(mmToPx(bandWidth)));
    const int paperRightPx = int(std::floor(mmToPx(layout.pageMm.width() - left) + Eps));
    double columnWidth[Columns];
    for (int c = 0; c < Columns; ++c) {
        const int x = columnX(c);
        int next = x < bandRightPx ? bandRightPx : paperRightPx + 2;
        for (int o = 0; o < Columns; ++o)
            if (o != c && used[o] && columnX(o) > x)
                next = std::min(next, columnX(o));
        columnWidth[c] = pxToMm(next - x - 2); // a small gap keeps neighbours apart
    }

    auto startPage = [&](int pageNumber) {
        SheetPage page;
        const QString pageText =
            options.pageNumberText.isNull() ? QString::number(pageNumber) : options.pageNumberText;
        for (Band band : {Band::PageHeader, Band::Title, Band::Footer}) {
            if (band == Band::Title && pageNumber != 1)
                continue;
            const QPointF origin = bandOrigin(tpl, band);
            QVector<BandText> texts;
            for (int i = 0; i < defs.size(); ++i) {
                const ItemDef &def = defs[i];
                if (def.band != band)
                    continue;
                const QString text =
                    itemText(tpl, company, def, i, staged.number, staged.date, QString(), staged.headers, {}, {}, pageText);
                if (text.isEmpty())
                    continue;
                const QPoint pos = tpl.positions.value(i);
                const FontRole role = def.source == Source::TemplateTitle ? FontRole::Title : FontRole::Normal;
                texts.append({i, origin + QPointF(pxToMm(pos.x()), pxToMm(pos.y())), text, role,
                              def.source == Source::Heading ? columnWidth[def.index] : -1});
            }
            const int firstItem = int(page.items.size());
            placeBand(layout, page, texts, QRectF(origin, QSizeF(bandWidth, bandHeightMm(tpl, band))), {}, Kind::Plain);
            // The heading of a column left out goes with it (the designers still show it).
            for (int i = firstItem; i < page.items.size(); ++i) {
                PlacedItem &placed = page.items[i];
                if (defs[placed.item].source != Source::Heading)
                    continue;
                const Dropped why = dropped[defs[placed.item].index];
                placed.offPage = placed.offPage || why == Dropped::Outside;
                placed.covered = placed.covered || why == Dropped::Overlapped;
            }
        }
        leaveOutOverlaps(layout, page, Kind::Plain);
        if (pageNumber == 1)
            page.items << lineItem(left + pxToMm(PlainLineLeftPx), bandOrigin(tpl, Band::Title).y() + pxToMm(PlainLineTopPx),
                                   tpl.ruleLengthPx, RuleThicknessPx);
        page.items << lineItem(left + pxToMm(PlainLineLeftPx), footerTop + pxToMm(PlainLineTopPx), tpl.ruleLengthPx,
                               RuleThicknessPx);
        return page;
    };

    layout.pages << startPage(1);
    double y = firstRowsTop;
    int rowsOnPage = 0;
    // A row never grows beyond its page: a taller cell ends in "…".
    auto fitRow = [&](const QStringList &row, double tallestText, QVector<PlacedItem> &cells, bool *shortened) {
        cells.clear();
        double textHeight = 0;
        for (int c = 0; c < Columns; ++c) {
            const QString text = row.value(c);
            if (text.isEmpty() || !used[c])
                continue;
            const int x = columnX(c);
            bool cut = false;
            PlacedItem cell = textItem(QPointF(left + pxToMm(x), pxToMm(DetailTextTopPx)),
                                       fitText(text, FontRole::Normal, columnWidth[c], tallestText, &cut),
                                       FontRole::Normal, -1, c);
            *shortened = *shortened || cut;
            textHeight = std::max(textHeight, cell.rect.height());
            cells << cell;
        }
        return std::max(DetailMm, pxToMm(DetailTextTopPx) + textHeight + pxToMm(2));
    };
    const double textRoom = pxToMm(DetailTextTopPx) + pxToMm(2);
    for (const QStringList &row : staged.rows) {
        QVector<PlacedItem> cells;
        bool shortened = false;
        double rowHeight = fitRow(row, footerTop - laterRowsTop - textRoom, cells, &shortened);
        if (y + rowHeight > footerTop + Eps) {
            if (rowsOnPage > 0) {
                layout.pages << startPage(int(layout.pages.size()) + 1);
                y = laterRowsTop;
                rowsOnPage = 0;
            } else {
                // The first row below the headings: shortened to the room left on this page.
                shortened = false;
                rowHeight = fitRow(row, footerTop - y - textRoom, cells, &shortened);
            }
        }
        if (shortened)
            warnOnce(layout, QStringLiteral("有明细行高于一页，已截短"));
        SheetPage &page = layout.pages.last();
        page.items << lineItem(left + pxToMm(PlainDetailLineLeftPx), y + pxToMm(PlainLineTopPx), tpl.ruleLengthPx,
                               DetailLineThicknessPx);
        for (PlacedItem &cell : cells) {
            cell.rect.translate(0, y);
            page.items << cell;
        }
        y += rowHeight;
        ++rowsOnPage;
    }
    return layout;
}

SheetLayout layoutTriple(const SheetTemplate &tpl, const CompanyInfo &company, const StagedTriple &staged)
{
    SheetLayout layout;
    layout.pageMm = QSizeF(tpl.pageWidthMm, tpl.pageHeightMm);
    const QVector<ItemDef> &defs = itemDefs(Kind::Triple);
    const QPointF origin = bandOrigin(tpl, Band::Sheet);
    const QRectF band(origin, QSizeF(bandWidthMm(tpl.pageWidthMm), bandHeightMm(tpl, Band::Sheet)));
    SheetPage page;
    QVector<PlacedItem> rules;
    QVector<QRectF> ruleRects;
    for (int top : {tpl.rule1TopPx, tpl.rule2TopPx}) {
        PlacedItem rule = lineItem(origin.x() + pxToMm(TripleRuleLeftPx), origin.y() + pxToMm(top), tpl.ruleLengthPx,
                                   RuleThicknessPx);
        // A rule below short paper is left out like the items there.
        if (rule.rect.bottom() > tpl.pageHeightMm + Eps) {
            warnOnce(layout, QStringLiteral("分割线位于纸张之外，没有打印"));
            rule.offPage = true;
        } else {
            ruleRects << rule.rect;
        }
        rules << rule;
    }
    QVector<BandText> texts;
    for (int i = 0; i < defs.size(); ++i) {
        const QString text = itemText(tpl, company, defs[i], i, staged.number, staged.date, staged.operatorText,
                                      staged.headers, staged.contents, staged.remarks, QString());
        if (text.isEmpty())
            continue;
        const QPoint pos = tpl.positions.value(i);
        const FontRole role = defs[i].source == Source::TemplateTitle ? FontRole::Title : FontRole::Normal;
        texts.append({i, origin + QPointF(pxToMm(pos.x()), pxToMm(pos.y())), text, role, -1});
    }
    placeBand(layout, page, texts, band, ruleRects, Kind::Triple);
    leaveOutOverlaps(layout, page, Kind::Triple);
    page.items << rules;
    layout.pages << page;
    return layout;
}

} // namespace qv::sheet
