#pragma once

// Room for the numbers, names and addresses that real customer lists carry, in every list of
// CustomerQuery::listHeadings() (or the picker's first part of it).

namespace qv {

class MasterListView;

void sizeCustomerColumns(MasterListView *list);

} // namespace qv
