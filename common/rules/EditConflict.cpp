/*
 * Compares three views of one record column by column: the texts as read, as typed and as stored
 * now. The constructor keeps only the fields whose stored text moved away from the read text.
 * merged() lays the user's real edits over the stored texts, and question() puts the differences
 * into words for a yes/no prompt. Other operators' changes are judged on exact texts, and the
 * user's edits on trimmed texts.
 */
#include "common/rules/EditConflict.h"

#include "common/data/ClientDataSet.h"
#include "common/data/ErrorWords.h"

namespace qv {

namespace {

// A long text (a remark) is shown by its beginning: the box must stay on the screen.
constexpr int ShownLength = 40;

// A blank text reads as 空. Otherwise the text is simplified and cut, so a 50-character remark
// shows its first 40 characters and then "…".
QString quoted(const QString &text)
{
    if (text.trimmed().isEmpty())
        return QStringLiteral("空");
    QString shown = text.simplified();
    if (shown.size() > ShownLength)
        shown = shown.left(ShownLength) + QStringLiteral("…");
    return QStringLiteral("“%1”").arg(shown);
}

} // namespace

FieldTexts rowTexts(const ClientDataSet &row, const EditedFields &fields)
{
    FieldTexts texts;
    for (const EditedField &f : fields)
        texts.insert(f.column, row.fieldByName(f.column).asString());
    return texts;
}

EditConflict::EditConflict(EditedFields fields, FieldTexts read, FieldTexts typed, FieldTexts stored)
    : m_fields(std::move(fields)), m_typed(std::move(typed)), m_stored(std::move(stored)), m_read(std::move(read))
{
    // std::as_const keeps the range-for from detaching the implicitly shared vector.
    for (const EditedField &f : std::as_const(m_fields)) {
        const QString read = m_read.value(f.column);
        const QString stored = m_stored.value(f.column);
        if (stored == read)
            continue;
        // A column the window left out of `typed` falls back to the read text, so it never counts
        // as the user's edit.
        const QString typed = m_typed.value(f.column, read);
        m_differences.push_back({f.column, f.caption, stored, typed, typed.trimmed() != read.trimmed()});
    }
}

FieldTexts EditConflict::merged() const
{
    FieldTexts texts = m_stored;
    for (const EditedField &f : m_fields) {
        const auto typed = m_typed.constFind(f.column);
        // For example, read "A", stored "B" and typed "A " is not an edit, so the merged text
        // stays "B". Typed "C" would replace the "B".
        if (typed != m_typed.cend() && typed->trimmed() != m_read.value(f.column).trimmed())
            texts.insert(f.column, *typed);
    }
    return texts;
}

QString EditConflict::question(const QString &failure, const QString &record, const ShownText &shown) const
{
    const auto show = [&shown](const QString &column, const QString &text) {
        return quoted(shown ? shown(column, text) : text);
    };
    QStringList lines{failure, QStringLiteral("%1已被其他操作员修改，您的修改没有保存。").arg(record),
                      QStringLiteral("其他操作员改过的内容：")};
    for (const Difference &d : m_differences) {
        // Fields without a caption are still merged, but they are never named to the user.
        if (d.caption.isEmpty())
            continue;
        QString line = QStringLiteral("　%1：现为%2").arg(d.caption, show(d.column, d.stored));
        if (d.typedKept)
            line += QStringLiteral("，您改为%1").arg(show(d.column, d.typed));
        lines << line;
    }
    lines << QStringLiteral("是否载入最新资料？您的修改将保留在窗口中，请核对后再按“确定”保存。");
    return lines.join(QLatin1Char('\n'));
}

QString EditConflict::deletedText(const QString &failure, const QString &record)
{
    return failure + QStringLiteral("\n%1已被其他操作员删除，您的修改无法保存。").arg(record);
}

QString EditConflict::failedText(const QString &failure, const QStringList &reasons)
{
    QStringList lines{failure};
    for (const QString &reason : reasons)
        lines << errorInWords(reason);
    return lines.join(QLatin1Char('\n'));
}

} // namespace qv
