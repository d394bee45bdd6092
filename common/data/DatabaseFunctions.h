#pragma once

// The SQL functions a peer of the data server may call, and the suite's own versions of those
// whose engine counterparts are unsafe in this SQLite (3.15): instr reads outside its values
// and is quadratic, LIKE and trim can run for minutes inside one call, where the statement's
// time limit is never looked at. The own ones give the engine's results on every statement
// the suite sends, cost at most text × pattern, and ask the connection's watch now and then.
//
//   sqlfunctions::LongWork work{watch, &state};   // the same check as the progress handler
//   sqlfunctions::install(db, &work);            // and every other function refuses
//   ... authorizer: sqlfunctions::allowed(name) for SQLITE_FUNCTION

#include <string>

struct sqlite3;

namespace qv::sqlfunctions {

// What the suite's statements call over the link (case-insensitive, as SQLite names them).
bool allowed(const char *name);
// The allow-list, for messages and documents.
const char *const *allowedNames(int *count);

// A check that long work inside one function call asks every so many steps: nonzero stops the
// statement as interrupted. The same the connection's progress handler asks between steps.
struct LongWork {
    int (*check)(void *) = nullptr;
    void *context = nullptr;
};

// Every function the engine defines, allowed or not.
const char *const *engineFunctions(int *count);
// What a statement that calls a function outside the allow-list fails with.
std::string refusalText(const char *function);

// On this connection, replaces every engine function outside the allow-list by one that fails
// the statement with refusalText() (so the authorizer is not the only fence: the engine has
// nothing else to call, whatever route leads there), and like (2 and 3 arguments), instr and
// trim (1 and 2 arguments) by the suite's own. work must outlive the connection; it may be
// changed later. Answers false when a function could not be replaced.
bool install(sqlite3 *db, const LongWork *work);

} // namespace qv::sqlfunctions
