// DRI contexts come later: until then no context is created or bound.
#include "driver/dri_driver.h"

bool __driContextCreate(int, const DriConfig*, DriContext*, unsigned, unsigned, uint32_t, bool,
                        unsigned*, DriverContext*) {
  return false;
}
void __driContextDestroy(DriContext*) {}
bool __driContextBind(DriContext*, DriDrawable*, DriDrawable*) { return false; }
bool __driContextUnbind(DriContext*) { return false; }
