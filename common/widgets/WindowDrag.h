#pragma once

// Borderless windows move with a left-button drag on their background (or on a header strip).
// Children that take the mouse themselves (buttons, edits, lists) keep their clicks; presses
// that reach `handle` start the drag.
//
//   dragWindowBy(this);              // the whole background
//   dragWindowBy(headerStrip, this); // only the header

class QWidget;

namespace qv {

void dragWindowBy(QWidget *handle, QWidget *window);
inline void dragWindowBy(QWidget *window) { dragWindowBy(window, window); }

} // namespace qv
