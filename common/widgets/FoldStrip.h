#pragma once

// The narrow strip beside a pane that folds the pane away and opens it again. Its arrow points
// the way a click moves the pane: towards the edge while the pane is open, back when folded.

#include <QToolButton>

namespace qv {

class FoldStrip : public QToolButton {
public:
    // foldsTowards: Left or Right make an upright strip, Up or Down a lying one.
    FoldStrip(Qt::ArrowType foldsTowards, const char *name, QWidget *parent);

    // From now on a click folds `pane` to foldedSize pixels while it is open (openSize or more
    // across the strip) and opens it to openSize otherwise.
    void folds(QWidget *pane, int openSize, int foldedSize);
    // Sizes the pane given to folds() and turns the arrow.
    void setOpen(bool open);
    // Turns the arrow only, for a pane sized elsewhere.
    void showFolded(bool folded);

private:
    bool upright() const;

    Qt::ArrowType m_foldsTowards;
    QWidget *m_pane = nullptr;
    int m_openSize = 0;
    int m_foldedSize = 0;
};

} // namespace qv
