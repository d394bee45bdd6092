#pragma once

// Wire format of the data-service link, shared by the client (LinkClient) and the data server.
//
// A frame is a 4-byte big-endian length followed by one CBOR map of that many bytes.
// Requests carry "op": hello, query, exec, apply or call. Answers carry "ok" (true), or
// "ok" false with "error", the database's or the server's message.
//
//   hello  {class, key}                               -> {answerSeconds}
//   query  {provider, sql, params}                    -> {columns: [..], rows: [[..], ..], more}
//          and while more is true, further frames {rows: [[..], ..], more}
//   exec   {provider, sql, params}                    -> {affected}
//   apply  {provider, sql, params, changes, maxErrors}-> {errorCount, messages: [..], written: [..]}
//   call   {method, arg}                              -> {result}
//
// params is an array (for "?") or a map (for ":name"). A change is
//   {kind: "insert", values: {column: value}} or
//   {kind: "update", original: {column: value}, values: {column: value}}.
// maxErrors below 0 tolerates any number of errors; written lists the indexes of the changes
// that were kept. An apply's "ok" says it was carried out, not that anything was saved: with
// errorCount above maxErrors nothing was, and written is empty. Cell values are null, text, integer, real or bytes. answerSeconds is how long
// the server may take to answer a request (its time limits, and a write's wait for the file's
// writer): a client that waits that long hears the server's own reason for a stopped one.

#include "common/data/Database.h"

#include <QByteArray>
#include <QCborMap>
#include <QCborValue>
#include <QString>
#include <QVariant>
#include <QtEndian>

#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace qv::link {

namespace key {
inline const QString Op = QStringLiteral("op");
inline const QString Ok = QStringLiteral("ok");
inline const QString Error = QStringLiteral("error");
inline const QString Class = QStringLiteral("class");
inline const QString Key = QStringLiteral("key");
inline const QString Provider = QStringLiteral("provider");
inline const QString Sql = QStringLiteral("sql");
inline const QString Params = QStringLiteral("params");
inline const QString Columns = QStringLiteral("columns");
inline const QString Rows = QStringLiteral("rows");
inline const QString Affected = QStringLiteral("affected");
inline const QString Changes = QStringLiteral("changes");
inline const QString MaxErrors = QStringLiteral("maxErrors");
inline const QString ErrorCount = QStringLiteral("errorCount");
inline const QString Messages = QStringLiteral("messages");
inline const QString Written = QStringLiteral("written");
inline const QString More = QStringLiteral("more");
inline const QString Kind = QStringLiteral("kind");
inline const QString Values = QStringLiteral("values");
inline const QString Original = QStringLiteral("original");
inline const QString Method = QStringLiteral("method");
inline const QString Arg = QStringLiteral("arg");
inline const QString Result = QStringLiteral("result");
inline const QString AnswerSeconds = QStringLiteral("answerSeconds");
} // namespace key

namespace op {
inline const QString Hello = QStringLiteral("hello");
inline const QString Query = QStringLiteral("query");
inline const QString Exec = QStringLiteral("exec");
inline const QString Apply = QStringLiteral("apply");
inline const QString Call = QStringLiteral("call");
} // namespace op

inline const QString KindInsert = QStringLiteral("insert");
inline const QString KindUpdate = QStringLiteral("update");

constexpr int HeaderSize = 4;

// The 4-byte length followed by the encoded map.
QByteArray encodeFrame(const QCborMap &map);
// Writes the 4-byte length of a payload at header, for a frame built in place.
void writeFrameHeader(char *header, qsizetype payloadSize);

// A frame's CBOR written straight into one buffer grown ahead: a cell costs its head byte(s)
// and a copy of its bytes, with no device or writer call between. Room for the frame's length
// is kept at the front, so the whole frame goes to the socket in one write.
class FrameWriter {
public:
    explicit FrameWriter(qsizetype reserve) { m_bytes.resize(HeaderSize + reserve); }
    qsizetype size() const { return m_used - HeaderSize; } // the payload's
    // Payload bytes it holds before it grows again; reserve() grows it to hold this many.
    qsizetype capacity() const { return m_bytes.size() - HeaderSize; }
    void reserve(qsizetype payload)
    {
        if (HeaderSize + payload > m_bytes.size())
            m_bytes.resize(HeaderSize + payload);
    }
    QByteArray takeFrame()
    {
        writeFrameHeader(m_bytes.data(), size());
        m_bytes.resize(m_used);
        return std::exchange(m_bytes, QByteArray());
    }

    void byte(quint8 b) { *room(1) = char(b); }
    // The head of an item: major type and its argument, in the shortest form.
    void head(quint8 major, quint64 value)
    {
        char *p = room(9);
        m_used -= 9 - writeHead(p, major, value);
    }
    void string(quint8 major, const char *data, qsizetype size)
    {
        char *p = room(size + 9);
        const int h = writeHead(p, major, quint64(size));
        if (size > 0)
            memcpy(p + h, data, size_t(size));
        m_used -= 9 - h;
    }
    void text(const QString &value)
    {
        const QByteArray utf8 = value.toUtf8();
        string(3, utf8.constData(), utf8.size());
    }
    void integer(qint64 value) { value >= 0 ? head(0, quint64(value)) : head(1, quint64(-1 - value)); }
    void real(double value)
    {
        quint64 bits;
        memcpy(&bits, &value, sizeof bits);
        char *p = room(9);
        p[0] = char(0xfb);
        qToBigEndian<quint64>(bits, p + 1);
    }
    void boolean(bool value) { byte(value ? 0xf5 : 0xf4); }
    void null() { byte(0xf6); }
    void startIndefinite(quint8 major) { byte(quint8(major << 5 | 31)); }
    void endIndefinite() { byte(0xff); }
    void startMap(qsizetype entries) { head(5, quint64(entries)); }
    void startArray(qsizetype items) { head(4, quint64(items)); }
    // A value as the link carries it: null, bytes, integer, real or text (as toCbor()).
    void value(const QVariant &value);
    // Statement parameters: a list becomes an array, a map a map (as paramsToCbor()).
    void params(const QVariant &params);

private:
    // Writes a head at p (room for 9 bytes); answers its length.
    static int writeHead(char *p, quint8 major, quint64 value)
    {
        const quint8 m = quint8(major << 5);
        if (value < 24) {
            p[0] = char(m | value);
            return 1;
        }
        if (value <= 0xff) {
            p[0] = char(m | 24);
            p[1] = char(value);
            return 2;
        }
        if (value <= 0xffff) {
            p[0] = char(m | 25);
            qToBigEndian<quint16>(quint16(value), p + 1);
            return 3;
        }
        if (value <= 0xffffffffu) {
            p[0] = char(m | 26);
            qToBigEndian<quint32>(quint32(value), p + 1);
            return 5;
        }
        p[0] = char(m | 27);
        qToBigEndian<quint64>(value, p + 1);
        return 9;
    }
    char *room(qsizetype bytes)
    {
        if (m_used + bytes > m_bytes.size())
            m_bytes.resize(qMax<qsizetype>(m_used + bytes, m_bytes.size() * 2));
        char *at = m_bytes.data() + m_used;
        m_used += bytes;
        return at;
    }
    QByteArray m_bytes;
    qsizetype m_used = HeaderSize;
};

// Length header of a frame: the number of payload bytes that follow.
quint32 frameLength(const char *header);

// What one frame may hold, checked on its raw bytes before anything is decoded.
namespace limit {
constexpr int MaxDepth = 16;               // containers inside containers
constexpr qint64 MaxElements = 999;        // of one array or map: this SQLite's own limit of a statement's parameters
constexpr qint64 MaxItems = 256 * 1024;    // of the whole frame
} // namespace limit

// Checks a frame's CBOR while its bytes arrive, before any of it is decoded: well formed, one
// map and nothing after it, no tags, no declared length or count beyond the frame's end, and
// nesting and counts within the limits. A connection can drop a frame as soon as its first
// bad bytes are in, instead of holding the rest first.
//
//   FrameChecker check(payloadSize);
//   ... as bytes arrive into buffer:  if (check.feed(buffer, size) == FrameChecker::Refused) ...
class FrameChecker {
public:
    enum State { NeedMore, Complete, Refused };
    explicit FrameChecker(qint64 frameSize) : m_frameSize(frameSize) {}
    // data holds the frame's first `available` bytes (the same bytes each time, grown);
    // checking goes on where it stopped.
    State feed(const char *data, qint64 available);

private:
    struct Open {
        qint64 remaining; // items still to come; -1 while indefinite
        qint64 count = 0; // items so far
        quint8 major;     // 2 or 3: the chunks of an indefinite string
    };
    State refuse() { return m_state = Refused; }
    struct Head {
        int major = 0;
        int info = 0;
        bool indefinite = false;
        int size = 1;     // bytes of the head
        quint64 value = 0; // the count, length or number it carries
    };
    // Taken: the item is checked and passed; Short: its bytes are not all in yet.
    enum Step { Taken, Short, Bad };
    Step takeItem(const uchar *data, qint64 available);
    Step takeBreak(Open *parent);
    static Step readHead(const uchar *at, qint64 available, Head &head);
    Step measureBody(const Head &head, const Open *parent, qint64 available, qint64 &body) const;
    bool countItem(const Head &head, Open *parent);
    bool openContainer(const Head &head);
    qint64 m_frameSize;
    qint64 m_pos = 0;
    qint64 m_items = 0;
    bool m_started = false;
    State m_state = NeedMore;
    std::vector<Open> m_open;
};

// The map of one whole frame payload, checked first; nothing when the frame is refused.
std::optional<QCborMap> readFrame(const QByteArray &payload);
// The same for a payload a FrameChecker has found Complete already, as its bytes came in.
std::optional<QCborMap> readCheckedFrame(const QByteArray &payload);

QCborValue toCbor(const QVariant &value);
QVariant fromCbor(const QCborValue &value);
// Statement parameters: a QVariantList or QVariantMap become an array or map; nothing stays undefined.
QCborValue paramsToCbor(const QVariant &params);
QVariant paramsFromCbor(const QCborValue &value);

// Bytes grown ahead, doubling. A large block is pages of its own that the kernel grows by
// remapping, so no byte is ever copied whatever state the allocator is in (realloc copies a
// block that cannot grow where it lies, and at 100,000 rows that was a third of the decoding);
// its unused tail is never touched, so it takes no memory, and is given back without a copy.
// Small blocks come from malloc.
class GrowingBuffer {
public:
    GrowingBuffer() = default;
    GrowingBuffer(const GrowingBuffer &other);
    GrowingBuffer(GrowingBuffer &&other) noexcept
        : m_bytes(std::exchange(other.m_bytes, nullptr)), m_size(std::exchange(other.m_size, 0)),
          m_capacity(std::exchange(other.m_capacity, 0)), m_mapped(std::exchange(other.m_mapped, false))
    {
    }
    GrowingBuffer &operator=(GrowingBuffer other) noexcept
    {
        std::swap(m_bytes, other.m_bytes);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
        std::swap(m_mapped, other.m_mapped);
        return *this;
    }
    ~GrowingBuffer();

    const char *data() const { return m_bytes; }
    char *data() { return m_bytes; }
    qsizetype size() const { return m_size; }
    char *grow(qsizetype bytes)
    {
        if (m_size + bytes > m_capacity)
            reallocate(qMax(m_size + bytes, m_capacity * 2 + 4096));
        char *at = m_bytes + m_size;
        m_size += bytes;
        return at;
    }
    void shrink(qsizetype size) { m_size = size; }
    void squeeze() { reallocate(m_size); }

private:
    void reallocate(qsizetype capacity);
    void release();
    char *m_bytes = nullptr;
    qsizetype m_size = 0;
    qsizetype m_capacity = 0;
    bool m_mapped = false; // pages of its own rather than a malloc block
};

// The rows of an answer in one compact block: one fixed-size cell per value, texts (UTF-8) and
// bytes side by side in one buffer. A value becomes a QVariant only when it is read.
class RowBlock {
public:
    enum Type : quint8 { Null, Text, Bytes, Integer, Real };
    // Eight bytes a value: where it starts in data, and its kind and length. Numbers are kept
    // in data as well, eight bytes each.
    struct Cell {
        quint32 offset = 0;
        quint32 info = 0; // kind in the top three bits, length below
    };
    static constexpr quint32 LengthMask = (1u << 29) - 1;
    static constexpr qint64 MaxData = 0xF0000000; // offsets stay 32 bits wide

    int width() const { return m_width; }
    int rowCount() const { return m_width > 0 ? int(cellCount() / m_width) : 0; }
    Type type(int row, int column) const { return Type(cell(row, column).info >> 29); }
    QVariant value(int row, int column) const;
    QVector<QVariant> row(int row) const;
    void clear();

    // Filling, one row after another.
    void setWidth(int width) { m_width = width; }
    qint64 dataSize() const { return m_data.size(); }
    void squeeze(); // gives back what the growth left unused
    void appendNull();
    void appendInteger(qint64 value);
    void appendReal(double value);
    // A text or bytes value written in pieces: begin(), then grow() by each piece's size and
    // write it there (trim() what was not written), then end().
    void begin(Type type);
    char *grow(qsizetype bytes);
    void trim(qsizetype bytes);
    void end();
    // A copy of the text or bytes as one value, in one step.
    void appendString(Type type, const char *data, qsizetype size);

    // Where the filling stands, to go back to it when a frame turns out unreadable.
    struct Mark {
        qsizetype cells = 0;
        qsizetype used = 0;
    };
    Mark mark() const { return Mark{cellCount(), m_data.size()}; }
    void rewind(const Mark &to);

private:
    const Cell &cell(int row, int column) const
    {
        return reinterpret_cast<const Cell *>(m_cells.data())[qsizetype(row) * m_width + column];
    }
    qsizetype cellCount() const { return m_cells.size() / qsizetype(sizeof(Cell)); }
    void pushCell(Cell c) { memcpy(m_cells.grow(sizeof(Cell)), &c, sizeof(Cell)); }
    int m_width = 0;
    GrowingBuffer m_cells; // Cell after Cell
    GrowingBuffer m_data;  // the values
};

// One frame of a query answer; the rows are added to those of the frames before it.
struct QueryBlockAnswer {
    bool ok = false;
    bool more = false;
    bool hasColumns = false; // the answer named its columns (its first frame does)
    bool hasRows = false;    // this frame carried its rows, if only none
    QString error;
    QStringList columns;
    RowBlock rows;
};
bool readQueryBlock(const QByteArray &payload, QueryBlockAnswer &answer);

QCborMap okAnswer();
QCborMap errorAnswer(const QString &message);

} // namespace qv::link
