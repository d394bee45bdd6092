// dialpad: the computer dial pad. No window of the suite loads it; outside programs do.

#include "TTXPT_DNBH.h"

QV_PLUGIN_ENTRY(ShowQVdnbhBH001, TTXPT_DNBH)
