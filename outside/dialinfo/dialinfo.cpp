// dialinfo: shows the number of the pending dial request.

#include "TTXPT_BHXX.h"

QV_PLUGIN_ENTRY(ShowQVdNBHXXDUei01, TTXPT_BHXX)
