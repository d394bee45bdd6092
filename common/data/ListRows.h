#pragma once

// The rows of a list answer in one compact block, as the link delivers them, shared by the
// dataset they came from and the lists that show them; a value's text is made when read.
//
//   const ListRows rows = queryListRows(bdata, "SELECT ID, I_LDHM FROM ...");
//   for (int r = 0; r < rows.count(); ++r) number = rows.text(r, 1);

#include "common/data/Database.h"

#include <QString>
#include <QStringList>

#include <memory>

namespace qv {

class LinkClient;
namespace link { class RowBlock; }

struct ListRows {
    QStringList columns;
    std::shared_ptr<const link::RowBlock> block;

    int count() const;
    int columnIndex(const QString &name) const; // without regard to letter case; -1 when absent
    QString text(int row, int column) const;    // null reads as ""
};

// A local database's rows straight into a block. Throws DatabaseError.
ListRows queryListRows(const Database &db, const QString &sql, const Params &params = {});
// A query through the data server, its rows kept as the link delivers them. Throws LinkError.
ListRows queryListRows(LinkClient &link, const QString &provider, const QString &sql, const Params &params = {});

} // namespace qv
