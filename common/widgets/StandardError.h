#pragma once

// Runs one user action; a data-service or database error raised by it is shown in the standard
// error box and ends that action, as every window treats such failures. Answers whether the
// action finished without one. Slots must never let these errors escape into Qt's event loop.

#include <QWidget>

#include <functional>

namespace qv {

bool runShowingErrors(const std::function<void()> &action, QWidget *parent = nullptr);

} // namespace qv
