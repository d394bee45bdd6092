#pragma once

// A modify whose apply met another operator's change. A record window reads its row once and
// applies against what it read, so such an apply fails instead of overwriting; this puts into
// words what happened and lays the user's own edits over the row as it is stored now, so that
// the window can show that row with the edit applied and save it with the next 确定 without
// anything typed again, and without anything overwritten unseen.
//
//   const qv::EditedFields fields{{"C_KeHuMingCheng", "客户名称"}, {"I_DianHua", "电话"}, ...};
//   qv::EditConflict conflict(fields, asRead, typed, qv::rowTexts(storedNow, fields));
//   if (conflict.changedByOthers()
//       && Prompter::askYesNo(conflict.question("客户资料修改失败", "当前客户资料")))
//       show(conflict.merged());   // the next apply runs against storedNow
//
// Texts are compared as stored; a typed text counts as an edit when it differs from the text
// as read, both trimmed (the windows save trimmed texts).

#include <QHash>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <initializer_list>

namespace qv {

class ClientDataSet;

struct EditedField {
    QString column;
    QString caption; // as the window labels it; empty: merged, never listed (a hidden key)
};
using EditedFields = QVector<EditedField>;
// Texts by column.
using FieldTexts = QHash<QString, QString>;

// The texts of those columns in the dataset's current row.
FieldTexts rowTexts(const ClientDataSet &row, const EditedFields &fields);

// The columns of a window's record, a struct of one QString member per column, with their
// captions: what a card hands to EditConflict, and how it takes the merged texts back.
//
//   const qv::RecordColumns<Record> columns{{"C_XingMing", u"姓名", &Record::C_XingMing}, ...};
//   qv::EditConflict conflict(columns.fields(), columns.texts(asRead), columns.texts(typed), ...);
//   shown = columns.record(conflict.merged());
template <class Record>
class RecordColumns {
public:
    struct Column {
        const char *name;
        const char16_t *caption;
        QString Record::*member;
    };

    RecordColumns(std::initializer_list<Column> columns) : m_columns(columns) {}

    EditedFields fields() const
    {
        EditedFields fields;
        for (const Column &c : m_columns)
            fields.push_back({QString::fromLatin1(c.name), QString::fromUtf16(c.caption)});
        return fields;
    }
    FieldTexts texts(const Record &record) const
    {
        FieldTexts texts;
        for (const Column &c : m_columns)
            texts.insert(QString::fromLatin1(c.name), record.*c.member);
        return texts;
    }
    Record record(const FieldTexts &texts) const
    {
        Record record;
        for (const Column &c : m_columns)
            record.*c.member = texts.value(QString::fromLatin1(c.name));
        return record;
    }

private:
    QVector<Column> m_columns;
};

class EditConflict {
public:
    struct Difference {
        QString column;
        QString caption;
        QString stored;  // what the other operator stored
        QString typed;   // what this user has in the window
        bool typedKept;  // this user changed the field too: the edit stays over the stored text
    };

    // `typed` may leave out columns the user cannot change: they count as unchanged.
    EditConflict(EditedFields fields, FieldTexts read, FieldTexts typed, FieldTexts stored);

    // The fields whose stored text differs from the text as read, in the order of `fields`.
    const QVector<Difference> &differences() const { return m_differences; }
    bool changedByOthers() const { return !m_differences.isEmpty(); }
    // The stored row with this user's edits laid over it.
    FieldTexts merged() const;

    // What happened, field by field, and whether to load the stored row: `failure` is the
    // window's failure sentence ("客户资料修改失败"), `record` names the record
    // ("当前客户资料"), `shown` turns a stored text into what the window shows (a region ID
    // into its name).
    using ShownText = std::function<QString(const QString &column, const QString &text)>;
    QString question(const QString &failure, const QString &record, const ShownText &shown = {}) const;

    // The record is gone: nothing can be saved over it.
    static QString deletedText(const QString &failure, const QString &record);
    // The apply failed for another reason: the apply's messages, put in words.
    static QString failedText(const QString &failure, const QStringList &reasons);

private:
    EditedFields m_fields;
    FieldTexts m_typed;
    FieldTexts m_stored;
    FieldTexts m_read;
    QVector<Difference> m_differences;
};

} // namespace qv
