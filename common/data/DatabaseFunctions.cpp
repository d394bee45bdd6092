#include "common/data/DatabaseFunctions.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <strings.h>

namespace qv::sqlfunctions {

namespace {

// Where each is used: count (record counts), ifnull and trim (searches over joined fields, the
// code trees' captions), like (contains searches, with ESCAPE), instr (clients of earlier
// releases delete the SMS log's ticked rows with it; an office updates its workstations one by
// one).
const char *const Allowed[] = {"count", "ifnull", "instr", "like", "trim"};

// Every function this engine defines (SQLite 3.15 as Debian builds SQLCipher: the core and
// date functions, FTS3, R-Tree, soundex, SQLCipher's own), with the forms the keywords
// CURRENT_DATE, CURRENT_TIME and CURRENT_TIMESTAMP call. On a limited connection each one
// that is not allowed is replaced by refuse(), so no route the engine evaluates without the
// authorizer (a column's DEFAULT, say) can reach it. tst_database checks this list against
// every name the linked library holds.
const char *const EngineFunctions[] = {
    "abs", "avg", "changes", "char", "coalesce", "count", "current_date", "current_time",
    "current_timestamp", "date", "datetime", "fts3_tokenizer", "glob", "group_concat", "hex",
    "ifnull", "instr", "julianday", "last_insert_rowid", "length", "like", "likelihood", "likely",
    "load_extension", "lower", "ltrim", "match", "matchinfo", "max", "min", "nullif", "offsets",
    "optimize", "printf", "quote", "random", "randomblob", "replace", "round", "rtreedepth",
    "rtreenode", "rtrim", "snippet", "soundex", "sqlcipher_export", "sqlite_compileoption_get",
    "sqlite_compileoption_used", "sqlite_log", "sqlite_rename_parent", "sqlite_rename_table",
    "sqlite_rename_trigger", "sqlite_source_id", "sqlite_version", "strftime", "substr", "sum",
    "time", "total", "total_changes", "trim", "typeof", "unicode", "unlikely", "upper", "zeroblob",
};

// Argument counts a limited connection's statements can give a function (SQLITE_LIMIT_FUNCTION_ARG).
constexpr int MostArguments = 8;

// Long work asks the watch every this many steps.
constexpr unsigned StepsPerCheck = 1u << 16;

bool stopped(sqlite3_context *context, unsigned &steps)
{
    if (++steps % StepsPerCheck != 0)
        return false;
    const auto *work = static_cast<const LongWork *>(sqlite3_user_data(context));
    if (!work || !work->check || work->check(work->context) == 0)
        return false;
    sqlite3_result_error_code(context, SQLITE_INTERRUPT);
    return true;
}

// One character as SQLite reads it (sqlite3Utf8Read), lenient with broken UTF-8 alike.
uint32_t readChar(const unsigned char *&p, const unsigned char *end)
{
    uint32_t c = *p++;
    if (c < 0xc0)
        return c;
    const uint32_t lead = c - 0xc0;
    c = lead < 0x20 ? lead : lead < 0x30 ? lead & 0x0f : lead < 0x38 ? lead & 0x07 : lead < 0x3c ? lead & 0x03
                                                                                  : lead < 0x3e ? lead & 0x01 : 0;
    while (p < end && (*p & 0xc0) == 0x80)
        c = (c << 6) + (0x3f & *p++);
    if (c < 0x80 || (c & 0xFFFFF800) == 0xD800 || (c & 0xFFFFFFFE) == 0xFFFE)
        c = 0xFFFD;
    return c;
}

uint32_t asciiLower(uint32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// Letter case matters outside ASCII only, as in SQLite's LIKE.
bool sameChar(uint32_t pattern, uint32_t text)
{
    return pattern == text || (pattern < 0x80 && text < 0x80 && asciiLower(pattern) == asciiLower(text));
}

// A LIKE pattern made ready: runs of "%" and single "_" or characters. As in this SQLite, "%"
// is a wildcard even when it is the escape character, and so is "_" among the wildcards that
// follow a "%"; elsewhere the escape character makes the next one plain, and a pattern ending
// in it matches nothing.
struct LikePattern {
    enum Kind : uint8_t { Any, One, Char };
    struct Token {
        Kind kind;
        uint32_t c;
    };
    std::string pattern;
    uint32_t escape = 0; // 0: none
    std::vector<Token> tokens;
    bool never = false;

    LikePattern(const unsigned char *p, size_t bytes, uint32_t esc) : pattern(reinterpret_cast<const char *>(p), bytes), escape(esc)
    {
        const unsigned char *end = p + bytes;
        bool wildcards = false; // among the wildcards after a "%"
        while (p < end) {
            uint32_t c = readChar(p, end);
            if (c == '%') {
                if (tokens.empty() || tokens.back().kind != Any)
                    tokens.push_back({Any, 0});
                wildcards = true;
                continue;
            }
            if (wildcards && c == '_') {
                tokens.push_back({One, c});
                continue;
            }
            wildcards = false;
            if (escape && c == escape) {
                if (p == end) {
                    never = true;
                    return;
                }
                tokens.push_back({Char, readChar(p, end)});
                continue;
            }
            tokens.push_back({c == '_' ? One : Char, c});
        }
    }

    // Greedy, going back only to the last "%": at most text × pattern steps, never more.
    // -1 when the watch stopped it.
    int matches(const unsigned char *text, size_t bytes, sqlite3_context *context) const
    {
        if (never)
            return 0;
        const unsigned char *end = text + bytes;
        const unsigned char *at = text;
        size_t token = 0;
        const size_t count = tokens.size();
        size_t star = SIZE_MAX;
        const unsigned char *starAt = nullptr;
        unsigned steps = 0;
        while (at < end) {
            if (token < count) {
                const Token &t = tokens[token];
                if (t.kind == Any) {
                    star = token++;
                    starAt = at;
                    continue;
                }
                const unsigned char *next = at;
                const uint32_t c = readChar(next, end);
                if (t.kind == One || sameChar(t.c, c)) {
                    at = next;
                    ++token;
                    if (stopped(context, steps))
                        return -1;
                    continue;
                }
            }
            if (star == SIZE_MAX)
                return 0;
            readChar(starAt, end); // the "%" takes one more character
            at = starAt;
            token = star + 1;
            if (stopped(context, steps))
                return -1;
        }
        while (token < count && tokens[token].kind == Any)
            ++token;
        return token == count ? 1 : 0;
    }
};

void deletePattern(void *p) { delete static_cast<LikePattern *>(p); }

// like(pattern, text [, escape]): "text LIKE pattern [ESCAPE escape]".
void like(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    const unsigned char *pattern = sqlite3_value_text(argv[0]);
    const unsigned char *text = sqlite3_value_text(argv[1]);
    const int patternBytes = sqlite3_value_bytes(argv[0]);
    sqlite3 *db = sqlite3_context_db_handle(context);
    if (patternBytes > sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, -1)) {
        sqlite3_result_error(context, "LIKE or GLOB pattern too complex", -1);
        return;
    }
    uint32_t escape = 0;
    if (argc == 3) {
        const unsigned char *e = sqlite3_value_text(argv[2]);
        if (!e)
            return; // null
        const int eBytes = int(strlen(reinterpret_cast<const char *>(e)));
        const unsigned char *p = e;
        escape = eBytes > 0 ? readChar(p, e + eBytes) : 0;
        if (eBytes == 0 || p != e + eBytes) {
            sqlite3_result_error(context, "ESCAPE expression must be a single character", -1);
            return;
        }
    }
    if (!pattern || !text) {
        if ((!pattern && sqlite3_value_type(argv[0]) != SQLITE_NULL) || (!text && sqlite3_value_type(argv[1]) != SQLITE_NULL))
            sqlite3_result_error_nomem(context);
        return;
    }
    // SQLite's matcher stops at the first zero byte of either.
    const size_t patternLength = strnlen(reinterpret_cast<const char *>(pattern), size_t(patternBytes));
    const size_t textLength = strnlen(reinterpret_cast<const char *>(text), size_t(sqlite3_value_bytes(argv[1])));
    // The pattern is made ready once per statement while it stays the same.
    auto *ready = static_cast<LikePattern *>(sqlite3_get_auxdata(context, 0));
    if (!ready || ready->escape != escape || ready->pattern.size() != patternLength
        || memcmp(ready->pattern.data(), pattern, patternLength) != 0) {
        ready = new (std::nothrow) LikePattern(pattern, patternLength, escape);
        if (!ready) {
            sqlite3_result_error_nomem(context);
            return;
        }
        sqlite3_set_auxdata(context, 0, ready, deletePattern);
        ready = static_cast<LikePattern *>(sqlite3_get_auxdata(context, 0));
        if (!ready) { // not kept (out of memory): made for this row alone
            LikePattern once(pattern, patternLength, escape);
            const int result = once.matches(text, textLength, context);
            if (result >= 0)
                sqlite3_result_int(context, result);
            return;
        }
    }
    const int result = ready->matches(text, textLength, context);
    if (result >= 0)
        sqlite3_result_int(context, result);
}

// instr(haystack, needle): the 1-based position of the first occurrence, in characters (bytes
// when both are blobs); 0 when there is none. Linear (memmem); reads only the values' bytes.
void instr(sqlite3_context *context, int, sqlite3_value **argv)
{
    const int haystackType = sqlite3_value_type(argv[0]);
    const int needleType = sqlite3_value_type(argv[1]);
    if (haystackType == SQLITE_NULL || needleType == SQLITE_NULL)
        return;
    const bool text = !(haystackType == SQLITE_BLOB && needleType == SQLITE_BLOB);
    // The pointer first, then its size: taking the size first is this SQLite's own fault.
    const auto *haystack = static_cast<const unsigned char *>(text ? sqlite3_value_text(argv[0]) : sqlite3_value_blob(argv[0]));
    const int haystackBytes = sqlite3_value_bytes(argv[0]);
    const auto *needle = static_cast<const unsigned char *>(text ? sqlite3_value_text(argv[1]) : sqlite3_value_blob(argv[1]));
    const int needleBytes = sqlite3_value_bytes(argv[1]);
    if ((!haystack && haystackBytes > 0) || (!needle && needleBytes > 0) || (text && (!haystack || !needle))) {
        sqlite3_result_error_nomem(context);
        return;
    }
    if (needleBytes == 0) {
        sqlite3_result_int(context, 1);
        return;
    }
    if (needleBytes > haystackBytes) {
        sqlite3_result_int(context, 0);
        return;
    }
    // Text is searched at character starts only; a needle that starts inside a character can
    // only stand at the very start.
    if (text && (needle[0] & 0xc0) == 0x80) {
        sqlite3_result_int(context, memcmp(haystack, needle, size_t(needleBytes)) == 0 ? 1 : 0);
        return;
    }
    const void *found = memmem(haystack, size_t(haystackBytes), needle, size_t(needleBytes));
    if (!found) {
        sqlite3_result_int(context, 0);
        return;
    }
    const auto *at = static_cast<const unsigned char *>(found);
    sqlite3_int64 position = 1;
    if (!text) {
        position += at - haystack;
    } else {
        for (const unsigned char *p = haystack + 1; p <= at; ++p)
            position += (*p & 0xc0) != 0x80;
    }
    sqlite3_result_int64(context, position);
}

// trim(text [, characters]): the characters (blanks when none are given) taken from both ends.
void trim(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL)
        return;
    const auto *in = sqlite3_value_text(argv[0]);
    if (!in) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const int inBytes = sqlite3_value_bytes(argv[0]);
    const unsigned char *start = in;
    const unsigned char *end = in + inBytes;
    if (argc == 1) {
        while (start < end && *start == ' ')
            ++start;
        while (end > start && end[-1] == ' ')
            --end;
        sqlite3_result_text(context, reinterpret_cast<const char *>(start), int(end - start), SQLITE_TRANSIENT);
        return;
    }
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL)
        return;
    const auto *set = sqlite3_value_text(argv[1]);
    if (!set) {
        sqlite3_result_error_nomem(context);
        return;
    }
    const int setBytes = sqlite3_value_bytes(argv[1]);
    // The characters to take, as byte sequences, and their lengths (SQLite compares bytes).
    std::unordered_set<std::string_view> chars;
    std::vector<size_t> lengths;
    for (const unsigned char *p = set, *setEnd = set + strnlen(reinterpret_cast<const char *>(set), size_t(setBytes)); p < setEnd;) {
        const unsigned char *from = p;
        ++p;
        while (p < setEnd && (*p & 0xc0) == 0x80)
            ++p;
        const std::string_view c(reinterpret_cast<const char *>(from), size_t(p - from));
        if (chars.insert(c).second && std::find(lengths.begin(), lengths.end(), c.size()) == lengths.end())
            lengths.push_back(c.size());
    }
    std::sort(lengths.begin(), lengths.end());
    unsigned steps = 0;
    auto takes = [&](const unsigned char *at, bool fromEnd) -> size_t {
        for (size_t length : lengths) {
            if (length > size_t(end - start))
                break;
            const char *from = reinterpret_cast<const char *>(fromEnd ? at - length : at);
            if (chars.count(std::string_view(from, length)))
                return length;
        }
        return 0;
    };
    while (start < end) {
        const size_t taken = takes(start, false);
        if (!taken)
            break;
        start += taken;
        if (stopped(context, steps))
            return;
    }
    while (end > start) {
        const size_t taken = takes(end, true);
        if (!taken)
            break;
        end -= taken;
        if (stopped(context, steps))
            return;
    }
    sqlite3_result_text(context, reinterpret_cast<const char *>(start), int(end - start), SQLITE_TRANSIENT);
}

// Stands in for a function a peer may not call: the statement fails with the same words the
// authorizer gives, before the engine's own function could run.
void refuse(sqlite3_context *context, int, sqlite3_value **)
{
    const auto *name = static_cast<const char *>(sqlite3_user_data(context));
    const std::string message = refusalText(name);
    sqlite3_result_error(context, message.c_str(), int(message.size()));
}

} // namespace

std::string refusalText(const char *function)
{
    return std::string("The data server does not run this statement (the function ") + (function ? function : "") + ")";
}

const char *const *engineFunctions(int *count)
{
    if (count)
        *count = int(std::size(EngineFunctions));
    return EngineFunctions;
}

bool allowed(const char *name)
{
    if (!name)
        return false;
    for (const char *a : Allowed)
        if (strcasecmp(a, name) == 0)
            return true;
    return false;
}

const char *const *allowedNames(int *count)
{
    if (count)
        *count = int(std::size(Allowed));
    return Allowed;
}

bool install(sqlite3 *db, const LongWork *work)
{
    // First every function that is not allowed, under every count of arguments: a function
    // of the connection (an extension's) is found before the engine's built-in one of that
    // name, and one with the exact count before one that takes any.
    bool fenced = true;
    for (const char *name : EngineFunctions) {
        if (allowed(name))
            continue;
        void *refused = const_cast<char *>(name);
        for (int arguments = -1; arguments <= MostArguments; ++arguments)
            fenced &= sqlite3_create_function_v2(db, name, arguments, SQLITE_UTF8, refused, refuse, nullptr, nullptr,
                                                 nullptr)
                      == SQLITE_OK;
    }
    void *data = const_cast<LongWork *>(work);
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function_v2(db, "like", 2, flags, data, like, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "like", 3, flags, data, like, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "instr", 2, flags, data, instr, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "trim", 1, flags, data, trim, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "trim", 2, flags, data, trim, nullptr, nullptr, nullptr);
    return fenced;
}

} // namespace qv::sqlfunctions
