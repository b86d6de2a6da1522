// Hardware shader objects: one allocation holding the object's header and
// the back end's compile state, the compiled variants keyed by the stage's
// variant key, and the per-variant stage buffer records.
#include "device/hw_shader.h"

#include <atomic>
#include <cstring>

#include "device/hwcontext.h"
#include "device/token_writer.h"
#include "shaderbackend/stage_patch.h"
#include "hwlayer/shader_buffers.h"
#include "hwlayer/shader_io.h"
#include "hwlayer/shader_upload.h"
#include "hwlayer/stage_resources.h"
#include "hwlayer/stage_registers.h"
#include "platform/containers.h"
#include "platform/os.h"
#include "shaderbackend/compile.h"

namespace {

// Serial numbers, one counter per stage, each starting at 1; contexts on
// several threads take them at once.
std::atomic<uint32_t> gVertexIds{1};
std::atomic<uint32_t> gGeometryIds{1};
std::atomic<uint32_t> gFragmentIds{1};

// Keyed arrays of a shader object: 4 buckets, room for one record, and a
// full array refuses new keys rather than growing without bound.
constexpr uint32_t kArrayBuckets = 4;
constexpr uint32_t kArrayCapacity = 1;
constexpr uint32_t kArrayFlags = kKeyedArrayRefuseWhenFull;

// Holds what differs between the stages, so that create can run one sequence for all three. The
// function pointers lead to the context's current key, the key area inside a variant and the
// stage's serial counter.
struct Stage {
  uint32_t programType;
  uint32_t keyBytes;
  uint8_t* (*key)(HwContext*);
  uint8_t* (*variantKey)(ScCompiledShader*);  // the stage's key area of a variant
  uint32_t (*nextId)();
  // Chooses the pixel form of the stage record; vertex and geometry share the other form and also
  // get an output template.
  bool pixelSide;
};

// These return pointers into the context, not copies: create reads the key as it stands at the
// moment of the call.
uint8_t* vertexKey(HwContext* hwc) { return hwc->program.vertexVariantKey; }
uint8_t* geometryKey(HwContext* hwc) { return hwc->program.geometryVariantKey; }
uint8_t* fragmentKey(HwContext* hwc) { return hwc->program.fragmentVariantKey; }
uint8_t* vertexArea(ScCompiledShader* v) { return v->vertexKey; }
uint8_t* geometryArea(ScCompiledShader* v) { return v->geometryKey; }
uint8_t* pixelArea(ScCompiledShader* v) { return v->pixelKey; }

constexpr Stage kVertex{kScProgramVertex, kHwVertexVariantKeyBytes, vertexKey, vertexArea,
                        __glQ7ExcNextVertexShaderId, false};
constexpr Stage kGeometry{kScProgramGeometry, kHwGeometryVariantKeyBytes, geometryKey,
                          geometryArea, __glQ7ExcNextGeometryShaderId, false};
constexpr Stage kFragment{kScProgramPixel, kHwFragmentVariantKeyBytes, fragmentKey, pixelArea,
                          __glQ7ExcNextFragmentShaderId, true};
// Keys are copied with the context's size into the variant's area, so unequal sizes would overrun
// it or leave part of it unset.
static_assert(kHwVertexVariantKeyBytes == kScVertexKeyBytes);
static_assert(kHwGeometryVariantKeyBytes == kScGeometryKeyBytes);
static_assert(kHwFragmentVariantKeyBytes == kScPixelKeyBytes);
// The stage buffer records hold the I/O records the hardware layer builds.
static_assert(sizeof(CilVertexVariantRecord::outputInfo) == sizeof(CilShaderOutputInfo));
// The records keep these structures as plain storage filled by memcpy, so a size change on either
// side has to stop the build.
static_assert(sizeof(CilPixelVariantRecord::inputKey) == sizeof(CilPixelInputKey));
static_assert(sizeof(CilPixelVariantRecord::inputModes) == 8);
static_assert(sizeof(ScCompiledShader::outputTemplate) == sizeof(CilOutputTemplate));

// Record 0 of a new array (found or inserted), or null.
void* firstRecord(KeyedArray* a, const void* key) {
  uint32_t index = 0;
  const uint32_t result = __glQ7ArrayLookup(a, key, &index);
  // The unlock follows the lookup whatever its result. The element is used afterwards without the
  // lock, which works because the array is new and its shader has not been handed out yet.
  __glQ7ArrayUnlock(a);
  return result == kKeyedArrayFull ? nullptr : __glQ7ArrayElement(a, index);
}

// Fills the stage buffer record of key 0: its header, its buffer, and the
// output or input records it carries.
int32_t prepareStageRecord(HwDevice* device, HwShader* shader, ScCompiledShader* variant,
                           bool pixelSide) {
  const uint32_t size = pixelSide ? sizeof(CilPixelVariantRecord) : sizeof(CilVertexVariantRecord);
  // Failures here and below return at once without cleaning up; create then destroys the whole
  // shader, including these records.
  if (!cilCreateVariantCache(&shader->stageRecords, size)) return int32_t(kStatusOutOfMemory);
  const uint32_t key = 0;
  void* record = firstRecord(shader->stageRecords.records, &key);
  if (!record) return int32_t(kStatusOutOfMemory);
  CilShaderBuffer* buffer;
  if (pixelSide) {
    auto* r = static_cast<CilPixelVariantRecord*>(record);
    r->key = key;
    r->buffer.programType = kProgramTypeStateB;
    // Type and length are set before the buffer is initialised, and the length covers just the
    // part of the record that goes to the hardware.
    r->buffer.length = sizeof r->inputKey;
    cilInitShaderBuffer(device, &r->buffer, r->data(), r->packet);
    buffer = &r->buffer;
  } else {
    auto* r = static_cast<CilVertexVariantRecord*>(record);
    r->key = key;
    r->buffer.programType = kProgramTypeStateA;
    r->buffer.length = sizeof r->outputInfo;
    cilInitShaderBuffer(device, &r->buffer, r->data(), r->packet);
    buffer = &r->buffer;
  }
  int32_t status = cilAllocShaderBuffer(device, buffer);
  if (status < 0) return status;
  if (pixelSide) {
    auto* r = static_cast<CilPixelVariantRecord*>(record);
    // Key 0 stands for a zeroed variant key, so the first input record is built from default
    // state.
    const CilPixelVariantKey pixelKey{};
    CilPixelInputKey inputKey{};
    cilBuildPixelInputKey(device, variant, &inputKey, &pixelKey, nullptr);
    std::memcpy(r->inputKey, &inputKey, sizeof inputKey);
    cilPackPixelInputModes(device, &inputKey, r->inputModes);
  } else {
    CilShaderOutputInfo info{};
    cilGetShaderOutputInfo(device, variant, &info);
    std::memcpy(static_cast<CilVertexVariantRecord*>(record)->outputInfo, &info, sizeof info);
  }
  // The upload comes last because it sends the data written just above.
  return cilUploadShaderBuffer(device, buffer);
}

// Builds a shader with its first variant: allocate, compile, upload constants and code, then
// prepare the stage record. Returns 1 and sets the result, or returns 0 with the result null. The
// built flag carries a failure past the remaining steps to a single cleanup.
uint32_t create(const Stage& stage, HwContext* hwc, const uint32_t* tokens, uint32_t length,
                HwShader** out) {
  *out = nullptr;
  const GLImports& imports = hwc->head.imports;
  if (!imports.malloc) return 0;
  // Header and compile state share one block, with the state directly behind the header, so one
  // free releases both and the state must never be freed by itself.
  const size_t bytes = sizeof(HwShader) + scGetCompileStateSize();
  auto* shader = static_cast<HwShader*>(imports.malloc(nullptr, bytes));
  if (!shader) return 0;
  // Zeroing matters for cleanup too: __glQ7ExcDestroyShader may meet the object half built and
  // goes by null pointers.
  std::memset(shader, 0, bytes);
  auto* state = reinterpret_cast<ScCompileState*>(shader + 1);
  shader->compileState = state;

  HwDevice* device = &hwc->head.device;
  const uint8_t* key = stage.key(hwc);
  ScCompiledShader* variant = nullptr;
  // Geometry variants are found under the key and the fingerprint of the
  // vertex outputs a generated program was written from (0 for variant 0).
  const bool geometry = stage.programType == kScProgramGeometry;
  const uint32_t arrayKeyBytes = geometry ? kScGeometryLookupKeyBytes : stage.keyBytes;
  // The zeroed array supplies the fingerprint of 0 behind the copied key. Passing the shorter
  // context key directly would make the lookup read beyond it.
  uint8_t lookupKey[kScGeometryLookupKeyBytes] = {};
  if (geometry) std::memcpy(lookupKey, key, stage.keyBytes);
  shader->variants = __glQ7ArrayCreate(sizeof(ScCompiledShader), arrayKeyBytes, kArrayBuckets,
                                       kArrayCapacity, kArrayFlags);
  // Without an array the variant stays null, and the steps below are skipped just as for a refused
  // key.
  if (shader->variants)
    variant = static_cast<ScCompiledShader*>(firstRecord(shader->variants, geometry ? lookupKey : key));
  bool built = variant != nullptr;
  if (built) {
    // The key is put into the variant before compiling, because the request hands the compiler
    // this variant.
    std::memcpy(stage.variantKey(variant), key, stage.keyBytes);
    ScCompileRequest request{};
    request.host = &hwc->compileHost;
    request.program = tokens;
    request.programLength = length;
    request.compiledShader = variant;
    built = scCompileShader(&request, state) >= 0;
  }
  if (built) {
    // Taken after a successful compile, so a program that does not compile uses up no number.
    const uint32_t serial = stage.nextId();
    // The program type goes into the upper half and the lower half is kept: type 2 with a low half
    // of 0x0040 gives 0x00020040. __glQ7ExcDestroyShader reads the type back from here.
    state->versionWord = stage.programType << 16 | (state->versionWord & 0xFFFF);
    state->currentVariant = variant;
    shader->serial = serial;
    variant->id = serial;
    variant->idNext = 0;
    shader->currentVariant = -1;

    built = cilUploadImmediateConstantBuffer(device, state) >= 0;
    if (built) cilComputeSamplerMasks(device, shader);
    built = built && cilUploadShaderCode(device, state, nullptr) >= 0;
  }
  if (built) {
    cilInitStageShader(device, shader);
    if (!stage.pixelSide) {
      CilOutputTemplate outputTemplate{};
      cilBuildShaderIoTemplate(device, variant, &outputTemplate);
      std::memcpy(variant->outputTemplate, &outputTemplate, sizeof outputTemplate);
    }
    built = prepareStageRecord(device, shader, variant, stage.pixelSide) >= 0;
  }
  if (!built) {
    // Destroying also frees the block and everything attached so far, so shader must not be used
    // after this.
    __glQ7ExcDestroyShader(hwc, shader);
    return 0;
  }
  *out = shader;
  return 1;
}

}  // namespace

// fetch_add returns the value before the addition, so the first serial is 1. Relaxed order is
// enough because the number only has to be unique and orders no other memory.
uint32_t __glQ7ExcNextVertexShaderId() { return gVertexIds.fetch_add(1, std::memory_order_relaxed); }
uint32_t __glQ7ExcNextGeometryShaderId() {
  return gGeometryIds.fetch_add(1, std::memory_order_relaxed);
}
uint32_t __glQ7ExcNextFragmentShaderId() {
  return gFragmentIds.fetch_add(1, std::memory_order_relaxed);
}

// The length is in bytes, as __glQ7ExcCompileTokenProgram passes it, although the tokens are
// 32-bit words.
uint32_t __glQ7ExcCreateVertexShader(HwContext* hwc, const uint32_t* tokens, uint32_t length,
                                     HwShader** out) {
  return create(kVertex, hwc, tokens, length, out);
}
uint32_t __glQ7ExcCreateGeometryShader(HwContext* hwc, const uint32_t* tokens, uint32_t length,
                                       HwShader** out) {
  return create(kGeometry, hwc, tokens, length, out);
}
uint32_t __glQ7ExcCreateFragmentShader(HwContext* hwc, const uint32_t* tokens, uint32_t length,
                                       HwShader** out) {
  return create(kFragment, hwc, tokens, length, out);
}

// Clears this context's references to a shader about to go. A new shader could be allocated at the
// same address and would then pass for the one already validated. The last id returns to 0, a
// value the counters, which start at 1, do not give a new shader.
void __glQ7ExcForgetShader(HwContext* hwc, const HwShader* shader) {
  HwShaderValidationState& sv = hwc->shaderValidation;
  if (sv.vertexShader == shader) sv.vertexShader = nullptr, sv.lastVertexId = 0;
  if (sv.geometryShader == shader) sv.geometryShader = nullptr, sv.lastGeometryId = 0;
  if (sv.pixelShader == shader) sv.pixelShader = nullptr, sv.lastPixelId = 0;
  if (sv.boundVertex == shader) sv.boundVertex = nullptr;
  if (sv.boundPixel == shader) sv.boundPixel = nullptr;
}

// Accepts null and half-built objects. The order matters: references first, then stage records,
// the state's memory and the variants, and last the block, because the compile state read along
// the way lives inside it.
void __glQ7ExcDestroyShader(HwContext* hwc, HwShader* shader) {
  if (!shader) return;
  __glQ7ExcForgetShader(hwc, shader);
  HwDevice* device = &hwc->head.device;
  ScCompileState* state = shader->compileState;
  const uint32_t type = state->versionWord >> 16;
  // The last argument tells which record form the cache holds and must agree with what
  // prepareStageRecord built for the stage.
  if (type == kScProgramVertex || type == kScProgramGeometry)
    cilDestroyVariantCache(device, &shader->stageRecords, false);
  else if (type == kScProgramPixel)
    cilDestroyVariantCache(device, &shader->stageRecords, true);
  ScHost& host = hwc->compileHost;
  // The compile state's own memory (code copies, system buffers, constant
  // slots); the variants' memory is freed below, once each.
  cilFreeShaderObjectMemory(device, &host, state);
  if (KeyedArray* variants = shader->variants) {
    // Goes through all slots up to the capacity, as used ones need not be adjacent, and passes
    // over those marked free.
    for (uint32_t i = 0; i < variants->capacity; ++i) {
      if (variants->slots[i].link & kKeyedArrayFreeBit) continue;  // no variant here
      auto* v = static_cast<ScCompiledShader*>(__glQ7ArrayElement(variants, i));
      // The code and the extra buffer come from the host's allocator.
      if (host.free) {
        if (v->code) host.free(const_cast<uint8_t*>(v->code));
        if (v->branchTable) host.free(v->branchTable);
        // An extra buffer the variant does not own is only forgotten below; freeing it here would
        // take it from its owner.
        if (v->ownsExtraBuffer && v->extraBuffer) host.free(v->extraBuffer);
      }
      v->code = nullptr;
      v->branchTable = nullptr;
      v->branchCount = 0;
      v->extraBuffer = nullptr;
      v->ownsExtraBuffer = 0;
      // The code's device allocation is separate from the host copy freed above and goes back
      // through the memory manager.
      if (v->codeAllocation.allocation) mmFreeResource(device, &v->codeAllocation);
      v->codeAllocation = {};
    }
    // The variants live in the array's own storage, so it can go only after their memory has been
    // released.
    __glQ7ArrayDestroy(variants);
  }
  if (hwc->head.imports.free) hwc->head.imports.free(nullptr, shader);
}

// Compiles a finished token program. The writer counts declarations and instructions separately,
// so 40 and 120 bytes give a length of 160, read as one run from tokenStart.
void __glQ7ExcCompileTokenProgram(HwContext* hwc, TokenProgramWriter* writer,
                                  TokenProgramHolder* holder) {
  const uint32_t length = writer->declarationBytes + writer->instructionBytes;
  // Kind 2 is a vertex program and every other kind is compiled as a fragment program. No status
  // is returned: a failed compile shows as a null holder->shader.
  if (writer->kind == 2)
    __glQ7ExcCreateVertexShader(hwc, writer->tokenStart, length, &holder->shader);
  else
    __glQ7ExcCreateFragmentShader(hwc, writer->tokenStart, length, &holder->shader);
}
