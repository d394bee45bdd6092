#pragma once

// A label that cuts its text to its width with "…" instead of demanding the room for all of
// it, so a long text never widens its window; the whole text shows as the tool tip.
//
//   auto *status = new ElidedLabel(QString(), bar);
//   status->setText(longNotice);   // the window keeps its size

#include <QLabel>

namespace qv {

class ElidedLabel : public QLabel {
    Q_OBJECT
public:
    explicit ElidedLabel(const QString &text = QString(), QWidget *parent = nullptr);
    QSize minimumSizeHint() const override;
    // The text as painted.
    QString shownText() const;
    // Width that shows the whole text.
    int wholeTextWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
};

} // namespace qv
