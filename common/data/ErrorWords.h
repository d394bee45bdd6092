#pragma once

// The one place where a database or data-service error is put into words for the user: the
// English of SQLite, of the database wrapper, of the link and of the data server becomes a
// Chinese sentence that says what failed. A text that is Chinese already passes unchanged; an
// error without words of its own keeps its original after the Chinese, for whoever helps.
//
//   Prompter::error(qv::errorInWords(e.message()));

#include <QString>

namespace qv {

QString errorInWords(const QString &message);

} // namespace qv
