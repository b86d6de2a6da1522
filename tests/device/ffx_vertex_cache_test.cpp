// The fixed-function vertex program cache and validation on a real
// hardware context: eviction of the least recently used entry, hits,
// colliding keys, keyed and internal programs, the fragment key's layout
// word, kept token copies, what tear-down and a failed creation leave, and
// the draw skipped when a program gets no shader.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "current_context.h"
#include "device/draw.h"
#include "device/draw_steps.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/stage_registers.h"

#include "driver/device.h"

namespace {

// Allocations made through the hardware context's imports while a test
// watches them; a failing mode refuses every allocation.
std::set<void*> gLive, gFreed;
bool gFail = false;
void* (*gMalloc)(void*, size_t) = nullptr;
void (*gFree)(void*, void*) = nullptr;

void* watchedMalloc(void* ignored, size_t size) {
  if (gFail) return nullptr;
  void* p = gMalloc(ignored, size);
  if (p) gLive.insert(p);
  return p;
}
void watchedFree(void* ignored, void* p) {
  gLive.erase(p);
  gFreed.insert(p);
  gFree(ignored, p);
}

class VertexCache : public qmtest::CurrentContextTest {
 protected:
  void SetUp() override {
    CurrentContextTest::SetUp();
    if (HasFatalFailure()) return;
    vs = &hwc_->ffVertex;
    GLImports& im = hwc_->head.imports;
    gMalloc = im.malloc;
    gFree = im.free;
    im.malloc = watchedMalloc;
    im.free = watchedFree;
    gLive.clear();
    gFreed.clear();
    gFail = false;
    savedOption = __glOptFfShaderCache;
    __glOptFfShaderCache = 0;
  }
  void TearDown() override {
    if (hwc_) {
      hwc_->head.imports.malloc = gMalloc;
      hwc_->head.imports.free = gFree;
    }
    gFail = false;
    __glOptFfShaderCache = savedOption;
    CurrentContextTest::TearDown();
  }

  // A distinct keyed program for each n (the bytes of two texgen words).
  void useKey(uint32_t n) {
    vs->kind = 0;
    vs->key = {};
    vs->key.texGen1 = n & 0x7FF;
    vs->key.texGen2 = (n >> 11) & 0x7FF;
  }
  FfVertexCacheEntry* validate() {
    vs->dirty = 1;
    __glQ7ExcValidateFfVertexProgram(gc_, hwc_);
    EXPECT_EQ(vs->dirty, 0);
    return vs->current;
  }
  size_t cached() const {
    size_t n = 0;
    for (const FfVertexCacheEntry* e = vs->cache.mostRecent; e; e = e->older) ++n;
    return n;
  }

  FfVertexState* vs = nullptr;
  uint8_t savedOption = 0;
};

TEST_F(VertexCache, EvictsTheLeastRecentlyUsedEntry) {
  FfVertexCacheEntry* entries[kFfCacheEntries];
  for (uint32_t n = 0; n < kFfCacheEntries; ++n) {
    useKey(n);
    entries[n] = validate();
    ASSERT_NE(entries[n], nullptr);
    ASSERT_NE(entries[n]->shader, nullptr) << n;
    EXPECT_EQ(hwc_->shaderValidation.boundVertex, entries[n]->shader);
  }
  EXPECT_EQ(cached(), kFfCacheEntries);
  EXPECT_EQ(vs->cache.freeList, nullptr);

  // A hit on the oldest entry protects it: entry 1 is now the oldest.
  useKey(0);
  HwShader* first = entries[0]->shader;
  EXPECT_EQ(validate(), entries[0]);
  EXPECT_EQ(entries[0]->shader, first);
  EXPECT_EQ(vs->cache.mostRecent, entries[0]);

  HwShader* victim = entries[1]->shader;
  ASSERT_TRUE(gLive.count(victim));
  gFreed.clear();
  useKey(kFfCacheEntries);
  FfVertexCacheEntry* e = validate();
  EXPECT_EQ(e, entries[1]);  // its storage is reused
  EXPECT_TRUE(gFreed.count(victim)) << "the evicted shader is destroyed";
  EXPECT_FALSE(gFreed.count(first));
  EXPECT_NE(e->shader, nullptr);
  EXPECT_EQ(cached(), kFfCacheEntries);
  EXPECT_EQ(vs->cache.mostRecent->newer, entries[2]);  // the next to go

  // Entry 0 is still cached with its shader.
  useKey(0);
  EXPECT_EQ(validate(), entries[0]);
  EXPECT_EQ(entries[0]->shader, first);

  // Eviction down to an empty cache, then a miss starts a new ring.
  for (size_t n = cached(); n; --n) __glQ7ExcFfCacheEvict(hwc_, vs);
  EXPECT_EQ(vs->cache.mostRecent, nullptr);
  for (FfVertexCacheEntry* b : vs->cache.buckets) EXPECT_EQ(b, nullptr);
  __glQ7ExcFfCacheEvict(hwc_, vs);  // nothing to evict
  useKey(7);
  e = validate();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->newer, e);
  EXPECT_EQ(e->older, nullptr);
  EXPECT_EQ(e->chainPrev, e);
}

TEST_F(VertexCache, CollidingKeysShareABucket) {
  // Keys whose bytes XOR to 0: the zero key, and bytes 12 and 13 both 1.
  FfVertexKey a{}, b{}, c{};
  uint8_t* bb = reinterpret_cast<uint8_t*>(&b);
  bb[12] = bb[13] = 1;
  uint8_t* cb = reinterpret_cast<uint8_t*>(&c);
  cb[16] = cb[17] = 0x40;
  FfVertexCacheEntry* got[3];
  const FfVertexKey* keys[3] = {&a, &b, &c};
  for (int i = 0; i < 3; ++i) {
    vs->key = *keys[i];
    got[i] = validate();
    ASSERT_NE(got[i], nullptr);
    EXPECT_EQ(got[i]->bucket, 0u);
    EXPECT_EQ(std::memcmp(&got[i]->key, keys[i], sizeof(FfVertexKey)), 0);
  }
  EXPECT_NE(got[0], got[1]);
  EXPECT_NE(got[1], got[2]);
  // Newest first; the head's previous link is the tail.
  EXPECT_EQ(vs->cache.buckets[0], got[2]);
  EXPECT_EQ(got[2]->chainNext, got[1]);
  EXPECT_EQ(got[1]->chainNext, got[0]);
  EXPECT_EQ(got[2]->chainPrev, got[0]);

  // A hit on the tail moves it to the head without a new program.
  HwShader* shader = got[0]->shader;
  vs->key = a;
  EXPECT_EQ(validate(), got[0]);
  EXPECT_EQ(got[0]->shader, shader);
  EXPECT_EQ(vs->cache.buckets[0], got[0]);
  EXPECT_EQ(got[0]->chainNext, got[2]);
  EXPECT_EQ(got[0]->chainPrev, got[1]);
  EXPECT_EQ(got[1]->chainNext, nullptr);
  // A chain is in recency order, so eviction takes its tail each time.
  __glQ7ExcFfCacheEvict(hwc_, vs);  // b
  EXPECT_EQ(got[0]->chainPrev, got[2]);
  EXPECT_EQ(got[2]->chainNext, nullptr);
  __glQ7ExcFfCacheEvict(hwc_, vs);  // c
  EXPECT_EQ(got[0]->chainPrev, got[0]);
  EXPECT_EQ(got[0]->chainNext, nullptr);
  __glQ7ExcFfCacheEvict(hwc_, vs);  // a
  EXPECT_EQ(vs->cache.buckets[0], nullptr);
}

TEST_F(VertexCache, KeyedAndInternalProgramsNeverMatch) {
  // A keyed program in bucket 1, where internal code 1 hashes too.
  useKey(1);
  FfVertexCacheEntry* keyed = validate();
  ASSERT_NE(keyed, nullptr);
  EXPECT_EQ(keyed->bucket, 1u);
  EXPECT_EQ(keyed->internalCode, 0u);

  vs->kind = 1;
  vs->internalCode = kFfInternalAccum;
  FfVertexCacheEntry* accum = validate();
  ASSERT_NE(accum, nullptr);
  EXPECT_NE(accum, keyed);
  EXPECT_EQ(accum->bucket, 1u);
  EXPECT_EQ(accum->internalCode, kFfInternalAccum);
  const uint8_t* k = reinterpret_cast<const uint8_t*>(&accum->key);
  for (size_t i = 0; i < sizeof(FfVertexKey); ++i) EXPECT_EQ(k[i], 0xFF);
  vs->internalCode = kFfInternalPassThrough;
  FfVertexCacheEntry* passThrough = validate();
  EXPECT_NE(passThrough, accum);
  EXPECT_EQ(validate(), passThrough);

  // Back to the keyed program with the key unchanged: the earlier entry.
  vs->kind = 0;
  HwShader* shader = keyed->shader;
  EXPECT_EQ(validate(), keyed);
  EXPECT_EQ(keyed->shader, shader);
  EXPECT_EQ(hwc_->shaderValidation.boundVertex, shader);
  EXPECT_EQ(hwc_->program.vertexInputMap, reinterpret_cast<const uint32_t*>(keyed->inputMap));
  EXPECT_EQ(hwc_->program.glslVertex, nullptr);
}

TEST_F(VertexCache, FragmentKeyFollowsTheOutputLayout) {
  FfFragmentState& f = hwc_->ffFragment;
  f.key.coordLayout = 0xAB123456u;
  f.dirty = 0;
  useKey(3);
  FfVertexCacheEntry* e = validate();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(f.key.coordLayout, 0xAB000000u | e->outputLayout);
  EXPECT_EQ(f.dirty, 1);
  // The same outputs again leave the fragment key alone.
  f.dirty = 0;
  useKey(4);
  FfVertexCacheEntry* next = validate();
  ASSERT_NE(next, nullptr);
  ASSERT_EQ(next->outputLayout, e->outputLayout);
  EXPECT_EQ(f.dirty, 0);
}

TEST_F(VertexCache, TokenCopiesOnlyUnderTheOption) {
  uint32_t id = 0, bytes = 0;
  const void* tokens = nullptr;
  useKey(5);
  FfVertexCacheEntry* plain = validate();
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->tokenCopy, nullptr);
  EXPECT_FALSE(__glQ7ExcGetFfProgramCopy(hwc_, 0, &id, &tokens, &bytes));

  __glOptFfShaderCache = 1;
  useKey(6);
  FfVertexCacheEntry* kept = validate();
  ASSERT_NE(kept, nullptr);
  ASSERT_NE(kept->tokenCopy, nullptr);
  EXPECT_TRUE(gLive.count(kept->tokenCopy));
  ASSERT_TRUE(__glQ7ExcGetFfProgramCopy(hwc_, 0, &id, &tokens, &bytes));
  EXPECT_EQ(tokens, kept->tokenCopy);
  EXPECT_EQ(bytes, kept->tokenCopyBytes);
  ASSERT_GT(bytes, 0u);
  EXPECT_EQ(std::memcmp(tokens, vs->workBuffer, bytes), 0);
  EXPECT_EQ(static_cast<const uint32_t*>(tokens)[0] >> 16, 0xFFFEu);
  EXPECT_EQ(id, kept->shader->serial);
  EXPECT_FALSE(__glQ7ExcGetFfProgramCopy(hwc_, 1, &id, &tokens, &bytes));

  // Eviction frees the copy with the shader.
  void* copy = kept->tokenCopy;
  while (cached()) __glQ7ExcFfCacheEvict(hwc_, vs);
  EXPECT_FALSE(gLive.count(copy));
  EXPECT_FALSE(__glQ7ExcGetFfProgramCopy(hwc_, 0, &id, &tokens, &bytes));
}

TEST_F(VertexCache, TearDownAndFailedCreationLeaveNothing) {
  __glQ7ExcFreeFfVertexState(gc_, hwc_);
  const size_t before = gLive.size();
  ASSERT_EQ(__glQ7ExcInitFfVertexState(gc_, hwc_), 1u);
  EXPECT_EQ(gLive.size(), before + 2);  // the work buffer and the entry pool
  __glOptFfShaderCache = 1;
  for (uint32_t n = 0; n < 20; ++n) {
    useKey(n);
    validate();
  }
  vs->kind = 1;
  vs->internalCode = kFfInternalPassThrough;
  validate();
  vs->kind = 0;
  EXPECT_GT(gLive.size(), before + 2);
  __glQ7ExcFreeFfVertexState(gc_, hwc_);
  EXPECT_EQ(gLive.size(), before) << "shaders, copies and buffers all freed";
  EXPECT_EQ(hwc_->shaderValidation.boundVertex, nullptr);
  EXPECT_EQ(hwc_->program.vertexInputMap, nullptr);
  __glQ7ExcFreeFfVertexState(gc_, hwc_);  // a second tear-down finds nothing

  // The first or the second allocation refused: nothing is kept.
  for (int refused = 0; refused < 2; ++refused) {
    int calls = 0;
    static int* counter;
    static int failAt;
    counter = &calls;
    failAt = refused;
    hwc_->head.imports.malloc = [](void* ignored, size_t size) -> void* {
      return (*counter)++ == failAt ? nullptr : watchedMalloc(ignored, size);
    };
    EXPECT_EQ(__glQ7ExcInitFfVertexState(gc_, hwc_), 0u);
    EXPECT_EQ(gLive.size(), before);
    EXPECT_EQ(vs->workBuffer, nullptr);
    EXPECT_EQ(vs->pool, nullptr);
    __glQ7ExcFreeFfVertexState(gc_, hwc_);
  }
  hwc_->head.imports.malloc = watchedMalloc;
  ASSERT_EQ(__glQ7ExcInitFfVertexState(gc_, hwc_), 1u);
}

TEST_F(VertexCache, DrawIsSkippedWithoutAShader) {
  hwc_->draw.vertexMode = kStageModeFixed;
  hwc_->draw.primitiveDirty = 0;
  useKey(9);
  // The fragment program is built first, so only the vertex side fails.
  hwc_->draw.fragmentMode = kStageModeFixed;
  __glQ7ExcValidateFfFragmentProgram(hwc_);
  hwc_->ffFragment.dirty = 0;
  gFail = true;  // the shader record cannot be allocated
  vs->dirty = 1;
  EXPECT_EQ(__glQ7ExcValidateFfVertexProgram(gc_, hwc_), 0u);
  EXPECT_EQ(hwc_->shaderValidation.boundVertex, nullptr);
  ASSERT_NE(vs->current, nullptr);
  EXPECT_EQ(vs->current->shader, nullptr);

  // Through the draw's program step: the draw draws nothing.
  useKey(10);
  vs->dirty = 1;
  __glQ7ExcValidateVertexProgram(gc_, hwc_);
  gFail = false;
  EXPECT_EQ(__glDeviceGet<kDevEmitPrimitive>(gc_->deviceTable), &__glQ7ExcEmitNothing);
  EXPECT_EQ(hwc_->shaderValidation.vertexShaderMissing, 1);
  EXPECT_NE(hwc_->draw.primitiveDirty, 0u);
  // The same key does not compile again: the next draw is skipped too.
  __glQ7ExcChooseEmitter(gc_, hwc_, GL_TRIANGLES);
  EXPECT_NE(__glDeviceGet<kDevEmitPrimitive>(gc_->deviceTable), &__glQ7ExcEmitNothing);
  __glQ7ExcValidateVertexProgram(gc_, hwc_);
  EXPECT_EQ(__glDeviceGet<kDevEmitPrimitive>(gc_->deviceTable), &__glQ7ExcEmitNothing);

  // A key with a program draws again.
  useKey(11);
  vs->dirty = 1;
  __glQ7ExcChooseEmitter(gc_, hwc_, GL_TRIANGLES);
  __glQ7ExcValidateVertexProgram(gc_, hwc_);
  EXPECT_EQ(hwc_->shaderValidation.vertexShaderMissing, 0);
  EXPECT_NE(hwc_->shaderValidation.boundVertex, nullptr);
  EXPECT_NE(__glDeviceGet<kDevEmitPrimitive>(gc_->deviceTable), &__glQ7ExcEmitNothing);
}

}  // namespace

namespace {

// The lookup itself, with no program generated: a miss hands out a cleared
// entry at the head of the ring and of its bucket, which the caller keys;
// a hit returns that entry; every bit of the key tells two keys apart; a
// full pool gives up its least recently used entry.
class CacheLookup : public VertexCache {
 protected:
  // Looks up the key whose bytes are `bytes` and keys the entry a miss hands out.
  uint32_t lookup(const uint8_t (&bytes)[sizeof(FfVertexKey)], FfVertexCacheEntry** e) {
    vs->kind = 0;
    std::memcpy(&vs->key, bytes, sizeof bytes);
    *e = nullptr;
    const uint32_t miss = __glQ7ExcFfCacheLookup(hwc_, vs, e);
    if (miss && *e) {
      std::memcpy(&(*e)->key, bytes, sizeof bytes);
      (*e)->internalCode = 0;
    }
    return miss;
  }
};

TEST_F(CacheLookup, EveryKeyBitMissesThenHits) {
  constexpr uint32_t kBits = 8 * sizeof(FfVertexKey);
  static_assert(kBits + 1 <= kFfCacheEntries, "one entry per key bit and the zero key");
  uint8_t zero[sizeof(FfVertexKey)] = {};
  FfVertexCacheEntry* zeroEntry = nullptr;
  ASSERT_EQ(lookup(zero, &zeroEntry), 1u);
  ASSERT_NE(zeroEntry, nullptr);
  EXPECT_EQ(vs->cache.mostRecent, zeroEntry);
  EXPECT_EQ(zeroEntry->shader, nullptr);

  std::set<FfVertexCacheEntry*> seen{zeroEntry};
  FfVertexCacheEntry* byBit[kBits] = {};
  for (uint32_t bit = 0; bit < kBits; ++bit) {
    uint8_t key[sizeof(FfVertexKey)] = {};
    key[bit / 8] = uint8_t(1u << (bit % 8));
    ASSERT_EQ(lookup(key, &byBit[bit]), 1u) << "bit " << bit << " is part of the key";
    ASSERT_NE(byBit[bit], nullptr);
    EXPECT_TRUE(seen.insert(byBit[bit]).second) << bit;
    EXPECT_EQ(vs->cache.mostRecent, byBit[bit]);
    EXPECT_EQ(vs->cache.buckets[byBit[bit]->bucket], byBit[bit]) << "a new entry heads its bucket";
  }
  EXPECT_EQ(cached(), kBits + 1);
  for (uint32_t bit = 0; bit < kBits; ++bit) {
    uint8_t key[sizeof(FfVertexKey)] = {};
    key[bit / 8] = uint8_t(1u << (bit % 8));
    FfVertexCacheEntry* e = nullptr;
    EXPECT_EQ(lookup(key, &e), 0u) << bit;
    EXPECT_EQ(e, byBit[bit]);
    EXPECT_EQ(vs->cache.mostRecent, e) << "a hit becomes the most recent";
    EXPECT_EQ(vs->cache.buckets[e->bucket], e) << "and heads its bucket";
  }
  FfVertexCacheEntry* e = nullptr;
  EXPECT_EQ(lookup(zero, &e), 0u);
  EXPECT_EQ(e, zeroEntry);
  EXPECT_EQ(cached(), kBits + 1) << "hits add nothing";

  // An internal program of code 0 never matches the zero key.
  vs->kind = 1;
  vs->internalCode = 0;
  FfVertexCacheEntry* internal = nullptr;
  EXPECT_EQ(__glQ7ExcFfCacheLookup(hwc_, vs, &internal), 1u);
  EXPECT_NE(internal, zeroEntry);
}

TEST_F(CacheLookup, AMissOnAFullPoolReusesTheLeastRecentEntry) {
  FfVertexCacheEntry* entries[kFfCacheEntries] = {};
  for (uint32_t n = 0; n < kFfCacheEntries; ++n) {
    uint8_t key[sizeof(FfVertexKey)] = {};
    std::memcpy(key, &n, sizeof n);
    ASSERT_EQ(lookup(key, &entries[n]), 1u);
    ASSERT_NE(entries[n], nullptr);
  }
  EXPECT_EQ(vs->cache.freeList, nullptr);
  // A hit on entry 0 makes entry 1 the least recent.
  uint8_t key0[sizeof(FfVertexKey)] = {};
  FfVertexCacheEntry* e = nullptr;
  ASSERT_EQ(lookup(key0, &e), 0u);
  vs->current = entries[1];
  uint8_t fresh[sizeof(FfVertexKey)] = {};
  fresh[20] = 1;
  ASSERT_EQ(lookup(fresh, &e), 1u);
  EXPECT_EQ(e, entries[1]) << "the least recent entry's storage";
  EXPECT_EQ(vs->current, nullptr) << "nothing points at the evicted entry";
  EXPECT_EQ(cached(), kFfCacheEntries);
  // Entry 1's key is gone; entry 0's is still there.
  uint8_t key1[sizeof(FfVertexKey)] = {1};
  ASSERT_EQ(lookup(key1, &e), 1u);
  EXPECT_EQ(e, entries[2]);
  ASSERT_EQ(lookup(key0, &e), 0u);
  EXPECT_EQ(e, entries[0]);
}

}  // namespace
