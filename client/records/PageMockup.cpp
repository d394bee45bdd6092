/*
 * Draws a sheet template's page at screen size and lets the user drag its text items and, for the
 * triple kind, its two rule bars. refresh rebuilds every child widget from the designer's mock-up
 * layout. Anything that lands off the paper is flowed into a marked strip below the page, and
 * overlapped items are raised so a press reaches them. The page filters its children's mouse
 * events: a press records where the drag starts, moves show the position the designer would keep,
 * and a release with real movement stores it and rebuilds the page. paintEvent draws the paper,
 * its bands, the strip and, for the plain kind, the sheet's lines beneath the child widgets.
 */
#include "client/records/PageMockup.h"

#include "client/records/TemplateDesigner.h"
#include "print/sheet/Sheet.h"

#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace qv {

using namespace sheet;

namespace {

// Shared by off-paper items, off-paper rule bars and the strip's frame, so all three read as one
// state.
const QColor OutsideMark(240, 140, 0);

// What will not print is marked: a light fill and a dashed frame in the mark's colour.
void paintMark(QPainter &painter, const QRect &rect, const QColor &mark)
{
    // Alpha 40 of 255 keeps what lies under the fill visible. The frame is pulled in by one pixel
    // so its right and bottom edges fall inside the rect.
    QColor fill = mark;
    fill.setAlpha(40);
    painter.fillRect(rect, fill);
    painter.setPen(QPen(mark, 1, Qt::DashLine));
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

// A text of the mock-up, painted in the sheet's own font at 96 dpi, without background.
class MockupText : public QWidget {
public:
    // Keeps its own copy of the placed item. refresh replaces the whole widget rather than
    // updating it.
    MockupText(const PlacedItem &placed, QWidget *parent) : QWidget(parent), m_placed(placed) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        QFont font = sheetFont(m_placed.font);
        // Scales the point size by 96 over the screen's logical dpi, so the text takes the pixels
        // it would at 96 dpi. For example, 12 pt on a 144 dpi screen becomes 8 pt, which is 16 px
        // there, as 12 pt is at 96 dpi.
        font.setPointSizeF(font.pointSizeF() * 96.0 / logicalDpiY());
        painter.setFont(font);
        painter.setPen(sheetColor(m_placed.font));
        // The height is split evenly between the lines; the max with 1 avoids a division by zero
        // for an item with no lines. Each line is drawn unclipped into a rect 20 px wider than the
        // widget.
        const double lineHeight = double(height()) / std::max<qsizetype>(1, m_placed.lines.size());
        for (int i = 0; i < m_placed.lines.size(); ++i)
            painter.drawText(QRectF(0, i * lineHeight, width() + 20, lineHeight),
                             Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip, m_placed.lines[i]);
        // What will not print is marked: red where it meets another item, orange off the paper.
        if (m_placed.covered || m_placed.offPage) {
            // Covered takes precedence: an item both covered and off the page is marked red.
            paintMark(painter, rect(), m_placed.covered ? QColor(220, 0, 0) : OutsideMark);
        } else if (underMouse()) {
            painter.setPen(QPen(QColor(0, 120, 215), 1, Qt::DotLine));
            painter.drawRect(rect().adjusted(0, 0, -1, -1));
        }
    }
    // Hovering only changes the dotted outline, so entering and leaving just repaint.
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    PlacedItem m_placed;
};

// A rule bar: the 2-pixel line with a few pixels above and below to grab it by. Off the paper
// it waits in the strip below it as a short bar under its name, marked like the items there.
class RuleBar : public QWidget {
public:
    // The grab room, in pixels, above and below the line of a bar on the paper.
    static constexpr int Grip = 3;
    explicit RuleBar(QWidget *parent, QString name = QString()) : QWidget(parent), m_name(std::move(name)) {}

    // The line's top in the bar.
    int lineTop() const { return m_name.isEmpty() ? Grip : height() - Grip - RuleThicknessPx; }
    // At least 120 px wide, or the name's width plus 12 px if that is more; for example, a name of
    // 150 px gives 162. The height holds a text line, both grips, the line and 2 px, with the line
    // at the bottom.
    QSize sizeInStrip() const
    {
        return {std::max(120, fontMetrics().horizontalAdvance(m_name) + 12), fontMetrics().height() + 2 * Grip + RuleThicknessPx + 2};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // On the paper lineTop is Grip, so the line runs from y 3 down by RuleThicknessPx.
        painter.fillRect(QRect(0, lineTop(), width(), RuleThicknessPx), Qt::black);
        if (!m_name.isEmpty()) {
            painter.setPen(Qt::black);
            // The name fills the space above the line, 6 px in from the left.
            painter.drawText(QRect(6, 1, width() - 6, lineTop() - 1), Qt::AlignLeft | Qt::AlignVCenter, m_name);
            paintMark(painter, rect(), OutsideMark);
        } else if (underMouse()) {
            painter.fillRect(rect(), QColor(0, 120, 215, 60));
        }
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    QString m_name;
};

// The strip below the paper: its distance from the paper, its caption's height and the room
// between its items.
constexpr int StripSpace = 16;
constexpr int StripCaption = 18;
constexpr int StripGap = 8;

// Corners are rounded to the nearest pixel and the width is rounded up. The height is rounded but
// never below 1 px, so a line thinner than half a pixel still paints.
QRect pxRect(const QRectF &mm)
{
    return QRect(QPoint(int(std::lround(mmToPx(mm.left()))), int(std::lround(mmToPx(mm.top())))),
                 QSize(int(std::ceil(mmToPx(mm.width()))), int(std::max(1.0, std::round(mmToPx(mm.height()))))));
}

} // namespace

// refresh runs at once, so the designer must already answer kind(), current() and hasTemplate()
// when this is built.
PageMockup::PageMockup(TemplateDesigner &designer, QWidget *parent) : QWidget(parent), m_designer(designer)
{
    setObjectName(QStringLiteral("Panel1"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    setPalette(pal);
    refresh();
}

// The page size is rounded up, plus Border on each side. When anything lies off the paper, the
// size is grown to reach the strip's right and bottom edges plus Border.
QSize PageMockup::sizeHint() const
{
    const SheetTemplate &tpl = m_designer.current();
    QSize size(int(std::ceil(mmToPx(tpl.pageWidthMm))) + 2 * Border, int(std::ceil(mmToPx(tpl.pageHeightMm))) + 2 * Border);
    if (!m_strip.isEmpty())
        size = size.expandedTo(QSize(m_strip.right() + 1 + Border, m_strip.bottom() + 1 + Border));
    return size;
}

// Rounded to the nearest pixel here but rounded up in sizeHint, so the hint is never smaller than
// the page.
QRect PageMockup::pageRect() const
{
    const SheetTemplate &tpl = m_designer.current();
    return QRect(pageOrigin(), QSize(int(std::lround(mmToPx(tpl.pageWidthMm))), int(std::lround(mmToPx(tpl.pageHeightMm)))));
}

// value() gives null for an index out of range, and a slot with no widget is null as well.
QWidget *PageMockup::itemWidget(int item) const { return m_items.value(item); }
QWidget *PageMockup::ruleWidget(int rule) const { return m_rules.value(rule); }

// Any drag in progress ends, because its widget is about to be deleted.
void PageMockup::refresh()
{
    m_drag = {};
    // Deleted later: refresh runs inside the released item's own event.
    for (QWidget *old : m_items + m_rules)
        if (old) {
            // The filter is removed and the widget hidden at once, so it takes no further events
            // or paints before deletion.
            old->removeEventFilter(this);
            old->hide();
            old->deleteLater();
        }
    m_items.clear();
    m_rules.clear();
    m_outside.clear();
    m_strip = {};
    const Kind kind = m_designer.kind();
    // One slot per item definition of the kind; an item with no text on page one keeps a null
    // slot.
    m_items.resize(itemDefs(kind).size());
    SheetLayout layout;
    try {
        // Until a template is loaded the page stays empty: there are no positions to show.
        if (m_designer.hasTemplate())
            layout = m_designer.mockupLayout();
    } catch (const TemplateError &) {
        // A page too small for the sheet shows empty until a usable size is applied.
    }
    QVector<QWidget *> marked;
    QVector<QWidget *> outside;
    const QRect page = pageRect();
    // Only text entries with an item index become widgets; lines are painted by paintEvent or
    // shown as rule bars.
    for (const PlacedItem &placed : layout.pages.value(0).items) {
        if (placed.type != PlacedItem::Text || placed.item < 0)
            continue;
        auto *text = new MockupText(placed, this);
        if (placed.covered)
            marked << text;
        if (placed.offPage)
            outside << text;
        text->setObjectName(itemDefs(kind)[placed.item].label);
        // Placed from the designer's stored pixel rect shifted by the page origin, not from
        // placed.rect.
        QRect geometry = m_designer.itemRectPx(placed.item).translated(pageOrigin());
        // What starts left of the paper prints from its edge on.
        if (!placed.offPage && geometry.left() < page.left())
            geometry.moveLeft(page.left());
        text->setGeometry(geometry);
        const Source source = itemDefs(kind)[placed.item].source;
        // QQ and mail company items of the plain kind show the arrow cursor instead of the move
        // cursor, but they are filtered and can be dragged like the rest.
        const bool arrow = kind == Kind::Plain && source == Source::Company
                           && (itemDefs(kind)[placed.item].index == CompanyQQ
                               || itemDefs(kind)[placed.item].index == CompanyMail);
        text->setCursor(arrow ? Qt::ArrowCursor : Qt::SizeAllCursor);
        // The tip is the item's xColumn without its last three characters, followed by a note when
        // the item will not print.
        QString tip = itemDefs(kind)[placed.item].xColumn.left(itemDefs(kind)[placed.item].xColumn.size() - 3);
        if (placed.covered)
            tip += QStringLiteral("（与其他项目重叠，不会打印）");
        else if (placed.offPage)
            tip += QStringLiteral("（位于纸张之外，不会打印；拖回纸上即可打印）");
        text->setToolTip(tip);
        text->setMouseTracking(true); // the read-out follows the mouse over an item, also without a drag
        text->installEventFilter(this);
        text->show();
        m_items[placed.item] = text;
    }
    // Rule bars exist only for the triple kind with a loaded template. A rule's off-paper flag
    // comes from its Line entry on page one, and a rule with no entry counts as on the paper.
    if (kind == Kind::Triple && m_designer.hasTemplate()) {
        const SheetTemplate &tpl = m_designer.current();
        const QRectF band = m_designer.bandRectPx(Band::Sheet);
        const QPoint corner(int(std::lround(band.left())), int(std::lround(band.top())));
        bool offPage[2] = {};
        for (const PlacedItem &placed : layout.pages.value(0).items)
            if (placed.type == PlacedItem::Line && placed.rule >= 0 && placed.rule < 2)
                offPage[placed.rule] = placed.offPage;
        for (int n : {0, 1}) {
            const int top = n == 0 ? tpl.rule1TopPx : tpl.rule2TopPx;
            // Only an off-paper bar gets a name, and the name switches the bar to its strip look.
            auto *bar = new RuleBar(this, offPage[n] ? ruleLabel(n) : QString());
            bar->setObjectName(n == 0 ? QStringLiteral("Panel2") : QStringLiteral("Panel4"));
            if (offPage[n]) {
                bar->resize(bar->sizeInStrip());
                bar->setToolTip(ruleLabel(n) + QStringLiteral("（位于纸张之外，不会打印；拖回纸上即可打印）"));
                outside << bar;
            } else {
                // On the paper the bar starts Grip pixels above the stored top, so its line, drawn
                // at lineTop, falls exactly on that top. The length is at least 1 px.
                bar->setGeometry(QRect(pageOrigin() + corner + QPoint(TripleRuleLeftPx, top - RuleBar::Grip),
                                       QSize(std::max(1, tpl.ruleLengthPx), RuleThicknessPx + 2 * RuleBar::Grip)));
            }
            bar->setCursor(Qt::SizeVerCursor);
            bar->setMouseTracking(true);
            bar->installEventFilter(this);
            bar->show();
            m_rules << bar;
        }
    }
    // What will not print where it stands is on top, where a press grabs it.
    for (QWidget *text : std::as_const(marked))
        text->raise();
    // This sets m_strip, which sizeHint then uses for the resize below.
    placeOutside(outside);
    updateGeometry();
    resize(sizeHint());
    update();
}

// Flows the widgets left to right in rows StripGap apart, inside a strip at least 360 px wide that
// starts StripSpace below the paper, with the first row under the caption. For example, with two
// 170 px items the first goes at x 8, and the second would end at 186 + 170 = 356 > 352, so it
// wraps to x 8 on the next row.
void PageMockup::placeOutside(const QVector<QWidget *> &outside)
{
    m_outside = outside;
    if (outside.isEmpty())
        return;
    const QRect page = pageRect();
    const int width = std::max(page.width(), 360);
    const int top = page.bottom() + 1 + StripSpace;
    int x = StripGap;
    int y = StripCaption;
    int rowHeight = 0;
    for (QWidget *widget : outside) {
        // A widget wider than the strip's inner width is narrowed to fit it.
        const QSize size(std::min(widget->width(), width - 2 * StripGap), widget->height());
        // Because x must exceed StripGap, the first widget of a row is always placed there, even
        // when it fills the row.
        if (x > StripGap && x + size.width() > width - StripGap) {
            x = StripGap;
            y += rowHeight + StripGap;
            rowHeight = 0;
        }
        widget->setGeometry(QRect(QPoint(page.left() + x, top + y), size));
        x += size.width() + StripGap;
        rowHeight = std::max(rowHeight, size.height());
    }
    // The strip's height ends one gap below the tallest widget of the last row.
    m_strip = QRect(page.left(), top, width, y + rowHeight + StripGap);
}

void PageMockup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect page = pageRect();
    // The shadow is the page offset by 3 px and drawn first; the green frame marks the paper's
    // edge.
    painter.fillRect(page.translated(3, 3), QColor(0x50, 0x50, 0x50));
    painter.fillRect(page, Qt::white);
    painter.setPen(QPen(QColor(0, 160, 0), 1));
    painter.drawRect(page.adjusted(0, 0, -1, -1));

    struct Shade { Band band; QColor colour; QString name; };
    QVector<Shade> shades;
    // Plain sheets shade their header, title and footer bands; other kinds shade the single Sheet
    // band.
    if (m_designer.kind() == Kind::Plain)
        shades = {{Band::PageHeader, QColor(232, 242, 255), QStringLiteral("页眉")},
                  {Band::Title, QColor(255, 250, 225), QStringLiteral("标题区（仅第一页）")},
                  {Band::Footer, QColor(232, 248, 232), QStringLiteral("页脚")}};
    else
        shades = {{Band::Sheet, QColor(248, 248, 236), QStringLiteral("打印区")}};
    QFont small = font();
    small.setPixelSize(10);
    painter.setFont(small);
    for (const Shade &shade : shades) {
        const QRectF band = m_designer.bandRectPx(shade.band).translated(pageOrigin());
        painter.fillRect(band, shade.colour);
        painter.setPen(QPen(QColor(170, 170, 170), 1, Qt::DashLine));
        painter.drawRect(band);
        painter.setPen(QColor(150, 150, 150));
        painter.drawText(band.adjusted(0, 0, -4, -2), Qt::AlignRight | Qt::AlignBottom, shade.name);
    }
    if (m_designer.kind() == Kind::Plain) {
        const QRectF title = m_designer.bandRectPx(Band::Title).translated(pageOrigin());
        painter.setPen(QColor(150, 150, 150));
        painter.drawText(QRectF(title.left(), title.bottom() + 4, title.width() - 4, 16), Qt::AlignRight,
                         QStringLiteral("明细行（每行%1毫米起）").arg(DetailMm));
    }
    if (!m_strip.isEmpty()) {
        QColor fill = OutsideMark;
        fill.setAlpha(30);
        // Opaque light grey first, then the translucent mark colour, so the strip's tint does not
        // depend on the grey background behind it.
        painter.fillRect(m_strip, QColor(0xf4, 0xf4, 0xf4));
        painter.fillRect(m_strip, fill);
        painter.setPen(QPen(OutsideMark, 1, Qt::DashLine));
        painter.drawRect(m_strip.adjusted(0, 0, -1, -1));
        QFont caption = font();
        caption.setPixelSize(12);
        painter.setFont(caption);
        painter.setPen(Qt::black);
        painter.drawText(m_strip.adjusted(StripGap, 2, -StripGap, 0), Qt::AlignLeft | Qt::AlignTop,
                         QStringLiteral("纸张之外（不会打印，拖回纸上即可打印）"));
    }
    // The sheet's own lines, as they print.
    if (!m_designer.hasTemplate())
        return;
    // The layout is computed again on each paint, and a template error only leaves the lines out.
    // Only the plain kind's lines are drawn; triple rules are the bar widgets.
    try {
        const SheetLayout layout = m_designer.mockupLayout();
        for (const PlacedItem &placed : layout.pages.value(0).items)
            if (placed.type == PlacedItem::Line && m_designer.kind() == Kind::Plain)
                painter.fillRect(pxRect(placed.rect).translated(pageOrigin()), Qt::black);
    } catch (const TemplateError &) {
    }
}

// For an item, its stored position, or a default point if none is stored. For a rule, the fixed
// left and that rule's stored top.
QPoint PageMockup::storedPosition(int item, int rule) const
{
    const SheetTemplate &tpl = m_designer.current();
    if (item >= 0)
        return tpl.positions.value(item);
    return {TripleRuleLeftPx, rule == 0 ? tpl.rule1TopPx : tpl.rule2TopPx};
}

QPoint PageMockup::dragStart(QWidget *widget, int item, int rule) const
{
    if (!m_outside.contains(widget))
        return storedPosition(item, rule);
    // From the strip the item goes where it is dragged to, not by the drag from its stored place.
    if (item >= 0)
        return widget->pos() - pageOrigin() - bandCorner(item);
    // For a bar, y is the line's top inside the band: the bar's top plus lineTop, less the page
    // origin and the band corner.
    return {TripleRuleLeftPx,
            widget->y() + static_cast<RuleBar *>(widget)->lineTop() - pageOrigin().y() - bandCorner(-1).y()};
}

// The mouse travel since the press is added to the start, and the designer decides where that
// point would be kept.
QPoint PageMockup::keptPosition(int item, int rule, QPoint global) const
{
    const QPoint delta = global - m_drag.pressGlobal;
    if (item >= 0)
        return m_designer.keptPosition(item, m_drag.start + delta);
    // Rule bars move vertically only.
    return {m_drag.start.x(), m_designer.keptRuleTop(m_drag.start.y() + delta.y())};
}

QPoint PageMockup::bandCorner(int item) const
{
    // Rounded once, as the designer places its items; stored pixels then add exactly.
    const QRectF band = m_designer.bandRectPx(item >= 0 ? itemDefs(m_designer.kind())[item].band : Band::Sheet);
    return {int(std::lround(band.left())), int(std::lround(band.top()))};
}

bool PageMockup::eventFilter(QObject *watched, QEvent *event)
{
    // Events of widgets that refresh did not create go to the base filter.
    auto *widget = qobject_cast<QWidget *>(watched);
    const int item = m_items.indexOf(widget);
    const int rule = m_rules.indexOf(widget);
    if (!widget || (item < 0 && rule < 0))
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Every later move is computed from the press point and start, not from the previous move;
        // moved starts false.
        m_drag = {widget, mouse->globalPosition().toPoint(), dragStart(widget, item, rule), true, false};
        widget->raise();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint global = mouse->globalPosition().toPoint();
        // Without a drag of this widget, the read-out shows the stored position.
        QPoint shown = storedPosition(item, rule);
        if (m_drag.active && m_drag.widget == widget) {
            // The item follows the cursor as far as the drop keeps it, and the read-out says
            // the position that is then saved and printed.
            m_drag.moved = m_drag.moved || global != m_drag.pressGlobal;
            shown = keptPosition(item, rule, global);
            // An item moves to the band corner plus the kept point. A bar keeps its x and moves so
            // that its line, not its top, lands on the kept top.
            if (item >= 0)
                widget->move(pageOrigin() + bandCorner(item) + shown);
            else
                widget->move(widget->x(),
                             pageOrigin().y() + bandCorner(-1).y() + shown.y() - static_cast<RuleBar *>(widget)->lineTop());
        }
        emit statusText(QStringLiteral("鼠标位置：X%1  ,Y%2    字符位置：X%3  ,Y%4")
                            .arg(global.x())
                            .arg(global.y())
                            .arg(shown.x())
                            .arg(shown.y()));
        // Mouse moves are consumed, so the child widgets never handle them.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        // A release not preceded by a press on this widget is swallowed.
        if (!m_drag.active || m_drag.widget != widget)
            return true;
        auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint kept = keptPosition(item, rule, mouse->globalPosition().toPoint());
        // The drag ends before the click test, so a click also leaves no drag open.
        m_drag.active = false;
        // A click is no move: an item off the paper or its band stays where it is stored.
        if (!m_drag.moved && mouse->globalPosition().toPoint() == m_drag.pressGlobal)
            return true;
        if (item >= 0)
            m_designer.moveItem(item, kept);
        else
            m_designer.moveRule(rule, kept.y());
        // The rebuild reads the new position back from the designer, so the marks and the strip
        // follow the drop. It deletes this widget later, inside whose event this runs.
        refresh();
        emit changed();
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

} // namespace qv
