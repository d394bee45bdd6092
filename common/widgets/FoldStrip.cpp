/*
 * A fixed-thickness tool button sits beside a pane and toggles it between two fixed sizes along
 * the strip's axis, flipping its arrow to match. Until folds() is called, clicks and setOpen
 * resize nothing. showFolded only turns the arrow.
 */
#include "common/widgets/FoldStrip.h"

namespace qv {

namespace {
constexpr int Thickness = 10;

Qt::ArrowType opposite(Qt::ArrowType arrow)
{
    switch (arrow) {
    case Qt::LeftArrow: return Qt::RightArrow;
    case Qt::RightArrow: return Qt::LeftArrow;
    case Qt::UpArrow: return Qt::DownArrow;
    case Qt::DownArrow: return Qt::UpArrow;
    // Non-directional arrows such as NoArrow stay as they are.
    default: return arrow;
    }
}
} // namespace

FoldStrip::FoldStrip(Qt::ArrowType foldsTowards, const char *name, QWidget *parent)
    : QToolButton(parent), m_foldsTowards(foldsTowards)
{
    setObjectName(QString::fromLatin1(name));
    setArrowType(foldsTowards);
    if (upright()) {
        setFixedWidth(Thickness);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    } else {
        setFixedHeight(Thickness);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
}

bool FoldStrip::upright() const { return m_foldsTowards == Qt::LeftArrow || m_foldsTowards == Qt::RightArrow; }

void FoldStrip::folds(QWidget *pane, int openSize, int foldedSize)
{
    m_pane = pane;
    m_openSize = openSize;
    m_foldedSize = foldedSize;
    connect(this, &QToolButton::clicked, this, [this] {
        // The pane's current size decides each click: below openSize it opens, otherwise it folds.
        // For example, with openSize 200, a pane 60 wide opens to 200.
        const int size = upright() ? m_pane->width() : m_pane->height();
        setOpen(size < m_openSize);
    });
}

void FoldStrip::setOpen(bool open)
{
    if (!m_pane)
        return;
    const int size = open ? m_openSize : m_foldedSize;
    if (upright())
        m_pane->setFixedWidth(size);
    else
        m_pane->setFixedHeight(size);
    showFolded(!open);
}

void FoldStrip::showFolded(bool folded)
{
    setArrowType(folded ? opposite(m_foldsTowards) : m_foldsTowards);
}

} // namespace qv
