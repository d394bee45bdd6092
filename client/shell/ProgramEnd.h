#pragma once

// Ending the client: the login's "退出", its forced end and an abandoned login all come here.
// The program quits its event loops; tests replace the action to observe the end instead.

#include <functional>

namespace qv::ProgramEnd {

using Action = std::function<void()>;

// nullptr restores the real end.
void setAction(Action action);
void request(); // only the first request acts
bool requested();
// Tests: forget an earlier request.
void reset();

} // namespace qv::ProgramEnd
