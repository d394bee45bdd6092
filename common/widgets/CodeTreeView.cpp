/*
 * Shows code tables as QTreeWidget trees and finds the table row behind a node. BuildCodeTree()
 * reads every row first, then rebuilds the tree from the parent indices shapeCodeTree() gives,
 * storing each row's ID under CodeTreeIdRole. Icons follow expanding and collapsing through
 * handlers that are connected only once per tree. The LookUp functions pass LinkError on to the
 * caller; the Find functions show it and answer none instead.
 */
#include "common/widgets/CodeTreeView.h"

#include "common/data/ClientDataSet.h"
#include "common/widgets/Prompter.h"

#include <QApplication>
#include <QStyle>
#include <QTreeWidget>

namespace qv {

namespace {

// Marks a tree whose icons already follow expanding and collapsing.
constexpr char IconsHookedProperty[] = "qvCodeTreeIconsHooked";
// The table is kept on the tree itself, so the one expand/collapse handler uses the table of the
// latest build.
constexpr char TableProperty[] = "qvCodeTreeTable";

void setIcon(QTreeWidgetItem *item, CodeTable table)
{
    // The picture depends on whether the item has children and whether it is expanded.
    item->setIcon(0, codeTreeIcon(codeTreePicture(table, item->childCount() > 0, item->isExpanded())));
}

void setIcons(QTreeWidgetItem *item, CodeTable table)
{
    setIcon(item, table);
    for (int i = 0; i < item->childCount(); ++i)
        setIcons(item->child(i), table);
}

// The first row a lookup returns, or none; a failing query throws.
std::optional<CodeTreeRow> firstRow(ClientDataSet &query, CodeTable table, const QString &sql,
                                    const QVariantList &params)
{
    // Closing first drops the previous result before the new query runs.
    query.close();
    query.open(sql, params);
    if (query.recordCount() == 0)
        return std::nullopt;
    // Only row 0 is read; any further matches are ignored.
    return CodeTreeRow{query.field(0, QStringLiteral("ID")).asString(),
                       query.field(0, QStringLiteral("C_ZhuID")).asString(),
                       query.field(0, codeTableTextColumn(table)).asString()};
}

// A lookup whose failure is shown in the standard error box and answers none.
template <typename LookUp>
std::optional<CodeTreeRow> showingErrors(LookUp &&lookUp, QWidget *messageParent)
{
    try {
        return lookUp();
    } catch (const LinkError &e) {
        Prompter::error(e.message(), messageParent);
        return std::nullopt;
    }
}

void hookIcons(QTreeWidget *tree)
{
    // The property guard stops a rebuild from connecting the handlers a second time.
    if (tree->property(IconsHookedProperty).toBool())
        return;
    tree->setProperty(IconsHookedProperty, true);
    auto follow = [tree](QTreeWidgetItem *item) {
        // The table is read when the signal fires, not when the handler is connected.
        setIcon(item, CodeTable(tree->property(TableProperty).toInt()));
    };
    QObject::connect(tree, &QTreeWidget::itemExpanded, tree, follow);
    QObject::connect(tree, &QTreeWidget::itemCollapsed, tree, follow);
}

} // namespace

QIcon codeTreeIcon(CodeTreePicture picture)
{
    QStyle *style = QApplication::style();
    // With no application style there are no standard icons, so the icon is empty.
    if (!style)
        return QIcon();
    switch (picture) {
    case CodeTreePicture::Branch: return style->standardIcon(QStyle::SP_DirClosedIcon);
    case CodeTreePicture::BranchOpen: return style->standardIcon(QStyle::SP_DirOpenIcon);
    case CodeTreePicture::PresetLeaf: return style->standardIcon(QStyle::SP_FileDialogContentsView);
    case CodeTreePicture::RecordLeaf: return style->standardIcon(QStyle::SP_FileIcon);
    }
    // Reached for a value outside the listed pictures.
    return QIcon();
}

bool BuildCodeTree(ClientDataSet &query, CodeTable table, QTreeWidget *tree, bool expand, QWidget *messageParent)
{
    // Read first: a failing query leaves the tree with its previous nodes.
    QVector<CodeTreeRow> rows;
    try {
        query.close();
        query.open(codeTableSelect(table));
        const QString textColumn = codeTableTextColumn(table);
        rows.reserve(query.recordCount());
        for (int r = 0; r < query.recordCount(); ++r)
            rows.push_back({query.field(r, QStringLiteral("ID")).asString(),
                            query.field(r, QStringLiteral("C_ZhuID")).asString(),
                            query.field(r, textColumn).asString()});
    } catch (const LinkError &e) {
        Prompter::error(e.message(), messageParent);
        return false;
    }

    const QVector<int> parents = shapeCodeTree(rows);
    // The tree is cleared only after the read succeeded, so a failed build keeps the old nodes.
    tree->clear();
    tree->setProperty(TableProperty, int(table));
    QVector<QTreeWidgetItem *> items(rows.size(), nullptr);
    for (int i = 0; i < rows.size(); ++i) {
        auto *item = new QTreeWidgetItem(QStringList{rows.at(i).text});
        item->setData(0, CodeTreeIdRole, rows.at(i).id);
        if (parents.at(i) >= 0)
            items.at(parents.at(i))->addChild(item);
        else
            tree->addTopLevelItem(item);
        items[i] = item;
    }
    hookIcons(tree);
    if (expand)
        tree->expandAll();
    // Icons are set after any expanding, so each picture reflects the final open or closed state.
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        setIcons(tree->topLevelItem(i), table);
    return true;
}

std::optional<CodeTreeRow> LookUpCodeTreeRow(ClientDataSet &query, CodeTable table, const QString &caption)
{
    // The blanks QString::trimmed() removes, so that a caption stored with blanks around it
    // finds its own row: both sides are compared trimmed alike.
    static const QString blanks = QStringLiteral(
        " \t\n\v\f\r\u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007"
        "\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000");
    // SQLite's trim(x, chars) strips the same characters that QString::trimmed() strips from the
    // caption, so both sides compare alike.
    return firstRow(query, table,
                    QStringLiteral("SELECT * FROM [%1] WHERE trim([%2], ?) = ?")
                        .arg(codeTableName(table), codeTableTextColumn(table)),
                    QVariantList{blanks, caption.trimmed()});
}

std::optional<CodeTreeRow> LookUpCodeTreeRow(ClientDataSet &query, CodeTable table, const QTreeWidgetItem *node)
{
    if (!node)
        return std::nullopt;
    const QVariant id = node->data(0, CodeTreeIdRole);
    // A node without a stored ID was not made by BuildCodeTree, so it is looked up by its caption.
    if (!id.isValid())
        return LookUpCodeTreeRow(query, table, node->text(0));
    // The node's own row, whatever its caption: two nodes of one caption, or a row renamed
    // since the build, never list another row's records.
    bool isNumber = false;
    const qint64 key = id.toString().trimmed().toLongLong(&isNumber);
    // An ID that is no number cannot name a row, so the answer is none and no query runs.
    if (!isNumber)
        return std::nullopt;
    return firstRow(query, table, QStringLiteral("SELECT * FROM [%1] WHERE ID = ?").arg(codeTableName(table)),
                    QVariantList{key});
}

std::optional<CodeTreeRow> FindCodeTreeRow(ClientDataSet &query, CodeTable table, const QString &caption,
                                           QWidget *messageParent)
{
    // The wrapper turns a LinkError into the error box and an answer of none.
    return showingErrors([&] { return LookUpCodeTreeRow(query, table, caption); }, messageParent);
}

std::optional<CodeTreeRow> FindCodeTreeRow(ClientDataSet &query, CodeTable table, const QTreeWidgetItem *node,
                                           QWidget *messageParent)
{
    return showingErrors([&] { return LookUpCodeTreeRow(query, table, node); }, messageParent);
}

} // namespace qv
