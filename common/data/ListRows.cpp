/*
 * Builds ListRows in one of two ways: by copying a local SQLite statement's results into a
 * link::RowBlock cell by cell, or by having the link client fill the columns and the block from a
 * data-server answer. It also reads single cells back as text. Both builders hand the finished
 * block over as a shared pointer to const, so the block is not changed after it is built.
 */
#include "common/data/ListRows.h"

#include "common/data/ClientDataSet.h"
#include "common/data/LinkProtocol.h"

#include <sqlite3.h>

namespace qv {

// A ListRows with no block reads as empty.
int ListRows::count() const { return block ? block->rowCount() : 0; }

int ListRows::columnIndex(const QString &name) const
{
    for (int i = 0; i < columns.size(); ++i)
        if (columns.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QString ListRows::text(int row, int column) const
{
    // A row or column outside the block, or a missing block, gives a null string rather than
    // failing.
    if (!block || row < 0 || row >= block->rowCount() || column < 0 || column >= block->width())
        return QString();
    return DataField(block->value(row, column)).asString();
}

ListRows queryListRows(const Database &db, const QString &sql, const Params &params)
{
    Database::Statement stmt(db, sql, params);
    ListRows rows;
    // Column names come from the statement before any step, so an empty result still has its
    // columns.
    const int width = stmt.columnCount();
    for (int i = 0; i < width; ++i)
        rows.columns << stmt.columnName(i);
    auto block = std::make_shared<link::RowBlock>();
    block->setWidth(width);
    sqlite3_stmt *h = stmt.handle();
    // Cells are appended row by row in column order, width cells per row, matching setWidth above.
    while (stmt.next()) {
        for (int i = 0; i < width; ++i) {
            switch (sqlite3_column_type(h, i)) {
            case SQLITE_NULL:
                block->appendNull();
                break;
            case SQLITE_INTEGER:
                block->appendInteger(sqlite3_column_int64(h, i));
                break;
            case SQLITE_FLOAT:
                block->appendReal(sqlite3_column_double(h, i));
                break;
            case SQLITE_BLOB: {
                // sqlite3_column_bytes is called after the pointer is fetched, so it counts the
                // bytes of that form.
                const char *bytes = static_cast<const char *>(sqlite3_column_blob(h, i));
                block->appendString(link::RowBlock::Bytes, bytes, sqlite3_column_bytes(h, i));
                break;
            }
            // The one remaining SQLite type, SQLITE_TEXT, is stored from its UTF-8 form.
            default: {
                const char *text = reinterpret_cast<const char *>(sqlite3_column_text(h, i));
                block->appendString(link::RowBlock::Text, text, sqlite3_column_bytes(h, i));
                break;
            }
            }
        }
    }
    block->squeeze();
    rows.block = std::move(block);
    return rows;
}

ListRows queryListRows(LinkClient &link, const QString &provider, const QString &sql, const Params &params)
{
    ListRows rows;
    auto block = std::make_shared<link::RowBlock>();
    // query fills both the column names and the block in place.
    link.query(provider, sql, params, rows.columns, *block);
    rows.block = std::move(block);
    return rows;
}

} // namespace qv
