#pragma once

// The password scrambler Enc and its reverse. Each character's low byte is combined by
// exclusive-or with an 8-byte key table, cycled from its first entry, and written as two
// uppercase hexadecimal digits. Operator passwords of old rows used the Enc table; the
// SMS-gateway password (C_DLMM) uses the bulk-SMS table, with which it is also undone.

#include <QByteArray>
#include <QString>

#include <optional>

namespace qv {

class Scrambler {
public:
    // key: exactly 8 bytes.
    explicit Scrambler(QByteArray key);

    static Scrambler encKeyTable(); // the build's Enc key table
    static Scrambler smsKeyTable(); // the build's bulk-SMS key table

    QString Enc(const QString &text) const;
    // Undoes Enc; characters come back as their low byte (Latin-1). A last odd character is
    // ignored. A pair that is not two hexadecimal digits makes it fail (no value), so a broken
    // stored text is never taken for an empty password.
    std::optional<QString> Dec(const QString &scrambled) const;

private:
    QByteArray m_key;
};

// Operator passwords: salted PBKDF2-SHA256, stored as "pbkdf2-sha256$<rounds>$<salt>$<hash>".
// Rows stored the older way hold Enc(password) with the build's key table (an empty password
// as an empty text); the login accepts them and rewrites them as a hash.
namespace PasswordHash {
QString make(const QString &password);
bool verify(const QString &password, const QString &stored);
bool isHash(const QString &stored);
// The typed password against a stored value of either form.
bool matches(const QString &password, const QString &stored);
} // namespace PasswordHash

} // namespace qv
