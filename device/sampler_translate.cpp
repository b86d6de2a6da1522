// Sampler state translation: the GL enum mappers, the descriptor fields of
// one unit and the border-colour tables its border path reads.
#include "device/sampler_translate.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "device/hooks.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "hwlayer/shader_buffers.h"
#include "hwlayer/value_convert.h"
#include "platform/appprofile.h"
#include "platform/glmath.h"

uint32_t __glQ7ExcMapWrapMode(uint32_t mode) {
  switch (mode) {
    case GL_MIRRORED_REPEAT: return 1;
    case GL_CLAMP_TO_EDGE: return 2;
    case GL_CLAMP_TO_BORDER: return 3;
    // Both mirror-clamp modes share one code, so the descriptor cannot tell them apart.
    case GL_MIRROR_CLAMP_EXT:
    case GL_MIRROR_CLAMP_TO_EDGE_EXT: return 4;
    case GL_CLAMP: return 5;
    default: return 0;  // GL_REPEAT and anything unknown
  }
}

namespace {
// A value that is none of the six minification filters fails both this test and nearestMin; the
// callers handle that as a third case.
bool linearMin(uint32_t f) {
  return f == GL_LINEAR || f == GL_LINEAR_MIPMAP_NEAREST || f == GL_LINEAR_MIPMAP_LINEAR;
}
bool nearestMin(uint32_t f) {
  return f == GL_NEAREST || f == GL_NEAREST_MIPMAP_NEAREST || f == GL_NEAREST_MIPMAP_LINEAR;
}
}  // namespace

// Codes 0 and 1 are nearest and linear without anisotropy, 2 and 3 the same pair with it. Bit 0
// therefore means linear in both pairs, which translate uses to fill the separate linear fields.
// An unknown filter gives 0.
uint32_t __glQ7ExcMapMinFilter(uint32_t filter, uint32_t anisotropy) {
  if (anisotropy < 2) return linearMin(filter) ? 1 : 0;
  if (nearestMin(filter)) return 2;
  return linearMin(filter) ? 3 : 0;
}

// Looks only at the mipmap half of the filter: 0 for no mipmapping, 1 for the nearest level, 2 for
// blending between levels.
uint32_t __glQ7ExcMapMipFilter(uint32_t filter) {
  if (filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_LINEAR_MIPMAP_NEAREST) return 1;
  if (filter == GL_NEAREST_MIPMAP_LINEAR || filter == GL_LINEAR_MIPMAP_LINEAR) return 2;
  return 0;
}

uint32_t __glQ7ExcMapMagFilter(uint32_t filter, uint32_t anisotropy) {
  if (anisotropy < 2) return filter == GL_LINEAR ? 1 : 0;
  if (filter == GL_NEAREST) return 2;
  return filter == GL_LINEAR ? 3 : 0;
}

// The sampler's own comparison codes: GL_NEVER 0 to GL_ALWAYS 7 in enum order.
uint32_t __glQ7ExcMapCompareFunc(uint32_t func) {
  // The eight GL enums are consecutive, so GL_LEQUAL gives 3. Anything outside the range gives 7,
  // the code of GL_ALWAYS.
  return func >= GL_NEVER && func <= GL_ALWAYS ? func - GL_NEVER : 7;
}

// The reading counterpart of setField. It goes bit by bit, lowest first, so a field may cross
// bytes: offset 6 and width 3 takes bits 6 and 7 of byte 0, then bit 0 of byte 1.
uint32_t __glQ7ExcSamplerField(const uint8_t* d, HwSamplerField f) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < f.width; ++i) {
    const uint32_t b = f.offset + i;
    v |= uint32_t(d[b / 8] >> (b % 8) & 1) << i;
  }
  return v;
}

namespace {

constexpr uint32_t kCubeKind = 3;
constexpr uint32_t kAppNoSwizzleKind = 89;
// These two are whole option values compared for equality, not flags to be tested inside a larger
// word.
constexpr uint32_t kAnisotropyFromSampler = 0x80000000u;
constexpr uint32_t kNoMipmapLodOption = 0x40000000u;
constexpr uint32_t kMaxAnisotropy = 16;

constexpr uint64_t kWrapBits = kGLUnitWrapS | kGLUnitWrapT | kGLUnitWrapR;
// The border table depends on more than the colour: the key includes the texture's layout and base
// format, so a change of image has to run the border path too.
constexpr uint64_t kBorderBits = kGLUnitImages | kWrapBits | kGLUnitBorderColor;
constexpr uint64_t kLodRangeBits = kGLUnitMinLod | kGLUnitMaxLod;
constexpr uint64_t kLodBiasBits = kGLUnitLodBias | kGLUnitTextureLodBias;
constexpr uint64_t kFilterBits = kGLUnitMinFilter | kGLUnitMagFilter | kGLUnitMaxAnisotropy;
constexpr uint64_t kSwizzleKindBits = kGLUnitFormat | kGLUnitDepthTextureMode;

// Changes only the bits of the field and keeps its neighbours in shared bytes. Value bits above
// the field's width are dropped without notice.
void setField(uint8_t* d, HwSamplerField f, uint32_t value) {
  for (uint32_t i = 0; i < f.width; ++i) {
    const uint32_t b = f.offset + i;
    const uint8_t m = uint8_t(1u << (b % 8));
    d[b / 8] = uint8_t((value >> i & 1) ? d[b / 8] | m : d[b / 8] & ~m);
  }
}

// Unsigned 4.8 fixed point; 16 and above saturate.
uint32_t encodeLod(float lod) {
  // Written as a negated test so that NaN also ends up as 0 and never reaches the integer
  // conversion. For example, 2.5 becomes 2.5 * 256 = 640.
  if (!(lod > 0.0f)) return 0;
  if (lod >= 16.0f) return 0xFFF;
  return uint32_t(lod * 256.0f) & 0xFFF;
}

// The texture's own parameter block: the border colour, compare fail value
// and depth mode never come from a sampler object.
const GLTextureParams& textureParams(const GLContext* gc, uint32_t unit) {
  const GLTextureUnitState& tu = gc->state.textureUnits[unit];
  // The resolved target counts from 1, hence the t - 1 below. With 0 or an out-of-range value
  // there is no texture block to pick and the unit's effective parameters stand in.
  const uint32_t t = tu.resolvedTarget;
  return t >= 1 && t <= uint32_t(kGLTextureTargetSlots) ? gc->textures.units[unit].target[t - 1].params
                                                        : tu.effectiveParams;
}

uint32_t applicationCode(const HwContext* hwc) {
  const HwAppRecord* app = hwc->head.device.appRecord;
  return app ? app->applicationId : 0;
}

// Gives a ratio from 1 to 16, so that translate can store it minus one. The option either defers
// to the sampler parameter, turns anisotropy off with 0, or sets the ratio by its lowest set bit.
uint32_t anisotropy(const HwDevice* device, const GLTextureParams& p) {
  const uint32_t option = device->options.Q7GDW_OGL_AnisotropicFilter;
  uint32_t a;
  if (option == kAnisotropyFromSampler) {
    const float m = p.maxAnisotropy;
    // The upper bound is tested before the cast, so huge values never reach the integer
    // conversion; values below 1 and NaN give 1. A fraction is cut off: 4.7 gives 4.
    a = m >= float(kMaxAnisotropy) ? kMaxAnisotropy : m >= 1.0f ? uint32_t(m) : 1;
  } else if (option == 0) {
    a = 1;
  } else {
    // Option 1 gives 2, option 2 gives 3 and option 8 gives 5. Higher bits can pass 16, which the
    // final minimum catches.
    a = uint32_t(std::countr_zero(option)) + 2;
  }
  return std::min(a, kMaxAnisotropy);
}

// For depth textures the depth texture mode decides, for all others the base format. Both use the
// same codes for alpha, luminance and intensity; a depth mode outside the four listed gives 0.
uint32_t swizzleKind(const GLTextureObject* t, const GLTextureParams& tp) {
  const uint32_t base = t->baseInternalFormat;
  if (base == GL_DEPTH_COMPONENT || base == GL_DEPTH_STENCIL) {
    switch (tp.depthTextureMode) {
      case GL_RED: return 5;
      case GL_ALPHA: return 1;
      case GL_LUMINANCE: return 3;
      case GL_INTENSITY: return 2;
      default: return 0;
    }
  }
  switch (base) {
    case GL_ALPHA: return 1;
    case GL_LUMINANCE: return 3;
    case GL_INTENSITY: return 2;
    case GL_LUMINANCE_ALPHA: return t->baseLayout == 33 || t->baseLayout == 81 ? 0 : 4;
    default: return 0;
  }
}

struct LayoutFormat {
  uint32_t layout, format;
};
// Layouts that hold alpha in their first channel, and in their second.
constexpr LayoutFormat kAlphaAsRed[] = {{0, 3}, {1, 1}, {4, 1},  {8, 1}, {2, 2}, {5, 2},
                                        {9, 2}, {3, 5}, {6, 13}, {7, 6}, {10, 14}};
constexpr LayoutFormat kAlphaAsGreen[] = {{34, 3}, {35, 1}, {38, 1},  {41, 1},  {36, 2}, {39, 2},
                                          {42, 2}, {37, 5}, {40, 13}, {43, 14}, {63, 7}, {64, 12}};
// Consulted only for textures with base format GL_RGB, and only after both alpha tables have
// missed.
constexpr uint32_t kNoFormatLayouts[] = {69, 73, 74, 75, 76, 79};

const LayoutFormat* findLayout(const LayoutFormat* begin, const LayoutFormat* end, uint32_t layout) {
  const LayoutFormat* f = std::find_if(begin, end, [&](const LayoutFormat& e) { return e.layout == layout; });
  return f == end ? nullptr : f;
}

// Builds the cache key from which the border table is also packed, so everything that affects the
// table's content has to be in it. A layout found in neither alpha table leaves the format at 0.
CilBorderColor borderKey(const GLContext* gc, const GLTextureObject* t, const GLTextureParams& tp) {
  CilBorderColor key = {};
  float c[4];
  const bool clamp = gc->state.colorBuffer.effectiveClampFragment != 0;
  // While fragment clamping is in effect the colour is limited first, so border values 1.5 and 1.0
  // lead to the same key.
  for (int i = 0; i < 4; ++i) c[i] = clamp ? std::clamp(tp.borderColor[i], 0.0f, 1.0f) : tp.borderColor[i];
  key.red = c[0];
  key.green = c[1];
  key.blue = c[2];
  key.alpha = c[3];
  key.swizzle = kCilIdentitySwizzle;
  const uint32_t layout = t->baseLayout;
  if (const LayoutFormat* f = findLayout(std::begin(kAlphaAsRed), std::end(kAlphaAsRed), layout)) {
    key.format = f->format;
    // Each byte of the swizzle belongs to one channel. Here the lowest byte becomes 3, the alpha
    // component, because these layouts keep alpha in their first channel; the branch below does
    // the same with the second byte.
    key.swizzle = (key.swizzle & ~0xFFu) | 3u;
  } else if (const LayoutFormat* g =
                 findLayout(std::begin(kAlphaAsGreen), std::end(kAlphaAsGreen), layout)) {
    key.format = g->format;
    key.swizzle = (key.swizzle & ~0xFF00u) | 3u << 8;
  } else if (t->baseInternalFormat == GL_RGB &&
             std::find(std::begin(kNoFormatLayouts), std::end(kNoFormatLayouts), layout) !=
                 std::end(kNoFormatLayouts)) {
    key.swizzle = kCilNoFormatSwizzle;
  }
  // Runs before any lookup, so the search and the packing both see the normalised key.
  cilNormalizeBorderColor(&key);
  return key;
}

// Frees every table but the first, last first. Their memory goes back
// through the memory manager, which keeps it until the command buffers that
// use it are submitted; the units that named them lose their table and are
// marked for translation again.
uint64_t evictBorderTables(HwContext* hwc, KeyedArray* cache) {
  HwDevice* device = &hwc->head.device;
  // (Removing the last record frees the slot table: the loop stops there.)
  for (uint32_t s = cache->capacity; s-- > 1 && cache->slots;) {
    if (cache->slots[s].link & kKeyedArrayFreeBit) continue;
    auto* record = static_cast<HwSamplerRecord*>(__glQ7ArrayElement(cache, s));
    // The video memory has to go first, because the record describing it is gone once its slot is
    // removed.
    if (record->memory.allocation) mmFreeResource(device, &record->memory);
    __glQ7ArrayRemove(cache, s, 1);
  }
  uint64_t stale = 0;
  for (uint32_t u = 0; u < kHwUnitSamplers; ++u) {
    uint32_t& table = hwc->unitSamplers[u].borderTable;
    // Table numbers are slot index plus one, so 1 means slot 0, which the loop above has kept.
    if (table == kHwNoBorderTable || table == 1) continue;  // the first table stays
    table = kHwNoBorderTable;
    stale |= uint64_t(1) << u;
  }
  return stale;
}

// Puts the packed table into new video memory and announces its range.
bool uploadBorderTable(HwDevice* device, HwSamplerRecord* record, const CilBorderColor& key) {
  // The table is packed in a local buffer and copied in one go while the allocation is locked. On
  // failure the record is left without memory of its own and the caller has to remove it from the
  // cache.
  uint8_t table[kCilBorderTableBytes] = {};
  cilPackSamplerBorderColors(table, &key);
  MmResourceRequest request{};
  request.size = kCilBorderTableBytes;
  request.placementHint = 2;
  request.memory = &record->memory;
  // A status counts as failure when it is negative as a signed number; a missing allocation is
  // treated the same way.
  if (int32_t(mmAllocResource(device, &request)) < 0 || !record->memory.allocation) return false;
  MmLockRequest lock{};
  lock.allocation = record->memory.allocation;
  lock.flags = 2;
  if (int32_t(mmLockResource(device, &lock)) < 0 || !lock.mappedAddress) {
    mmFreeResource(device, &record->memory);
    return false;
  }
  memcpy(lock.mappedAddress, table, sizeof table);
  MmUnlockRequest unlock{1, &lock.allocation};
  mmUnlockResource(device, &unlock);
  cilEmitAddressRange(device, &record->memory, kCilBorderTableBytes, 0, nullptr);
  return true;
}

// Points the unit at the table of its border colour, making the table when
// it is new. Returns the units a full cache took tables from.
uint64_t translateBorder(GLContext* gc, HwContext* hwc, const GLTextureObject* t,
                         const GLTextureParams& tp, HwUnitSamplerState* s) {
  // Cleared first, so each early return and each failure below leaves the unit without a table
  // rather than with an old one.
  s->borderTable = kHwNoBorderTable;
  KeyedArray* cache = hwc->samplerCache;
  if (!s->clampFlag || !cache) return 0;
  const CilBorderColor key = borderKey(gc, t, tp);
  uint32_t index = 0;
  uint32_t found = __glQ7ArrayLookup(cache, &key, &index);
  uint64_t stale = 0;
  if (found == kKeyedArrayFull) {
    // The lock is dropped before the eviction, and the second lookup is matched by the unlock at
    // the end. Keep that pairing when adding a path here.
    __glQ7ArrayUnlock(cache);
    stale = evictBorderTables(hwc, cache);
    found = __glQ7ArrayLookup(cache, &key, &index);
  }
  if (found == kKeyedArrayInserted) {
    auto* record = static_cast<HwSamplerRecord*>(__glQ7ArrayElement(cache, index));
    if (!uploadBorderTable(&hwc->head.device, record, key)) {
      // A record whose upload failed must not stay: the next lookup of this colour would find it
      // and use a table that was never written. Setting found to the full code then leaves the
      // unit without a table.
      __glQ7ArrayRemove(cache, index, 0);
      found = kKeyedArrayFull;
    }
  }
  __glQ7ArrayUnlock(cache);
  // Stored as slot index plus one; __glQ7ExcUnitBorderTable subtracts it again.
  if (found != kKeyedArrayFull) s->borderTable = index + 1;
  return stale;
}

// Rewrites the descriptor fields whose bits are set in U and leaves the others, so the descriptor
// has to keep its content between calls. p holds the parameters in effect for the unit, tp the
// texture's own. The result is the mask of units that lost their border table.
uint64_t translate(GLContext* gc, HwContext* hwc, uint32_t unit, const GLTextureObject* t,
                   HwUnitSamplerState* s, uint64_t U) {
  const GLTextureUnitState& tu = gc->state.textureUnits[unit];
  const GLTextureParams& p = tu.effectiveParams;
  const GLTextureParams& tp = textureParams(gc, unit);
  HwDevice* device = &hwc->head.device;
  uint8_t* d = s->descriptor;

  if (U & kGLUnitWrapS) setField(d, kHwSamplerWrapS, __glQ7ExcMapWrapMode(p.wrapS));
  if (U & kGLUnitWrapT) setField(d, kHwSamplerWrapT, __glQ7ExcMapWrapMode(p.wrapT));
  if (U & kGLUnitWrapR) setField(d, kHwSamplerWrapR, __glQ7ExcMapWrapMode(p.wrapR));

  // Not tied to U: the wraps of a cube map also depend on the seamless enable and the minification
  // filter, so they are decided on each call. This must follow the three plain wrap writes above,
  // which it overrides.
  if (t && t->targetIndex == kCubeKind) {
    uint32_t wrap[3] = {__glQ7ExcMapWrapMode(p.wrapS), __glQ7ExcMapWrapMode(p.wrapT),
                        __glQ7ExcMapWrapMode(p.wrapR)};
    bool setWraps = true;
    if (!gc->state.enables.cubeMapSeamless) {
      setField(d, kHwSamplerCubeFaces, 2);
    } else if (nearestMin(p.minFilter)) {
      std::fill(std::begin(wrap), std::end(wrap), __glQ7ExcMapWrapMode(GL_CLAMP_TO_EDGE));
    } else if (linearMin(p.minFilter)) {
      setField(d, kHwSamplerCubeFaces, 0);
      std::fill(std::begin(wrap), std::end(wrap), __glQ7ExcMapWrapMode(GL_REPEAT));
    } else {
      setWraps = false;
    }
    if (setWraps) {
      setField(d, kHwSamplerWrapS, wrap[0]);
      setField(d, kHwSamplerWrapT, wrap[1]);
      setField(d, kHwSamplerWrapR, wrap[2]);
    }
  }

  uint64_t stale = 0;
  if ((U & kBorderBits) && t) stale = translateBorder(gc, hwc, t, tp, s);

  if (U & kLodRangeBits) {
    float minLod = p.minLod, maxLod = p.maxLod;
    // Keeps 0 <= min <= max, as the encoding has no sign. A range of 5 to 3 becomes 3 to 3, -2 to
    // 4 becomes 0 to 4, and a negative maximum makes both ends 0.
    if (maxLod < 0.0f) {
      minLod = maxLod = 0.0f;
    } else if (minLod < 0.0f) {
      minLod = 0.0f;
    } else {
      minLod = std::min(minLod, maxLod);
    }
    setField(d, kHwSamplerMinLod, encodeLod(minLod));
    setField(d, kHwSamplerMaxLod, encodeLod(maxLod));
  }

  if (U & kLodBiasBits) {
    float bias = p.lodBias + gc->textures.units[unit].env.lodBias;
    const uint32_t option = device->options.Q7GDW_OGL_MipmapLOD;
    // The option is a signed whole number of levels, so 0xFFFFFFFF lowers the bias by 1. The clamp
    // comes after all parts are summed: with a limit of 16, 15 + 4 - 1 ends at 16.
    if (option != kNoMipmapLodOption) bias += float(int32_t(option));
    const float limit = float(gc->limits.maxTextureLodBias);
    bias = std::clamp(bias, -limit, limit);
    setField(d, kHwSamplerLodBias, uint32_t(__glQ7PackSmallFloat(8, 8, bias)) & 0xFFFF);
  }

  if (U & kFilterBits) {
    const uint32_t a = anisotropy(device, p);
    // A new anisotropy also rewrites the filter codes, since they change when the ratio crosses
    // from 1 to 2. Linear magnification, for instance, moves from code 1 to 3.
    if (U & (kGLUnitMinFilter | kGLUnitMaxAnisotropy)) {
      const uint32_t code = __glQ7ExcMapMinFilter(p.minFilter, a);
      setField(d, kHwSamplerMinFilter, code);
      setField(d, kHwSamplerMipFilter, __glQ7ExcMapMipFilter(p.minFilter));
      setField(d, kHwSamplerMinLinear, code & 1);
    }
    if (U & (kGLUnitMagFilter | kGLUnitMaxAnisotropy)) {
      const uint32_t code = __glQ7ExcMapMagFilter(p.magFilter, a);
      setField(d, kHwSamplerMagFilter, code);
      setField(d, kHwSamplerMagLinear, code & 1);
    }
    // Stored minus one, so ratios 1 to 16 become 0 to 15.
    if (U & kGLUnitMaxAnisotropy) setField(d, kHwSamplerAnisotropy, a - 1);
  }

  if (U & kGLUnitCompareMode) {
    // The flag and the descriptor bit are set together here. The per-draw shader validation later
    // reads the flag to see whether the unit compares at all, even where it has switched the
    // descriptor's comparison off. Any other mode leaves both as they were.
    if (p.compareMode == GL_NONE) {
      s->compareFlag = 0;
      setField(d, kHwSamplerCompare, 0);
    } else if (p.compareMode == GL_COMPARE_R_TO_TEXTURE) {
      s->compareFlag = 1;
      setField(d, kHwSamplerCompare, 1);
    }
  }
  if (U & kGLUnitCompareFunc) setField(d, kHwSamplerCompareFunc, __glQ7ExcMapCompareFunc(p.compareFunc));
  if (U & kGLUnitCompareFailValue) {
    // Clamped to fit one byte and then truncated, not rounded: 0.5 gives 127.
    const float fail = std::clamp(tp.compareFailValue, 0.0f, 1.0f);
    setField(d, kHwSamplerFailValue, uint32_t(fail * 255.0f) & 0xFF);
  }
  // The texture is needed for its base format and layout. For the one listed application the field
  // is always 0.
  if ((U & kSwizzleKindBits) && t)
    setField(d, kHwSamplerSwizzleKind,
             applicationCode(hwc) == kAppNoSwizzleKind ? 0 : swizzleKind(t, tp));
  return stale;
}

}  // namespace

void __glQ7ExcTranslateSampler(GLContext* gc, HwContext* hwc, uint32_t unit,
                               const GLTextureObject* texture, HwUnitSamplerState* sampler,
                               uint64_t unitWord) {
  if (unit >= kHwUnitSamplers) return;
  // The unit's own bit is removed because this call has just settled its table; keeping it would
  // only translate the same unit again.
  uint64_t stale = translate(gc, hwc, unit, texture, sampler, unitWord) & ~(uint64_t(1) << unit);
  // Units that lost their table to a full cache take a new one now, so no
  // descriptor is emitted with freed memory; their sampler entries are sent
  // again. Each pass can evict again (more live colours than the cache
  // holds); the passes are bounded and a unit left over keeps no table.
  for (uint32_t pass = 0; stale && pass < kHwUnitSamplers; ++pass) {
    // Takes the lowest marked unit and clears its bit: a mask of binary 1010 handles unit 1, then
    // unit 3, plus whatever those passes add.
    const uint32_t u = uint32_t(std::countr_zero(stale));
    stale &= stale - 1;
    hwc->emit.dirty.unitSamplerMask |= uint64_t(1) << u;
    const GLTextureObject* t = gc->textures.bindings[u].resolved;
    // The image bit alone is enough to run the border path without redoing the LOD, filter or
    // compare fields. A unit with no resolved texture is skipped and stays without a table.
    if (t) stale |= translate(gc, hwc, u, t, &hwc->unitSamplers[u], kGLUnitImages) & ~(uint64_t(1) << u);
  }
}

// Returns null when the unit has no table, and also when its number no longer names a slot in use.
// The capacity is checked before the slot is read, since the slot table can be smaller or gone
// after removals.
HwSamplerRecord* __glQ7ExcUnitBorderTable(HwContext* hwc, const HwUnitSamplerState* sampler) {
  KeyedArray* cache = hwc->samplerCache;
  if (!cache || sampler->borderTable == kHwNoBorderTable) return nullptr;
  const uint32_t index = sampler->borderTable - 1;
  if (index >= cache->capacity || (cache->slots[index].link & kKeyedArrayFreeBit)) return nullptr;
  return static_cast<HwSamplerRecord*>(__glQ7ArrayElement(cache, index));
}
