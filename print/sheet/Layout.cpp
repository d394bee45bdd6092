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

double lineSpacingMm(FontRole role)
{
    return QFontMetricsF(sheetFont(role), measureDevice()).lineSpacing() / MeasurePxPerMm;
}

// The text broken into lines no wider than widthMm (a width of 0 or less: one line).
QStringList wrap(const QString &text, FontRole role, double widthMm)
{
    if (widthMm <= 0 || textSizeMm(text, role).width() <= widthMm)
        return {text};
    QTextLayout layout(text, sheetFont(role), const_cast<QPaintDevice *>(measureDevice()));
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    QStringList lines;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(widthMm * MeasurePxPerMm);
        QString part = text.mid(line.textStart(), line.textLength());
        while (part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        lines << part;
    }
    layout.endLayout();
    return lines;
}

double widestMm(const QStringList &lines, FontRole role)
{
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, textSizeMm(line, role).width());
    return width;
}

PlacedItem textItem(const QPointF &topLeft, const QStringList &lines, FontRole role, int item, int column = -1)
{
    PlacedItem placed;
    placed.type = PlacedItem::Text;
    placed.lines = lines;
    placed.font = role;
    placed.item = item;
    placed.column = column;
    placed.rect = QRectF(topLeft, QSizeF(widestMm(lines, role), lineSpacingMm(role) * lines.size()));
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

void checkInside(SheetLayout &layout, const PlacedItem &placed, const QString &name)
{
    const QRectF page(QPointF(0, 0), layout.pageMm);
    if (!page.adjusted(-Eps, -Eps, Eps, Eps).contains(placed.rect)) {
        const QString warning = QStringLiteral("“%1”有部分位于纸张之外").arg(name);
        if (!layout.warnings.contains(warning))
            layout.warnings << warning;
    }
}

} // namespace

QFont sheetFont(FontRole role)
{
    QFont font(QStringLiteral("Noto Sans CJK SC"));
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

    // Detail columns: a column is used when it has a heading or any text. A text wraps before
    // the next used column's X, the last one before the band's right edge.
    constexpr int Columns = 16;
    int headingItem[Columns];
    for (int i = 0; i < defs.size(); ++i)
        if (defs[i].source == Source::Heading)
            headingItem[defs[i].index] = i;
    bool used[Columns] = {};
    for (int c = 0; c < Columns; ++c) {
        used[c] = !tpl.captions.value(headingItem[c]).isEmpty();
        for (int r = 0; r < staged.rows.size() && !used[c]; ++r)
            used[c] = !staged.rows[r].value(c).isEmpty();
    }
    double columnWidth[Columns];
    for (int c = 0; c < Columns; ++c) {
        const int x = tpl.positions.value(headingItem[c]).x();
        int next = int(std::lround(mmToPx(bandWidth)));
        for (int o = 0; o < Columns; ++o) {
            const int ox = tpl.positions.value(headingItem[o]).x();
            if (o != c && used[o] && ox > x)
                next = std::min(next, ox);
        }
        columnWidth[c] = pxToMm(next - x - 2); // a small gap keeps neighbours apart
    }

    auto startPage = [&](int pageNumber) {
        SheetPage page;
        auto place = [&](int i, const QPointF &origin, const QString &text) {
            if (text.isEmpty())
                return;
            const QPoint pos = tpl.positions.value(i);
            const FontRole role = defs[i].source == Source::TemplateTitle ? FontRole::Title : FontRole::Normal;
            PlacedItem placed = textItem(origin + QPointF(pxToMm(pos.x()), pxToMm(pos.y())), {text}, role, i);
            checkInside(layout, placed, itemName(defs[i]));
            page.items << placed;
        };
        const QString pageText =
            options.pageNumberText.isNull() ? QString::number(pageNumber) : options.pageNumberText;
        for (int i = 0; i < defs.size(); ++i) {
            const ItemDef &def = defs[i];
            if (def.band == Band::Title && pageNumber != 1)
                continue;
            place(i, bandOrigin(tpl, def.band),
                  itemText(tpl, company, def, i, staged.number, staged.date, QString(), staged.headers, {}, {}, pageText));
        }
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
    bool warnedTall = false;
    for (const QStringList &row : staged.rows) {
        QVector<PlacedItem> cells;
        double textHeight = 0;
        for (int c = 0; c < Columns; ++c) {
            const QString text = row.value(c);
            if (text.isEmpty())
                continue;
            const int x = tpl.positions.value(headingItem[c]).x();
            PlacedItem cell = textItem(QPointF(left + pxToMm(x), pxToMm(DetailTextTopPx)),
                                       wrap(text, FontRole::Normal, columnWidth[c]), FontRole::Normal, -1, c);
            textHeight = std::max(textHeight, cell.rect.height());
            cells << cell;
        }
        const double rowHeight = std::max(DetailMm, pxToMm(DetailTextTopPx) + textHeight + pxToMm(2));
        if (rowsOnPage > 0 && y + rowHeight > footerTop + Eps) {
            layout.pages << startPage(int(layout.pages.size()) + 1);
            y = laterRowsTop;
            rowsOnPage = 0;
        }
        if (y + rowHeight > footerTop + Eps && !warnedTall) {
            layout.warnings << QStringLiteral("有明细行高于一页，超出的部分不打印");
            warnedTall = true;
        }
        SheetPage &page = layout.pages.last();
        page.items << lineItem(left + pxToMm(PlainDetailLineLeftPx), y + pxToMm(PlainLineTopPx), tpl.ruleLengthPx,
                               DetailLineThicknessPx);
        for (PlacedItem &cell : cells) {
            cell.rect.translate(0, y);
            checkInside(layout, cell, QStringLiteral("字段%1").arg(cell.column + 1));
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
    if (tpl.pageHeightMm - 2 * MarginMm < TripleBandMm - Eps)
        throw TemplateError(QStringLiteral("打印模板数据有误：表“%1”列“模板纸高”的值%2毫米放不下三联单")
                                .arg(templateTable(Kind::Triple))
                                .arg(tpl.pageHeightMm));
    const QVector<ItemDef> &defs = itemDefs(Kind::Triple);
    const QPointF origin = bandOrigin(tpl, Band::Sheet);
    SheetPage page;
    for (int i = 0; i < defs.size(); ++i) {
        const QString text = itemText(tpl, company, defs[i], i, staged.number, staged.date, staged.operatorText,
                                      staged.headers, staged.contents, staged.remarks, QString());
        if (text.isEmpty())
            continue;
        const QPoint pos = tpl.positions.value(i);
        const FontRole role = defs[i].source == Source::TemplateTitle ? FontRole::Title : FontRole::Normal;
        PlacedItem placed = textItem(origin + QPointF(pxToMm(pos.x()), pxToMm(pos.y())), {text}, role, i);
        checkInside(layout, placed, itemName(defs[i]));
        page.items << placed;
    }
    for (int top : {tpl.rule1TopPx, tpl.rule2TopPx})
        page.items << lineItem(origin.x() + pxToMm(TripleRuleLeftPx), origin.y() + pxToMm(top), tpl.ruleLengthPx,
                               RuleThicknessPx);
    layout.pages << page;
    return layout;
}

} // namespace qv::sheet
