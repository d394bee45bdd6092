#pragma once

// 三联单打印模块设置: the designer of the triplicate sheet template.

#include "client/records/DesignerWindow.h"

namespace qv {

class TDYPZ_SLDDYSZ : public DesignerWindow {
    Q_OBJECT
public:
    explicit TDYPZ_SLDDYSZ(const QString &dypzdbPath = QString(), const QString &lssjdbPath = QString(),
                           const QString &programDir = QString(), QWidget *parent = nullptr);
};

} // namespace qv
