#pragma once

// The search field of the list windows: Enter starts the window's search, and a double-click
// empties it where the window wants that (the hint says so in every window).

#include <QLineEdit>

namespace qv {

class MasterListSearchBox : public QLineEdit {
    Q_OBJECT

public:
    explicit MasterListSearchBox(QWidget *parent = nullptr);

    void setClearsOnDoubleClick(bool clears) { m_clearsOnDoubleClick = clears; }
    bool clearsOnDoubleClick() const { return m_clearsOnDoubleClick; }

signals:
    void searchRequested();

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool m_clearsOnDoubleClick = true;
};

} // namespace qv
