#pragma once

// Code trees: the four lookup tables whose hierarchy lies only in the length of C_ZhuID
// (10 characters per level), read in code order. Trees on screen: common/widgets/CodeTreeView.h.
//
//   const QString region = CodeTreeText(gosql, qv::CodeTable::Regions, regionId); // its name
//   const QVector<int> parents = shapeCodeTree(rows); // where each row hangs

#include <QString>
#include <QVector>

namespace qv {

class ClientDataSet;

// Code characters per level.
inline constexpr int ID_DEPT = 10;
// Levels 1 to 1023 have a parent slot; a code that would be deeper has none.
inline constexpr int CodeTreeMaxLevel = 1023;

enum class CodeTable {
    Regions,      // KHZL_KeHuQuYuXinangXi_SJB
    Categories,   // KHZL_KeHuLeiBieXiangXi_SJB
    AffairCauses, // SWGL_ShiWuShiYouXiangXi_SJB
    SmsPresets,   // DXPT_DuanXinYuSheNeiRong_SJB, captions from C_BeiZhu
};

QString codeTableName(CodeTable table);
QString codeTableTextColumn(CodeTable table);
// The fixed statement a build reads the table with.
QString codeTableSelect(CodeTable table);

struct CodeTreeRow {
    QString id;
    QString code;
    QString text;
};

// nLevel of a code: its characters divided by ID_DEPT, the remainder dropped.
int codeTreeLevel(const QString &code);

// The shape of a build, without a screen: for each row (in the order given) the index of the
// row it hangs under, or -1 for the top level. The parent is the row placed last one level
// higher, when the row's code begins with that row's code. A code shorter than ID_DEPT, deeper
// than CodeTreeMaxLevel, or whose parent is not in the table (deleted, or a code of another
// branch) is placed at the top level rather than under a stranger.
QVector<int> shapeCodeTree(const QVector<CodeTreeRow> &rows);

// Node pictures, numbered as the windows' image lists are: a node with children shows
// Branch (BranchOpen while expanded); a leaf shows PresetLeaf in the preset-text tree and
// RecordLeaf in the others.
enum class CodeTreePicture { Branch = 0, BranchOpen = 1, PresetLeaf = 2, RecordLeaf = 4 };
CodeTreePicture codeTreePicture(CodeTable table, bool hasChildren, bool expanded);

// The node text of the table's row whose ID is the stored one (compared as a number), or "":
// how a customer's stored region or category is shown by its name. Failures raise LinkError.
QString CodeTreeText(ClientDataSet &query, CodeTable table, const QString &id);

} // namespace qv
