// The pixel-variant and vertex-variant groups of the state emission: the
// variant records of the bound shaders (each with its small constant
// buffer), the switch blocks, the state rule caches, the internal constant
// buffers of program 0xFFF9 and the input and output slot blocks.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "device/draw_groups.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/hwcontext.h"
#include "gl/context.h"
#include "hwlayer/context_state.h"
#include "hwlayer/shader_buffers.h"
#include "hwlayer/shader_io.h"
#include "hwlayer/stage_registers.h"
#include "hwlayer/state_caches.h"
#include "platform/containers.h"
#include "shaderbackend/compiled_shader.h"

namespace {

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

ScCompiledShader* variantOf(const HwShader* s) {
  return s && s->compileState ? s->compileState->currentVariant : nullptr;
}

HwShader* lastStageShader(HwContext* hwc) {
  const HwShaderValidationState& s = hwc->shaderValidation;
  return s.geometryActive && s.geometryShader ? s.geometryShader : s.vertexShader;
}

void setBits(uint32_t& word, uint32_t mask, bool on) { word = on ? word | mask : word & ~mask; }
void setByteBit(uint8_t& byte, uint8_t mask, bool on) {
  byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

// The class bits (0-1) the raster group keeps for the variant groups' keys.
uint32_t classBits(const HwContext* hwc, int i) { return hwc->raster.classKeyBytes[i] & 3u; }

uint8_t* outputControl(HwContext* hwc) { return hwc->stateBufferA3Copy; }

// A mask of the form 2^n - 1 (n >= 0).
bool lowOnes(uint32_t m) { return (m & (m + 1)) == 0; }

// The current variant record of a shader's cache, or null when the index no
// longer names one. The record's buffer is pointed at its own inline data
// again (the records move when the array grows).
template <typename Record>
Record* currentRecord(HwContext* hwc, const HwShader* shader) {
  KeyedArray* a = shader ? shader->stageRecords.records : nullptr;
  const uint32_t i = shader ? shader->stageRecords.lastIndex : 0;
  if (!a || i >= a->capacity) return nullptr;
  auto* r = static_cast<Record*>(__glQ7ArrayElement(a, i));
  cilRebindShaderBuffer(deviceOf(hwc), &r->buffer, r->data(), r->packet);
  return r;
}

// The pixel input image of a variant: bits 0-5 the input count, 6 and 7 the
// stage flags, 8-9 the two further shader flags; in the next byte bit 0
// point inputs, bit 1 colour inputs and bit 2 sprite modes.
uint32_t pixelInputImage(const CilPixelInputKey& k) {
  return (k.count < 63 ? k.count : 63) | (k.flags & 0x03u) << 6 | ((k.flags >> 2) & 0x03u) << 8 |
         uint32_t(k.point != 0) << 16 | uint32_t(k.colour != 0) << 17 |
         uint32_t((k.flags & kCilInputKeySpriteModes) != 0) << 18;
}

uint32_t pixelInputCount(uint32_t image) {
  const uint32_t next = image >> 16;
  return (image & 0x3F) + (image >> 6 & 1) + (image >> 7 & 1) + (next & 1) + (next >> 1 & 1) +
         5 * (next >> 2 & 1);
}

// A 4-byte pixel variant key as a word.
uint32_t pixelKeyWord(const CilPixelVariantKey& k) {
  uint32_t w;
  memcpy(&w, &k, 4);
  return w;
}

// Uploads an internal constant buffer's shadow and emits its address.
void uploadAndAddress(HwContext* hwc, CilShaderBuffer& b) {
  if (!b.cpuCopy) return;
  HwDevice* device = deviceOf(hwc);
  if (cilUploadConstants(device, &b, 0, b.length, &hwc->emit.cursor) >= 0)
    cilEmitBufferAddress(device, &b, &hwc->emit.cursor);
}

}  // namespace

// ---- pixel-variant group ---------------------------------------------------------------

namespace {

// The variant record of a new key, shader or variant, made current.
[[gnu::noinline]] void lookUpPixelVariant(HwContext* hwc, HwShader* shader,
                                          ScCompiledShader* variant, CilPixelVariantKey key,
                                          bool shaderChanged) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  HwDevice* device = deviceOf(hwc);
  CilPixelVariantRecord* r = nullptr;
  const uint32_t before = shader->stageRecords.lastIndex;
  const int32_t status = cilLookupPixelShaderVariant(device, g.pixelKey, &shader->stageRecords, &r);
  if (status == 1) {
    r->key = g.pixelKey;
    r->buffer = {};
    r->buffer.programType = kProgramTypeStateB;
    r->buffer.length = sizeof r->inputKey;
    cilInitShaderBuffer(device, &r->buffer, r->data(), r->packet);
    CilPixelInputKey input{};
    cilBuildPixelInputKey(device, variant, &input, &key, nullptr);
    memcpy(r->inputKey, &input, sizeof input);
    cilPackPixelInputModes(device, &input, r->inputModes);
    cilUploadShaderBuffer(device, &r->buffer);
  }
  g.lastPixelKey = g.pixelKey;
  if (!r) {
    g.pixelVariantShader = nullptr;
  } else if ((d.pixelVariantBits & kGroupPixelVariantShader) || shaderChanged ||
             shader->stageRecords.lastIndex != before) {
    // A record other than the current one is made current too, so that a
    // changed key draws with its own variant.
    g.pixelVariantShader = shader;
    d.pixelVariantBits |= kGroupPixelVariantBuffer;
    d.vertexVariantBits |= kGroupVertexVariantOutputControl;
    CilPixelInputKey input;
    memcpy(&input, r->inputKey, sizeof input);
    g.pixelInputImage = pixelInputImage(input);
    g.pixelInputModes = r->inputModes[0];
    if (uint8_t* oc = outputControl(hwc)) setByteBit(oc[0], 0x04, !lowOnes(input.used));
  }
}

// The selection runs inside its group's emission on every draw.
[[gnu::always_inline]] inline void selectPixelVariant(HwContext* hwc) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  const HwTranslatedState& t = hwc->translated;
  HwShader* shader = hwc->shaderValidation.pixelShader;

  CilPixelVariantKey key{};
  if (hwc->raster.primitiveClass == 1) key.spriteMask = uint16_t(t.coordReplaceMask & 0x7FFF);
  if (t.linkageFlat) key.flags |= kCilPixelKeyFlatColour;
  g.pixelKey = pixelKeyWord(key);

  const bool shaderChanged = shader != g.pixelVariantShader;
  ScCompiledShader* variant = variantOf(shader);
  if (!variant || !shader->stageRecords.records) {
    g.pixelVariantShader = nullptr;
  } else if (g.pixelKey != g.lastPixelKey || (d.pixelVariantBits & kGroupPixelVariantShader) ||
             shaderChanged) {
    lookUpPixelVariant(hwc, shader, variant, key, shaderChanged);
  }

  // The class bits of key B, then the comparisons with what was sent last.
  uint64_t& keyB = hwc->stateCaches.keyB;
  keyB = (keyB & ~(uint64_t(3) << 48)) | uint64_t(classBits(hwc, 1)) << 48;
  if (keyB != g.lastKeyB) {
    d.pixelVariantBits |= kGroupPixelVariantCacheB;
    g.lastKeyB = keyB;
  }
  CilPixelVariantBlock& block = hwc->stateCaches.pixelVariant;
  if (g.pixelInputImage != block.value) {
    d.pixelVariantBits |= kGroupPixelVariantInputs | kGroupPixelVariantInputSpacing;
    block.value = g.pixelInputImage;
  } else if (d.pixelVariantBits & (kGroupPixelVariantInputs | kGroupPixelVariantCacheB)) {
    d.pixelVariantBits |= kGroupPixelVariantInputSpacing;
  }
}

}  // namespace

void __glQ7ExcSelectPixelVariant(GLContext*, HwContext* hwc) { selectPixelVariant(hwc); }

namespace {

// The group's packets of the marked bits.
[[gnu::noinline]] void emitPixelVariantPackets(HwContext* hwc, uint32_t bits) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  HwDevice* device = deviceOf(hwc);
  uint32_t*& cursor = hwc->emit.cursor;

  if (bits & kGroupPixelVariantSwitch) {
    const ScCompiledShader* v = variantOf(hwc->shaderValidation.pixelShader);
    const bool second = v && (v->flagsF & 1) &&
                        !(hwc->outputMerger.outputImage & kGroupOutputImagePixelOutputOff);
    __glQ7ExcCopyWords(cursor, device->hw.pixelSwitchBlocks[second ? 1 : 0], 6);
    g.pixelVariantFlag = second;
  }
  if (bits & kGroupPixelVariantBuffer)
    if (auto* r = currentRecord<CilPixelVariantRecord>(hwc, g.pixelVariantShader))
      cilEmitBufferAddress(device, &r->buffer, &cursor);
  if (bits & kGroupPixelVariantExtra) {
    CilShaderBuffer& b = hwc->stateBuffersB[0];
    if (b.cpuCopy && cilUploadConstants(device, &b, 0, 4, &cursor) >= 0)
      cilEmitBufferAddress(device, &b, &cursor);
  }
  if ((bits & kGroupPixelVariantCacheB) && device->hw.stateCacheB)
    cilLookupStateCacheB(device, hwc->stateCaches.keyB, &cursor);
  CilPixelVariantBlock& block = hwc->stateCaches.pixelVariant;
  if (bits & kGroupPixelVariantInputs) {
    const uint32_t n = pixelInputCount(g.pixelInputImage);
    g.pixelInputCount = n;
    block.field = (block.field & ~(0x3Fu << 20)) | (n & 0x3F) << 20;
    __glQ7ExcCopyWords(cursor, &block.header, 3);
  }
  if ((bits & kGroupPixelVariantInputSpacing) && g.pixelVariantFlag) {
    // Inputs per batch: a = ceil(3 (n + 1) / 4) words, three times that with
    // the three low modes set; no inputs take the widest spacing.
    uint32_t a = (3 * g.pixelInputCount + 3) / 4;
    if ((g.pixelInputModes & 7) == 7) a *= 3;
    const uint32_t b = a ? 128 / a : 128;
    const uint32_t mode = b >= 8 ? 0 : b >= 4 ? 1 : 2;
    uint16_t& word = g.linkageKey.keyWord;
    word = uint16_t((word & ~(3u << kCilLinkKeyModeShift)) | mode << kCilLinkKeyModeShift);
    d.keyBits |= kGroupKeyLinkage;
  }
}

}  // namespace

void __glQ7ExcEmitPixelVariantGroup(GLContext*, HwContext* hwc) {
  selectPixelVariant(hwc);
  if (const uint32_t bits = hwc->emit.dirty.pixelVariantBits) emitPixelVariantPackets(hwc, bits);
}

// ---- vertex-variant group -------------------------------------------------------------

namespace {

// The variant record of a new key, shader or variant, made current.
[[gnu::noinline]] void lookUpVertexVariant(HwContext* hwc, HwShader* shader,
                                           ScCompiledShader* variant, uint32_t key) {
  HwDrawGroupsState& g = hwc->drawGroups;
  HwDevice* device = deviceOf(hwc);
  uint32_t& image = hwc->stateCaches.vertexVariant.value;
  CilVertexVariantRecord* r = nullptr;
  const int32_t status = cilLookupVertexShaderVariant(device, key, &shader->stageRecords, &r);
  if (status == 1) {
    r->key = key;
    r->buffer = {};
    r->buffer.programType = kProgramTypeStateA;
    r->buffer.length = sizeof r->outputInfo;
    cilInitShaderBuffer(device, &r->buffer, r->data(), r->packet);
    CilShaderOutputInfo info{};
    cilGetShaderOutputInfo(device, variant, &info);
    memcpy(r->outputInfo, &info, sizeof info);
    cilUploadShaderBuffer(device, &r->buffer);
  }
  g.vertexVariantShader = r ? shader : nullptr;
  if (r) {
    CilShaderOutputInfo info;
    memcpy(&info, r->outputInfo, sizeof info);
    g.highestOutput = info.count;
    g.outputBits = info.mask0;
    image = (image & ~(0xFFu << 14)) | (info.mask1 & 0xFF) << 14;
    hwc->emit.dirty.vertexVariantBits |= kGroupVertexVariantBuffer;
  }
}

[[gnu::always_inline]] inline void selectVertexVariant(HwContext* hwc) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  HwStateCaches& caches = hwc->stateCaches;
  uint8_t* oc = outputControl(hwc);
  const HwShaderValidationState& sv = hwc->shaderValidation;

  // The output-control bits the stage validation derives from the shaders:
  // bit 1 of bytes 0 and 1, both at once.
  if (oc) {
    static_assert(sizeof sv.outputControl >= 2);
    uint16_t bytes, derived;
    memcpy(&bytes, oc, 2);
    memcpy(&derived, sv.outputControl, 2);
    bytes = uint16_t((bytes & ~0x0202u) | (derived & 0x0202u));
    memcpy(oc, &bytes, 2);
  }
  const uint32_t cls = classBits(hwc, 3);
  uint32_t key = (g.vertexKey & ~0x1Bu) | cls;
  if (hwc->raster.primitiveClass == 1) {
    setBits(key, 0x10, hwc->translated.pixelState.modes[kHwPixelStateR29] & 1);
    setBits(key, 0x08, oc && (oc[1] & 0x02));
  }
  uint32_t& image = caches.vertexVariant.value;
  image = (image & ~3u) | cls;
  setBits(image, 1u << 10, hwc->outputMerger.stageOutputByte1 & 0x04);
  if (d.vertexVariantBits & kGroupVertexVariantOutputFlag) {
    const bool flag = (hwc->drawGroups.templateFlags & kGroupTemplateFlagsOutputFlag) ||
                      cilKeyHas(hwc->stateKey, kCilKeyDepthWrite);
    setBits(key, 1u << 14, flag);
    setBits(image, 1u << 4, flag);
    if (oc) setByteBit(oc[0], 0x20, flag);
  }
  g.vertexKey = key;
  caches.keyA = (caches.keyA & ~3u) | classBits(hwc, 0);
  caches.keyC = (caches.keyC & ~3u) | classBits(hwc, 2);

  HwShader* shader = lastStageShader(hwc);
  ScCompiledShader* variant = variantOf(shader);
  const bool shaderChanged = shader != g.vertexVariantShader;
  if (!variant || !shader->stageRecords.records) {
    g.vertexVariantShader = nullptr;
  } else if (key != g.lastVertexKey || (d.vertexVariantBits & kGroupVertexVariantStageCode) ||
             shaderChanged) {
    lookUpVertexVariant(hwc, shader, variant, key);
  }

  g.stageFlag = g.stageFlagWord != 0;
  uint32_t control0 = 0;
  if (oc) memcpy(&control0, oc, 4);
  if (control0 != g.lastOutputControl) {
    d.vertexVariantBits |= kGroupVertexVariantOutputControl;
    g.lastOutputControl = control0;
  }
  if (key != g.lastVertexKey || caches.keyA != g.lastKeyA) {
    d.vertexVariantBits |= kGroupVertexVariantCacheA;
    g.lastVertexKey = key;
    g.lastKeyA = caches.keyA;
  }
  if (caches.keyC != g.lastKeyC) {
    d.vertexVariantBits |= kGroupVertexVariantCacheC;
    g.lastKeyC = caches.keyC;
  }
  if (g.stageFlag != g.lastStageFlag) {
    d.vertexVariantBits |= kGroupVertexVariantStageSwitch;
    g.lastStageFlag = g.stageFlag;
  }
  if (image != caches.vertexVariant.lastValue) {
    d.vertexVariantBits |= kGroupVertexVariantStageOutput;
    caches.vertexVariant.lastValue = image;
  }
}

}  // namespace

void __glQ7ExcSelectVertexVariant(GLContext*, HwContext* hwc) { selectVertexVariant(hwc); }

namespace {

// The group's packets of the marked bits.
[[gnu::noinline]] void emitVertexVariantPackets(GLContext* gc, HwContext* hwc, uint32_t bits) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  HwDevice* device = deviceOf(hwc);
  uint32_t*& cursor = hwc->emit.cursor;

  if (bits & kGroupVertexVariantStageSwitch) {
    const bool on = g.stageFlag && !hwc->streamOut.enable &&
                    ((g.templateFlags & kGroupTemplateFlagsLevel1) || hwc->outputMerger.writtenTargetMask);
    __glQ7ExcCopyWords(cursor, device->hw.stageSwitchBlocks[on ? 1 : 0], 9);
    g.stateCacheAFlag = on;
  }
  if (bits & kGroupVertexVariantStageCode) {
    // The output slot registers of the last stage's variant, behind its
    // valid word.
    const ScCompiledShader* v = variantOf(lastStageShader(hwc));
    if (v && v->outputTemplate[0]) __glQ7ExcCopyWords(cursor, v->outputTemplate + 1, 7);
  }
  if (bits & kGroupVertexVariantBuffer)
    if (auto* r = currentRecord<CilVertexVariantRecord>(hwc, g.vertexVariantShader))
      cilEmitBufferAddress(device, &r->buffer, &cursor);
  if (bits & kGroupVertexVariantViewport) {
    CilShaderBuffer& b = hwc->stateBuffersA[0];
    if (b.cpuCopy) memcpy(b.cpuCopy, hwc->raster.viewportConstants, sizeof hwc->raster.viewportConstants);
    uploadAndAddress(hwc, b);
  }
  if (bits & kGroupVertexVariantPixelState) {
    CilShaderBuffer& b = hwc->stateBuffersA[1];
    if (b.cpuCopy) {
      static_assert(sizeof(HwPixelStateBlock) == 32);
      memcpy(b.cpuCopy, &hwc->translated.pixelState, sizeof(HwPixelStateBlock));
      // The block's orientation bit is read for bottom-up targets.
      if (!hwc->targets.yInverted) b.cpuCopy[29] ^= 0x04;
    }
    uploadAndAddress(hwc, b);
  }
  if (bits & kGroupVertexVariantOutputControl) uploadAndAddress(hwc, hwc->stateBuffersA[2]);
  if ((bits & kGroupVertexVariantCacheA) && device->hw.stateCacheA)
    cilLookupStateCacheA(device, hwc->stateCaches.keyA, &cursor,
                         device->options.Q7GDW_SsEnableZEQWFastPath);
  if (bits & kGroupVertexVariantCacheC) cilLookupStateCacheC(device, hwc->stateCaches.keyC, &cursor);
  if (bits & kGroupVertexVariantStageOutput) {
    CilVertexVariantBlock& block = hwc->stateCaches.vertexVariant;
    uint32_t count = 0, outputClass = 0;
    cilComputeOutputSlotCount(device, block.value, &count, &outputClass);
    const uint32_t slots = count > 6 ? count : 6;
    uint32_t field = (block.field & ~(0x3Fu << 20)) | (slots & 0x3F) << 20;
    field = (field & 0x00FFFFFFu) | ((field >> 24 & 3u) | (outputClass & 0x3F) << 2) << 24;
    block.field = field;
    __glQ7ExcCopyWords(cursor, &block.header, 3);
  }
  if (bits & kGroupVertexVariantProvoking) {
    const bool strip = gc->draw.drawMode == GL_TRIANGLE_STRIP &&
                       gc->state.lighting.provokingVertex == GL_FIRST_VERTEX_CONVENTION;
    __glQ7ExcWriteMaskedReg(cursor, 16, 4, strip ? 0u : 0x200u, 0x200);
  }
  d.vertexVariantBits = 0;
}

}  // namespace

void __glQ7ExcEmitVertexVariantGroup(GLContext* gc, HwContext* hwc) {
  selectVertexVariant(hwc);
  if (const uint32_t bits = hwc->emit.dirty.vertexVariantBits)
    emitVertexVariantPackets(gc, hwc, bits);
}

// ---- the memo of the key and variant groups -------------------------------------------

namespace {

uint64_t pointerWord(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

static_assert(kHwKeyGroupInputWords == 9, "every word is taken");

// What the three groups read of other steps' state, word by word, the most
// changeable first: each word i goes to take(i, word), which may stop the
// walk by returning false.
template <typename Take>
[[gnu::always_inline]] inline bool keyGroupInputs(const HwContext* hwc, Take take) {
  const HwShaderValidationState& sv = hwc->shaderValidation;
  const HwTranslatedState& t = hwc->translated;
  const uint8_t* oc = hwc->stateBufferA3Copy;
  uint64_t key;
  memcpy(&key, hwc->stateKey.bytes, 8);
  if (!take(0, key)) return false;
  uint32_t classKeys, control = 0;
  memcpy(&classKeys, hwc->raster.classKeyBytes, 4);
  if (oc) memcpy(&control, oc, 4);
  uint16_t derived;
  memcpy(&derived, sv.outputControl, 2);
  return take(1, classKeys | uint64_t(t.coordReplaceMask) << 32) &&
         take(2, uint64_t(hwc->raster.primitiveClass) | uint64_t(t.linkageFlat) << 8 |
                     uint64_t(t.pixelState.modes[kHwPixelStateR29]) << 16 |
                     uint64_t(hwc->outputMerger.stageOutputByte1) << 24 |
                     uint64_t(derived) << 32 | uint64_t(sv.geometryActive) << 48) &&
         take(3, control | uint64_t(hwc->drawGroups.stageFlagWord) << 32) &&
         take(4, pointerWord(oc)) && take(5, pointerWord(sv.vertexShader)) &&
         take(6, pointerWord(sv.geometryShader)) && take(7, pointerWord(sv.pixelShader)) &&
         take(8, hwc->drawGroups.activeQueryCounter2);
}

// The variant group of a stage would look nothing up and leave its current
// record as it is: the record of the stage's shader is current, or the
// stage has no variant to look up and none is current.
bool variantRecordStands(const HwShader* shader, const HwShader* current) {
  const bool lookup = variantOf(shader) && shader->stageRecords.records;
  return lookup ? shader == current : current == nullptr;
}

}  // namespace

bool __glQ7ExcKeyGroupsUnchanged(const GLContext* gc, const HwContext* hwc) {
  const HwDrawGroupsState& g = hwc->drawGroups;
  const EmitDirtyState& d = hwc->emit.dirty;
  if (!g.keyGroupsNoted || (d.keyBits | d.pixelVariantBits | d.vertexVariantBits) ||
      (gc->drawFramebuffer && gc->drawFramebuffer->name != 0))
    return false;
  const HwShaderValidationState& s = hwc->shaderValidation;
  const HwShader* last = s.geometryActive && s.geometryShader ? s.geometryShader : s.vertexShader;
  return keyGroupInputs(hwc, [&](uint32_t i, uint64_t w) { return w == g.keyGroupInputs[i]; }) &&
         variantRecordStands(s.pixelShader, g.pixelVariantShader) &&
         variantRecordStands(last, g.vertexVariantShader);
}

void __glQ7ExcNoteKeyGroups(HwContext* hwc) {
  HwDrawGroupsState& g = hwc->drawGroups;
  keyGroupInputs(hwc, [&](uint32_t i, uint64_t w) {
    g.keyGroupInputs[i] = w;
    return true;
  });
  g.keyGroupsNoted = 1;
}
