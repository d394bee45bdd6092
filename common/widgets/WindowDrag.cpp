/*
 * Installs an event filter on the handle that moves the window while the left button is held: a
 * press records where the cursor sits relative to the window's frame, and each move places the
 * frame so that this offset is kept.
 */
#include "common/widgets/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

namespace qv {

namespace {

class WindowDrag : public QObject {
public:
    // Parented to the handle, so the filter is deleted together with it.
    WindowDrag(QWidget *handle, QWidget *window) : QObject(handle), m_handle(handle), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_handle)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (e->button() != Qt::LeftButton)
                return false;
            m_dragging = true;
            // Example: pressed at global (500, 300) with the frame at (400, 250), the offset is
            // (100, 50); a move to (520, 310) then puts the frame at (420, 260).
            m_offset = e->globalPosition().toPoint() - m_window->frameGeometry().topLeft();
            e->accept();
            return true;
        }
        case QEvent::MouseMove: {
            auto *e = static_cast<QMouseEvent *>(event);
            if (!m_dragging || !(e->buttons() & Qt::LeftButton))
                return false;
            m_window->move(e->globalPosition().toPoint() - m_offset);
            e->accept();
            return true;
        }
        case QEvent::MouseButtonRelease:
            // Answers false so the release still reaches the handle itself.
            m_dragging = false;
            return false;
        default:
            return false;
        }
    }

private:
    QWidget *m_handle;
    QWidget *m_window;
    QPoint m_offset;
    bool m_dragging = false;
};

} // namespace

void dragWindowBy(QWidget *handle, QWidget *window)
{
    handle->installEventFilter(new WindowDrag(handle, window));
}

} // namespace qv
