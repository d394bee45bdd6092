#pragma once

// Starts a print program after a staging. The print programs lie beside the client; they are
// started by absolute path only, detached, without arguments: everything they need is in the
// staging and template databases. A program that is missing or cannot be started is reported
// through the Prompter, so a print command never silently does nothing.

#include <QString>

namespace qv {

struct PlainSheet;
struct TripleSheet;
class PrintStaging;

class PrintLauncher {
public:
    enum class Program { Plain, Triple }; // plainprint (ordinary sheets), tripleprint (triplicate)

    // Looks for the programs beside the running program.
    PrintLauncher();
    // Looks for them in the given folder (made absolute).
    explicit PrintLauncher(const QString &programDir);

    QString programDir() const { return m_dir; }
    QString programPath(Program program) const;
    static QString programName(Program program);

    // Starts the program and does not wait for it. On failure shows why and answers false.
    bool start(Program program) const;

    // Stages the sheet and starts its print program. A staging that fails is shown in the
    // standard error box and no program is started. Answers whether the program was started.
    bool print(const PrintStaging &staging, const PlainSheet &sheet) const;
    bool print(const PrintStaging &staging, const TripleSheet &sheet) const;

private:
    QString m_dir;
};

} // namespace qv
