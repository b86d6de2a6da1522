// The sampler field codes of the state translation, until it is built.
#include "driver/default_resources.h"

uint32_t __glQ7ExcMapWrapMode(uint32_t mode) {
  switch (mode) {
    case 0x8370:  // GL_MIRRORED_REPEAT
      return 1;
    case 0x812F:  // GL_CLAMP_TO_EDGE
      return 2;
    case 0x812D:  // GL_CLAMP_TO_BORDER
      return 3;
    case 0x8742:  // GL_MIRROR_CLAMP_EXT
    case 0x8743:  // GL_MIRROR_CLAMP_TO_EDGE_EXT
      return 4;
    case 0x2900:  // GL_CLAMP
      return 5;
    default:
      return 0;
  }
}

namespace {
bool linearMin(uint32_t f) { return f == 0x2601 || f == 0x2701 || f == 0x2703; }
bool nearestMin(uint32_t f) { return f == 0x2600 || f == 0x2700 || f == 0x2702; }
}  // namespace

uint32_t __glQ7ExcMapMinFilter(uint32_t filter, uint32_t anisotropy) {
  if (anisotropy < 2) return linearMin(filter) ? 1 : 0;
  if (nearestMin(filter)) return 2;
  return linearMin(filter) ? 3 : 0;
}

uint32_t __glQ7ExcMapMipFilter(uint32_t filter) {
  if (filter == 0x2700 || filter == 0x2701) return 1;
  if (filter == 0x2702 || filter == 0x2703) return 2;
  return 0;
}

uint32_t __glQ7ExcMapMagFilter(uint32_t filter, uint32_t anisotropy) {
  if (anisotropy < 2) return filter == 0x2601 ? 1 : 0;
  if (filter == 0x2600) return 2;
  return filter == 0x2601 ? 3 : 0;
}

uint32_t __glQ7ExcMapCompareFunc(uint32_t func) {
  return func >= 0x0200 && func <= 0x0207 ? func - 0x0200 : 7;
}
