#pragma once

// What a sheet leaves out or shortens is said on screen before it prints: in a bar of the
// preview window, or in a box before a direct print.

#include "print/sheet/Sheet.h"

class QPrintPreviewDialog;

namespace qv::sheet {

// The items the layout leaves out or shortens, one sentence each; "" when all print whole.
QString noticeText(const SheetLayout &layout);
// Adds a bar naming them under the preview's pages; nothing when all print whole.
void addNoticeBar(QPrintPreviewDialog &preview, const SheetLayout &layout);
// Before a direct print: names them and asks whether to print all the same. True to print
// (also when there is nothing to say).
bool confirmPrintAsLaidOut(const SheetLayout &layout);

} // namespace qv::sheet
