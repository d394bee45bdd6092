// custpick: the customer picker.

#include "TKHZL_KHZLXZ.h"

QV_PLUGIN_ENTRY(ShowKHZLXLSDIue06, TKHZL_KHZLXZ)
