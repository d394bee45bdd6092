// custextra: one row of a customer's self-defined information.

#include "TKHZL_KHZSXX.h"

QV_PLUGIN_ENTRY(ShowQVKHZSXX0D05, TKHZL_KHZSXX)
