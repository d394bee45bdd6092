#pragma once

// Code trees on screen: a table read in code order and shown as a tree of captions.
//
//   BuildCodeTree(gosql, qv::CodeTable::Regions, ui->regionTree, true);
//   ...
//   connect(tree, &QTreeWidget::currentItemChanged, [&](QTreeWidgetItem *node) {
//       if (const auto row = FindCodeTreeRow(gosql, qv::CodeTable::Regions, node))
//           chooseRegion(row->id);
//   });
//
// A built node keeps its row's ID beside its caption, and the lookups find the node's own
// row by it; a caption alone (a node made elsewhere) is looked up by its text. The node is the
// one the tree's signal names: while currentItemChanged runs, the tree's selection still holds
// the node clicked before. currentItemChanged follows the keyboard as well as the mouse.

#include "common/rules/CodeTree.h"

#include <QIcon>
#include <QString>

#include <optional>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace qv {

class ClientDataSet;

QIcon codeTreeIcon(CodeTreePicture picture);

// Where a built node keeps its row's ID.
inline constexpr int CodeTreeIdRole = Qt::UserRole + 1;

// Reads the table through the query dataset, then empties the tree and fills it; expands every
// node when `expand` is set. Node icons follow expanding and collapsing from then on.
// A failing query is shown in the standard error box and leaves the tree as it was; answers
// whether the tree was built.
bool BuildCodeTree(ClientDataSet &query, CodeTable table, QTreeWidget *tree, bool expand,
                   QWidget *messageParent = nullptr);

// The first row of the table whose node text, trimmed, equals the trimmed caption (its ID, code
// and text as stored), or none. Two rows of the same caption cannot be told apart: the first returned wins.
// A failing query is shown in the standard error box and answers none.
std::optional<CodeTreeRow> FindCodeTreeRow(ClientDataSet &query, CodeTable table, const QString &caption,
                                           QWidget *messageParent = nullptr);
// The row of a node of the tree: by the ID a build gave it (none when that row is gone), else
// by its caption; none for no node.
std::optional<CodeTreeRow> FindCodeTreeRow(ClientDataSet &query, CodeTable table, const QTreeWidgetItem *node,
                                           QWidget *messageParent = nullptr);

// The same lookups, but a failing query throws its LinkError for the caller to show: a list
// window that lists a node's records empties its list first, as for any fill it could not have.
std::optional<CodeTreeRow> LookUpCodeTreeRow(ClientDataSet &query, CodeTable table, const QString &caption);
std::optional<CodeTreeRow> LookUpCodeTreeRow(ClientDataSet &query, CodeTable table, const QTreeWidgetItem *node);

} // namespace qv
