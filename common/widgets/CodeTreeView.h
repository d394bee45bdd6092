#pragma once

// Code trees on screen: a table read in code order and shown as a tree of captions.
//
//   BuildCodeTree(gosql, qv::CodeTable::Regions, ui->regionTree, true);
//   ...
//   connect(tree, &QTreeWidget::currentItemChanged, [&](QTreeWidgetItem *node) {
//       if (const auto row = FindCodeTreeRow(gosql, qv::CodeTable::Regions, node))
//           listCustomersOfRegion(row->id);
//   });
//
// A node keeps its caption only; FindCodeTreeRow finds the row again by that caption. The node
// is the one the tree's signal names: while currentItemChanged runs, the tree's selection still
// holds the node clicked before.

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
// The same for a node of the tree; none for no node.
std::optional<CodeTreeRow> FindCodeTreeRow(ClientDataSet &query, CodeTable table, const QTreeWidgetItem *node,
                                           QWidget *messageParent = nullptr);

} // namespace qv
