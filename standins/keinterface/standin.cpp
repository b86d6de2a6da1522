// Stand-in for the maker's kernel-interface library: host-memory objects and
// recorded calls in place of the kernel driver.
#include "control.h"

extern "C" void qmStandinReset(void) {}
