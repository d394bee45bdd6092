#pragma once

// The opening height of a detail pane under a master list: as high as the list's whole rows
// (15 by default) leave room for, never higher than the pane needs to be readable and never
// lower than its least height. The pane follows the window's size that way until the user
// folds, opens or drags it (the window calls stop()).
//
//   auto *opening = new PaneOpener(this, m_listView->table(), {
//       .height = [pane] { return pane->height(); },
//       .setHeight = [pane](int h) { pane->setFixedHeight(h); },
//       .readable = [this] { return m_pane->height() + missingForThreeLines(); }});
//   connect(strip, &QToolButton::clicked, opening, &PaneOpener::stop);

#include <QObject>
#include <QPointer>
#include <QPlainTextEdit>
#include <QTableView>

#include <functional>

namespace qv {

struct PaneSizing {
    std::function<int()> height;
    std::function<void(int)> setHeight;
    std::function<int()> readable; // the pane's height with its rows or lines readable
    int least = 28;
    int listRows = 15;
};

// Pixels a text box lacks to show `lines` lines, a table to show `rows` rows (0 when it has them).
int lackForLines(const QPlainTextEdit *box, int lines);
int lackForRows(const QTableView *table, int rows);

// Pure rule: the pane's new height, given the list's spare room beyond its whole rows.
int paneOpeningHeight(int paneHeight, int listViewportHeight, int rowHeight, int listRows, int readable, int least);

// Watches `window` (its child): at its first show and its resizes the pane takes the opening
// height, until stop().
class PaneOpener : public QObject {
public:
    PaneOpener(QWidget *window, QTableView *list, PaneSizing sizing);
    void stop() { m_following = false; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    static constexpr int MaxSteps = 4;
    void fit(int stepsLeft);

    QPointer<QTableView> m_list;
    PaneSizing m_sizing;
    bool m_following = true;
};

} // namespace qv
