// custcard: the customer card.

#include "TKHZL_KHXXZL.h"

QV_PLUGIN_ENTRY(ShowQVKHZZLS304, TKHZL_KHXXZL)
