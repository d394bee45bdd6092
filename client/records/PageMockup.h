#pragma once

// The page mock-up shared by both template designers: the page at true scale (one stored
// pixel is one pixel at 96 dpi), its print bands, the rule lines and one draggable text per
// item, all placed by the sheet library's layout of the template. A drag moves the item freely;
// on release the designer keeps it inside its band.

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
        QPoint startPos; // the widget's position at the press
        bool active = false;
    };

    TemplateDesigner &m_designer;
    QVector<QWidget *> m_items; // per item of the template kind
    QVector<QWidget *> m_rules;
    Drag m_drag;
};

} // namespace qv
