// Screen initialisation comes later: until then every screen is refused.
#include "driver/dri_driver.h"

const DriConfig** __driScreenInit(DriScreen*) { return nullptr; }
void __driScreenDestroy(DriScreen*) {}
