// The fixed-function fragment program cache (512 entries from one pool, an
// LRU ring, 256 hash chains), its validation, which finds or builds the
// program of the current key or accumulation code and makes it current, and
// the accumulation-buffer programs.
#include <cstring>
#include <initializer_list>

#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "hwlayer/stage_registers.h"
#include "shaderbackend/sm3_tokens.h"

// Keep a copy of every generated token program (read at screen set-up).
extern uint8_t __glOptFfShaderCache;

namespace {

using Entry = FfFragmentCacheEntry;
using Cache = FfProgramCache<Entry>;
using sm3::Op;
using sm3::Reg;

// Where the body starts in the work buffer; the header is written backwards
// in front of it.
constexpr uint32_t kBodyOffsetBytes = 2048;

bool accumulating(const FfFragmentState* f) { return f->accumMode != 0; }

// Picks one of the 256 hash chains. Which bytes are hashed follows the mode: the whole key, or
// only the accumulation code. An XOR ignores byte order, so different keys can share a chain and
// the lookup still has to compare in full. Bytes 0x01 and 0x02 with the rest zero give 0x03.
uint32_t hashOf(const FfFragmentState* f) {
  const uint8_t* p;
  uint32_t n;
  if (!accumulating(f)) {
    p = reinterpret_cast<const uint8_t*>(&f->key);
    n = sizeof f->key;
  } else {
    p = reinterpret_cast<const uint8_t*>(&f->accumCode);
    n = sizeof f->accumCode;
  }
  // The XOR of all bytes, folded from eight bytes at a time.
  uint64_t wide = 0;
  uint32_t i = 0;
  // Input shorter than eight bytes skips this loop and is handled by the byte loop below. The
  // memcpy lets the words be read from an address of any alignment.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    wide ^= w;
  }
  uint8_t h = 0;
  for (; i < n; ++i) h ^= p[i];
  // Each shift XORs the upper half onto the lower, 64 to 32 to 16 to 8 bits, so the low byte ends
  // up as the XOR of all eight.
  wide ^= wide >> 32;
  wide ^= wide >> 16;
  wide ^= wide >> 8;
  return uint8_t(h ^ uint8_t(wide));
}

bool keyIsAccumulation(const FfFragmentKey& key) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&key);
  for (size_t i = 0; i < sizeof key; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

// Keyed entries carry accumulation code 0 and accumulation entries an
// all-0xFF key, so the kinds never match each other.
bool matches(const Entry* e, const FfFragmentState* f) {
  if (!accumulating(f))
    return e->accumCode == 0 && !std::memcmp(&e->key, &f->key, sizeof e->key);
  return e->accumCode == f->accumCode && keyIsAccumulation(e->key);
}

// The quick check: the key words that can be non-zero, without hashing.
bool quickMatch(const Entry* e, const FfFragmentState* f) {
  // Testing one word for all ones stands in for the full 0xFF scan that matches() makes. A false
  // result here costs only time, since validation then goes on to the full lookup.
  if (accumulating(f)) return e->accumCode == f->accumCode && e->key.targets == 0xFFFFFFFFu;
  if (e->key.targets != f->key.targets || e->key.coordLayout != f->key.coordLayout) return false;
  for (uint32_t u = 0; u < kFfUnitCount; ++u)
    if (std::memcmp(&e->key.units[u].env, &f->key.units[u].env, sizeof(FfTexEnvKey))) return false;
  return !std::memcmp(e->key.reserved, f->key.reserved, 4);
}

using ffcache::chainInsertHead;
using ffcache::chainUnlink;
using ffcache::ringInsertMostRecent;
using ffcache::ringUnlink;

void releaseTokenCopy(HwContext* hwc, Entry* e) {
  if (e->tokenCopy && hwc->head.imports.free) hwc->head.imports.free(nullptr, e->tokenCopy);
  e->tokenCopy = nullptr;
  e->tokenCopyBytes = 0;
}

// The bound pointer is cleared before the shader is destroyed, so the validation state is not left
// pointing at a dead shader.
void releaseShader(HwContext* hwc, Entry* e) {
  if (e->shader && hwc->shaderValidation.boundPixel == e->shader)
    hwc->shaderValidation.boundPixel = nullptr;
  __glQ7ExcDestroyShader(hwc, e->shader);
  e->shader = nullptr;
}

// Returns 1 only when there is a shader to draw with. A null entry, or one whose compile failed,
// unbinds the pixel shader and returns 0. The GLSL fragment program is cleared either way.
uint32_t makeCurrent(HwContext* hwc, const Entry* e) {
  hwc->shaderValidation.boundPixel = e ? e->shader : nullptr;
  hwc->program.glslFragment = nullptr;
  return e && e->shader ? 1 : 0;
}

// Appends to the program being assembled.
struct Writer {
  uint32_t* at;
  void put(uint32_t t) { *at++ = t; }
  // The length passed to the instruction token counts the destination and the sources but not the
  // token itself: a Mad with three sources has length 4 and takes 5 words. Declarations use the
  // same layout, with the usage word in the destination's place and the register as the one
  // source.
  void ins(Op op, uint32_t d, std::initializer_list<uint32_t> srcs, uint32_t control = 0) {
    put(sm3::instruction(op, uint32_t(srcs.size()) + 1, control));
    put(d);
    for (uint32_t s : srcs) put(s);
  }
};

constexpr uint32_t kPp = sm3::kResultPartialPrecision;
constexpr uint32_t kSatPp = sm3::kResultSaturate | sm3::kResultPartialPrecision;
const uint32_t kColourOut = sm3::dst(Reg::ColorOut, 0, sm3::kMaskXYZW, kPp);

}  // namespace

uint32_t __glQ7ExcInitFfFragmentCache(HwContext* hwc) {
  FfFragmentState& f = hwc->ffFragment;
  const GLImports& imports = hwc->head.imports;
  f.workBuffer = nullptr;
  f.pool = nullptr;
  if (!imports.malloc || !imports.free) return 0;
  f.workBuffer = static_cast<uint32_t*>(imports.malloc(nullptr, kFfFragmentWorkBufferBytes));
  f.pool = static_cast<Entry*>(imports.malloc(nullptr, kFfFragmentPoolBytes));
  // Either allocation may have failed alone, so whichever succeeded is given back and both
  // pointers return to null, which later code tests for.
  if (!f.workBuffer || !f.pool) {
    if (f.workBuffer) imports.free(nullptr, f.workBuffer);
    if (f.pool) imports.free(nullptr, f.pool);
    f.workBuffer = nullptr;
    f.pool = nullptr;
    return 0;
  }
  std::memset(f.workBuffer, 0, kFfFragmentWorkBufferBytes);
  std::memset(f.pool, 0, kFfFragmentPoolBytes);
  Cache& c = f.cache;
  // Free entries are linked through their older field. The loop links 0 to 1 up to 510 to 511;
  // entry 511 keeps the null from the memset, which ends the list.
  for (uint32_t i = 0; i + 1 < kFfCacheEntries; ++i) f.pool[i].older = &f.pool[i + 1];
  c.freeList = &f.pool[0];
  c.mostRecent = nullptr;
  for (Entry*& b : c.buckets) b = nullptr;
  f.current = nullptr;
  // The stamp counts down once per build. An entry copies it at insertion, before the decrement,
  // so the first one built carries -1.
  f.stamp = -1;
  f.regenerate = 0;
  f.accumMode = 0;
  return 1;
}

void __glQ7ExcFreeFfFragmentCache(HwContext* hwc) {
  FfFragmentState& f = hwc->ffFragment;
  Cache& c = f.cache;
  f.current = nullptr;
  // Only entries in the ring can own a shader or a token copy, because eviction releases both
  // before an entry is reused. The walk has to come before the pool is freed, as the entries live
  // inside it.
  for (Entry* e = c.mostRecent; e; e = e->older) {
    releaseShader(hwc, e);
    releaseTokenCopy(hwc, e);
  }
  c.mostRecent = nullptr;
  c.freeList = nullptr;
  for (Entry*& b : c.buckets) b = nullptr;
  const GLImports& imports = hwc->head.imports;
  if (imports.free) {
    if (f.workBuffer) imports.free(nullptr, f.workBuffer);
    if (f.pool) imports.free(nullptr, f.pool);
  }
  f.workBuffer = nullptr;
  f.pool = nullptr;
}

// Returns 1 when the entry already existed. A 0 means either a fresh entry, already in the ring
// and its chain but with no program yet, or a null entry when none could be had; the caller tells
// them apart by the pointer.
uint32_t __glQ7ExcFfFragmentCacheLookup(HwContext* hwc, FfFragmentState* f,
                                        FfFragmentCacheEntry** entry) {
  Cache& c = f->cache;
  const uint32_t b = hashOf(f);
  for (Entry* e = c.buckets[b]; e; e = e->chainNext) {
    if (!matches(e, f)) continue;
    // A hit moves to the front of both the ring and its chain. Relinking inside the loop is fine
    // because the function returns without following chainNext again.
    if (e != c.mostRecent) {
      ringUnlink(c, e);
      ringInsertMostRecent(c, e);
    }
    if (e != c.buckets[b]) {
      chainUnlink(c, e);
      chainInsertHead(c, e);
    }
    *entry = e;
    return 1;
  }
  // Eviction puts its victim on the free list, so the list is read again afterwards. It is still
  // empty if the ring had nothing to evict.
  if (!c.freeList) __glQ7ExcFfFragmentCacheEvict(hwc, f);
  Entry* e = c.freeList;
  *entry = e;
  if (!e) return 0;  // no pool: nothing to generate into
  // The next free entry has to be taken from older before the memset wipes that link.
  c.freeList = e->older;
  std::memset(e, 0, sizeof *e);
  ringInsertMostRecent(c, e);
  // The chain helpers receive only the cache and the entry, so the bucket is stored before the
  // insert.
  e->bucket = b;
  chainInsertHead(c, e);
  e->stamp = f->stamp;
  if (!accumulating(f)) {
    e->key = f->key;
    e->accumCode = 0;
  } else {
    std::memset(&e->key, 0xFF, sizeof e->key);
    e->accumCode = f->accumCode;
  }
  return 0;
}

void __glQ7ExcFfFragmentCacheEvict(HwContext* hwc, FfFragmentState* f) {
  Cache& c = f->cache;
  if (!c.mostRecent) return;
  // The newer links form a circle while the older links end in null, so the entry newer than the
  // most recent one is the least recently used. With a single entry that is the entry itself, and
  // the ring becomes empty.
  Entry* victim = c.mostRecent->newer;
  if (victim == c.mostRecent) {
    c.mostRecent = nullptr;
  } else {
    c.mostRecent->newer = victim->newer;
    victim->newer->older = nullptr;
  }
  victim->newer = nullptr;
  victim->older = c.freeList;
  c.freeList = victim;
  chainUnlink(c, victim);
  // Validation passes the address of current as the lookup's result, but the evicted entry may be
  // the current one, so it is dropped before its shader goes.
  if (f->current == victim) f->current = nullptr;
  releaseShader(hwc, victim);
  releaseTokenCopy(hwc, victim);
}

// Writes a complete program, version and end token included, so the caller adds no header. Temp 0
// receives the accumulation buffer's texel and temp 1 the colour buffer's.
void __glQ7ExcGenerateAccumProgram(HwContext*, FfFragmentState* f, uint32_t* start,
                                   uint32_t* bytes) {
  // c11.x holds the operation's value.
  const uint32_t value = sm3::src(Reg::Const, kFfFragmentSlotAccum, sm3::replicate(sm3::kX));
  const uint32_t accum = sm3::src(Reg::Temp, 0), colour = sm3::src(Reg::Temp, 1);
  const uint32_t code = f->accumCode;
  if (code < kFfAccumAccum || code > kFfAccumReturn) {
    *bytes = 0;  // no program: the compile fails and the draw is skipped
    return;
  }
  Writer w{start};
  w.put(sm3::kVersionPs20);
  // Set and sampler 0 address the accumulation buffer, 1 the colour buffer.
  for (uint32_t i = 0; i < 2; ++i)
    w.ins(Op::Dcl, sm3::kParamBit, {sm3::dst(sm3::kTexture, i, sm3::kMaskXY, kPp)});
  for (uint32_t i = 0; i < 2; ++i)
    w.ins(Op::Dcl, sm3::samplerUsage(sm3::kTexture2D),
          {sm3::dst(Reg::Sampler, i, sm3::kMaskXYZW, kPp)});
  for (uint32_t i = 0; i < 2; ++i)
    w.ins(Op::Tex, sm3::dst(Reg::Temp, i, sm3::kMaskXYZW, kPp),
          {sm3::src(sm3::kTexture, i), sm3::src(Reg::Sampler, i)});
  switch (code) {
    // Colour times value plus accumulation: 0.8 * 0.5 + 0.1 gives 0.5.
    case kFfAccumAccum: w.ins(Op::Mad, kColourOut, {colour, value, accum}); break;
    case kFfAccumLoad: w.ins(Op::Mul, kColourOut, {colour, value}); break;
    case kFfAccumMult: w.ins(Op::Mul, kColourOut, {accum, value}); break;
    case kFfAccumAdd: w.ins(Op::Add, kColourOut, {accum, value}); break;
    // Taken by kFfAccumReturn, which has no case of its own. Its result is saturated, so it is
    // clamped to 0..1; the other operations write theirs unclamped.
    default:
      w.ins(Op::Mul, sm3::dst(Reg::ColorOut, 0, sm3::kMaskXYZW, kSatPp), {accum, value});
      break;
  }
  w.put(sm3::kEndToken);
  *bytes = uint32_t(w.at - start) * 4;
}

// Tries the current entry first, then the cache, and builds a program only on a miss or when a
// rebuild is asked for. Returns 1 if a shader is bound at the end.
uint32_t __glQ7ExcValidateFfFragmentProgram(HwContext* hwc) {
  FfFragmentState& f = hwc->ffFragment;
  HwShaderValidationState& sv = hwc->shaderValidation;
  // The one-shot flag is turned into regenerate, which stays set until a build really starts; the
  // early return for a missing entry or buffer leaves it pending.
  if (sv.vertexProgramReplaced) {
    f.regenerate = 1;
    sv.vertexProgramReplaced = 0;
  }
  if (f.current && !f.regenerate && quickMatch(f.current, &f)) return makeCurrent(hwc, f.current);

  Entry* e = nullptr;
  const uint32_t hit = __glQ7ExcFfFragmentCacheLookup(hwc, &f, &f.current);
  e = f.current;
  if (!e || !f.workBuffer) return makeCurrent(hwc, nullptr);
  if (hit && !f.regenerate) return makeCurrent(hwc, e);
  if (f.regenerate) {
    // Rebuilt in place.
    releaseShader(hwc, e);
    releaseTokenCopy(hwc, e);
  }

  f.regenerate = 0;
  f.accumulatorWritten = 0;
  // Cleared before generation because the stages below set these flags as they read inputs, and
  // the header declares just the inputs flagged.
  f.inputFlags = 0;
  std::memset(f.workBuffer, 0, kFfFragmentWorkBufferBytes);
  uint32_t* const body = f.workBuffer + kBodyOffsetBytes / 4;
  uint32_t* start = body;
  uint32_t bytes = 0;
  if (accumulating(&f)) {
    __glQ7ExcGenerateAccumProgram(hwc, &f, body, &bytes);
  } else {
    uint32_t* cursor = body;
    // kind and number name the register holding the colour so far. Each stage reads it and may
    // move it; it starts as temp 8, or becomes input 0 when no unit has a target.
    uint32_t kind = uint32_t(Reg::Temp), number = 8;
    bool anyUnit = false;
    for (uint32_t u = 0; u < kFfUnitCount; ++u)
      anyUnit |= __glQ7ExcFragmentUnitTarget(f.key, u) != 0;
    if (anyUnit) {
      __glQ7ExcGenerateFfFragmentProgram(hwc, &cursor, &bytes);
    } else {
      f.inputFlags |= kFfInputPrimary;
      kind = uint32_t(Reg::Input);
      number = 0;
    }
    Writer w{cursor};
    if (f.key.targets & kFfTargetWordColorSum) {
      const uint32_t c = sm3::src(Reg(kind), number);
      // The secondary colour is added to xyz only and saturated, so 0.7 + 0.5 gives 1. Alpha is
      // carried over by a separate move, as the result may come from a different register.
      w.ins(Op::Add, sm3::dst(Reg::Temp, 8, sm3::kMaskXYZ, kSatPp), {c, sm3::src(Reg::Input, 1)});
      w.ins(Op::Mov, sm3::dst(Reg::Temp, 8, sm3::kMaskW, kPp), {c});
      f.inputFlags |= kFfInputSecondary;
      kind = uint32_t(Reg::Temp);
      number = 8;
    }
    bytes += uint32_t(w.at - cursor) * 4;
    cursor = w.at;
    // Fog comes after the colour sum so that it applies to the summed colour. It advances cursor
    // rather than the writer, which is why w.at is reloaded afterwards.
    if (__glQ7ExcFragmentFogMode(f.key) != kFfFogOff)
      __glQ7ExcEmitFfFogCode(hwc, &cursor, &bytes, &kind, &number);
    w.at = cursor;
    w.ins(Op::Mov, kColourOut, {sm3::src(Reg(kind), number)});
    w.put(sm3::kEndToken);
    bytes += uint32_t(w.at - cursor) * 4;

    // The header, backwards in front of the body: v0, v1, the fog input,
    // then the version.
    auto declare = [&start](uint32_t reg) {
      *--start = reg;
      *--start = sm3::kParamBit;
      *--start = sm3::instruction(Op::Dcl, 2);
    };
    // Each declaration takes three words, written last word first. Since the header grows
    // downwards, the version goes in last to end up first. At most 3 * 3 + 1 = 10 words, or 40
    // bytes, are needed of the 2048 in front of the body.
    if (f.inputFlags & kFfInputPrimary) declare(sm3::dst(Reg::Input, 0, sm3::kMaskXYZW, kPp));
    if (f.inputFlags & kFfInputSecondary) declare(sm3::dst(Reg::Input, 1, sm3::kMaskXYZW, kPp));
    if (f.inputFlags & kFfInputFog) declare(sm3::dst(Reg::GenericIn, 0, sm3::kMaskXYZW, kPp));
    *--start = sm3::kVersionPs20;
    bytes += uint32_t(body - start) * 4;
  }

  // The work buffer is overwritten by the next build, so a lasting copy needs its own memory. If
  // the allocation fails the program is still compiled, just without a copy.
  if (__glOptFfShaderCache && bytes && hwc->head.imports.malloc) {
    if (void* copy = hwc->head.imports.malloc(nullptr, bytes)) {
      std::memcpy(copy, start, bytes);
      e->tokenCopy = copy;
      e->tokenCopyBytes = bytes;
    }
  }
  // A failed compile leaves the entry without a shader; the same key does
  // not try again until the entry is rebuilt.
  HwShader* shader = nullptr;
  __glQ7ExcCreateFragmentShader(hwc, start, bytes, &shader);
  e->shader = shader;
  --f.stamp;
  return makeCurrent(hwc, e);
}

// Returns false and leaves the outputs untouched when there is no current entry or no copy was
// kept. The tokens still belong to the entry and last until it is rebuilt, evicted or freed with
// the cache. The identifier is 0 if the compile failed.
bool __glQ7ExcGetFfFragmentProgramCopy(HwContext* hwc, uint32_t* identifier, const void** tokens,
                                       uint32_t* bytes) {
  const Entry* e = hwc->ffFragment.current;
  if (!e || !e->tokenCopy) return false;
  *identifier = e->shader ? e->shader->serial : 0;
  *tokens = e->tokenCopy;
  *bytes = e->tokenCopyBytes;
  return true;
}
