/*
 * Turns an English database, link or data-server error into a Chinese sentence for the user by
 * matching it against an ordered table of anchored patterns. Each pattern's capture groups are
 * copied into its Chinese template, and a group marked as a reason is itself run through the same
 * table. The compiled table is built once, on first use, and shared by every later call. Text that
 * already holds Chinese is returned as it is, and text that matches no pattern is kept inside a
 * generic Chinese failure sentence.
 */
#include "common/data/ErrorWords.h"

#include <QRegularExpression>
#include <QVector>

namespace qv {

namespace {

// One table row: a compiled pattern and the Chinese template that replaces any text it matches.
struct Wording {
    QRegularExpression english; // the original, without regard to case
    QString chinese;            // \1, \2 ... stand for what the original names, \R2 for a reason put in words
};

// The table is searched top to bottom and the first match wins, so a narrow pattern must come
// before a broader one it overlaps. For example, the disk-full case of "Cannot read database"
// comes before the general "Cannot read database (.*?): (.*)".
const QVector<Wording> &wordings()
{
    // A function-local static built by an immediately invoked lambda: the patterns are compiled
    // once, on the first call, and C++ makes that first initialisation happen only once even
    // across threads.
    static const QVector<Wording> list = [] {
        // Every pattern is anchored with ^ and $, so it has to match the whole trimmed message,
        // not just a part of it.
        const QVector<QPair<QString, QString>> table{
            // The database wrapper.
            {QStringLiteral("^Database file not found: (.*)$"), QStringLiteral("数据库文件不存在：\\1")},
            {QStringLiteral("^Not a database \\(the file is empty\\): (.*)$"),
             QStringLiteral("数据库文件是空的，不是数据库：\\1")},
            {QStringLiteral("^Wrong database password, or not a database: (.*)$"),
             QStringLiteral("数据库密码不对，或者不是数据库文件：\\1")},
            {QStringLiteral("^Cannot open database (.*?): (.*)$"), QStringLiteral("数据库文件无法打开：\\1（\\R2）")},
            // After an unclean stop the file's -shm must be rebuilt before anything is read.
            {QStringLiteral("^Cannot read database (.*?): database or disk is full$"),
             QStringLiteral("数据库所在的磁盘已满，数据库暂时无法打开：\\1。请清理磁盘，腾出空间后即可继续使用")},
            {QStringLiteral("^Cannot read database (.*?): (.*)$"), QStringLiteral("数据库文件无法读取：\\1（\\R2）")},
            {QStringLiteral("^Cannot set the key of database (.*?): .*$"), QStringLiteral("数据库文件无法解密：\\1")},
            {QStringLiteral("^The database is not open$"), QStringLiteral("数据库没有打开")},
            {QStringLiteral("^Only one statement may be run at a time$"), QStringLiteral("一次只能执行一条数据库语句")},
            {QStringLiteral("^The data server does not run this statement \\((.*)\\)$"),
             QStringLiteral("数据服务器不执行这条语句（\\R1）")},
            {QStringLiteral("^the function (.*)$"), QStringLiteral("不允许使用函数 \\1")},
            {QStringLiteral("^writing (.*)$"), QStringLiteral("不允许写入 \\1")},
            {QStringLiteral("^transaction control$"), QStringLiteral("不允许控制事务")},
            {QStringLiteral("^a change of the schema$"), QStringLiteral("不允许修改数据库结构")},
            {QStringLiteral("^a write to the database that reads a scratch table$"),
             QStringLiteral("写入数据库的语句不能读取本连接的临时表")},
            {QStringLiteral("^(PRAGMA .*|ATTACH|DETACH|VACUUM)$"), QStringLiteral("不允许执行 \\1")},
            {QStringLiteral("^Cannot bind parameter (\\d+): (.*)$"), QStringLiteral("第 \\1 个参数无法使用（\\R2）")},
            // SQLite.
            {QStringLiteral("^disk I/O error$"), QStringLiteral("数据库文件读写出错（磁盘读写错误），操作没有完成")},
            {QStringLiteral("^database or disk is full$"), QStringLiteral("磁盘已满，数据没有保存")},
            {QStringLiteral("^database is locked$"), QStringLiteral("数据库正被其他程序使用，请稍后再试")},
            {QStringLiteral("^database table is locked.*$"), QStringLiteral("数据表正被使用，请稍后再试")},
            {QStringLiteral("^attempt to write a readonly database$"), QStringLiteral("数据库文件只读，数据没有保存")},
            {QStringLiteral("^unable to open database file$"), QStringLiteral("数据库文件无法打开")},
            {QStringLiteral("^file is encrypted or is not a database$"),
             QStringLiteral("数据库密码不对，或者不是数据库文件")},
            {QStringLiteral("^database disk image is malformed$"), QStringLiteral("数据库文件已损坏")},
            {QStringLiteral("^no such table: (.*)$"), QStringLiteral("数据库中没有数据表“\\1”")},
            {QStringLiteral("^no such column: (.*)$"), QStringLiteral("数据库中没有字段“\\1”")},
            {QStringLiteral("^UNIQUE constraint failed: (.*)$"), QStringLiteral("数据重复：“\\1”已有相同的值")},
            {QStringLiteral("^NOT NULL constraint failed: (.*)$"), QStringLiteral("数据不完整：“\\1”不能为空")},
            {QStringLiteral("^interrupted$"), QStringLiteral("数据库操作被中止")},
            {QStringLiteral("^string or blob too big$"), QStringLiteral("数据太大，超过数据服务器允许的长度")},
            {QStringLiteral("^LIKE or GLOB pattern too complex$"), QStringLiteral("要查找的文字太长")},
            {QStringLiteral("^ESCAPE expression must be a single character$"), QStringLiteral("ESCAPE 后面只能是一个字符")},
            {QStringLiteral("^(statement too long|Expression tree is too large.*|too many .*)$"),
             QStringLiteral("数据库语句太长或太复杂（\\1）")},
            {QStringLiteral("^out of memory$"), QStringLiteral("内存不足，数据库操作没有完成")},
            {QStringLiteral("^(near .*: syntax error)$"), QStringLiteral("数据库语句有误（\\1）")},
            // The system's reasons (strerror), inside the data server's own messages.
            {QStringLiteral("^No space left on device$"), QStringLiteral("磁盘已满")},
            {QStringLiteral("^Disk quota exceeded$"), QStringLiteral("超出磁盘配额")},
            {QStringLiteral("^File too large$"), QStringLiteral("文件太大")},
            {QStringLiteral("^Too many open files( in system)?$"), QStringLiteral("打开的文件太多")},
            {QStringLiteral("^Permission denied$"), QStringLiteral("没有权限")},
            {QStringLiteral("^Read-only file system$"), QStringLiteral("文件系统只读")},
            {QStringLiteral("^Input/output error$"), QStringLiteral("磁盘读写错误")},
            {QStringLiteral("^No such file or directory$"), QStringLiteral("文件夹不存在")},
            {QStringLiteral("^Cannot allocate memory$"), QStringLiteral("内存不足")},
            // The data server.
            {QStringLiteral("^Record not found or changed by another user$"),
             QStringLiteral("记录不存在，或者已被其他用户修改，数据没有保存")},
            {QStringLiteral("^More than one record changed$"), QStringLiteral("修改涉及多条记录，数据没有保存")},
            {QStringLiteral("^The changed row cannot be identified$"), QStringLiteral("无法确定要修改的记录，数据没有保存")},
            {QStringLiteral("^Field \"(.*)\" not found in (.*)$"), QStringLiteral("数据表“\\2”中没有字段“\\1”")},
            {QStringLiteral("^Unable to find the table to update \\(\"(.*)\"\\)$"),
             QStringLiteral("找不到要保存的数据表（“\\1”）")},
            {QStringLiteral("^The answer is larger than the data-service link allows.*$"),
             QStringLiteral("查询结果太大，数据服务无法传送，请缩小查询范围")},
            {QStringLiteral("^The data server serves no more connections$"),
             QStringLiteral("数据服务器的连接已满，请稍后再试")},
            {QStringLiteral("^The data server refused the hello$"), QStringLiteral("数据服务器拒绝了连接")},
            {QStringLiteral("^The data server has no memory left for this request$"),
             QStringLiteral("数据服务器内存不足，请求没有完成")},
            {QStringLiteral("^The data server could not serve this request$"), QStringLiteral("数据服务器无法完成这个请求")},
            {QStringLiteral("^The write ran longer than the data server allows writes \\((\\d+) seconds\\) and was stopped; nothing of it was saved$"),
             QStringLiteral("这次修改用时超过数据服务器允许的 \\1 秒，已被中止，没有保存任何数据")},
            {QStringLiteral("^The statement ran longer than the data server allows \\((\\d+) seconds\\) and was stopped$"),
             QStringLiteral("数据库语句执行超过 \\1 秒，已被数据服务器中止，请缩小查询范围")},
            {QStringLiteral("^The request needs more memory than the data server allows \\((\\d+) MiB\\)$"),
             QStringLiteral("请求太大，需要的内存超过数据服务器允许的 \\1 MB，没有执行")},
            {QStringLiteral("^The data server has too little disk space to hold this answer for the client$"),
             QStringLiteral("数据服务器所在磁盘的剩余空间不足，无法暂存这次查询的结果，请缩小查询范围或稍后再试")},
            {QStringLiteral("^The data server could not hold this answer for the client \\((.*)\\)$"),
             QStringLiteral("数据服务器无法暂存这次查询的结果（\\R1），请稍后再试")},
            {QStringLiteral("^The statement needs more memory than the data server allows \\((\\d+) MiB\\)$"),
             QStringLiteral("数据库语句需要的内存超过数据服务器允许的 \\1 MB，没有执行，请缩小查询范围")},
            // The link.
            {QStringLiteral("^No data server is configured.*$"), QStringLiteral("没有设置数据服务器的地址和端口")},
            {QStringLiteral("^Cannot connect to the data server (\\S*): .*$"),
             QStringLiteral("无法连接数据服务器 \\1，请确认数据服务器已经启动")},
            {QStringLiteral("^The data server connection was lost.*$"), QStringLiteral("与数据服务器的连接已断开")},
            {QStringLiteral("^The data server closed the connection$"), QStringLiteral("数据服务器关闭了连接")},
            {QStringLiteral("^The data server did not answer in time; whether the change was made is not known$"),
             QStringLiteral("数据服务器没有及时回答，无法确定这次修改是否已经完成，请重新查看数据")},
            {QStringLiteral("^The data server closed the connection before it answered; whether the change was made is not known$"),
             QStringLiteral("与数据服务器的连接在回答之前断开，无法确定这次修改是否已经完成，请重新查看数据")},
            {QStringLiteral("^The data server did not answer in time$"), QStringLiteral("数据服务器没有及时回答，请稍后再试")},
            {QStringLiteral("^The data server's answer is too large$"), QStringLiteral("数据服务器的回答太大，无法接收")},
            {QStringLiteral("^The data server's answer could not be read$"), QStringLiteral("数据服务器的回答无法读取")},
            {QStringLiteral("^The data server refused the request$"), QStringLiteral("数据服务器拒绝了这个请求")},
            {QStringLiteral("^The request is too large for the data-service link$"),
             QStringLiteral("请求太大，数据服务无法传送")},
        };
        // Each row becomes a case-insensitive pattern in which "." also matches line breaks, so a
        // captured name or reason may span several lines.
        QVector<Wording> built;
        for (const auto &[english, chinese] : table)
            built.push_back({QRegularExpression(english, QRegularExpression::CaseInsensitiveOption
                                                             | QRegularExpression::DotMatchesEverythingOption),
                             chinese});
        // The rows keep the table's order, which decides which pattern wins.
        return built;
    }();
    // Returns a reference to the shared static list; nothing copies the table.
    return list;
}

// True as soon as one character lies in the CJK Unified Ideographs block, U+4E00 to U+9FFF, so a
// single Chinese character is enough.
bool hasChinese(const QString &text)
{
    for (const QChar c : text)
        if (c.unicode() >= 0x4E00 && c.unicode() <= 0x9FFF)
            return true;
    return false;
}

} // namespace

namespace {

// A reason inside another message is put in words when it has any, else kept as it is.
QString inWords(const QString &message, bool reason)
{
    // Matching works on the trimmed text, so a trailing newline or leading spaces don't stop an
    // anchored pattern from matching.
    const QString text = message.trimmed();
    // Empty or all-blank input, including an empty captured reason, gives the generic failure
    // sentence with nothing added.
    if (text.isEmpty())
        return QStringLiteral("数据库操作失败");
    // Already-Chinese text comes back untrimmed, exactly as it was passed in.
    if (hasChinese(text))
        return message;
    for (const Wording &w : wordings()) {
        const QRegularExpressionMatch m = w.english.match(text);
        // No match against this row, so the next row is tried.
        if (!m.hasMatch())
            continue;
        // A copy of the template, so the shared table is never changed.
        QString words = w.chinese;
        // Indexes run from the highest down so that a two-digit placeholder such as \12 is
        // replaced before \1, which would otherwise eat its first two characters.
        for (int i = m.lastCapturedIndex(); i >= 1; --i) {
            // Inside this loop, reason names the placeholder text; the bool parameter is used
            // again only after the loop.
            const QString reason = QStringLiteral("\\R%1").arg(i);
            // A reason is translated recursively with reason set to true, so an unknown reason
            // stays as plain English instead of getting a second generic wrapper. For "Cannot open
            // database a.db: Permission denied", the lazy first group stops at the first ": ", so
            // \1 is "a.db" and \R2 becomes "没有权限". The result is "数据库文件无法打开：a.db（没有权限）".
            if (words.contains(reason))
                words.replace(reason, inWords(m.captured(i), true));
            // A plain placeholder gets the captured text as it is. Templates that use \R for an
            // index never also use the plain form, so each index fills at most one place.
            words.replace(QStringLiteral("\\%1").arg(i), m.captured(i));
        }
        // Only the first matching row is used; later rows are never tried.
        return words;
    }
    // With no match, a reason comes back trimmed but untranslated. A top-level message is wrapped
    // instead, so "foo" becomes "数据库操作失败（foo）", which keeps the English for whoever helps the
    // user.
    return reason ? text : QStringLiteral("数据库操作失败（%1）").arg(text);
}

} // namespace

// The public entry treats its input as a whole message, not a reason, so an unknown text gets the
// generic Chinese wrapper.
QString errorInWords(const QString &message) { return inWords(message, false); }

} // namespace qv
