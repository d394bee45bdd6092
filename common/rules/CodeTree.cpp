#include "common/rules/CodeTree.h"

#include "common/data/ClientDataSet.h"

namespace qv {

namespace {

struct TableInfo {
    const char *name;
    const char *textColumn;
};

TableInfo info(CodeTable table)
{
    switch (table) {
    case CodeTable::Regions: return {"KHZL_KeHuQuYuXinangXi_SJB", "C_ZhuMingCheng"};
    case CodeTable::Categories: return {"KHZL_KeHuLeiBieXiangXi_SJB", "C_ZhuMingCheng"};
    case CodeTable::AffairCauses: return {"SWGL_ShiWuShiYouXiangXi_SJB", "C_ZhuMingCheng"};
    case CodeTable::SmsPresets: return {"DXPT_DuanXinYuSheNeiRong_SJB", "C_BeiZhu"};
    }
    return {"KHZL_KeHuQuYuXinangXi_SJB", "C_ZhuMingCheng"};
}

} // namespace

QString codeTableName(CodeTable table) { return QString::fromLatin1(info(table).name); }

QString codeTableTextColumn(CodeTable table) { return QString::fromLatin1(info(table).textColumn); }

QString codeTableSelect(CodeTable table)
{
    return QStringLiteral("SELECT * FROM [%1] ORDER BY [C_ZhuID]").arg(codeTableName(table));
}

int codeTreeLevel(const QString &code) { return int(code.size() / ID_DEPT); }

QVector<int> shapeCodeTree(const QVector<CodeTreeRow> &rows)
{
    // slot[n]: the row placed last at level n in this build; every slot starts empty, so a
    // missing parent is seen as missing instead of reading a node of an earlier build.
    QVector<int> slot(CodeTreeMaxLevel + 1, -1);
    QVector<int> parents;
    parents.reserve(rows.size());
    for (int i = 0; i < rows.size(); ++i) {
        const int level = codeTreeLevel(rows.at(i).code);
        if (level < 1 || level > CodeTreeMaxLevel) {
            parents.push_back(-1);
            continue;
        }
        // The node placed last one level up is the parent only when the code extends its code;
        // a row whose parent is gone (deleted, or never set up) shows at the top level instead
        // of under whichever branch happened to be read last.
        const int last = level > 1 ? slot.at(level - 1) : -1;
        parents.push_back(last >= 0 && rows.at(i).code.startsWith(rows.at(last).code) ? last : -1);
        slot[level] = i;
    }
    return parents;
}

CodeTreePicture codeTreePicture(CodeTable table, bool hasChildren, bool expanded)
{
    if (hasChildren)
        return expanded ? CodeTreePicture::BranchOpen : CodeTreePicture::Branch;
    return table == CodeTable::SmsPresets ? CodeTreePicture::PresetLeaf : CodeTreePicture::RecordLeaf;
}

QString CodeTreeText(ClientDataSet &query, CodeTable table, const QString &id)
{
    bool ok = false;
    const qint64 key = id.trimmed().toLongLong(&ok);
    if (!ok)
        return QString();
    const QString textColumn = codeTableTextColumn(table);
    query.close();
    query.open(QStringLiteral("SELECT [%1] FROM [%2] WHERE ID = ?").arg(textColumn, codeTableName(table)),
               QVariantList{key});
    return query.recordCount() > 0 ? query.field(0, textColumn).asString() : QString();
}

} // namespace qv
