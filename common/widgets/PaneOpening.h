#pragma once

// The opening height of a detail pane under a master list: readable as long as the list keeps
// `listRows` whole rows (11: what 1366x768 leaves beside readable panes), never higher than the
// pane needs to be readable and never lower than its least height; the list takes the rest. The pane follows the window's size that way until the user
// folds, opens or drags it (the window calls stop()).
//
//   auto *opening = new PaneOpener(this, m_listView->table(), {
//       .height = [pane] { return pane->height(); },
//       .setHeight = [pane](int h) { pane->setFixedHeight(h); },
//       .readable = [this] { return readablePaneHeight(m_pane, m_text, heightForLines(m_text, 3)); },
//       .least = 80});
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
    int listRows = 11;
};

// Heights that show `lines` lines of a text box, `rows` rows and the heading of a table.
int heightForLines(const QPlainTextEdit *box, int lines);
int heightForRows(const QTableView *table, int rows);
// The pane's height with `detail` (inside it) at `detailHeight`: from the layouts' least sizes,
// whatever the pane's size is now.
int readablePaneHeight(const QWidget *pane, const QWidget *detail, int detailHeight);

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
    void fit();

    QPointer<QTableView> m_list;
    PaneSizing m_sizing;
    bool m_following = true;
};

} // namespace qv
