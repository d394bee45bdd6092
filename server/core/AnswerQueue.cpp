/*
 * Queues one session's outgoing answer bytes in three stages that keep their order: an anonymous
 * memory window of page-rounded size, then an encrypted unnamed spool file, then an in-memory
 * overflow array. append puts bytes into the earliest stage that can take them without overtaking
 * bytes already queued further on. sendTo drains the window, refills it from the spool, then sends
 * the overflow, and releases everything once all is sent. Window pages are charged to HeapCeiling
 * and to a process-wide counter only as they are touched, and release gives them back.
 */
#include "server/core/AnswerQueue.h"

#include "common/data/Database.h"
#include "common/data/DiskReserve.h"
#include "server/core/HeapCeiling.h"
#include "server/core/TServerMethods1.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qv::server {

namespace {

// Window sizes and memory charges are rounded to this.
constexpr qint64 PageBytes = 4096;
// Bytes encrypted and written in one go.
constexpr qint64 SpoolChunk = 64 * 1024;

// All sessions' windows together, counted here as well as in the ceiling.
std::atomic<qint64> windowsHeld{0};

QString noRoom() { return QStringLiteral("The data server has too little disk space to hold this answer for the client"); }

QString failed(int error)
{
    return QStringLiteral("The data server could not hold this answer for the client (%1)")
        .arg(QString::fromLocal8Bit(std::strerror(error)));
}

// EINTR is treated like a full socket: sendTo returns and the caller sends again later.
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

} // namespace

// A file without a name, encrypted at each byte's position with a key of its own (AES-256 in
// counter mode), so that a write that failed halfway is simply written again elsewhere.
class AnswerQueue::Spool {
public:
    static std::unique_ptr<Spool> open(const QString &folder, QString *reason)
    {
        const QByteArray where = QFile::encodeName(folder);
        // The file has no name while it is open and disappears when its descriptor is closed in
        // the destructor.
        int fd = ::open(where.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd < 0) {
            // A file system without unnamed files: one made and unlinked at once.
            QByteArray pattern = where + "/.qv-answer-XXXXXX";
            fd = ::mkostemp(pattern.data(), O_CLOEXEC);
            if (fd >= 0) {
                ::fchmod(fd, 0600);
                ::unlink(pattern.constData());
            }
        }
        if (fd < 0) {
            *reason = failed(errno);
            return nullptr;
        }
        auto spool = std::unique_ptr<Spool>(new (std::nothrow) Spool(fd, where));
        // A missing cipher context means the key could not be set up, so the spool is refused.
        if (!spool || !spool->m_cipher) {
            *reason = QStringLiteral("The data server has no memory left for this request");
            return nullptr;
        }
        return spool;
    }

    ~Spool()
    {
        ::close(m_fd);
        // The disk reservation is returned for every byte written, including bytes already read
        // back.
        DiskReserve::releaseKept(m_written);
        EVP_CIPHER_CTX_free(m_cipher);
    }

    qint64 unread() const { return m_written - m_read; }

    bool write(const char *data, qint64 size, QString *reason)
    {
        // Disk space for the whole frame is reserved before anything is written.
        if (!DiskReserve::keepBytes(m_folder, size)) {
            *reason = noRoom();
            return false;
        }
        // Written in SpoolChunk pieces, each encrypted at its own file offset. A short write
        // resumes where it stopped; for example 150000 bytes go as 65536, 65536 and 18928.
        for (qint64 done = 0; done < size;) {
            const qint64 part = qMin(SpoolChunk, size - done);
            crypt(m_written + done, reinterpret_cast<const unsigned char *>(data) + done, m_scratch, part);
            const ssize_t n = ::pwrite(m_fd, m_scratch, size_t(part), m_written + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                *reason = n < 0 && errno != ENOSPC && errno != EDQUOT ? failed(errno) : noRoom();
                // Nothing of the frame stays: the next one is written in its place.
                if (::ftruncate(m_fd, m_written) != 0) {
                }
                // The file is cut back to m_written, and only this frame's reservation is
                // returned, so the file holds only whole frames.
                DiskReserve::releaseKept(size);
                return false;
            }
            done += n;
        }
        m_written += size;
        return true;
    }

    // Reads up to max of the next bytes into `into`: the bytes read, or -1 when the file failed.
    qint64 read(char *into, qint64 max)
    {
        const qint64 want = qMin(max, unread());
        qint64 done = 0;
        while (done < want) {
            const ssize_t n = ::pread(m_fd, into + done, size_t(want - done), m_read + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return -1;
            done += n;
        }
        // Decrypted in place in SpoolChunk pieces, keyed by file offset, so the key stream matches
        // the one used when writing.
        for (qint64 at = 0; at < done; at += SpoolChunk) {
            const qint64 part = qMin(SpoolChunk, done - at);
            auto *bytes = reinterpret_cast<unsigned char *>(into + at);
            crypt(m_read + at, bytes, bytes, part);
        }
        m_read += done;
        return done;
    }

private:
    // Each spool gets a fresh random key. The system generator is used if OpenSSL's fails, and the
    // key is wiped once loaded.
    Spool(int fd, QByteArray folder) : m_fd(fd), m_folder(QFile::decodeName(folder)), m_cipher(EVP_CIPHER_CTX_new())
    {
        unsigned char key[32];
        if (RAND_bytes(key, sizeof key) != 1)
            QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key), sizeof key / sizeof(quint32));
        const unsigned char start[16] = {};
        if (m_cipher && EVP_EncryptInit_ex(m_cipher, EVP_aes_256_ctr(), nullptr, key, start) != 1) {
            EVP_CIPHER_CTX_free(m_cipher);
            m_cipher = nullptr;
        }
        OPENSSL_cleanse(key, sizeof key);
    }

    // The key stream from byte `offset` on, combined with n bytes (at most SpoolChunk).
    void crypt(qint64 offset, const unsigned char *in, unsigned char *out, qint64 n)
    {
        unsigned char counter[16] = {};
        qToBigEndian<quint64>(quint64(offset / 16), counter + 8);
        EVP_EncryptInit_ex(m_cipher, nullptr, nullptr, nullptr, counter);
        int length = 0;
        if (const int skip = int(offset % 16)) {
            unsigned char unused[16] = {};
            EVP_EncryptUpdate(m_cipher, unused, &length, unused, skip);
        }
        EVP_EncryptUpdate(m_cipher, out, &length, in, int(n));
    }

    const int m_fd;
    const QString m_folder;
    EVP_CIPHER_CTX *m_cipher;
    qint64 m_written = 0;
    qint64 m_read = 0;
    // A 64 KiB buffer inside the object, which open() allocates with new.
    unsigned char m_scratch[SpoolChunk];
};

// Rounded down to whole pages, with at least one page. 10000 gives 8192 and 1000 gives 4096.
AnswerQueue::AnswerQueue(qint64 window, QString spoolFolder)
    : m_window(qMax<qint64>(PageBytes, window / PageBytes * PageBytes)), m_spoolFolder(std::move(spoolFolder))
{
}

AnswerQueue::~AnswerQueue() { release(); }

bool AnswerQueue::isEmpty() const { return m_head == m_tail && !m_spool && m_afterAt == m_after.size(); }

bool AnswerQueue::isFull() const
{
    // Full as soon as anything is spooled or waiting in the overflow, because later bytes must
    // queue behind those.
    return m_tail - m_head >= m_window || m_spool || m_afterAt < m_after.size();
}

qint64 AnswerQueue::spooled() const { return m_spool ? m_spool->unread() : 0; }

void AnswerQueue::append(const char *data, qint64 size, bool mustKeep)
{
    if (size <= 0)
        return;
    QString reason;
    // Once the overflow holds bytes, everything goes there. While the spool holds bytes, the
    // window is skipped so nothing overtakes them.
    if (m_afterAt == m_after.size()) {
        if (!m_spool && windowTakes(data, size))
            return;
        if (spoolTakes(data, size, &reason))
            return;
    } else {
        reason = noRoom(); // the spool refused before: what comes after it waits behind
    }
    // A frame no stage took is kept in memory only if it is small or mustKeep; otherwise the
    // failure reason is thrown.
    if (size > SmallFrame && !mustKeep)
        throw DatabaseError(reason);
    m_after.append(data, size);
}

bool AnswerQueue::windowTakes(const char *data, qint64 size)
{
    const qint64 waiting = m_tail - m_head;
    // Checks the bytes still waiting plus the new ones against the window, not just the free space
    // at the end.
    if (waiting + size > m_window)
        return false;
    // Mapped on first use. Pages are charged only when room() reaches them.
    if (!m_buffer) {
        void *mapped = ::mmap(nullptr, size_t(m_window), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            return false;
        m_buffer = static_cast<char *>(mapped);
        m_capacity = m_window;
    }
    // Compacts when the tail would pass the end. With window 8192, head 6000, tail 8000 and size
    // 1000, the 2000 waiting bytes move to the front, giving head 0 and tail 2000.
    if (m_tail + size > m_capacity) {
        memmove(m_buffer, m_buffer + m_head, size_t(waiting));
        m_head = 0;
        m_tail = waiting;
    }
    if (!room(m_tail + size, false))
        return false;
    memcpy(m_buffer + m_tail, data, size_t(size));
    m_tail += size;
    return true;
}

bool AnswerQueue::room(qint64 end, bool forced)
{
    // Rounds the end up to a page and charges only pages past those already touched. End 5000
    // rounds to 8192, and with 4096 touched the charge is 4096.
    const qint64 pages = (end + PageBytes - 1) / PageBytes * PageBytes;
    if (pages <= m_touched)
        return true;
    const qint64 more = pages - m_touched;
    const qint64 ceiling = HeapCeiling::ceiling();
    // A ceiling of zero or less removes the quarter limit, but HeapCeiling::take must still agree.
    if ((ceiling <= 0 || windowsHeld.load(std::memory_order_relaxed) + more <= ceiling / 4) && HeapCeiling::take(more)) {
        windowsHeld.fetch_add(more, std::memory_order_relaxed);
        m_counted += more;
    } else if (!forced) {
        return false;
    }
    m_touched = pages;
    return true;
}

bool AnswerQueue::spoolTakes(const char *data, qint64 size, QString *reason)
{
    if (!m_spool)
        m_spool = Spool::open(m_spoolFolder, reason);
    if (!m_spool)
        return false;
    if (m_spool->write(data, size, reason))
        return true;
    // An empty spool that failed is dropped, so the next append may use the window again.
    if (m_spool->unread() == 0)
        m_spool.reset();
    return false;
}

bool AnswerQueue::refill()
{
    // sendTo reaches this only when the window is drained, so resetting head and tail loses
    // nothing.
    if (!m_spool)
        return false;
    if (!m_buffer) {
        void *mapped = ::mmap(nullptr, size_t(m_window), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED)
            throw std::bad_alloc();
        m_buffer = static_cast<char *>(mapped);
        m_capacity = m_window;
    }
    m_head = m_tail = 0;
    // A window the ceiling keeps small still moves the answer on, a little at a time.
    qint64 want = qMin(m_spool->unread(), m_capacity);
    // When the ceiling refuses, at most SmallFrame bytes are read, with their pages forced.
    if (!room(want, false)) {
        want = qMin(want, SmallFrame);
        room(want, true);
    }
    const qint64 n = m_spool->read(m_buffer, want);
    if (n <= 0)
        throw PeerGone{}; // the rest of the answer is lost: the peer cannot be answered rightly
    m_tail = n;
    if (m_spool->unread() == 0)
        m_spool.reset(); // its file is gone with it
    return true;
}

// Sends the window, then spool refills, then the overflow, and returns the bytes sent in this
// call. A full socket ends the call early, and any other send error throws PeerGone.
qint64 AnswerQueue::sendTo(int fd)
{
    qint64 taken = 0;
    for (;;) {
        const char *from = nullptr;
        qint64 size = 0;
        if (m_head < m_tail) {
            from = m_buffer + m_head;
            size = m_tail - m_head;
        } else if (refill()) {
            continue;
        } else if (m_afterAt < m_after.size()) {
            from = m_after.constData() + m_afterAt;
            size = m_after.size() - m_afterAt;
        } else {
            // Everything has been sent: the memory is unmapped and its charge returned.
            release();
            return taken;
        }
        const ssize_t n = ::send(fd, from, size_t(size), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (wouldBlock())
                return taken;
            throw PeerGone{};
        }
        // Uses the same test that chose the source, so the sent count advances the stage it came
        // from.
        if (m_head < m_tail)
            m_head += n;
        else
            m_afterAt += n;
        taken += n;
    }
}

// Leaves the queue empty and reusable. Dropping the spool closes its file and returns its disk
// reservation, and a second call finds nothing left to free.
void AnswerQueue::release()
{
    if (m_buffer)
        ::munmap(m_buffer, size_t(m_capacity));
    m_buffer = nullptr;
    m_capacity = 0;
    if (m_counted > 0) {
        HeapCeiling::giveBack(m_counted);
        windowsHeld.fetch_sub(m_counted, std::memory_order_relaxed);
    }
    m_touched = m_counted = 0;
    m_head = m_tail = 0;
    m_spool.reset();
    m_after = QByteArray();
    m_afterAt = 0;
}

} // namespace qv::server
