// The fixed-function vertex emulation block of a hardware context: its
// creation and tear-down, the cache of generated programs (512 entries from
// one pool, an LRU ring, 256 hash chains) and the per-draw validation that
// finds or builds the program of the current key and makes it current.
#include <cstring>

#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hw_shader.h"
#include "device/hwcontext.h"
#include "hwlayer/stage_registers.h"

// Keep a copy of every generated token program (read at screen set-up).
extern uint8_t __glOptFfShaderCache;

namespace {

using Entry = FfVertexCacheEntry;
using Cache = FfProgramCache<Entry>;

uint32_t hashOf(const FfVertexState* vs) {
  const uint8_t* p;
  uint32_t n;
  if (vs->kind == 0) {
    p = reinterpret_cast<const uint8_t*>(&vs->key);
    n = sizeof vs->key;
  } else {
    p = reinterpret_cast<const uint8_t*>(&vs->internalCode);
    n = sizeof vs->internalCode;
  }
  uint8_t h = 0;
  for (uint32_t i = 0; i < n; ++i) h ^= p[i];
  return h;
}

bool keyIsInternal(const FfVertexKey& key) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&key);
  for (size_t i = 0; i < sizeof key; ++i)
    if (p[i] != 0xFF) return false;
  return true;
}

// Keyed entries carry internal code 0 and internal ones an all-0xFF key, so
// the kinds never match each other.
bool matches(const Entry* e, const FfVertexState* vs) {
  if (vs->kind == 0) return e->internalCode == 0 && !std::memcmp(&e->key, &vs->key, sizeof e->key);
  return e->internalCode == vs->internalCode && keyIsInternal(e->key);
}

using ffcache::chainInsertHead;
using ffcache::chainUnlink;
using ffcache::ringInsertMostRecent;
using ffcache::ringUnlink;

// The shader and token copy an entry owns.
void releaseEntry(HwContext* hwc, Entry* e) {
  __glQ7ExcDestroyShader(hwc, e->shader);
  e->shader = nullptr;
  if (e->tokenCopy && hwc->head.imports.free) hwc->head.imports.free(nullptr, e->tokenCopy);
  e->tokenCopy = nullptr;
  e->tokenCopyBytes = 0;
}

// Generates and compiles the program of the block's kind and key into a
// fresh entry: the generator keys the entry, keeps the token copy and
// compiles. An entry whose generation or compile fails keeps a null shader,
// so the same key does not retry.
void buildEntry(GLContext* gc, HwContext* hwc, Entry* e) {
  FfVertexState& vs = hwc->ffVertex;
  if (vs.kind == 0) {
    e->key = vs.key;
    e->internalCode = 0;
  } else {
    std::memset(&e->key, 0xFF, sizeof e->key);
    e->internalCode = vs.internalCode;
  }
  for (int32_t& input : e->inputMap) input = -1;
  vs.outputLayout = 0;
  __glQ7ExcGenerateFfVertexProgram(gc, hwc, e);
}

}  // namespace

uint32_t __glQ7ExcInitFfVertexState(GLContext* gc, HwContext* hwc) {
  FfVertexState& vs = hwc->ffVertex;
  const GLImports& imports = hwc->head.imports;
  vs.workBuffer = nullptr;
  vs.pool = nullptr;
  if (!imports.malloc || !imports.free) return 0;
  vs.workBuffer = static_cast<uint32_t*>(imports.malloc(nullptr, kFfVertexWorkBufferBytes));
  if (!vs.workBuffer) return 0;
  std::memset(vs.workBuffer, 0, kFfVertexWorkBufferBytes);
  vs.pool = static_cast<Entry*>(imports.malloc(nullptr, kFfCacheEntries * sizeof(Entry)));
  if (!vs.pool) {
    imports.free(nullptr, vs.workBuffer);
    vs.workBuffer = nullptr;
    return 0;
  }
  std::memset(vs.pool, 0, kFfCacheEntries * sizeof(Entry));

  vs.kind = 0;
  vs.key = {};
  vs.internalCode = 0;
  vs.dirty = 1;
  for (uint32_t i = 0; i < kFfLights; ++i) {
    vs.lightClasses[i] = i == 0 ? kFfLightSpecular : 0;  // light 0's default specular is white
    vs.lightIndices[i] = -1;
  }
  vs.specularMask = 0;
  vs.countedMask = 0;
  vs.constants = &hwc->vertexConstantFile;
  vs.constantDirty = hwc->vertexConstantFile.dirty;
  vs.groupDirty = &hwc->vertexStageDirty;

  Cache& c = vs.cache;
  for (uint32_t i = 0; i + 1 < kFfCacheEntries; ++i) vs.pool[i].older = &vs.pool[i + 1];
  c.freeList = &vs.pool[0];
  c.mostRecent = nullptr;
  for (Entry*& b : c.buckets) b = nullptr;
  vs.current = nullptr;

  __glQ7ExcInitFfVertexConstants(gc, &vs);
  return 1;
}

void __glQ7ExcFreeFfVertexState(GLContext*, HwContext* hwc) {
  FfVertexState& vs = hwc->ffVertex;
  Cache& c = vs.cache;
  if (vs.current) {
    if (hwc->shaderValidation.boundVertex == vs.current->shader)
      hwc->shaderValidation.boundVertex = nullptr;
    if (hwc->program.vertexInputMap == reinterpret_cast<const uint32_t*>(vs.current->inputMap))
      hwc->program.vertexInputMap = nullptr;
  }
  vs.current = nullptr;
  for (Entry* e = c.mostRecent; e; e = e->older) releaseEntry(hwc, e);
  c.mostRecent = nullptr;
  c.freeList = nullptr;
  for (Entry*& b : c.buckets) b = nullptr;
  const GLImports& imports = hwc->head.imports;
  if (imports.free) {
    if (vs.workBuffer) imports.free(nullptr, vs.workBuffer);
    if (vs.pool) imports.free(nullptr, vs.pool);
  }
  vs.workBuffer = nullptr;
  vs.pool = nullptr;
}

uint32_t __glQ7ExcFfCacheLookup(HwContext* hwc, FfVertexState* vs, FfVertexCacheEntry** entry) {
  Cache& c = vs->cache;
  const uint32_t b = hashOf(vs);
  for (Entry* e = c.buckets[b]; e; e = e->chainNext) {
    if (!matches(e, vs)) continue;
    if (e != c.mostRecent) {
      ringUnlink(c, e);
      ringInsertMostRecent(c, e);
    }
    if (e != c.buckets[b]) {
      chainUnlink(c, e);
      chainInsertHead(c, e);
    }
    *entry = e;
    return 0;
  }
  if (!c.freeList) __glQ7ExcFfCacheEvict(hwc, vs);
  Entry* e = c.freeList;
  *entry = e;
  if (!e) return 1;  // no pool: nothing to generate into
  c.freeList = e->older;
  std::memset(e, 0, sizeof *e);
  ringInsertMostRecent(c, e);
  e->bucket = b;
  chainInsertHead(c, e);
  return 1;
}

void __glQ7ExcFfCacheEvict(HwContext* hwc, FfVertexState* vs) {
  Cache& c = vs->cache;
  if (!c.mostRecent) return;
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

  // Nothing keeps pointing at what the entry owned.
  if (vs->current == victim) vs->current = nullptr;
  if (victim->shader && hwc->shaderValidation.boundVertex == victim->shader)
    hwc->shaderValidation.boundVertex = nullptr;
  if (hwc->program.vertexInputMap == reinterpret_cast<const uint32_t*>(victim->inputMap))
    hwc->program.vertexInputMap = nullptr;
  releaseEntry(hwc, victim);
}

uint32_t __glQ7ExcValidateFfVertexProgram(GLContext* gc, HwContext* hwc) {
  FfVertexState& vs = hwc->ffVertex;
  Entry* e = nullptr;
  if (__glQ7ExcFfCacheLookup(hwc, &vs, &e) && e) buildEntry(gc, hwc, e);
  vs.current = e;
  if (e) {
    // A new set of texture-coordinate outputs: the fragment program follows.
    uint32_t& layout = hwc->ffFragment.key.coordLayout;
    if ((layout & 0xFFFFFF) != e->outputLayout) {
      layout = (layout & 0xFF000000u) | e->outputLayout;
      hwc->ffFragment.dirty = 1;
    }
  }
  hwc->shaderValidation.boundVertex = e ? e->shader : nullptr;
  hwc->program.vertexInputMap = e ? reinterpret_cast<const uint32_t*>(e->inputMap) : nullptr;
  hwc->program.glslVertex = nullptr;
  vs.dirty = 0;
  return e && e->shader ? 1 : 0;
}

bool __glQ7ExcGetFfProgramCopy(HwContext* hwc, uint32_t stage, uint32_t* identifier,
                               const void** tokens, uint32_t* bytes) {
  if (stage == 1) return __glQ7ExcGetFfFragmentProgramCopy(hwc, identifier, tokens, bytes);
  if (stage != 0) return false;
  const Entry* e = hwc->ffVertex.current;
  if (!e || !e->tokenCopy) return false;
  *identifier = e->shader ? e->shader->serial : 0;
  *tokens = e->tokenCopy;
  *bytes = e->tokenCopyBytes;
  return true;
}
