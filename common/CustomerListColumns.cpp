/*
 * Sets fixed pixel widths on four columns of a master list's table: the row number column gets 44,
 * and the field columns at offsets 0, 1 and 10 from the first field column get the rest.
 */
#include "common/CustomerListColumns.h"

#include "common/MasterList.h"
#include "common/MasterListView.h"

#include <QTableView>

#include <utility>

namespace qv {

void sizeCustomerColumns(MasterListView *list)
{
    constexpr int First = MasterListModel::FirstFieldColumn;
    // 序号, 编号, 客户名称, 详细地址
    for (const auto &[column, width] :
         {std::pair{int(MasterListModel::NumberColumn), 44}, {First, 140}, {First + 1, 190}, {First + 10, 220}})
        list->table()->setColumnWidth(column, width);
}

} // namespace qv
