#pragma once

// The main window's status panels in one row. Each panel has a designed width; when the row is
// narrower than their sum, each panel first gives up what its text leaves empty, then the
// widest panels give way (every panel keeps at most the same share), so the row fits any screen
// and keeps its order. A text wider than its panel is cut with "…" and shown whole in the
// panel's tool tip.
//
//   auto *row = new StatusPanels({{"操作员工：", 68}, {"超级管理员", 98}}, bar);
//   row->panel(1)->setText(name);

#include "common/widgets/ElidedLabel.h"

#include <QVector>
#include <QWidget>

namespace qv {

class StatusPanels : public QWidget {
    Q_OBJECT
public:
    struct Panel {
        QString text;
        int width; // designed width in pixels; 0 keeps the panel hidden
    };

    explicit StatusPanels(const QVector<Panel> &panels, QWidget *parent = nullptr);

    ElidedLabel *panel(int index) const { return m_labels.value(index); }
    int count() const { return int(m_labels.size()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Widths for the designed ones in `available` pixels: all as designed when they fit,
    // otherwise each at most one common cap, chosen so that the sum is `available`.
    static QVector<int> sharedWidths(const QVector<int> &designed, int available);

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void placePanels();

    QVector<ElidedLabel *> m_labels;
    QVector<int> m_designed;
};

} // namespace qv
