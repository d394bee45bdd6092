/*
 * Turns link messages into framed bytes and back: a frame is a 4-byte big-endian payload length
 * followed by one CBOR map. Incoming bytes pass through FrameChecker as they arrive, which walks
 * the raw CBOR item by item and keeps its position and open containers between feed() calls, so
 * that only a Complete frame is decoded by readCheckedFrame(). Query answers skip QCborMap:
 * readQueryBlock() first tries FastReader on the common encodings, and on anything else it rewinds
 * the RowBlock to its mark and reparses with QCborStreamReader. RowBlock keeps cells and values in
 * two GrowingBuffers, which on Linux move to their own mapped pages from 1 MiB.
 */
#include "common/data/LinkProtocol.h"

#include <QCborArray>
#include <QCborStreamReader>
#include <QtEndian>

#ifdef Q_OS_LINUX
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <cstdlib>
#include <cstring>
#include <new>
#include <limits>

namespace qv::link {

// The length is stored big-endian in the 4 bytes at header, so header must have room for
// HeaderSize bytes.
void writeFrameHeader(char *header, qsizetype payloadSize) { qToBigEndian<quint32>(quint32(payloadSize), header); }

QByteArray encodeFrame(const QCborMap &map)
{
    // The payload is encoded first so that its size is known. For example {ok: true} encodes as a1
    // 62 6f 6b f5, 5 bytes, giving the 9-byte frame 00 00 00 05 a1 62 6f 6b f5.
    const QByteArray payload = map.toCborValue().toCbor();
    // Left uninitialized because the header and the payload copy overwrite every byte.
    QByteArray frame(HeaderSize + payload.size(), Qt::Uninitialized);
    writeFrameHeader(frame.data(), payload.size());
    memcpy(frame.data() + HeaderSize, payload.constData(), size_t(payload.size()));
    return frame;
}

// Reads the 4 header bytes as a big-endian count; all four must already be in.
quint32 frameLength(const char *header) { return qFromBigEndian<quint32>(header); }

FrameChecker::State FrameChecker::feed(const char *bytes, qint64 available)
{
    const auto *data = reinterpret_cast<const uchar *>(bytes);
    // Bytes past the frame's end, such as the start of the next frame in the same buffer, are
    // never looked at.
    available = qMin(available, m_frameSize);
    // Once Complete or Refused, later calls return that state at once without reading anything.
    while (m_state == NeedMore) {
        // Containers whose declared items are all taken are closed here, before the next item, so
        // that a finished top map is noticed.
        while (!m_open.empty() && m_open.back().remaining == 0)
            m_open.pop_back();
        if (m_started && m_open.empty())
            return m_state = m_pos == m_frameSize ? Complete : Refused; // one map and nothing after it
        switch (takeItem(data, available)) {
        case Taken:
            break;
        case Short: // an item's bytes are taken only once they are all in; until then it is read again
            // If the whole frame is in and an item still lacks bytes, it claims more than the
            // frame holds. Example: a 5-byte frame a1 62 6f 6b f5 fed its first byte only: the map
            // head is taken, the key is Short, 1 < 5, so NeedMore.
            return available >= m_frameSize ? refuse() : NeedMore;
        case Bad:
            return refuse();
        }
    }
    return m_state;
}

FrameChecker::Step FrameChecker::takeItem(const uchar *data, qint64 available)
{
    if (m_pos >= available)
        return Short;
    // The pointer into m_open stays valid because nothing is pushed until openContainer(), after
    // countItem() has used it.
    Open *parent = m_open.empty() ? nullptr : &m_open.back();
    // A break byte is checked before readHead(), which would otherwise read 0xff as an indefinite
    // simple value.
    if (data[m_pos] == 0xff)
        return takeBreak(parent);
    Head head;
    if (const Step step = readHead(data + m_pos, available - m_pos, head); step != Taken)
        return step;
    // Short and Bad are returned before countItem() changes any counters, because a Short item is
    // read again from the same m_pos on the next feed.
    qint64 body = 0;
    if (const Step step = measureBody(head, parent, available, body); step != Taken)
        return step;
    if (!countItem(head, parent))
        return Bad;
    // Only a definite string has a body here; the items of a container are taken one by one on
    // later passes.
    m_pos += head.size + body;
    return openContainer(head) ? Taken : Bad;
}

FrameChecker::Step FrameChecker::takeBreak(Open *parent)
{
    // Only an indefinite container ends with a break, and a map only after a whole pair.
    if (!parent || parent->remaining >= 0 || (parent->major == 5 && parent->count % 2 != 0))
        return Bad;
    ++m_pos;
    m_open.pop_back();
    return Taken;
}

FrameChecker::Step FrameChecker::readHead(const uchar *at, qint64 available, Head &head)
{
    // The top three bits are the major type and the low five bits the additional info. For example
    // 0x19 0x01 0x00 gives major 0, info 25, a 3-byte head and value 256.
    head.major = at[0] >> 5;
    head.info = at[0] & 31;
    head.indefinite = head.info == 31;
    head.size = 1;
    // Info 24 to 27 adds 1, 2, 4 or 8 argument bytes. Info 28 to 30 is reserved. Info 31
    // (indefinite) keeps the 1-byte head.
    if (head.info >= 24 && head.info <= 27)
        head.size += 1 << (head.info - 24);
    else if (head.info >= 28 && head.info <= 30)
        return Bad;
    if (available < head.size)
        return Short;
    // For floats (major 7, info 25 to 27) value holds the raw bits, which are never used as a
    // number.
    head.value = head.info < 24 ? quint64(head.info) : 0;
    for (int i = 1; i < head.size; ++i)
        head.value = (head.value << 8) | at[i];
    return Taken;
}

FrameChecker::Step FrameChecker::measureBody(const Head &head, const Open *parent, qint64 available,
                                             qint64 &body) const
{
    // left may be negative only if the head itself is cut short by the frame's end; the
    // comparisons below then refuse any length.
    const qint64 left = m_frameSize - m_pos - head.size; // bytes of the frame after this head
    if (parent && parent->major <= 3 && (head.major != parent->major || head.indefinite))
        return Bad; // a chunk of an indefinite string is a definite string of its kind
    if (head.indefinite && (head.major < 2 || head.major > 5))
        return Bad;
    switch (head.major) {
    case 0:
    case 1:
        break;
    case 2:
    case 3:
        // A string longer than what is left of the frame is refused as soon as its head is in,
        // without waiting for its body.
        if (!head.indefinite) {
            if (head.value > quint64(left))
                return Bad;
            body = qint64(head.value);
            if (available - m_pos - head.size < body)
                return Short;
        }
        break;
    case 4:
    case 5:
        // Every item takes a byte at least: a count the frame cannot hold is refused.
        if (!head.indefinite
            && (head.value > quint64(limit::MaxElements) || head.value * (head.major == 5 ? 2 : 1) > quint64(left)))
            return Bad;
        break;
    case 6: // tags: the link sends none
        return Bad;
    default: // simple values: false, true, null, undefined and floats
        // Info below 20 and info 24 (a simple value in the next byte) are refused. Info 25 to 27
        // are half, single and double floats.
        if (!((head.info >= 20 && head.info <= 23) || (head.info >= 25 && head.info <= 27)))
            return Bad;
    }
    return Taken;
}

bool FrameChecker::countItem(const Head &head, Open *parent)
{
    // The first item must be the map; anything before or instead of it refuses the frame.
    if (!m_started && head.major != 5)
        return false; // the frame is one map
    m_started = true;
    // Every item counts toward MaxItems: keys, values, containers and string chunks alike.
    if (++m_items > limit::MaxItems)
        return false;
    if (parent) {
        ++parent->count;
        // remaining is never 0 here, because feed() pops finished containers first, so the else
        // branch is an indefinite parent. Only arrays and maps have a per-container cap there;
        // string chunks are bounded by MaxItems alone.
        if (parent->remaining > 0)
            --parent->remaining;
        else if (parent->major >= 4 && parent->count > limit::MaxElements * (parent->major == 5 ? 2 : 1))
            return false;
    }
    return true;
}

bool FrameChecker::openContainer(const Head &head)
{
    // Indefinite strings are pushed too, so that measureBody() can check their chunks against the
    // parent's major type.
    if (!head.indefinite && head.major != 4 && head.major != 5)
        return true;
    if (qsizetype(m_open.size()) >= limit::MaxDepth)
        return false;
    // A definite map of n entries expects 2n items. An empty one is pushed with 0 and popped by
    // the next pass in feed().
    const qint64 items = head.indefinite ? -1 : qint64(head.value) * (head.major == 5 ? 2 : 1);
    m_open.push_back(Open{items, 0, quint8(head.major)});
    return true;
}

std::optional<QCborMap> readFrame(const QByteArray &payload)
{
    FrameChecker check(payload.size());
    // The whole payload is given in one call, so NeedMore cannot come back; only Complete is
    // accepted.
    if (check.feed(payload.constData(), payload.size()) != FrameChecker::Complete)
        return std::nullopt;
    return readCheckedFrame(payload);
}

std::optional<QCborMap> readCheckedFrame(const QByteArray &payload)
{
    QCborParserError error;
    const QCborValue value = QCborValue::fromCbor(payload, &error);
    // Decoding errors and a non-map top value are still checked here, even after a FrameChecker
    // pass.
    if (error.error != QCborError::NoError || !value.isMap())
        return std::nullopt;
    return value.toMap();
}

QCborValue toCbor(const QVariant &value)
{
    // Each kind maps to one CBOR type; Text leaves the switch and ends as a string through
    // toString().
    switch (valueKind(value)) {
    case ValueKind::Null:
        return QCborValue(QCborValue::Null);
    case ValueKind::Blob:
        return QCborValue(value.toByteArray());
    case ValueKind::Integer:
        return QCborValue(value.toLongLong());
    case ValueKind::Real:
        return QCborValue(value.toDouble());
    case ValueKind::Text:
        break;
    }
    return QCborValue(value.toString());
}

QVariant fromCbor(const QCborValue &value)
{
    // Booleans, null, undefined, arrays, maps and tags all come back as an invalid QVariant.
    switch (value.type()) {
    case QCborValue::Integer:
        return QVariant(value.toInteger());
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::String:
        return QVariant(value.toString());
    case QCborValue::ByteArray:
        return QVariant(value.toByteArray());
    default:
        return QVariant();
    }
}

void FrameWriter::value(const QVariant &value)
{
    // Writes the same CBOR type toCbor() picks for each kind, with blobs as major type 2 byte
    // strings.
    switch (valueKind(value)) {
    case ValueKind::Null:
        return null();
    case ValueKind::Blob: {
        const QByteArray bytes = value.toByteArray();
        return string(2, bytes.constData(), bytes.size());
    }
    case ValueKind::Integer:
        return integer(value.toLongLong());
    case ValueKind::Real:
        return real(value.toDouble());
    case ValueKind::Text:
        return text(value.toString());
    }
}

void FrameWriter::params(const QVariant &params)
{
    // Map keys are written as text and come in QVariantMap's key order.
    if (params.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = params.toMap();
        startMap(map.size());
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            text(it.key());
            value(it.value());
        }
        return;
    }
    // An invalid or null params value is written as an empty array, so the field is always
    // present.
    if (!params.isValid() || params.isNull())
        return startArray(0);
    // Any other value is written as an array of whatever toList() gives for it.
    const QVariantList list = params.toList();
    startArray(list.size());
    for (const QVariant &v : list)
        value(v);
}

QCborValue paramsToCbor(const QVariant &params)
{
    // Builds the same shapes as FrameWriter::params(), so a frame built either way carries the
    // same params.
    if (params.typeId() == QMetaType::QVariantMap) {
        QCborMap map;
        const QVariantMap source = params.toMap();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            map.insert(it.key(), toCbor(it.value()));
        return map;
    }
    QCborArray list;
    if (params.isValid() && !params.isNull())
        for (const QVariant &v : params.toList())
            list.append(toCbor(v));
    return list;
}

QVariant paramsFromCbor(const QCborValue &value)
{
    // Map keys are turned back into text with toString().
    if (value.isMap()) {
        QVariantMap map;
        const QCborMap source = value.toMap();
        for (auto it = source.constBegin(); it != source.constEnd(); ++it)
            map.insert(it.key().toString(), fromCbor(it.value()));
        return map;
    }
    QVariantList list;
    // A value that is neither a map nor an array gives an empty list, because toArray() then
    // yields an empty array.
    for (const QCborValue &v : value.toArray())
        list.append(fromCbor(v));
    return list;
}

namespace {

QString readText(QCborStreamReader &reader)
{
    QString text;
    auto chunk = reader.readString();
    // Stops on EndOfString or on Error. On error the partial text is returned and the reader's
    // lastError() tells the caller.
    while (chunk.status == QCborStreamReader::Ok) {
        text += chunk.data;
        chunk = reader.readString();
    }
    return text;
}

QByteArray readBytes(QCborStreamReader &reader)
{
    QByteArray bytes;
    auto chunk = reader.readByteArray();
    while (chunk.status == QCborStreamReader::Ok) {
        bytes += chunk.data;
        chunk = reader.readByteArray();
    }
    return bytes;
}

} // namespace

GrowingBuffer::GrowingBuffer(const GrowingBuffer &other)
{
    // Only the used bytes are copied, so the copy's capacity is its size (rounded up to whole
    // pages once it is mapped).
    if (other.m_size > 0) {
        reallocate(other.m_size);
        memcpy(m_bytes, other.m_bytes, size_t(other.m_size));
        m_size = other.m_size;
    }
}

GrowingBuffer::~GrowingBuffer() { release(); }

void GrowingBuffer::release()
{
#ifdef Q_OS_LINUX
    // A mapped block is unmapped with its capacity, which is the page-rounded length it was mapped
    // with.
    if (m_mapped)
        munmap(m_bytes, size_t(m_capacity));
    else
#endif
        std::free(m_bytes);
    // Emptied so that a later reallocate() starts from nothing and a second release() does
    // nothing.
    m_bytes = nullptr;
    m_capacity = 0;
    m_mapped = false;
}

void GrowingBuffer::reallocate(qsizetype capacity)
{
    if (capacity == 0)
        return release();
#ifdef Q_OS_LINUX
    constexpr qsizetype MappedFrom = 1024 * 1024;
    // Example with 4096-byte pages: a capacity of 1,050,000 is rounded up to 257 pages, 1,052,672
    // bytes.
    if (capacity >= MappedFrom) {
        const qsizetype page = qsizetype(sysconf(_SC_PAGESIZE));
        capacity = (capacity + page - 1) / page * page;
        // The first mapping is fresh anonymous pages; later growth is done with mremap, which may
        // move the pages without copying their bytes.
        void *bytes = m_mapped ? mremap(m_bytes, size_t(m_capacity), size_t(capacity), MREMAP_MAYMOVE)
                               : mmap(nullptr, size_t(capacity), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (bytes == MAP_FAILED)
            throw std::bad_alloc();
        // The malloc block's bytes are copied only on the move into mapped pages, which happens
        // once.
        if (!m_mapped && m_size > 0)
            memcpy(bytes, m_bytes, size_t(m_size)); // under a mebibyte, once
        if (!m_mapped)
            std::free(m_bytes);
        m_bytes = static_cast<char *>(bytes);
        m_capacity = capacity;
        m_mapped = true;
        return;
    }
    // A mapped block squeezed below the threshold goes back to malloc. Only bytes that still fit
    // are copied, and release() clears m_mapped.
    if (m_mapped) { // squeezed below the mapped size: back to a malloc block
        void *bytes = std::malloc(size_t(capacity));
        if (!bytes)
            throw std::bad_alloc();
        memcpy(bytes, m_bytes, size_t(qMin(m_size, capacity)));
        release();
        m_bytes = static_cast<char *>(bytes);
        m_capacity = capacity;
        return;
    }
#endif
    // realloc with a null m_bytes allocates fresh, so the first growth needs no special case.
    void *bytes = std::realloc(m_bytes, size_t(capacity));
    if (!bytes)
        throw std::bad_alloc();
    m_bytes = static_cast<char *>(bytes);
    m_capacity = capacity;
}

QVariant RowBlock::value(int row, int column) const
{
    // No bounds check: row must be below rowCount() and column below width().
    const Cell &c = cell(row, column);
    // m_data has no block when only nulls or empty values were stored; "" keeps the pointer valid
    // for a length of 0.
    const char *at = m_data.data() ? m_data.data() + c.offset : ""; // an empty text stays empty, not null
    const qsizetype length = c.info & LengthMask;
    switch (Type(c.info >> 29)) {
    case Text:
        return QVariant(QString::fromUtf8(at, length));
    case Bytes:
        return QVariant(QByteArray(at, length));
    case Integer: {
        qint64 n;
        // Numbers are read with memcpy because their offsets in the data buffer carry no
        // alignment.
        memcpy(&n, at, sizeof n);
        return QVariant(n);
    }
    case Real: {
        double d;
        memcpy(&d, at, sizeof d);
        return QVariant(d);
    }
    default:
        return QVariant();
    }
}

QVector<QVariant> RowBlock::row(int row) const
{
    QVector<QVariant> values;
    // One QVariant for each column, in column order.
    values.reserve(m_width);
    for (int column = 0; column < m_width; ++column)
        values.push_back(value(row, column));
    return values;
}

void RowBlock::clear()
{
    m_width = 0;
    // Assigning fresh buffers frees the old memory through the swap in GrowingBuffer's assignment.
    m_cells = GrowingBuffer();
    m_data = GrowingBuffer();
}

void RowBlock::squeeze()
{
    m_data.squeeze();
    m_cells.squeeze();
}

// A null takes a cell but no data bytes; its length is 0.
void RowBlock::appendNull() { pushCell(Cell{quint32(m_data.size()), quint32(Null) << 29}); }

void RowBlock::appendInteger(qint64 value)
{
    begin(Integer);
    // begin() records the offset and end() sets the length to the 8 bytes written.
    memcpy(grow(sizeof value), &value, sizeof value);
    end();
}

void RowBlock::appendReal(double value)
{
    begin(Real);
    memcpy(grow(sizeof value), &value, sizeof value);
    end();
}

void RowBlock::begin(Type type) { pushCell(Cell{quint32(m_data.size()), quint32(type) << 29}); }

char *RowBlock::grow(qsizetype bytes)
{
    return m_data.grow(bytes);
}

void RowBlock::trim(qsizetype bytes) { m_data.shrink(m_data.size() - bytes); }

void RowBlock::end()
{
    // Always the newest cell, the one begin() pushed.
    Cell &c = reinterpret_cast<Cell *>(m_cells.data())[cellCount() - 1];
    // The length is the count of data bytes since the cell's offset. Example: begin at offset 100,
    // grow(5), trim(2) leaves size 103, so the length is 3.
    c.info = (c.info & ~LengthMask) | (quint32(m_data.size() - c.offset) & LengthMask);
}

void RowBlock::appendString(Type type, const char *data, qsizetype size)
{
    // The length is stored up front and masked to 29 bits, so callers keep size within LengthMask.
    pushCell(Cell{quint32(m_data.size()), (quint32(type) << 29) | (quint32(size) & LengthMask)});
    if (size > 0)
        memcpy(grow(size), data, size_t(size));
}

void RowBlock::rewind(const Mark &to)
{
    // Cells and data past the mark are dropped, but the memory is kept. Width is not restored;
    // readQueryBlock() sets it back itself.
    m_cells.shrink(to.cells * qsizetype(sizeof(Cell)));
    m_data.shrink(to.used);
}

namespace {

// A text or byte string straight into the block, without a QString or QByteArray between.
bool readStringInto(QCborStreamReader &reader, RowBlock &block, RowBlock::Type type)
{
    block.begin(type);
    qsizetype total = 0;
    for (;;) {
        // A negative chunk size, for an unknown or failed chunk, is read as 0 so that grow() is
        // never given a negative count.
        const qsizetype size = qMax<qsizetype>(reader.currentStringChunkSize(), 0);
        char *at = size > 0 ? block.grow(size) : nullptr;
        const auto r = reader.readStringChunk(at, size);
        const qsizetype got = r.status == QCborStreamReader::Ok ? r.data : 0;
        // Room was grown for the whole chunk; whatever was not filled is given back before the
        // next chunk.
        block.trim(size - got);
        total += got;
        if (r.status == QCborStreamReader::Error || total > qint64(RowBlock::LengthMask)
            || block.dataSize() > RowBlock::MaxData) {
            // The cell is closed even on failure, so that the block stays consistent until the
            // caller rewinds it.
            block.end();
            return false;
        }
        if (r.status == QCborStreamReader::EndOfString) {
            block.end();
            return true;
        }
    }
}

bool readCellInto(QCborStreamReader &reader, RowBlock &block)
{
    switch (reader.type()) {
    case QCborStreamReader::UnsignedInteger:
    case QCborStreamReader::NegativeInteger:
        // MaxData is checked before each value is appended; every number adds 8 bytes.
        if (block.dataSize() > RowBlock::MaxData)
            return false;
        block.appendInteger(reader.toInteger());
        return reader.next();
    case QCborStreamReader::Double:
        if (block.dataSize() > RowBlock::MaxData)
            return false;
        block.appendReal(reader.toDouble());
        return reader.next();
    case QCborStreamReader::Float:
        if (block.dataSize() > RowBlock::MaxData)
            return false;
        // Single and half floats are widened to double, the only real type a RowBlock holds.
        block.appendReal(reader.toFloat());
        return reader.next();
    case QCborStreamReader::Float16:
        if (block.dataSize() > RowBlock::MaxData)
            return false;
        block.appendReal(float(reader.toFloat16()));
        return reader.next();
    case QCborStreamReader::String:
        return readStringInto(reader, block, RowBlock::Text);
    case QCborStreamReader::ByteArray:
        return readStringInto(reader, block, RowBlock::Bytes);
    default:
        // Booleans, null, undefined, tags and nested containers become a null cell; next() skips
        // the whole item.
        block.appendNull();
        return reader.next();
    }
}

} // namespace

namespace {

bool readQueryBlockSlowly(const QByteArray &payload, QueryBlockAnswer &answer)
{
    // Reset so that a key missing from the frame reads as false.
    answer.ok = false;
    answer.more = false;
    QCborStreamReader reader(payload);
    if (!reader.isMap() || !reader.enterContainer())
        return false;
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        if (!reader.isString())
            return false;
        const QString name = readText(reader);
        // A known key with an unexpected type falls through to the last branch and its value is
        // skipped.
        if (name == key::Ok && reader.isBool()) {
            answer.ok = reader.toBool();
            reader.next();
        } else if (name == key::More && reader.isBool()) {
            answer.more = reader.toBool();
            reader.next();
        } else if (name == key::Error && reader.isString()) {
            answer.error = readText(reader);
        } else if (name == key::Columns && reader.isArray()) {
            answer.hasColumns = true;
            answer.columns.clear();
            reader.enterContainer();
            while (reader.lastError() == QCborError::NoError && reader.hasNext())
                answer.columns << readText(reader);
            reader.leaveContainer();
        } else if (name == key::Rows && reader.isArray()) {
            answer.hasRows = true;
            // The width comes from the columns known at this point: this frame's, if they came
            // before the rows, or those kept from earlier frames.
            const int width = int(answer.columns.size());
            RowBlock &block = answer.rows;
            // Rows from earlier frames fix the width; a frame with other columns is refused rather
            // than mixing widths.
            if (block.rowCount() > 0 && block.width() != width)
                return false;
            block.setWidth(width);
            reader.enterContainer();
            while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
                if (!reader.isArray())
                    return false;
                reader.enterContainer();
                int n = 0;
                while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
                    // Extra cells are skipped and missing ones filled with nulls below, so every
                    // row adds exactly width cells.
                    if (n++ < width) {
                        if (!readCellInto(reader, block))
                            return false;
                    } else {
                        reader.next();
                    }
                }
                for (; n < width; ++n)
                    block.appendNull();
                reader.leaveContainer();
            }
            reader.leaveContainer();
        } else {
            reader.next();
        }
    }
    if (reader.lastError() != QCborError::NoError)
        return false;
    reader.leaveContainer();
    return reader.lastError() == QCborError::NoError;
}


// The answer frames the server writes, read by hand: definite strings and rows, plain numbers
// and nulls. Anything else (still valid CBOR) is left to QCborStreamReader.
class FastReader {
public:
    enum Result { Done, Unusual };

    explicit FastReader(const QByteArray &payload)
        : m_p(reinterpret_cast<const uchar *>(payload.constData())), m_end(m_p + payload.size())
    {
    }

    Result read(QueryBlockAnswer &answer)
    {
        int major;
        quint64 count;
        bool indefinite;
        // The top item must be a map, definite or indefinite; any other shape goes to the slow
        // path.
        if (!head(major, count, indefinite) || major != 5)
            return Unusual;
        for (;;) {
            if (indefinite) {
                if (m_p >= m_end)
                    return Unusual;
                if (*m_p == 0xff) {
                    ++m_p;
                    break;
                }
            } else if (count-- == 0) {
                break;
            }
            const char *name;
            qsizetype size;
            if (!string(3, name, size))
                return Unusual;
            // Keys are compared as raw bytes against the five known names; any other key is
            // Unusual, so unknown fields are handled by the slow reader.
            const QLatin1StringView key(name, size);
            if (key == QLatin1StringView("ok")) {
                if (!boolean(answer.ok))
                    return Unusual;
            } else if (key == QLatin1StringView("more")) {
                if (!boolean(answer.more))
                    return Unusual;
            } else if (key == QLatin1StringView("error")) {
                const char *text;
                qsizetype length;
                if (!string(3, text, length))
                    return Unusual;
                answer.error = QString::fromUtf8(text, length);
            } else if (key == QLatin1StringView("columns")) {
                if (!columns(answer.columns))
                    return Unusual;
                answer.hasColumns = true;
            } else if (key == QLatin1StringView("rows")) {
                if (!rows(int(answer.columns.size()), answer.rows))
                    return Unusual;
                answer.hasRows = true;
            } else {
                return Unusual;
            }
        }
        // Bytes left after the map make the frame Unusual rather than Done.
        return m_p == m_end ? Done : Unusual;
    }

private:
    bool head(int &major, quint64 &value, bool &indefinite)
    {
        if (m_p >= m_end)
            return false;
        const uchar b = *m_p++;
        major = b >> 5;
        const int info = b & 31;
        indefinite = false;
        if (info < 24) {
            value = quint64(info);
            return true;
        }
        int n;
        switch (info) {
        case 24: n = 1; break;
        case 25: n = 2; break;
        case 26: n = 4; break;
        case 27: n = 8; break;
        case 31:
            indefinite = true;
            value = 0;
            // 0xff (major 7, info 31) is refused here; callers look for a break byte themselves
            // before calling head() where one is allowed.
            return major != 7; // a stray break
        default:
            return false;
        }
        if (m_end - m_p < n)
            return false;
        value = 0;
        // The argument is big-endian. Example: 1a 00 01 00 00 gives major 0 and value 65536.
        for (int i = 0; i < n; ++i)
            value = (value << 8) | m_p[i];
        m_p += n;
        return true;
    }

    bool string(int wanted, const char *&data, qsizetype &size)
    {
        int major;
        quint64 length;
        bool indefinite;
        // data points into the payload without a copy and stays valid only while the payload does.
        if (!head(major, length, indefinite) || major != wanted || indefinite || length > quint64(m_end - m_p))
            return false;
        data = reinterpret_cast<const char *>(m_p);
        size = qsizetype(length);
        m_p += length;
        return true;
    }

    bool boolean(bool &value)
    {
        // Only the single bytes f4 (false) and f5 (true) are accepted.
        if (m_p >= m_end || (*m_p != 0xf4 && *m_p != 0xf5))
            return false;
        value = *m_p++ == 0xf5;
        return true;
    }

    // The count of a definite array, or -1 for an indefinite one.
    bool array(qint64 &count)
    {
        int major;
        quint64 value;
        bool indefinite;
        // Each element takes a byte at least, so a definite count larger than the bytes left is
        // refused before any loop runs on it.
        if (!head(major, value, indefinite) || major != 4 || value > quint64(m_end - m_p))
            return false;
        count = indefinite ? -1 : qint64(value);
        return true;
    }

    bool atEnd(qint64 &count)
    {
        if (count < 0) {
            if (m_p < m_end && *m_p == 0xff) {
                ++m_p;
                return true;
            }
            return false;
        }
        // A definite count is decreased on every call that does not end the array.
        return count-- == 0;
    }

    bool columns(QStringList &names)
    {
        // Cleared first, so the names in this frame replace those of earlier frames.
        names.clear();
        qint64 count;
        if (!array(count))
            return false;
        while (!atEnd(count)) {
            const char *text;
            qsizetype size;
            if (m_p >= m_end || !string(3, text, size))
                return false;
            names << QString::fromUtf8(text, size);
        }
        return true;
    }

    bool rows(int width, RowBlock &block)
    {
        if (block.rowCount() > 0 && block.width() != width)
            return false;
        block.setWidth(width);
        qint64 count;
        if (!array(count))
            return false;
        while (!atEnd(count)) {
            qint64 cells;
            // A row longer than width is Unusual here; the slow path skips its extra cells
            // instead.
            if (m_p >= m_end || !array(cells) || cells < 0 || cells > width)
                return false;
            for (qint64 c = 0; c < cells; ++c)
                if (!cell(block))
                    return false;
            // Short rows are filled with nulls so that every row has width cells.
            for (qint64 c = cells; c < width; ++c)
                block.appendNull();
        }
        return true;
    }

    bool cell(RowBlock &block)
    {
        if (m_p >= m_end)
            return false;
        // The info bits are read before head() moves m_p past the byte.
        const int info = *m_p & 31;
        int major;
        quint64 value;
        bool indefinite;
        if (!head(major, value, indefinite) || indefinite || block.dataSize() > RowBlock::MaxData)
            return false;
        switch (major) {
        case 0:
            if (value > quint64(std::numeric_limits<qint64>::max()))
                return false;
            block.appendInteger(qint64(value));
            return true;
        case 1:
            if (value > quint64(std::numeric_limits<qint64>::max()))
                return false;
            // Major 1 holds -1 - n. Example: 38 63 is n = 99, so -100.
            block.appendInteger(-1 - qint64(value));
            return true;
        case 2:
        case 3:
            // The length must fit both the bytes left and the 29-bit length field of a cell.
            if (value > quint64(m_end - m_p) || value > RowBlock::LengthMask)
                return false;
            block.appendString(major == 3 ? RowBlock::Text : RowBlock::Bytes, reinterpret_cast<const char *>(m_p),
                               qsizetype(value));
            m_p += value;
            return true;
        case 7:
            switch (info) {
            case 20: case 21: case 22: case 23: // false, true, null, undefined
                block.appendNull();
                return true;
            // head() has put the float's bits in host order, so memcpy turns them into the number.
            // Half floats (info 25) are Unusual and left to the slow path.
            case 26: {
                const quint32 bits = quint32(value);
                float f;
                memcpy(&f, &bits, sizeof f);
                block.appendReal(f);
                return true;
            }
            case 27: {
                double d;
                memcpy(&d, &value, sizeof d);
                block.appendReal(d);
                return true;
            }
            default:
                return false;
            }
        default:
            return false;
        }
    }

    const uchar *m_p;
    const uchar *m_end;
};

} // namespace

bool readQueryBlock(const QByteArray &payload, QueryBlockAnswer &answer)
{
    // All that FastReader may change partway is saved, so that an Unusual frame can be reread from
    // the same starting point.
    const RowBlock::Mark mark = answer.rows.mark();
    const int width = answer.rows.width();
    const QStringList columns = answer.columns;
    const bool hasColumns = answer.hasColumns;
    answer.ok = false;
    answer.more = false;
    answer.hasRows = false;
    if (FastReader(payload).read(answer) == FastReader::Done)
        return true;
    answer.rows.rewind(mark);
    answer.rows.setWidth(width);
    answer.columns = columns;
    answer.hasColumns = hasColumns;
    answer.hasRows = false;
    // The fast path may have set an error before it gave up; the slow path must start without it.
    answer.error.clear();
    return readQueryBlockSlowly(payload, answer);
}

// The reply shape {ok: true}, which the caller fills in with the answer's fields.
QCborMap okAnswer()
{
    QCborMap map;
    map.insert(key::Ok, true);
    return map;
}

// The reply shape {ok: false, error: message}.
QCborMap errorAnswer(const QString &message)
{
    QCborMap map;
    map.insert(key::Ok, false);
    map.insert(key::Error, message);
    return map;
}

} // namespace qv::link
