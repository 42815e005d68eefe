/*
 * Offers no replacement screen: the answer is null for every id.
 */
#include "console/leisure/leisure_console_config.h"

CConsoleControlScreen* MakeReplacementScreen(UINT) { return nullptr; }
