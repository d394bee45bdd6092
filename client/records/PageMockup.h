#pragma once

// The page mock-up shared by both template designers: the page at true scale (one stored
// pixel is one pixel at 96 dpi), its print bands, the rule lines and one draggable text per
// item, all placed by the sheet library's layout of the template. A drag moves the item within
// its band, and the status read-out gives the position the drop saves. What lies off the paper
// (and so does not print) waits in a strip below it, one item beside the other, from where it
// can be dragged back; showing it there never changes its stored position.

#include <QLabel>
#include <QPointer>
#include <QVector>
#include <QWidget>

namespace qv {

class TemplateDesigner;

class PageMockup : public QWidget {
    Q_OBJECT
public:
    // Space around the page, pixels.
    static constexpr int Border = 12;

    explicit PageMockup(TemplateDesigner &designer, QWidget *parent = nullptr);

    // Builds the mock-up again from the designer's template.
    void refresh();
    // The text widget of an item, or nullptr when it shows nothing.
    QWidget *itemWidget(int item) const;
    // A rule bar of the triplicate sheet (0 or 1), or nullptr.
    QWidget *ruleWidget(int rule) const;
    // Where the page's top-left corner lies in this widget.
    QPoint pageOrigin() const { return {Border, Border}; }
    // The paper in this widget.
    QRect pageRect() const;
    // The strip below the paper that holds the items off it; empty when there are none.
    QRect outsideStrip() const { return m_strip; }

    QSize sizeHint() const override;

signals:
    // "鼠标位置：..." read-out of a mouse move over an item.
    void statusText(const QString &text);
    // An item or rule was dropped (the template changed).
    void changed();

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Drag {
        QWidget *widget = nullptr;
        QPoint pressGlobal;
        QPoint start;  // the item's position in its band (a rule: left and top) at the press
        bool active = false;
        bool moved = false; // a press and release without a move changes nothing
    };

    // An item's stored position (item >= 0), else a rule bar's left and top.
    QPoint storedPosition(int item, int rule) const;
    // Where an item (item >= 0) or a rule bar starts a drag, in its band: its stored position,
    // or, waiting in the strip off the paper, where it is shown there.
    QPoint dragStart(QWidget *widget, int item, int rule) const;
    // Lays the items off the paper out in the strip below it, one beside the other.
    void placeOutside(const QVector<QWidget *> &outside);
    // Where the drag in progress would leave the item or rule with the cursor at global.
    QPoint keptPosition(int item, int rule, QPoint global) const;
    // The top-left corner of an item's band on the page (a rule's: the triplicate band), pixels.
    QPoint bandCorner(int item) const;

    TemplateDesigner &m_designer;
    QVector<QWidget *> m_items; // per item of the template kind
    QVector<QWidget *> m_rules;
    QVector<QWidget *> m_outside; // the items and rules shown in the strip
    QRect m_strip;
    Drag m_drag;
};

} // namespace qv
