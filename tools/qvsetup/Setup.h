#pragma once

// Creates the suite's database files under DIR/Data from the SQL text of data/, each keyed
// with its build-setting password. An existing file is never overwritten.

#include <QString>
#include <QStringList>

namespace qv::setup {

struct Options {
    QString operatorPassword;  // login password of the shipped operators
    QString smsPassword;       // SMS-gateway account password (stored scrambled)
    bool demo = false;         // add demo customers, contacts and affairs
    bool missingOnly = false;  // create the missing files and leave the others
    QString recordingFolder;   // demo recordings; "" = QV_RECORDING_DIR, else DIR/录音文件
};

struct Result {
    QStringList created;
    QStringList skipped; // existed already (only with missingOnly)
};

// Throws DatabaseError (or std::runtime_error) with a message for the user.
Result createDatabases(const QString &dir, const Options &options);

// The one server database, for tests that need nothing else.
void createServerDatabase(const QString &path, const Options &options);

} // namespace qv::setup
