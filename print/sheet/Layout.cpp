#include "print/sheet/Sheet.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

namespace qv::sheet {

namespace {

// Texts are measured at a fixed fine resolution, never the screen's, so a layout is the same
// on every machine and at every output resolution.
constexpr double MeasureDpi = 1200.0;
constexpr double MeasurePxPerMm = MeasureDpi / 25.4;
constexpr double Eps = 1e-6;
// A small gap keeps neighbouring columns apart.
constexpr int ColumnGapPx = 2;
const QString Ellipsis = QStringLiteral("…");

constexpr int MaxQuotedChars = 12;

// A text's first line that is not blank, without surrounding blanks.
QString firstLine(const QString &text)
{
    for (const QString &paragraph : paragraphs(text))
        if (!paragraph.trimmed().isEmpty())
            return paragraph.trimmed();
    return {};
}

// The start of a text as a notice quotes it: its first line, a long one shortened with "…".
QString shortStart(const QString &text)
{
    const QString line = firstLine(text);
    if (line.size() <= MaxQuotedChars)
        return line;
    const int cut = line.at(MaxQuotedChars - 1).isHighSurrogate() ? MaxQuotedChars - 1 : MaxQuotedChars;
    return line.left(cut) + Ellipsis;
}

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

// One set of metrics per role for the whole run; never freed, since fonts must not outlive the
// application object.
const QFontMetricsF &metrics(FontRole role)
{
    static const QFontMetricsF *normal = new QFontMetricsF(sheetFont(FontRole::Normal), measureDevice());
    static const QFontMetricsF *title = new QFontMetricsF(sheetFont(FontRole::Title), measureDevice());
    return role == FontRole::Title ? *title : *normal;
}

double advanceMm(const QString &text, FontRole role) { return metrics(role).horizontalAdvance(text) / MeasurePxPerMm; }

// The advance of one character, remembered: a long sheet asks for the same few hundred often.
double charAdvanceMm(char32_t ch, FontRole role)
{
    static QHash<char32_t, double> known[2];
    QHash<char32_t, double> &cache = known[role == FontRole::Title ? 1 : 0];
    const auto it = cache.constFind(ch);
    if (it != cache.cend())
        return *it;
    const double width = advanceMm(QString::fromUcs4(&ch, 1), role);
    cache.insert(ch, width);
    return width;
}

double widestMm(const QStringList &lines, FontRole role)
{
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, advanceMm(line, role));
    return width;
}

// A text's width on one line per paragraph, millimetres.
double naturalWidthMm(const QString &text, FontRole role) { return widestMm(paragraphs(text), role); }

// The least room a text needs: the whole text when it is short; else, to be cut at the paper's
// edge, its widest character, and to wrap, that and the "…" that may end its last line. With
// less, a line of it would reach past its place, or wrap into a column of single characters.
struct Need {
    double natural = 0;
    double widestCharacter = 0;
    double ellipsis = 0;
    void add(const QString &text, FontRole role)
    {
        if (text.isEmpty())
            return;
        natural = std::max(natural, naturalWidthMm(text, role));
        ellipsis = std::max(ellipsis, charAdvanceMm(U'…', role));
        for (qsizetype i = 0; i < text.size(); ++i) {
            char32_t ch = text.at(i).unicode();
            if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
                ch = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
                ++i;
            }
            if (ch != U'\n' && ch != U'\r' && ch != QChar::LineSeparator && ch != QChar::ParagraphSeparator)
                widestCharacter = std::max(widestCharacter, charAdvanceMm(ch, role));
        }
    }
    double toCut() const { return std::min(natural, widestCharacter); }
    double toWrap() const { return std::min(natural, widestCharacter + ellipsis); }
};

Need needOf(const QString &text, FontRole role)
{
    Need need;
    need.add(text, role);
    return need;
}

// Ends of the graphemes of a line (where a cut may fall).
QVector<int> graphemeEnds(const QString &line)
{
    QVector<int> ends;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, line);
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ends << int(at);
    return ends;
}

// The longest start of a line that fits into widthMm, in whole characters.
QString cutAtRight(const QString &line, FontRole role, double widthMm)
{
    if (advanceMm(line, role) <= widthMm + Eps)
        return line;
    const QVector<int> ends = graphemeEnds(line);
    int lo = 0, hi = int(ends.size()) - 1; // the answer is line.left(ends[k - 1]) for the k found
    while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        if (advanceMm(line.left(ends[mid - 1]), role) <= widthMm + Eps)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo == 0 ? QString() : line.left(ends[lo - 1]);
}

// The rest of a line that starts offMm left of the paper: whole characters from the first one
// that starts on the paper.
QString cutAtLeft(const QString &line, FontRole role, double offMm)
{
    if (offMm <= Eps)
        return line;
    for (int end : graphemeEnds(line))
        if (advanceMm(line.left(end), role) >= offMm - Eps)
            return line.mid(end);
    return QString();
}

// Where a text may print: from its left up to right. A text that has only the paper's edge to
// its right (it starts in the right margin) is cut there, one line per paragraph, never wrapped
// into a column of single characters.
struct Place {
    double left = 0;
    double right = 0;
    bool cutAtEdge = false;
};

struct Fitted {
    QStringList lines;
    double left = 0;
    bool shortened = false; // ends in "…"
    bool cut = false;       // something lay beyond the paper's edge
};

// The one rule of every printed text in its place: wrapped (or cut at the paper's right edge)
// within it, as many lines as heightMm holds; what starts left of the paper is cut there too and
// starts at the edge, so no character reaches past the paper.
Fitted fitInPlace(const QString &text, FontRole role, const Place &place, double heightMm)
{
    Fitted fitted;
    fitted.left = place.left;
    if (place.cutAtEdge) {
        const int maxLines = std::max(1, int(std::floor(heightMm / lineHeightMm(role) + Eps)));
        for (const QString &paragraph : paragraphs(text)) {
            const QString kept = cutAtRight(paragraph, role, place.right - place.left);
            fitted.cut = fitted.cut || kept.size() != paragraph.size();
            fitted.lines << kept;
        }
        if (fitted.lines.size() > maxLines) {
            fitted.lines.resize(maxLines);
            fitted.cut = true;
        }
    } else {
        fitted.lines = fitText(text, role, place.right - place.left, heightMm, &fitted.shortened);
    }
    if (place.left < -Eps) {
        for (QString &line : fitted.lines) {
            const QString kept = cutAtLeft(line, role, -place.left);
            fitted.cut = fitted.cut || kept.size() != line.size();
            line = kept;
        }
        fitted.left = 0;
    }
    return fitted;
}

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

QString outsideWarning(const QString &name) { return QStringLiteral("“%1”位于纸张之外，没有打印").arg(name); }
QString overlapWarning(const QString &name, const QString &other)
{
    return QStringLiteral("“%1”与“%2”重叠，没有打印").arg(name, other);
}
QString cutWarning(const QString &name) { return QStringLiteral("“%1”超出纸张，已截去纸外部分").arg(name); }

// A column of an ordinary sheet: its heading and its cells stand or go together.
struct ColumnPlace {
    bool used = false;        // it has a heading or a text
    bool kept = false;
    bool leftOutAsColumn = false; // left out by the columns' own rule (already named)
    bool outside = false;     // why it is left out: beyond the paper, else it meets another
    double x = 0;             // mm on the page
    Need need;
    Place place;
};

// One text item of a band (a header line, heading, footer or triplicate item) before it is fitted.
struct BandText {
    int item;
    QPointF topLeft; // mm on the page
    QString text;
    FontRole role;
    const ColumnPlace *column = nullptr; // a column heading takes its column's place
};

// Two texts meet when their first lines share height and the one on the left has less room
// before the other than it needs to wrap.
bool firstLinesMeet(const BandText &a, const BandText &b)
{
    if (!(a.topLeft.y() < b.topLeft.y() + lineHeightMm(b.role) - Eps
          && b.topLeft.y() < a.topLeft.y() + lineHeightMm(a.role) - Eps))
        return false;
    const BandText &left = a.topLeft.x() <= b.topLeft.x() ? a : b;
    const BandText &right = &left == &a ? b : a;
    const double room = right.topLeft.x() - left.topLeft.x();
    return room < Eps || room < needOf(left.text, left.role).toWrap() - Eps;
}

// Places the texts of one band. A text outside the paper (no room on it for one character or
// one line, on either side) and a text that meets an earlier one are left out and named. The others wrap within
// their room: up to the next text on their line, else the band's edge at the margin (the
// paper's edge, where they are cut instead, for a text that starts in the margin); they grow
// downwards until the next text or rule below them (or the band's bottom), and what still does
// not fit ends in "…". Left-out texts keep their whole size, for the designers to show.
void placeBand(SheetLayout &layout, SheetPage &page, const QVector<BandText> &texts, const QRectF &band,
               const QVector<QRectF> &rules, Kind kind)
{
    const QRectF paper(QPointF(0, 0), layout.pageMm);
    const double bandRight = std::min(band.right(), layout.pageMm.width() - MarginMm);
    const double marginBottom = layout.pageMm.height() - MarginMm;
    const QVector<ItemDef> &defs = itemDefs(kind);
    enum class Fate { Kept, Outside, Covered };
    QVector<Fate> fate(texts.size(), Fate::Kept);
    auto name = [&](int i) { return itemLabel(defs[texts[i].item], texts[i].text); };
    for (int i = 0; i < texts.size(); ++i) {
        const BandText &t = texts[i];
        if (t.column && t.column->leftOutAsColumn) {
            fate[i] = t.column->outside ? Fate::Outside : Fate::Covered;
            continue;
        }
        const QPointF p = t.topLeft;
        const Need need = needOf(t.text, t.role);
        if (p.x() + need.natural < need.toCut() - Eps || p.x() + need.toCut() > paper.right() + Eps || p.y() < -Eps
            || p.y() + lineHeightMm(t.role) > paper.bottom() + Eps) {
            fate[i] = Fate::Outside;
            warnOnce(layout, outsideWarning(name(i)));
            continue;
        }
        for (int j = 0; j < i; ++j)
            if (fate[j] == Fate::Kept && firstLinesMeet(texts[j], t)) {
                fate[i] = Fate::Covered;
                warnOnce(layout, overlapWarning(name(i), name(j)));
                break;
            }
    }
    for (int i = 0; i < texts.size(); ++i) {
        const BandText &t = texts[i];
        const QPointF p = t.topLeft;
        if (fate[i] != Fate::Kept) {
            PlacedItem placed = textItem(p, paragraphs(t.text), t.role, t.item);
            placed.name = name(i);
            placed.offPage = fate[i] == Fate::Outside;
            placed.covered = fate[i] == Fate::Covered;
            page.items << placed;
            continue;
        }
        const double lineHeight = lineHeightMm(t.role);
        Place place;
        if (t.column) {
            place = t.column->place;
        } else {
            // Its slot: up to the next text on its line, else the paper's edge.
            double slotRight = paper.right();
            for (int j = 0; j < texts.size(); ++j) {
                const BandText &o = texts[j];
                if (j != i && fate[j] == Fate::Kept && o.topLeft.x() > p.x() + Eps
                    && o.topLeft.y() < p.y() + lineHeight - Eps && o.topLeft.y() + lineHeightMm(o.role) > p.y() + Eps)
                    slotRight = std::min(slotRight, o.topLeft.x());
            }
            const Need need = needOf(t.text, t.role);
            place.left = p.x();
            if (p.x() + need.natural <= slotRight + Eps) {
                // Whole where its slot has room for it, into the right margin if need be: a
                // number is never wrapped away for want of the band's last few millimetres.
                place.right = slotRight;
            } else if (p.x() + need.toWrap() > bandRight + Eps) {
                // Too near the band's edge to wrap there: cut at the paper's edge.
                place.right = slotRight;
                place.cutAtEdge = slotRight >= paper.right() - Eps;
            } else {
                place.right = std::min(slotRight, bandRight);
            }
        }
        // Down: the band's bottom (within the paper; one line for a text that starts too low for
        // more), or the next text or rule below that shares some of this text's width.
        double bottom = std::max(std::min(band.bottom(), marginBottom), p.y() + lineHeight);
        const double naturalRight = p.x() + std::min(place.right - p.x(), naturalWidthMm(t.text, t.role));
        auto below = [&](const QRectF &r) {
            if (r.top() > p.y() + Eps && r.left() < naturalRight - Eps && r.right() > p.x() + Eps)
                bottom = std::min(bottom, r.top());
        };
        for (int j = 0; j < texts.size(); ++j)
            if (j != i && fate[j] == Fate::Kept)
                below(QRectF(texts[j].topLeft,
                             QSizeF(naturalWidthMm(texts[j].text, texts[j].role), lineHeightMm(texts[j].role))));
        for (const QRectF &rule : rules)
            below(rule);
        const Fitted fitted = fitInPlace(t.text, t.role, place, bottom - p.y());
        if (fitted.shortened)
            warnOnce(layout, QStringLiteral("“%1”放不下，已截短").arg(name(i)));
        if (fitted.cut)
            warnOnce(layout, cutWarning(name(i)));
        PlacedItem placed = textItem(QPointF(fitted.left, p.y()), fitted.lines, t.role, t.item);
        placed.name = name(i);
        page.items << placed;
    }
}

// The last word on overlaps, across bands and rows: of two texts of a page that still meet (an
// item placed into another band, say), the later is left out and named.
void leaveOutOverlaps(SheetLayout &layout, SheetPage &page)
{
    for (int i = 0; i < page.items.size(); ++i) {
        PlacedItem &item = page.items[i];
        if (item.type != PlacedItem::Text || item.offPage || item.covered)
            continue;
        for (int j = 0; j < i; ++j) {
            const PlacedItem &earlier = page.items[j];
            if (earlier.type != PlacedItem::Text || earlier.offPage || earlier.covered || !overlaps(earlier.rect, item.rect))
                continue;
            item.covered = true;
            warnOnce(layout, overlapWarning(item.name, earlier.name));
            break;
        }
    }
}

} // namespace

QString itemLabel(const ItemDef &def, const QString &text)
{
    switch (def.source) {
    case Source::Company: {
        static const QString names[CompanyFieldCount] = {
            QStringLiteral("公司名称"), QStringLiteral("公司电话"), QStringLiteral("公司传真"),
            QStringLiteral("公司地址"), QStringLiteral("业务QQ"),  QStringLiteral("电子信箱")};
        return names[def.index];
    }
    case Source::PageNumber: return QStringLiteral("页码");
    default: break;
    }
    const QString line = firstLine(text);
    if (line.isEmpty()) {
        if (def.source == Source::Heading)
            return QStringLiteral("第%1列").arg(def.index + 1);
        QString stem = def.xColumn;
        return stem.remove(QStringLiteral("横坐标")).remove(QStringLiteral("横座标"));
    }
    // "联系电话：13900139000" is 联系电话 to the user.
    qsizetype colon = line.indexOf(QChar(0xFF1A)); // "："
    if (colon < 0)
        colon = line.indexOf(QLatin1Char(':'));
    const QString label = colon > 0 ? line.left(colon).trimmed() : QString();
    return !label.isEmpty() && label.size() <= MaxQuotedChars ? label : shortStart(line);
}

QString ruleLabel(int rule) { return rule == 0 ? QStringLiteral("第一条分割线") : QStringLiteral("第二条分割线"); }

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
    return QSizeF(advanceMm(text, role), lineHeightMm(role));
}

double lineHeightMm(FontRole role) { return metrics(role).lineSpacing() / MeasurePxPerMm; }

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
    const QFontMetricsF &fm = metrics(role);
    const double width = widthMm * MeasurePxPerMm;
    // Each paragraph starts a new line and wraps on its own.
    QStringList lines;
    for (const QString &paragraph : paragraphs(text)) {
        if (widthMm <= 0 || fm.horizontalAdvance(paragraph) <= width) {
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
    if (widthMm <= 0 || fm.horizontalAdvance(last + Ellipsis) <= width)
        last += Ellipsis;
    else
        last = fm.elidedText(last + Ellipsis + Ellipsis, Qt::ElideRight, width);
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
    const double paperRight = layout.pageMm.width();
    const double bandRight = left + bandWidthMm(tpl.pageWidthMm);
    const double firstRowsTop = MarginMm + PageHeaderMm + TitleBandMm;
    const double laterRowsTop = MarginMm + PageHeaderMm;
    const double footerTop = bandOrigin(tpl, Band::Footer).y();
    if (footerTop - firstRowsTop < DetailMm - Eps)
        throw TemplateError(QStringLiteral("打印模板数据有误：表“%1”列“模板纸高”的值%2毫米放不下一行明细")
                                .arg(templateTable(Kind::Plain))
                                .arg(tpl.pageHeightMm));

    // Detail columns. A column is used when it has a heading or any text; its heading and its
    // cells print together or not at all.
    constexpr int Columns = 16;
    int headingItem[Columns];
    for (int i = 0; i < defs.size(); ++i)
        if (defs[i].source == Source::Heading)
            headingItem[defs[i].index] = i;
    auto heading = [&](int c) { return tpl.captions.value(headingItem[c]); };
    auto columnName = [&](int c) { return itemLabel(defs[headingItem[c]], heading(c)); };
    ColumnPlace columns[Columns];
    for (int c = 0; c < Columns; ++c) {
        ColumnPlace &column = columns[c];
        column.x = left + pxToMm(tpl.positions.value(headingItem[c]).x());
        column.need.add(heading(c), FontRole::Normal);
        for (const QStringList &row : staged.rows)
            column.need.add(row.value(c), FontRole::Normal);
        column.used = column.need.natural > 0;
        column.kept = column.used;
    }
    // A column with no room on the paper for one character is left out, its heading too; of two
    // columns that meet (the one on the left has less room before the other than it needs to
    // wrap), the later is left out.
    for (int c = 0; c < Columns; ++c) {
        ColumnPlace &column = columns[c];
        if (column.kept && (column.x + column.need.natural < column.need.toCut() - Eps
                            || column.x + column.need.toCut() > paperRight + Eps)) {
            column.kept = false;
            column.leftOutAsColumn = column.outside = true;
            warnOnce(layout, outsideWarning(columnName(c)));
        }
    }
    for (int c = 0; c < Columns; ++c) {
        ColumnPlace &column = columns[c];
        for (int o = 0; o < c && column.kept; ++o) {
            const ColumnPlace &other = columns[o];
            if (!other.kept)
                continue;
            const ColumnPlace &leftOne = other.x <= column.x ? other : column;
            const ColumnPlace &rightOne = &leftOne == &other ? column : other;
            const double room = rightOne.x - leftOne.x - pxToMm(ColumnGapPx);
            if (std::abs(rightOne.x - leftOne.x) < Eps || room < leftOne.need.toWrap() - Eps) {
                column.kept = false;
                column.leftOutAsColumn = true;
                warnOnce(layout, overlapWarning(columnName(c), columnName(o)));
            }
        }
    }
    // Each column wraps before the next kept column; the last one before the band's edge, or,
    // when it starts in the margin, up to the paper's edge, where it is cut.
    auto placeColumns = [&] {
        for (ColumnPlace &column : columns) {
            if (!column.kept)
                continue;
            double next = std::numeric_limits<double>::max();
            for (const ColumnPlace &other : columns)
                if (other.kept && other.x > column.x + Eps)
                    next = std::min(next, other.x - pxToMm(ColumnGapPx));
            column.place.left = column.x;
            if (next < paperRight - Eps) {
                column.place.right = next;
                column.place.cutAtEdge = false;
            } else if (column.x + column.need.natural <= paperRight + Eps) {
                // Whole, into the right margin if need be, where the paper has room for it.
                column.place.cutAtEdge = false;
                column.place.right = paperRight;
            } else {
                column.place.cutAtEdge = column.x + column.need.toWrap() > bandRight + Eps;
                column.place.right = column.place.cutAtEdge ? paperRight : bandRight;
            }
        }
    };

    auto startPage = [&](SheetLayout &target, int pageNumber) {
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
                              def.source == Source::Heading ? &columns[def.index] : nullptr});
            }
            placeBand(target, page, texts, QRectF(origin, QSizeF(bandWidthMm(tpl.pageWidthMm), bandHeightMm(tpl, band))),
                      {}, Kind::Plain);
        }
        // A heading that prints stands over a column that prints, and a column that goes takes
        // its heading with it (the designers still show it).
        for (PlacedItem &placed : page.items) {
            if (placed.item < 0 || defs[placed.item].source != Source::Heading)
                continue;
            const ColumnPlace &column = columns[defs[placed.item].index];
            if (!column.kept && !placed.offPage && !placed.covered) {
                placed.offPage = column.outside;
                placed.covered = !column.outside;
            }
        }
        if (pageNumber == 1)
            page.items << lineItem(left + pxToMm(PlainLineLeftPx), bandOrigin(tpl, Band::Title).y() + pxToMm(PlainLineTopPx),
                                   tpl.ruleLengthPx, RuleThicknessPx);
        page.items << lineItem(left + pxToMm(PlainLineLeftPx), footerTop + pxToMm(PlainLineTopPx), tpl.ruleLengthPx,
                               RuleThicknessPx);
        return page;
    };

    // A heading that cannot print where it stands (it meets a header line, say) takes its
    // column out: found on a trial first page, until nothing more changes.
    for (int round = 0; round <= Columns; ++round) {
        placeColumns();
        SheetLayout trial = layout;
        SheetPage first = startPage(trial, 1);
        leaveOutOverlaps(trial, first);
        bool changed = false;
        for (const PlacedItem &placed : first.items) {
            if (placed.item < 0 || defs[placed.item].source != Source::Heading || !(placed.offPage || placed.covered))
                continue;
            ColumnPlace &column = columns[defs[placed.item].index];
            if (column.kept) {
                column.kept = false;
                column.outside = placed.offPage;
                changed = true;
            }
        }
        if (!changed)
            break;
    }

    layout.pages << startPage(layout, 1);
    // Rows. A row never grows beyond a page's body (a taller cell ends in "…"), and a row that
    // fits there prints whole: when the room left on a page is too small for it, it starts the
    // next page, on the first page as on the others. A column cut at the paper's edge never
    // makes its row taller.
    const double textTop = pxToMm(DetailTextTopPx);
    const double textRoom = textTop + pxToMm(2);
    const double rowTextLimit = footerTop - laterRowsTop - textRoom;
    const double lineHeight = lineHeightMm(FontRole::Normal);
    auto fitRow = [&](const QStringList &row, QVector<PlacedItem> &cells, bool *shortened, bool *cut) {
        cells.clear();
        double textHeight = 0;
        for (bool atEdge : {false, true}) {
            const double limit = atEdge ? std::max(textHeight, lineHeight) : rowTextLimit;
            for (int c = 0; c < Columns; ++c) {
                const QString text = row.value(c);
                if (text.isEmpty() || !columns[c].kept || columns[c].place.cutAtEdge != atEdge)
                    continue;
                const Fitted fitted = fitInPlace(text, FontRole::Normal, columns[c].place, limit);
                *shortened = *shortened || fitted.shortened;
                if (fitted.cut)
                    cut[c] = true;
                PlacedItem cell = textItem(QPointF(fitted.left, textTop), fitted.lines, FontRole::Normal, -1, c);
                cell.name = columnName(c);
                textHeight = std::max(textHeight, cell.rect.height());
                cells << cell;
            }
        }
        return std::max(DetailMm, textRoom + textHeight);
    };
    double y = firstRowsTop;
    QStringList tallRows; // as the user finds them: the row's place on the sheet and its first text
    for (int r = 0; r < staged.rows.size(); ++r) {
        const QStringList &row = staged.rows[r];
        QVector<PlacedItem> cells;
        bool shortened = false;
        bool cut[Columns] = {};
        const double rowHeight = fitRow(row, cells, &shortened, cut);
        if (y + rowHeight > footerTop + Eps) {
            layout.pages << startPage(layout, int(layout.pages.size()) + 1);
            y = laterRowsTop;
        }
        if (shortened) {
            QString first;
            for (const QString &text : row)
                if (!(first = shortStart(text)).isEmpty())
                    break;
            tallRows << QStringLiteral("第%1行（%2）").arg(r + 1).arg(first);
        }
        for (int c = 0; c < Columns; ++c)
            if (cut[c])
                warnOnce(layout, cutWarning(columnName(c)));
        SheetPage &page = layout.pages.last();
        page.items << lineItem(left + pxToMm(PlainDetailLineLeftPx), y + pxToMm(PlainLineTopPx), tpl.ruleLengthPx,
                               DetailLineThicknessPx);
        for (PlacedItem &cell : cells) {
            cell.rect.translate(0, y);
            page.items << cell;
        }
        y += rowHeight;
    }
    if (!tallRows.isEmpty()) {
        constexpr int Named = 5;
        QString rows = tallRows.mid(0, Named).join(QStringLiteral("、"));
        if (tallRows.size() > Named)
            rows += QStringLiteral("等%1行").arg(tallRows.size());
        warnOnce(layout, QStringLiteral("有明细行高于一页，已截短：%1").arg(rows));
    }
    for (SheetPage &page : layout.pages)
        leaveOutOverlaps(layout, page);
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
    for (int n : {0, 1}) {
        const int top = n == 0 ? tpl.rule1TopPx : tpl.rule2TopPx;
        PlacedItem rule = lineItem(origin.x() + pxToMm(TripleRuleLeftPx), origin.y() + pxToMm(top), tpl.ruleLengthPx,
                                   RuleThicknessPx);
        rule.rule = n;
        rule.name = ruleLabel(n);
        // A rule below short paper is left out like the items there.
        if (rule.rect.bottom() > tpl.pageHeightMm + Eps) {
            warnOnce(layout, outsideWarning(rule.name));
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
        texts.append({i, origin + QPointF(pxToMm(pos.x()), pxToMm(pos.y())), text, role});
    }
    placeBand(layout, page, texts, band, ruleRects, Kind::Triple);
    leaveOutOverlaps(layout, page);
    page.items << rules;
    layout.pages << page;
    return layout;
}

} // namespace qv::sheet
