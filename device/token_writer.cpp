// The token program writer of the legacy shader translators and the swizzle
// encoding of EXT_vertex_shader.
#include "device/token_writer.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"

namespace {

constexpr uint32_t kVertexVersion = 0xFFFE0000;
constexpr uint32_t kFragmentVersion = 0xFFFF0000;
// Room behind the two areas for the version and end tokens and the
// translator's trailing words.
constexpr uint32_t kTrailingBytes = 320;

struct Sizing {
  uint32_t versionToken;
  uint32_t instructionCapacity;
  uint32_t registerCounts[2];
  uint32_t declarationCapacity;
  uint32_t slotSize;
};
// The versions with fixed capacities: vs 2.0 and ps 1.4.
constexpr Sizing kSizings[] = {
    {kVertexVersion | 0x0200, 256, {16, 256}, 256, 20},
    {kFragmentVersion | 0x0104, 14, {6, 8}, 8, 20},
};

uint32_t versionFor(uint32_t kind, uint32_t major, uint32_t minor) {
  const uint32_t v = (major & 0xFF) << 8 | (minor & 0xFF);
  if (kind == 2 || kind == 4) return kVertexVersion | v;
  if (kind == 3 || kind == 5) return kFragmentVersion | v;
  return 0;
}

// One swizzle component: which select word and mask it lands in, and its
// two-bit select value; false for a value that is no swizzle.
bool component(uint32_t v, uint32_t* which, uint32_t* select) {
  if (v >= GL_X_EXT && v <= GL_W_EXT) {
    *which = 0;
    *select = v - GL_X_EXT;
  } else if (v >= GL_NEGATIVE_X_EXT && v <= GL_NEGATIVE_W_EXT) {
    *which = 1;
    *select = v - GL_NEGATIVE_X_EXT;
  } else if (v == GL_ZERO_EXT) {
    *which = 2;
    *select = 0;
  } else if (v == GL_ONE_EXT) {
    *which = 2;
    *select = 2;
  } else if (v == GL_NEGATIVE_ONE_EXT) {
    *which = 2;
    *select = 3;
  } else {
    return false;
  }
  return true;
}

}  // namespace

uint32_t* __glQ7ExcBeginTokenProgram(GLContext* gc, HwContext*, TokenProgramWriter* w,
                                     uint32_t major, uint32_t minor, uint32_t kind,
                                     uint32_t callerWord) {
  const uint32_t version = versionFor(kind, major, minor);
  for (const Sizing& s : kSizings) {
    if (s.versionToken != version) continue;
    w->instructionCapacity = s.instructionCapacity;
    w->registerCounts[0] = s.registerCounts[0];
    w->registerCounts[1] = s.registerCounts[1];
    w->declarationCapacity = s.declarationCapacity;
    w->slotSize = s.slotSize;
  }
  w->versionToken = version;
  w->kind = kind;
  w->callerWord = callerWord;
  w->counters[0] = w->counters[1] = 0;
  w->declarationBytes = w->instructionBytes = 0;
  w->buffer = nullptr;
  w->bufferSize = 0;
  w->tokenStart = nullptr;
  for (uint32_t*& c : w->cursors) c = nullptr;

  // Capacities the writer held before are the caller's; a size that does not
  // fit in 32 bits gets no buffer.
  const uint64_t declarationArea =
      (uint64_t(w->declarationCapacity) * w->slotSize) & ~uint64_t(3);
  const uint64_t size = (uint64_t(w->declarationCapacity) + w->instructionCapacity) * w->slotSize +
                        kTrailingBytes;
  if (size > UINT32_MAX || !gc->imports.malloc) return nullptr;
  auto* buffer = static_cast<uint8_t*>(gc->imports.malloc(gc, size_t(size)));
  if (!buffer) return nullptr;
  w->buffer = buffer;
  w->bufferSize = uint32_t(size);
  auto* instructions = reinterpret_cast<uint32_t*>(buffer + declarationArea);
  for (uint32_t*& c : w->cursors) c = instructions;
  w->tokenStart = instructions;
  return instructions;
}

uint32_t __glQ7ExcEncodeSwizzleEXT(uint32_t x, uint32_t y, uint32_t z, uint32_t w,
                                   uint32_t selects[3], uint32_t masks[3]) {
  for (int i = 0; i < 3; ++i) selects[i] = masks[i] = 0;
  const uint32_t values[4] = {x, y, z, w};
  for (uint32_t k = 0; k < 4; ++k) {
    uint32_t which = 0, select = 0;
    if (!component(values[k], &which, &select)) return 0;
    selects[which] |= select << (2 * k);
    masks[which] |= 1u << k;
  }
  return 1;
}
