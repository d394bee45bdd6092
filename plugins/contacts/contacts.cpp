// contacts: the contact card.

#include "TKHZL_KHXGLXR.h"

QV_PLUGIN_ENTRY(ShowQVKHXGLTRXDU07, TKHZL_KHXGLXR)
