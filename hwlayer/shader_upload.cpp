// Shader code in video memory: range packets, the code upload of a variant,
// patched variants, the immediate constant buffer and the release of a
// program's memory.
#include "hwlayer/shader_upload.h"

#include <algorithm>
#include <cstring>

#include "hwlayer/fences.h"
#include "hwlayer/shader_buffers.h"
#include "hwlayer/upload.h"
#include "platform/cm.h"
#include "platform/containers.h"
#include "platform/hwdevice.h"
#include "platform/os.h"
#include "shaderbackend/stage_code.h"
#include "sync_private.h"

namespace {

constexpr int32_t kCodeMemoryKind = 2;
constexpr uint32_t kImmediateConstantType = 11;
constexpr uint32_t kCodeTailBytes = 8;  // 0xFF bytes behind the code
constexpr uint32_t kRangeCommandDwords = 8;
constexpr uint32_t kCodeRangesDwords = 16;

// The stage record of a real stage (program types 0xFFFA-0xFFFF), else null.
CilStageRecord* stageRecord(HwDevice* device, uint32_t programType) {
  if (programType < kHwProgramTypeFirst || programType > kProgramTypePixel) return nullptr;
  return &device->stages[programType - kHwProgramTypeFirst];
}

uint32_t programTypeOf(const ScCompileState* state) { return state->versionWord >> 16; }

// One address word with its relocation (a null patch without memory).
void writeRangeWord(HwDevice* device, __SvcAllocation* a, uint32_t type, uint64_t value,
                    uint32_t* word) {
  *word = (a ? uint32_t(mmGetAllocationAddress(a)) : 0) + uint32_t(value);
  if (!device->commandManager) return;
  CilRelocation r{};
  r.allocation = a;
  r.patchId = CilRelocationTypeTable[type];
  r.type = type;
  r.offset = value;
  r.position = word;
  if (a)
    cmAddAllocation(device->commandManager, &r);
  else
    cmAddNullPatch(device->commandManager, &r);
}

// {header, start, end = start + size + 255} at p; returns the dword after it.
uint32_t* writeRange(HwDevice* device, MmMemoryFields* memory, uint32_t header, uint32_t size,
                     uint32_t offset, uint32_t* p) {
  __SvcAllocation* a = memory ? memory->allocation : nullptr;
  p[0] = header;
  writeRangeWord(device, a, kCilRangeStartRelocation, offset, &p[1]);
  writeRangeWord(device, a, kCilRangeEndRelocation, uint64_t(offset) + size + 255, &p[2]);
  return p + 3;
}

uint32_t codeRangeHeader(HwDevice* device, uint32_t stageCode) {
  if (stageCode == kProgramTypeStateA) return kCilStateARangeHeader;
  if (stageCode == kProgramTypeStateB) return kCilStateBRangeHeader;
  const CilStageRecord* s = stageRecord(device, stageCode);
  return s ? s->words[17] : 0;
}

// Where the code pair goes in the variant's register block.
uint32_t codePairWord(uint32_t programType) {
  if (programType == kProgramTypePixel) return 11;
  if (programType == kScProgramCompute) return 2;
  return 5;
}

int32_t copyCodeByCpu(HwDevice* device, const ScCompiledShader* v) {
  MmLockRequest lock{};
  lock.allocation = v->codeAllocation.allocation;
  lock.flags = 2;
  const int32_t status = int32_t(mmLockResource(device, &lock));
  if (status < 0) return status;
  if (!lock.mappedAddress) return int32_t(kStatusFailure);
  uint8_t* to = static_cast<uint8_t*>(lock.mappedAddress);
  if (v->code) memcpy(to, v->code, v->codeLength);
  memset(to + v->codeLength, 0xFF, kCodeTailBytes);
  MmUnlockRequest unlock{1, &lock.allocation};
  mmUnlockResource(device, &unlock);
  return 0;
}

int32_t uploadCodeInStream(HwDevice* device, const ScCompiledShader* v, uint32_t** cursor) {
  CilUploadRequest request{};
  CilSurfaceEntry destination{};
  destination.allocation = v->codeAllocation.allocation;
  request.destination = &destination;
  request.data = v->code;
  request.sourceFlags = kCilUploadSystemMemory;
  request.sizeBits = v->codeLength * 8;
  const int32_t status = int32_t(cilUploadData(device, &request, cursor));
  cilEmitFence(device, 2, 1, cursor);
  return status;
}

void freeVariantMemory(HwDevice* device, ScHost* host, ScCompiledShader* v) {
  if (host && host->free) {
    if (v->code) host->free(const_cast<uint8_t*>(v->code));
    if (v->branchTable) host->free(v->branchTable);
    if (v->ownsExtraBuffer && v->extraBuffer) host->free(v->extraBuffer);
  }
  v->code = nullptr;
  v->branchTable = nullptr;
  v->branchCount = 0;
  v->extraBuffer = nullptr;
  v->ownsExtraBuffer = 0;
  if (v->codeAllocation.allocation) mmFreeResource(device, &v->codeAllocation);
  v->codeAllocation = {};
}

// Drops every variant but variant 0, last first.
void evictVariants(HwDevice* device, ScHost* host, KeyedArray* a) {
  for (uint32_t i = a->capacity; i-- > 1;) {
    ScCompiledShader v = *static_cast<ScCompiledShader*>(__glQ7ArrayElement(a, i));
    if (__glQ7ArrayRemove(a, i, 0)) freeVariantMemory(device, host, &v);
  }
}

uint8_t* keyAreaOf(ScCompiledShader* v, uint32_t programType, uint32_t* bytes) {
  if (programType == kProgramTypeVertex) {
    *bytes = kScVertexKeyBytes;
    return v->vertexKey;
  }
  if (programType == kProgramTypeGeometry) {
    *bytes = kScGeometryKeyBytes;
    return v->geometryKey;
  }
  *bytes = kScPixelKeyBytes;
  return v->pixelKey;
}

}  // namespace

void cilEmitAddressRange(HwDevice* device, MmMemoryFields* memory, uint32_t size, uint32_t offset,
                         uint32_t** cursor) {
  cilsync::Command c(device, cursor);
  if (!c.open(kRangeCommandDwords, 1, 2)) return;
  c.p = writeRange(device, memory, device->packetA[0], size, offset, c.p);
  c.close();
}

void cilEmitStageCodeRange(HwDevice* device, MmMemoryFields* memory, uint32_t stageCode,
                           uint32_t size, uint32_t offset, uint32_t** cursor) {
  if (!cursor || !*cursor) return;
  *cursor = writeRange(device, memory, codeRangeHeader(device, stageCode), size, offset, *cursor);
}

int32_t cilUploadShaderCode(HwDevice* device, ScCompileState* state, uint32_t** cursor) {
  ScCompiledShader* v = state ? state->currentVariant : nullptr;
  if (!v) return int32_t(kStatusFailure);
  const uint32_t programType = programTypeOf(state);
  const CilStageRecord* stage = stageRecord(device, programType);
  int32_t status = 0;
  const bool allocated = v->codeAllocation.allocation != nullptr;
  if (!allocated) {
    MmResourceRequest request{};
    request.size = v->codeLength + kCodeTailBytes;
    request.placementHint = kCodeMemoryKind;
    request.explicitKind = stage ? stage->words[0] : 0;
    request.memory = &v->codeAllocation;
    status = int32_t(mmAllocResource(device, &request));
    if (status < 0) return status;
  }
  if (!allocated || v->uploadNeeded) {
    status = osVmiPresent() ? copyCodeByCpu(device, v) : uploadCodeInStream(device, v, cursor);
    // A failed lock leaves nothing for the GPU to see.
    if (status < 0 && osVmiPresent()) return status;
    if (cursor && *cursor) {
      cilEmitStageCodeRange(device, &v->codeAllocation, programType, v->codeLength, 0, cursor);
      cilEmitAddressRange(device, &v->codeAllocation, v->codeLength, 0, cursor);
    } else {
      svcSetSubmitMode(device, 1);
      cilsync::Command c(device, nullptr);
      const bool opened = c.open(kCodeRangesDwords, 1, 4);
      if (opened) {
        cilEmitStageCodeRange(device, &v->codeAllocation, programType, v->codeLength, 0, c.at());
        cilEmitAddressRange(device, &v->codeAllocation, v->codeLength, 0, c.at());
        c.close();
      }
      svcSetSubmitMode(device, 0);
      if (!opened) return int32_t(kStatusFailure);
    }
  }
  if (stage) {
    const uint32_t w = codePairWord(programType);
    v->stageBlock[w] = v->codePair[0];
    v->stageBlock[w + 1] = v->codePair[1];
  }
  return status;
}

namespace {

// The patch context of a request: its stage's compile state, its key (padded
// with zeros to the key's full length) and the compile state's effective key.
struct PatchContext {
  ScStagePatchContext context{};
  ScEffectiveStageKey key{};
};

void makeContext(const CilShaderPatchRequest* request, PatchContext* p) {
  ScCompileState* state = request->shader->compileState;
  uint32_t bytes = 0;
  ScCompiledShader none{};
  keyAreaOf(&none, request->programType, &bytes);
  if (request->programType == kScProgramHull) bytes = sizeof(ScHullStageKey);
  if (request->key) std::memcpy(p->key.bytes, request->key, std::min(request->keyLength, bytes));
  ScStagePatchContext& c = p->context;
  c.host = request->host;
  switch (request->programType) {
    case kScProgramVertex:
      c.vertexState = state;
      c.vertexKey = &p->key.vertex;
      c.vertexEffectiveKey = &state->effectiveKey.vertex;
      break;
    case kScProgramGeometry:
      c.geometryState = state;
      c.geometryKey = &p->key.geometry;
      c.geometryEffectiveKey = &state->effectiveKey.geometry;
      break;
    case kScProgramHull:
      c.hullState = state;
      c.hullKey = &p->key.hull;
      c.hullEffectiveKey = &state->effectiveKey.hull;
      break;
    case kScProgramDomain:
      c.domainState = state;
      break;
    default:
      c.pixelState = state;
      c.pixelKey = &p->key.pixel;
      c.pixelEffectiveKey = &state->effectiveKey.pixel;
      break;
  }
  // The neighbouring stages are read, never patched, by this hand-over.
  auto neighbour = [&](HwShader* n, ScCompileState** to) {
    if (n && n != request->shader && !*to) *to = n->compileState;
  };
  neighbour(request->vertexNeighbour, &c.vertexState);
  neighbour(request->geometryNeighbour, &c.geometryState);
  neighbour(request->pixelNeighbour, &c.pixelState);
}

// A shared shader is patched by whichever context draws with it, and the
// context that compiled it may be gone: the compile state allocates from the
// patching context's host (all hosts share one allocator).
void adoptPatchHost(const CilShaderPatchRequest* request, ScCompileState* state) {
  if (request->host) state->host = request->host;
}

}  // namespace

uint32_t cilGetPatchedShader(HwDevice* device, const CilShaderPatchRequest* request,
                             ScCompiledShader** variant) {
  HwShader* shader = request->shader;
  OsRecursiveGuard guard(&shader->patchLock);
  __atomic_fetch_add(&shader->patchGeneration, 1, __ATOMIC_RELEASE);
  ScCompileState* state = shader->compileState;
  adoptPatchHost(request, state);
  KeyedArray* a = shader->variants;
  ScCompiledShader* v0 = static_cast<ScCompiledShader*>(__glQ7ArrayElement(a, 0));
  state->currentVariant = v0;
  ScCompiledShader* v = v0;
  uint32_t index = 0;
  PatchContext p;
  makeContext(request, &p);
  if (request->host && scComputeStagePatchMask(&p.context, state)) {
    // Variants are found under the effective key; the array compares its
    // own key size, a shorter key padded with zeros.
    uint8_t key[sizeof(ScEffectiveStageKey)] = {};
    if (a->keySize > sizeof key) return 0;
    std::memcpy(key, state->effectiveKey.bytes, a->keySize);
    // A geometry program written from the vertex outputs is kept per vertex
    // shader: its fingerprint follows the key, so switching between two
    // vertex shaders finds each one's variant again.
    if (request->programType == kScProgramGeometry && a->keySize >= kScGeometryLookupKeyBytes) {
      const uint64_t source = scStageSourceFingerprint(&p.context, state);
      std::memcpy(key + kScGeometryKeyBytes, &source, sizeof source);
    }
    uint32_t result = __glQ7ArrayLookup(a, key, &index);
    __glQ7ArrayUnlock(a);
    if (result == kKeyedArrayFull) {
      evictVariants(device, request->host, a);
      result = __glQ7ArrayLookup(a, key, &index);
      __glQ7ArrayUnlock(a);
    }
    if (result == kKeyedArrayFound && index != 0 &&
        !scStageVariantFits(&p.context, state,
                            static_cast<ScCompiledShader*>(__glQ7ArrayElement(a, index)))) {
      // Built for what the key does not hold (another vertex shader's
      // outputs): the variant goes and the key takes a new build.
      ScCompiledShader gone = *static_cast<ScCompiledShader*>(__glQ7ArrayElement(a, index));
      if (__glQ7ArrayRemove(a, index, 0)) {
        freeVariantMemory(device, request->host, &gone);
        result = __glQ7ArrayLookup(a, key, &index);
        __glQ7ArrayUnlock(a);
      } else {
        result = kKeyedArrayFull;  // it cannot be replaced: the unpatched code
      }
    }
    if (result == kKeyedArrayFull) {
      index = 0;  // no room even after eviction: the unpatched code
    } else {
      v = static_cast<ScCompiledShader*>(__glQ7ArrayElement(a, index));
      if (result == kKeyedArrayInserted) {
        // A growing array moves its records: variant 0 stays current at its
        // new place.
        state->currentVariant = static_cast<ScCompiledShader*>(__glQ7ArrayElement(a, 0));
        v->id = shader->serial;
        v->keyIndex = index;
        shader->currentVariant = int32_t(index);
        shader->variantChanged = 1;
        *variant = v;
        return 1;
      }
    }
  }
  state->currentVariant = v;
  if (int32_t(index) != shader->currentVariant) {
    shader->currentVariant = int32_t(index);
    shader->variantChanged = 1;
  }
  *variant = v;
  return 0;
}

int32_t cilApplyShaderPatch(HwDevice* device, const CilShaderPatchRequest* request,
                            ScCompiledShader* variant) {
  HwShader* shader = request->shader;
  OsRecursiveGuard guard(&shader->patchLock);
  __atomic_fetch_add(&shader->patchGeneration, 1, __ATOMIC_RELEASE);
  ScCompileState* state = shader->compileState;
  adoptPatchHost(request, state);
  ScCompiledShader* v0 = static_cast<ScCompiledShader*>(__glQ7ArrayElement(shader->variants, 0));
  state->currentVariant = v0;
  variant->compileState = state;
  uint32_t bytes = 0;
  uint8_t* area = keyAreaOf(variant, request->programType, &bytes);
  std::memcpy(area, state->effectiveKey.bytes, std::min<uint32_t>(bytes, sizeof state->effectiveKey));
  PatchContext p;
  makeContext(request, &p);
  p.context.destination = variant;
  if (request->host) request->host->targetVariant = variant;
  const int32_t status = request->host ? scFinalizeStageCode(&p.context, state) : kScPatchFailed;
  if (status >= 0) {
    cilFinishStageShader(device, variant);
    return status;
  }
  // Nothing a later draw could find under the key: the entry goes and
  // variant 0 is current again.
  const uint32_t index = variant->keyIndex;
  if (index != 0 && __glQ7ArrayElement(shader->variants, index) == variant) {
    ScCompiledShader gone = *variant;
    if (__glQ7ArrayRemove(shader->variants, index, 0))
      freeVariantMemory(device, request->host, &gone);
  }
  state->currentVariant = static_cast<ScCompiledShader*>(__glQ7ArrayElement(shader->variants, 0));
  shader->currentVariant = 0;
  shader->variantChanged = 1;
  return status;
}

int32_t cilUploadImmediateConstantBuffer(HwDevice* device, ScCompileState* state) {
  const uint32_t major = (state->versionWord >> 8) & 0xFF;
  ScConstantSlot& slot = state->constantSlots[kScImmediateConstantSlot];
  if (major <= 3 || !slot.used) return 0;
  const uint64_t bytes = uint64_t(slot.entryCount) * 16;
  if (bytes == 0 || bytes > UINT32_MAX || !slot.data) return int32_t(kStatusOutOfMemory);
  if (!slot.resource.allocation) {
    MmResourceRequest request{};
    request.size = uint32_t(bytes);
    request.placementHint = kCodeMemoryKind;
    request.explicitKind = kImmediateConstantType;
    request.memory = &slot.resource;
    if (int32_t(mmAllocResource(device, &request)) < 0) return int32_t(kStatusOutOfMemory);
  }
  MmLockRequest lock{};
  lock.allocation = slot.resource.allocation;
  lock.flags = 2;
  if (int32_t(mmLockResource(device, &lock)) < 0 || !lock.mappedAddress)
    return int32_t(kStatusOutOfMemory);
  // The data may end inside the last element: the words past it are 0.
  const uint64_t dataBytes = slot.dataWords ? std::min<uint64_t>(uint64_t(slot.dataWords) * 4, bytes) : bytes;
  memcpy(lock.mappedAddress, slot.data, size_t(dataBytes));
  if (dataBytes < bytes)
    memset(static_cast<uint8_t*>(lock.mappedAddress) + dataBytes, 0, size_t(bytes - dataBytes));
  // The pending buffer goes once copied, unless the slot reads from it: a
  // later upload copies it again, and the state's release frees it.
  if (state->pendingHostBuffer && state->pendingHostBuffer != slot.data && state->host &&
      state->host->free) {
    state->host->free(state->pendingHostBuffer);
    state->pendingHostBuffer = nullptr;
  }
  MmUnlockRequest unlock{1, &lock.allocation};
  mmUnlockResource(device, &unlock);
  return 0;
}

int32_t cilFreeShaderObjectMemory(HwDevice* device, ScHost* host, ScCompileState* state) {
  if (!state) return 0;
  for (MmMemoryFields& m : state->codeMemory)
    if (m.allocation) mmFreeResource(device, &m);
  for (void*& b : state->systemBuffers) {
    osFreeMem(b);
    b = nullptr;
  }
  for (uint32_t i = 0; i <= kScImmediateConstantSlot; ++i) {
    MmMemoryFields& m = state->constantSlots[i].resource;
    if (m.allocation) mmFreeResource(device, &m);
  }
  scReleaseCompileState(host, state);
  return 0;
}

void cilSaturate4(const float in[4], float out[4]) {
  for (int i = 0; i < 4; ++i) {
    const float x = in[i];
    out[i] = x > 1.0f ? 1.0f : x < -1.0f ? -1.0f : x;
  }
}
