/*
 * Implements the byte-wise scrambler and the salted password hashes. Enc and Dec use the same key
 * index i % 8, so Dec undoes Enc for any text whose characters fit in one byte. PasswordHash::make
 * and verify share derive, and verify reads the round count back from the stored text. matches
 * chooses between the hash and the older Enc form by the stored value's prefix.
 */
#include "common/data/Scrambler.h"

#include "qvsettings.h"

#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace qv {

Scrambler::Scrambler(QByteArray key) : m_key(std::move(key))
{
    // Checked only in debug builds; Enc and Dec index the key with i % 8, so a shorter key would
    // read past its end.
    Q_ASSERT(m_key.size() == 8);
}

Scrambler Scrambler::encKeyTable() { return Scrambler(QByteArray::fromHex(settings::EncKeyHex)); }

Scrambler Scrambler::smsKeyTable() { return Scrambler(QByteArray::fromHex(settings::SmsKeyHex)); }

QString Scrambler::Enc(const QString &text) const
{
    QString result;
    result.reserve(text.size() * 2);
    for (int i = 0; i < text.size(); ++i) {
        // Only the low byte is kept, so a character above 0xFF loses its high byte. Example: 'A'
        // (0x41) with a key byte of 0x03 becomes 0x42, written "42".
        const quint8 low = quint8(text.at(i).unicode() & 0xFF);
        const quint8 scrambled = low ^ quint8(m_key.at(i % 8));
        result += QStringLiteral("%1").arg(scrambled, 2, 16, QLatin1Char('0')).toUpper();
    }
    return result;
}

std::optional<QString> Scrambler::Dec(const QString &scrambled) const
{
    const auto digit = [](QChar c) -> int {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        return -1;
    };
    QString result;
    // Integer division drops a trailing odd character; an empty text gives an empty result, not a
    // failure.
    const qsizetype pairs = scrambled.size() / 2;
    result.reserve(pairs);
    for (qsizetype i = 0; i < pairs; ++i) {
        const int high = digit(scrambled.at(i * 2));
        const int low = digit(scrambled.at(i * 2 + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        result += QChar(char16_t(quint8(high * 16 + low) ^ quint8(m_key.at(i % 8))));
    }
    return result;
}

namespace PasswordHash {

namespace {
constexpr int Rounds = 20000;
constexpr int KeyLength = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int rounds)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, rounds, KeyLength);
}
} // namespace

QString make(const QString &password)
{
    QByteArray salt(16, Qt::Uninitialized);
    // fillRange writes 16 / 4 = 4 32-bit words, which covers all 16 salt bytes.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), salt.size() / 4);
    // The result reads pbkdf2-sha256$20000$, then 32 hex digits of salt, a $, and 64 hex digits of
    // derived key (KeyLength is 32 bytes).
    return QStringLiteral("pbkdf2-sha256$%1$%2$%3")
        .arg(Rounds)
        .arg(QString::fromLatin1(salt.toHex()), QString::fromLatin1(derive(password, salt, Rounds).toHex()));
}

bool isHash(const QString &stored)
{
    return stored.startsWith(QLatin1String("pbkdf2-sha256$"));
}

bool matches(const QString &password, const QString &stored)
{
    if (isHash(stored))
        return verify(password, stored);
    // An older row is compared with Enc of the typed password; an empty password scrambles to an
    // empty text, so it matches an empty stored value.
    return stored == Scrambler::encKeyTable().Enc(password);
}

bool verify(const QString &password, const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    // The stored round count is used, not Rounds, so hashes made with another count still verify.
    const int rounds = parts.at(1).toInt(&ok);
    if (!ok || rounds < 1)
        return false;
    const QByteArray expected = QByteArray::fromHex(parts.at(3).toLatin1());
    const QByteArray actual = derive(password, QByteArray::fromHex(parts.at(2).toLatin1()), rounds);
    // A missing or mismatched hash part differs in length and fails here, before the byte
    // comparison.
    if (expected.size() != actual.size())
        return false;
    // Compared in full whatever the first difference, so timing says nothing.
    quint8 diff = 0;
    for (int i = 0; i < actual.size(); ++i)
        diff |= quint8(actual.at(i)) ^ quint8(expected.at(i));
    return diff == 0;
}

} // namespace PasswordHash

} // namespace qv
