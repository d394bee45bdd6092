/*
 * Paints the label's text cut on the right to the contents width, and shows the full text as a
 * tool tip only when it was cut. The Ignored horizontal policy and the zero minimum width let
 * layouts shrink the label freely, while wholeTextWidth reports what the full text would need.
 */
#include "common/widgets/ElidedLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QToolTip>

namespace qv {

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize ElidedLabel::minimumSizeHint() const { return QSize(0, QLabel::minimumSizeHint().height()); }

int ElidedLabel::wholeTextWidth() const
{
    const QMargins margins = contentsMargins();
    return fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 2;
}

QString ElidedLabel::shownText() const
{
    return fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
}

// Only plain text is painted here, because QLabel's own painting is bypassed entirely.
void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawItemText(&painter, contentsRect(), int(alignment()), option.palette, isEnabled(), shownText(),
                          foregroundRole());
}

bool ElidedLabel::event(QEvent *event)
{
    // Only a cut text needs the tool tip; a whole one says all already.
    if (event->type() == QEvent::ToolTip) {
        if (shownText() != text())
            QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        // Returning true consumes the tool tip event, so QLabel never shows a tool tip of its own.
        return true;
    }
    return QLabel::event(event);
}

} // namespace qv
