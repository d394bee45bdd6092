// affairinfo: the affair card.

#include "TSWGL_GSSWXX.h"

QV_PLUGIN_ENTRY(GSSWXDIEKEJFi03, TSWGL_GSSWXX)
