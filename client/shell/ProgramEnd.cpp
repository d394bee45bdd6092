#include "client/shell/ProgramEnd.h"

#include <QCoreApplication>

namespace qv::ProgramEnd {

namespace {
Action g_action;
bool g_requested = false;
} // namespace

void setAction(Action action) { g_action = std::move(action); }

void request()
{
    // Once is enough: the dialog's own end and its caller's both land here.
    if (g_requested)
        return;
    g_requested = true;
    if (g_action) {
        g_action();
        return;
    }
    // Leaves every running event loop, a modal dialog's as well as the main one.
    QCoreApplication::exit(0);
}

bool requested() { return g_requested; }

void reset() { g_requested = false; }

} // namespace qv::ProgramEnd
