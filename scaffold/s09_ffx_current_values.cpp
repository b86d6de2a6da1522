// The fixed-function vertex constants come later: the current values of
// attributes without arrays are not copied into them.
#include "device/ffx_keys.h"

void __glQ7ExcUpdateCurrentAttribConstants(GLContext*) {}
