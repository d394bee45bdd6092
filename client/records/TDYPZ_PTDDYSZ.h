#pragma once

// 普通单打印模块设置: the designer of the ordinary (list) sheet templates.

#include "client/records/DesignerWindow.h"

namespace qv {

class TDYPZ_PTDDYSZ : public DesignerWindow {
    Q_OBJECT
public:
    // The print databases and the folder of the print programs; empty: beside the program.
    explicit TDYPZ_PTDDYSZ(const QString &dypzdbPath = QString(), const QString &lssjdbPath = QString(),
                           const QString &programDir = QString(), QWidget *parent = nullptr);
};

} // namespace qv
