// websms: online SMS sending, without a gateway in this build.

#include "TDXPT_ZXDXFS.h"

QV_PLUGIN_ENTRY(ShowQVdsoSIEF02, TDXPT_ZXDXFS)
