// Whether a context refuses the compatibility-only texture state.
#include "gl_gen/device_slots.h"
#include "gl/context.h"
#include "gl/strings.h"
#include "gl/textures.h"

namespace {
constexpr uint32_t kExtRowArbCompatibility = 293;
}

// A core profile stops refusing once the extension row is enabled and the device reports a nonzero
// hardware generation; a forward-compatible context refuses regardless of both.
bool __glTextureLegacyRefused(GLContext* gc) {
  if (__glIsForwardCompatible(gc)) return true;
  if (!__glIsCoreProfile(gc)) return false;
  return !(__glExtensionEnabled(kExtTableDesktop, kExtRowArbCompatibility) &&
           __glDeviceCall<kDevGetHwGeneration>(gc) != 0);
}
