// Per-draw shader validation: makes the programs of the draw current on the
// hardware side (new programs raise the register, code and key bits of
// their stage), keeps the sampler-slot state of each stage, the pixel
// stage's colour-target mask, and lets the hardware layer patch and upload
// each stage's code. Only hardware-context images and emission dirty bits
// are written here; the emission sends them.
#include "device/shader_validation.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "device/draw.h"
#include "device/draw_steps.h"
#include "device/ffx_keys.h"
#include "device/ffx_programs.h"
#include "device/hwcontext.h"
#include "device_gen/device_slot_functions.h"
#include "gl/context.h"
#include "hwlayer/shader_io.h"
#include "hwlayer/shader_upload.h"
#include "hwlayer/stage_registers.h"
#include "hwlayer/views.h"
#include "platform/appprofile.h"
#include "platform/containers.h"

namespace {

// The application whose shadow samplers compare in the shader.
constexpr uint32_t kAppShaderCompare = 89;
// Texel layouts of depth textures that sample as shadow formats.
constexpr uint32_t kShadowLayouts[] = {54, 111};
// Views that read the stencil plane of a depth-stencil resource.
constexpr uint32_t kStencilView8 = 49, kStencilView16 = 56;

// Dirty bits.
constexpr uint32_t kVariantStageCode = 1u << 3;  // vertexVariantBits
constexpr uint32_t kPixelVariantCode = 1u << 2;  // pixelVariantBits
constexpr uint32_t kKeyPixelShader = 1u << 2;    // keyBits byte 0
constexpr uint32_t kKeyTargetOutputs = 1u << 3;
constexpr uint32_t kKeyScratch = 1u << 9;        // keyBits byte 1 bit 1
constexpr uint32_t kKeyStageCode = 1u << 10;     // keyBits byte 1 bit 2
constexpr uint32_t kRasterGeometryClass = 1u << 24;   // rasterBits byte 3 bit 0
constexpr uint32_t kRasterPointSize = 1u << 25;       // byte 3 bit 1
constexpr uint32_t kRasterGeometryOutput = 1u << 26;  // byte 3 bit 2
constexpr uint16_t kGeometryNewProgram = 0x0E;        // geometryStageBits bits 1-3
constexpr uint8_t kOmBlendEnables = 1u << 3;          // outputMergerBits byte 1
constexpr uint32_t kImmediateElement = kScImmediateConstantSlot;

// Bits of the stage images' changed words.
constexpr uint32_t kVertexNewProgram = 1u << 2, kVertexGeometryChange = 1u << 3;
constexpr uint32_t kVertexStageCode = 1u << 9, kVertexShadowFormats = 1u << 10;
constexpr uint32_t kVertexCompare = 1u << 11, kVertexReturnTable = 1u << 12;
constexpr uint32_t kGeometryNewVertex = 1u << 3, kGeometryNewProgramImage = 1u << 4;
constexpr uint32_t kGeometryShadowFormats = 1u << 6, kGeometryCompare = 1u << 7;
constexpr uint32_t kPixelNewProgram = 1u << 7 | 1u << 17;
constexpr uint32_t kPixelUnbound = 1u << 24, kPixelShadowFormats = 1u << 27;
constexpr uint32_t kPixelCompare = 1u << 28, kPixelReturnTable = 1u << 29;
constexpr uint32_t kPixelStencil = 1u << 30;
constexpr uint16_t kClipPlaneStageCode = 1u << 13;

// Flags of a compiled variant as the images take them: the first flag byte
// bit 0 is the point-size (vertex) or output-side (geometry) flag and bits
// 1-2 the pixel output bits.
constexpr uint8_t kFlagOutput = 0x01;
constexpr uint8_t kFlagPixelOutputs = 0x06;

void setBit(uint8_t& byte, uint8_t mask, bool on) {
  byte = on ? uint8_t(byte | mask) : uint8_t(byte & ~mask);
}

ScCompiledShader* variantOf(const HwShader* s) {
  return s && s->compileState ? s->compileState->currentVariant : nullptr;
}
uint32_t majorVersion(const HwShader* s) { return (s->compileState->versionWord >> 8) & 0xFF; }
// The key of the shader's current variant (none before its first draw).
uint32_t codeKey(const HwShader* s) {
  return __glQ7ArrayKeyAt(s->variants, uint32_t(s->currentVariant));
}

// The modes whose stage runs an application program compiled by the back
// end: the EXT or ATI shaders and the assembly programs.
bool programMode(uint32_t mode) { return mode == kStageModeLegacy || mode == kStageModeArb; }

HwShader* boundVertex(HwContext* hwc) {
  return hwc->draw.vertexMode == kStageModeGlsl ? hwc->program.glslVertex
                                                : hwc->shaderValidation.boundVertex;
}
HwShader* boundPixel(HwContext* hwc) {
  return hwc->draw.fragmentMode == kStageModeGlsl ? hwc->program.glslFragment
                                                  : hwc->shaderValidation.boundPixel;
}
HwShader* activeGeometry(HwContext* hwc) {
  return hwc->program.geometryPresent ? hwc->program.glslGeometry : nullptr;
}

// 1 + the highest input register with a used component; 0 for none.
uint32_t inputCount(const ScCompiledShader* v) {
  if (!v) return 0;
  for (uint32_t r = kScInputRegisters; r-- > 0;)
    for (const ScSignatureEntry& e : v->inputSignature[r])
      if (e.flags & kScSignatureUsed) return r + 1;
  return 0;
}

void raiseScratch(HwContext* hwc, const ScCompiledShader* v) {
  if (v && v->scratchBytes > hwc->scratch.need) {
    hwc->scratch.need = v->scratchBytes;
    hwc->emit.dirty.keyBits |= kKeyScratch;
  }
}

// A new colour-output mask marks the targets whose output changed. The
// output merger and the target emitters read the mask where it is kept.
void updateColourOutputs(HwContext* hwc, uint32_t mask, uint32_t keyBits) {
  uint32_t& outputs = hwc->outputMerger.pixelColorOutputs;
  EmitDirtyState& dirty = hwc->emit.dirty;
  const uint32_t changed = mask ^ outputs;
  if (!changed) return;
  dirty.targetBits[2] |= uint8_t(changed);
  dirty.targetBits[3] |= uint8_t(changed);
  dirty.keyBits |= keyBits;
  outputs = mask;
}

void vertexProgram(HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  HwDrawState& d = hwc->draw;
  EmitDirtyState& dirty = hwc->emit.dirty;
  HwShader* shader = boundVertex(hwc);
  const uint32_t id = shader ? shader->serial : 0;
  if (id == s.lastVertexId) return;
  if (d.prevVertexMode == kStageModeGlsl && d.vertexMode == kStageModeGlsl)
    s.vertexProgramReplaced = 1;
  s.lastVertexId = id;
  s.vertexShader = shader;
  if (!shader) return;
  const ScCompiledShader* v = variantOf(shader);
  s.vertexInputCount = inputCount(v);
  s.vertexFixedFunction = d.vertexMode == kStageModeFixed;
  s.vertexCodeKey = codeKey(shader);
  dirty.vertexStageBits |= kEmitStageRegisters | kEmitStageCodeAddress;
  dirty.vertexVariantBits |= kVariantStageCode;
  dirty.keyBits |= kKeyStageCode;
  const bool pointSize = v && (v->flagsF & kFlagOutput);
  setBit(s.outputControl[1], 0x02, pointSize);
  if (pointSize != bool(s.vertexPointSize)) {
    s.vertexPointSize = pointSize;
    dirty.rasterBits |= kRasterPointSize;
  }
  hwc->translated.vertexImageChanged |= kVertexNewProgram;
  hwc->translated.geometryImageChanged |= kGeometryNewVertex;
  raiseScratch(hwc, v);
  hwc->vertexInput.directPathValid = 0;
}

void geometryProgram(HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  EmitDirtyState& dirty = hwc->emit.dirty;
  HwShader* g = activeGeometry(hwc);
  if (g) {
    const ScCompiledShader* v = variantOf(g);
    if (g->serial != s.lastGeometryId || !s.geometryActive) {
      s.lastGeometryId = g->serial;
      s.geometryShader = g;
      s.geometryCodeKey = codeKey(g);
      hwc->translated.geometryImageChanged |= kGeometryNewProgramImage;
      dirty.geometryStageBits |= kGeometryNewProgram;
      dirty.keyBits |= kKeyStageCode;
      raiseScratch(hwc, v);
      const bool flag = v && (v->flagsF & kFlagOutput);
      if (flag != bool(s.geometryOutputFlag)) {
        s.geometryOutputFlag = flag;
        setBit(s.outputControl[0], 0x02, flag);
        s.geometryOutputImage = flag ? 0x03 : 0;
        dirty.rasterBits |= kRasterGeometryOutput;
      }
    }
    // The output class: the low two bits of the declared output topology.
    const uint8_t outputClass = uint8_t((g->compileState->geometryDeclaration >> 16) & 3);
    if (outputClass != s.geometryOutputClass) {
      s.geometryOutputClass = outputClass;
      dirty.rasterBits |= kRasterGeometryClass;
    }
  } else if (s.geometryActive) {
    s.geometryShader = nullptr;
    s.geometryOutputClass = 0;
    dirty.keyBits |= kKeyStageCode;
    dirty.rasterBits |= kRasterGeometryClass;
  }
  const uint8_t active = g != nullptr;
  if (active != s.geometryActive) {
    s.geometryActive = active;
    hwc->translated.vertexImageChanged |= kVertexGeometryChange;
    dirty.geometryStageBits |= kEmitStageModeBlock;
    setBit(s.vertexImageBytes[0], kHwVertexImageGeometry, active);
  }
}

void pixelProgram(HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  HwDrawState& d = hwc->draw;
  EmitDirtyState& dirty = hwc->emit.dirty;
  if (d.fragmentMode == kStageModeFixed) {
    // As on the vertex side, a missing shader lasts until the key changes.
    if (hwc->ffFragment.dirty) {
      s.fragmentShaderMissing = !__glQ7ExcValidateFfFragmentProgram(hwc);
      hwc->ffFragment.dirty = 0;
    }
  } else {
    // An assembly or ATI program whose compile failed has no shader to run:
    // the draw draws nothing, as without a fixed-function program.
    s.fragmentShaderMissing = programMode(d.fragmentMode) && !boundPixel(hwc);
  }
  HwShader* p = boundPixel(hwc);
  const uint32_t id = p ? p->serial : 0;
  if (id != s.lastPixelId) {
    s.lastPixelId = id;
    s.pixelShader = p;
    if (p) {
      const ScCompiledShader* v = variantOf(p);
      const uint8_t f = v ? v->flagsF : 0, g = v ? v->flagsG : 0;
      CilStateKey& key = hwc->stateKey;
      key.bytes[kCilKeyPixelModeByte] =
          uint8_t((key.bytes[kCilKeyPixelModeByte] & ~kCilKeyPixelModeMask) | (f & 1));
      cilKeySet(key, kCilKeyPixelFlag1Bit3, g & 0x08);
      cilKeySet(key, kCilKeyPixelFlag0Bit1, f & 0x02);
      cilKeySet(key, kCilKeyPixelFlag0Bit2, f & 0x04);
      s.pixelCodeKey = codeKey(p);
      d.pixelImageChanged |= kPixelNewProgram;
      dirty.pixelStageBits |= kEmitStageRegisters | kEmitStageCodeAddress;
      dirty.pixelVariantBits |= kPixelVariantCode;
      dirty.keyBits |= kKeyPixelShader | kKeyStageCode;
      updateColourOutputs(hwc, v ? v->outputTargetMask : 0, kKeyPixelShader | kKeyTargetOutputs);
      raiseScratch(hwc, v);
      // The compile records whether the program writes depth and runs per
      // sample; the variant's stage flag word is the hand-over's own.
      const ScCompileState* cs = p->compileState;
      s.pixelDepthOutput = cs && (cs->depthFlags & kScDepthWritten);
      s.pixelSampleRate = cs && cs->perSampleShading;
    }
  }
  s.pixelInUse = 1;
  if (s.pixelInUse != s.pixelModeIndex) {
    s.pixelModeIndex = s.pixelInUse;
    dirty.pixelStageBits |= kEmitStageModeBlock;
  }
}

// ---- sampler slots ----

bool shadowLayout(uint32_t layout) {
  return std::find(std::begin(kShadowLayouts), std::end(kShadowLayouts), layout) !=
         std::end(kShadowLayouts);
}

uint32_t applicationCode(const HwContext* hwc) {
  const HwAppRecord* app = hwc->head.device.appRecord;
  return app ? app->applicationId : 0;
}

struct SlotState {
  HwStageSamplerState samplers;
  uint16_t unbound = 0, stencil8 = 0, stencil16 = 0;
};

SlotState collectSlots(GLContext* gc, HwContext* hwc, int stage) {
  SlotState out{};
  std::fill(std::begin(out.samplers.returnTable), std::end(out.samplers.returnTable),
            kHwSamplerReturnIdentity);
  const EmitResourceState& res = hwc->emit.resources;
  const EmitStageResources& r = res.stages[stage];
  const bool shaderCompare = applicationCode(hwc) == kAppShaderCompare;
  // The tables hold one entry per slot 0-15; a higher slot has none.
  const int32_t last = std::min<int32_t>(r.highestSlot, int32_t(kHwSamplerReturnSlots) - 1);
  for (int32_t i = 0; i <= last; ++i) {
    const uint32_t u = r.hasMap ? r.unitOfSlot[i] : uint32_t(i);
    if (u >= kEmitUnits) continue;
    const HwResourceView* view = res.views[u];
    const GLTextureUnitState& unit = gc->state.textureUnits[u];
    const GLTextureObject* texture = gc->textures.bindings[u].resolved;
    const uint16_t bit = uint16_t(1u << i);
    if (!view && !texture) {
      out.unbound |= bit;
      continue;
    }
    if (view && (view->srv.head.viewFlags & kCilViewStencilSelect)) {
      if (view->format == kStencilView8) out.stencil8 |= bit;
      if (view->format == kStencilView16) out.stencil16 |= bit;
    }
    if (!texture) continue;
    out.samplers.returnTable[i] = texture->samplerReturn;
    if (!shaderCompare) continue;
    HwUnitSamplerState& sampler = hwc->unitSamplers[u];
    const GLSamplerObject* bound = gc->textures.bindings[u].sampler;
    const uint32_t func = bound ? bound->params.compareFunc : unit.effectiveParams.compareFunc;
    // A shadow format compares in the shader, anything else in the sampler.
    if (shadowLayout(texture->baseLayout)) {
      out.samplers.shadowFormatMask |= bit;
      if (sampler.compareFlag) sampler.descriptor[1] &= uint8_t(~kHwSamplerCompareEnable);
    } else if (sampler.compareFlag) {
      sampler.descriptor[1] |= kHwSamplerCompareEnable;
    }
    // Four bits per slot: the word has room for slots 0-3.
    if (sampler.compareFlag && i < 4)
      out.samplers.compareWord |= uint16_t((8 + __glQ7ExcShadowCompareCode(func)) << (4 * i));
  }
  for (uint16_t entry : out.samplers.returnTable)
    if (entry != kHwSamplerReturnIdentity) out.samplers.nonIdentity = 1;
  return out;
}

// Stores what changed; returns the changed-word bits of the three results
// (format mask, return table, compare word) as given.
uint32_t storeSamplers(HwStageSamplerState& stored, const HwStageSamplerState& n,
                       uint32_t formatBit, uint32_t tableBit, uint32_t compareBit) {
  uint32_t raised = 0;
  if (n.shadowFormatMask != stored.shadowFormatMask) {
    stored.shadowFormatMask = n.shadowFormatMask;
    raised |= formatBit;
  }
  if (!std::equal(std::begin(n.returnTable), std::end(n.returnTable),
                  std::begin(stored.returnTable))) {
    std::copy(std::begin(n.returnTable), std::end(n.returnTable), std::begin(stored.returnTable));
    stored.nonIdentity = n.nonIdentity;
    raised |= tableBit;
  }
  if (n.compareWord != stored.compareWord) {
    stored.compareWord = n.compareWord;
    raised |= compareBit;
  }
  return raised;
}

[[gnu::noinline]] void vertexSamplers(GLContext* gc, HwContext* hwc) {
  const SlotState n = collectSlots(gc, hwc, kHwValidateVertex);
  hwc->translated.vertexImageChanged |=
      storeSamplers(hwc->shaderValidation.samplers[kHwValidateVertex], n.samplers,
                    kVertexShadowFormats, kVertexReturnTable, kVertexCompare);
}

[[gnu::noinline]] void geometrySamplers(GLContext* gc, HwContext* hwc) {
  const SlotState n = collectSlots(gc, hwc, kHwValidateGeometry);
  hwc->translated.geometryImageChanged |=
      storeSamplers(hwc->shaderValidation.samplers[kHwValidateGeometry], n.samplers,
                    kGeometryShadowFormats, 0, kGeometryCompare);
}

[[gnu::noinline]] void pixelSamplers(GLContext* gc, HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  const SlotState n = collectSlots(gc, hwc, kHwValidatePixel);
  uint32_t raised = storeSamplers(s.samplers[kHwValidatePixel], n.samplers, kPixelShadowFormats,
                                  kPixelReturnTable, kPixelCompare);
  if (n.stencil8 != s.pixelStencilSlots) {
    s.pixelStencilSlots = n.stencil8;
    raised |= kPixelStencil;
  }
  s.pixelStencil16Slots = n.stencil16;
  if (n.unbound != s.pixelUnboundSlots) {
    s.pixelUnboundSlots = n.unbound;
    raised |= kPixelUnbound;
  }
  hwc->draw.pixelImageChanged |= raised;
}

// Bit t: colour target t's view stores RGB in a four-channel format whose
// alpha must read as one, while blending of draw buffer 0 is off.
[[gnu::noinline]] void colourTargetMask(GLContext* gc, HwContext* hwc) {
  uint8_t mask = 0;
  if (!gc->state.enables.blend[0])
    for (uint32_t t = 0; t < kHwColourTargets; ++t) {
      const HwResourceView* view = hwc->targets.colour[t];
      if (view && view->rt.alphaOne) mask |= uint8_t(1u << t);
    }
  hwc->shaderValidation.colourTargetIntegerMask = mask;
}

// ---- stage keys ----

// Bytes of the stage keys the draw state decides; the rest stay zero.
constexpr uint32_t kVertexKeyClip = 0;        // bits 0-5 planes, bit 6 planes on
constexpr uint8_t kVertexKeyClipOn = 0x40;
constexpr uint32_t kPixelKeyModes = 0;        // u16, bits 4-5 shade mode, bit 14 polygon stipple
constexpr uint16_t kPixelKeyStipple = 1u << 14;
constexpr uint16_t kPixelKeyShading = 3u << 4;  // 1 flat: colour inputs constant, 2 smooth
constexpr uint32_t kPixelKeyAlpha = 5;        // bit 0 alpha test, bits 1-3 function
constexpr uint32_t kAlphaTestInShaderChip = 17;  // the chip without a hardware alpha test
constexpr uint32_t kPixelImageStageKey = 1u << 20;

// The user clip planes whose constant lines the bound assembly or EXT
// vertex program takes itself: its bound constants (lines below its line
// count) and the constants it defines.
uint32_t planesOverProgramLines(const HwContext* hwc) {
  const HwShaderValidationState& s = hwc->shaderValidation;
  if (!programMode(hwc->draw.vertexMode) || !s.vertexShader) return 0;
  constexpr uint32_t kBlock = kHwClipPlaneFirstLine / kHwConstantBlockLines;
  constexpr uint32_t kShift = kHwClipPlaneFirstLine % kHwConstantBlockLines;
  uint32_t planes = uint32_t(s.vertexShader->ownConstants[kBlock] >> kShift);
  for (uint32_t p = 0; p < kHwClipPlaneImages; ++p)
    if (kHwClipPlaneFirstLine + p < s.vertexProgramLines) planes |= 1u << p;
  return planes & ((1u << kHwClipPlaneImages) - 1);
}

// The state of the draw that the variants are built for: the user clip
// planes the vertex stage computes (none while a geometry stage runs, whose
// outputs the rasteriser clips, and none whose constant line the program
// reads itself: the store has no other line for that plane, and the
// program's constant is kept), the shade mode, the polygon stipple test,
// and the alpha test where the chip has no hardware test. A changed pixel key sends the
// pixel stage through its code validation again.
void writeStageKeys(HwContext* hwc) {
  const HwTranslatedState& t = hwc->translated;
  uint8_t* vk = hwc->program.vertexVariantKey;
  uint8_t clip = hwc->shaderValidation.geometryActive ? 0 : uint8_t(t.vertexClipEnable & 0x3F);
  clip = uint8_t(clip & ~planesOverProgramLines(hwc));
  if (clip) clip |= kVertexKeyClipOn;
  vk[kVertexKeyClip] = clip;

  uint8_t* pk = hwc->program.fragmentVariantKey;
  uint8_t next[3];
  uint16_t modes = uint16_t(pk[kPixelKeyModes] | pk[kPixelKeyModes + 1] << 8);
  modes = (t.rasterFlags & kHwRasterStipple) && hwc->defaults.stippleView
              ? uint16_t(modes | kPixelKeyStipple)
              : uint16_t(modes & ~kPixelKeyStipple);
  modes = uint16_t((modes & ~kPixelKeyShading) |
                   (t.pixelControl >> kHwPixelControlShadingShift & 3u) << 4);
  next[0] = uint8_t(modes), next[1] = uint8_t(modes >> 8);
  uint8_t alpha = uint8_t(pk[kPixelKeyAlpha] & ~0x0Fu);
  if (hwc->compileHost.chipFamily == kAlphaTestInShaderChip && hwc->draw.alphaTestEnable)
    alpha |= uint8_t(1u | (t.pixelControl & (7u << kHwPixelControlAlphaFuncShift)));
  next[2] = alpha;
  if (next[0] != pk[kPixelKeyModes] || next[1] != pk[kPixelKeyModes + 1] ||
      next[2] != pk[kPixelKeyAlpha]) {
    pk[kPixelKeyModes] = next[0], pk[kPixelKeyModes + 1] = next[1], pk[kPixelKeyAlpha] = next[2];
    hwc->draw.pixelImageChanged |= kPixelImageStageKey;
  }
}

// ---- stage code ----

// The variant the draw's stage key asks for; a new one is compiled, gets
// its output template (vertex side) and its code is uploaded.
[[gnu::noinline]] void patchAndUpload(HwContext* hwc, HwShader* shader, uint32_t programType,
                                      const uint8_t* key, uint32_t keyBytes,
                                      bool outputTemplate) {
  HwDevice* device = &hwc->head.device;
  const HwShaderValidationState& sv = hwc->shaderValidation;
  const CilShaderPatchRequest request{programType,     shader,           &hwc->compileHost,
                                      key,             keyBytes,         sv.vertexShader,
                                      sv.geometryShader, sv.pixelShader};
  // One hand-over of this shader at a time, from the lookup to the upload.
  OsRecursiveGuard guard(&shader->patchLock);
  ScCompiledShader* v = nullptr;
  if (!cilGetPatchedShader(device, &request, &v) || !v) return;
  ScCompileState* state = shader->compileState;
  // Nothing compiled: the patch has dropped the key and made variant 0
  // current, which the draw runs.
  if (cilApplyShaderPatch(device, &request, v) < 0) return;
  // The patch compiles with variant 0 current; the draw runs the new one.
  state->currentVariant = v;
  if (outputTemplate) {
    CilOutputTemplate t{};
    cilBuildShaderIoTemplate(device, v, &t);
    std::memcpy(v->outputTemplate, &t, sizeof t);
  }
  cilUploadShaderCode(device, state, nullptr);
}

static_assert(kHwVertexPatchKeyBytes == kHwVertexVariantKeyBytes &&
              kHwVertexPatchKeyBytes <= sizeof(ScEffectiveStageKey));

bool samePatchState(const HwVertexPatchSnapshot& a, const HwVertexPatchSnapshot& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

HwVertexPatchSnapshot vertexPatchSnapshot(const HwShader* vs) {
  const ScCompileState* state = vs->compileState;
  HwVertexPatchSnapshot p{};
  p.variants = vs->variants;
  p.variantIndex = vs->currentVariant;
  if (vs->variants) p.used = vs->variants->used, p.capacity = vs->variants->capacity;
  if (state) {
    p.currentVariant = state->currentVariant;
    p.mask = state->patchState.mask;
    p.budget = state->patchState.budget;
    p.unreadOutputs = state->unreadOutputs;
    p.missingInputs = state->missingInputs;
    std::memcpy(p.effectiveKey, state->effectiveKey.bytes, sizeof p.effectiveKey);
  }
  return p;
}

// Equal key bytes, compared eight at a time (the last eight overlap).
template <size_t... I>
bool sameWords(const uint8_t* a, const uint8_t* b, std::index_sequence<I...>) {
  auto word = [](const uint8_t* p, size_t at) {
    uint64_t w;
    std::memcpy(&w, p + at, 8);
    return w;
  };
  constexpr size_t kLast = kHwVertexPatchKeyBytes - 8;
  return ((word(a, I * 8 < kLast ? I * 8 : kLast) ^ word(b, I * 8 < kLast ? I * 8 : kLast)) |
          ...) == 0;
}
bool sameKeyBytes(const uint8_t* a, const uint8_t* b) {
  static_assert(kHwVertexPatchKeyBytes >= 8);
  return sameWords(a, b, std::make_index_sequence<(kHwVertexPatchKeyBytes + 7) / 8>());
}

// A shader's patch generation; 0 for no shader.
uint32_t patchGenerationOf(const HwShader* s) {
  return s ? __atomic_load_n(&s->patchGeneration, __ATOMIC_ACQUIRE) : 0;
}

// Another context has handed the shader over (or this one never has) since
// this one last did: the shader may run that context's variant.
bool handedOverElsewhere(const HwShader* shader, const HwShader* last, uint32_t generation) {
  return shader != last || patchGenerationOf(shader) != generation;
}

// The lookup the memo did not skip, and the memo of what it was asked.
[[gnu::noinline]] void lookUpVertexVariant(HwContext* hwc, HwShader* vs) {
  HwShaderValidationState& s = hwc->shaderValidation;
  HwVertexPatchMemo& m = s.vertexPatch;
  const uint8_t* key = hwc->program.vertexVariantKey;
  const HwShader* gs = s.geometryShader;
  const HwShader* ps = s.pixelShader;
  const HwVertexPatchSnapshot before = vertexPatchSnapshot(vs);
  patchAndUpload(hwc, vs, kScProgramVertex, key, kHwVertexVariantKeyBytes, true);
  m.shader = vs;
  m.serial = vs->serial;
  m.generation = patchGenerationOf(vs);
  m.geometry = gs;
  m.geometrySerial = gs ? gs->serial : 0;
  m.geometryGeneration = patchGenerationOf(gs);
  m.pixel = ps;
  m.pixelSerial = ps ? ps->serial : 0;
  m.pixelGeneration = patchGenerationOf(ps);
  m.host = &hwc->compileHost;
  std::memcpy(m.key, key, sizeof m.key);
  // A lookup that compiled, uploaded or moved to another variant is done
  // again next time, as is one whose state changed in any way.
  m.valid = samePatchState(vertexPatchSnapshot(vs), before) && !vs->variantChanged;
}

// The vertex stage's variant for the draw's key. The lookup reads only the
// request and the patch state of the stage and its neighbours: when the
// last one left that state as it found it, and neither the request nor any
// of the three shaders' patch generations has moved since (another
// context's lookup of a shared shader moves them), the same lookup would
// change nothing again and is skipped.
void vertexPatch(HwContext* hwc, HwShader* vs) {
  HwShaderValidationState& s = hwc->shaderValidation;
  HwVertexPatchMemo& m = s.vertexPatch;
  const uint8_t* key = hwc->program.vertexVariantKey;
  const HwShader* gs = s.geometryShader;
  const HwShader* ps = s.pixelShader;
  if (m.valid && m.shader == vs && m.serial == vs->serial &&
      m.generation == patchGenerationOf(vs) && m.geometry == gs &&
      m.geometrySerial == (gs ? gs->serial : 0) && m.geometryGeneration == patchGenerationOf(gs) &&
      m.pixel == ps && m.pixelSerial == (ps ? ps->serial : 0) &&
      m.pixelGeneration == patchGenerationOf(ps) && m.host == &hwc->compileHost &&
      sameKeyBytes(m.key, key))
    return;
  lookUpVertexVariant(hwc, vs);
}

void vertexCode(GLContext* gc, HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  EmitDirtyState& dirty = hwc->emit.dirty;
  s.firstVertex = gc->draw.drawRecord.firstVertex;
  hwc->translated.vertexImageChanged |= kVertexStageCode;
  s.clipPlaneChanged |= kClipPlaneStageCode;
  s.vertexImageBytes[1] |= kHwVertexImageStageCode;
  HwShader* vs = s.vertexShader;
  s.vertexImmediateConstants = nullptr;
  if (!vs) return;
  vertexPatch(hwc, vs);
  if (vs->variantChanged) {
    vs->variantChanged = 0;
    s.vertexCodeKey = codeKey(vs);
    dirty.vertexStageBits |= kEmitStageCodeAddress;
    dirty.vertexVariantBits |= kVariantStageCode;
    dirty.keyBits |= kKeyStageCode;
  }
  // Clip-plane constants: a model-4 shader reads them from its constant
  // buffer, older ones from the stage's constant registers.
  const bool model4 = majorVersion(vs) >= 4;
  // Planes that are not enabled keep their changed marks for when they are,
  // and send nothing now.
  const uint32_t dirtyEnabled = hwc->translated.clipConstantDirty & gc->state.clip.enabledMask;
  if (dirtyEnabled || (s.clipPlaneChanged & kHwClipPlaneConstantBits)) {
    s.clipConstantsInUse = 1;
    if (model4) {
      dirty.vertexConstantSlots |= 1;
      s.clipConstantsInBuffer = 1;
    } else {
      dirty.vertexStageBits |= kEmitStageConstants;
    }
  } else if (model4) {
    s.clipConstantsInBuffer = 0;
  }
  const ScConstantSlot& immediate = vs->compileState->constantSlots[kScImmediateConstantSlot];
  if (immediate.used && immediate.resource.allocation) {
    s.vertexImmediateConstants = &immediate.resource;
    dirty.vertexElementMask |= 1u << kImmediateElement;
  }
}

void geometryCode(HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  EmitDirtyState& dirty = hwc->emit.dirty;
  HwShader* g = s.geometryActive ? s.geometryShader : nullptr;
  if (!g || (!hwc->translated.geometryImageChanged && !handedOverElsewhere(
                                                            g, s.geometryHandedOver,
                                                            s.geometryHandedGeneration)))
    return;
  patchAndUpload(hwc, g, kScProgramGeometry, hwc->program.geometryVariantKey,
                 kHwGeometryVariantKeyBytes, true);
  s.geometryHandedOver = g;
  s.geometryHandedGeneration = patchGenerationOf(g);
  if (g->variantChanged) {
    g->variantChanged = 0;
    s.geometryCodeKey = codeKey(g);
    dirty.geometryStageBits |= kEmitStageCodeAddress;
    dirty.vertexVariantBits |= kVariantStageCode;
    dirty.keyBits |= kKeyStageCode;
  }
  hwc->translated.geometryImageChanged = 0;
}

void pixelCode(HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  EmitDirtyState& dirty = hwc->emit.dirty;
  HwShader* p = s.pixelShader;
  if (!p || (!hwc->draw.pixelImageChanged &&
             !handedOverElsewhere(p, s.pixelHandedOver, s.pixelHandedGeneration)))
    return;
  patchAndUpload(hwc, p, kScProgramPixel, hwc->program.fragmentVariantKey,
                 kHwFragmentVariantKeyBytes, false);
  s.pixelHandedOver = p;
  s.pixelHandedGeneration = patchGenerationOf(p);
  if (p->variantChanged) {
    p->variantChanged = 0;
    s.pixelCodeKey = codeKey(p);
    dirty.pixelStageBits |= kEmitStageCodeAddress;
    dirty.pixelVariantBits |= kPixelVariantCode;
    // A patched variant may read other inputs: the linkage is looked up again.
    dirty.keyBits |= kKeyPixelShader | kKeyStageCode;
    const ScCompiledShader* v = variantOf(p);
    const uint8_t f = v ? v->flagsF : 0;
    CilStateKey& key = hwc->stateKey;
    key.bytes[4] = uint8_t((key.bytes[4] & ~kFlagPixelOutputs) | (f & kFlagPixelOutputs));
    updateColourOutputs(hwc, v ? v->outputTargetMask : 0, kKeyTargetOutputs);
  }
  hwc->draw.pixelImageChanged = 0;
}

// The alpha reference: a model-4 pixel shader reads it from its constant
// buffer, older ones from the stage's constant registers.
void alphaReference(HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  EmitDirtyState& dirty = hwc->emit.dirty;
  HwTranslatedState& t = hwc->translated;
  const bool model4 = s.pixelShader && majorVersion(s.pixelShader) >= 4;
  if (t.alphaReferenceChanged) {
    s.alphaConstantInUse = 1;
    if (model4) {
      dirty.pixelConstantSlots |= 1;
      s.alphaConstantInBuffer = 1;
    } else {
      dirty.pixelStageBits |= kEmitStageConstants;
    }
    t.alphaReferenceChanged = 0;
  } else {
    s.alphaConstantInUse = 0;
    if (model4) s.alphaConstantInBuffer = 0;
  }
}

}  // namespace

uint32_t __glQ7ExcShadowCompareCode(uint32_t func) {
  switch (func) {
    case GL_NEVER: return 0;
    case GL_GREATER: return 1;
    case GL_EQUAL: return 2;
    case GL_GEQUAL: return 3;
    case GL_LESS: return 4;
    case GL_NOTEQUAL: return 5;
    case GL_LEQUAL: return 6;
    default: return 7;
  }
}

void __glQ7ExcValidateVertexProgram(GLContext* gc, HwContext* hwc) {
  HwShaderValidationState& s = hwc->shaderValidation;
  s.vertexInUse = 1;
  if (hwc->draw.vertexMode == kStageModeFixed) {
    if (hwc->draw.fragmentMode == kStageModeFixed) __glQ7ExcSetVertexInputKey(gc, &hwc->ffVertex);
    __glQ7ExcSetVertexLayoutKey(gc, &hwc->ffVertex);
    // The program of the key stays current until the key changes, and so
    // does the lack of one.
    if (hwc->ffVertex.dirty) s.vertexShaderMissing = !__glQ7ExcValidateFfVertexProgram(gc, hwc);
  } else {
    s.vertexShaderMissing = programMode(hwc->draw.vertexMode) && !boundVertex(hwc);
  }
  if (s.vertexShaderMissing) {
    // No program to run: the draw draws nothing, and the next one chooses
    // its emitter again.
    __glDeviceStore<kDevEmitPrimitive>(gc->deviceTable, &__glQ7ExcEmitNothing);
    hwc->draw.primitiveDirty |= 1;
  }
  vertexProgram(hwc);
  if (s.vertexInUse != s.vertexModeIndex) {
    s.vertexModeIndex = s.vertexInUse;
    hwc->emit.dirty.vertexStageBits |= kEmitStageModeBlock;
  }
  geometryProgram(hwc);
  pixelProgram(hwc);
  if (s.fragmentShaderMissing) {
    __glDeviceStore<kDevEmitPrimitive>(gc->deviceTable, &__glQ7ExcEmitNothing);
    hwc->draw.primitiveDirty |= 1;
  }
}

void __glQ7ExcValidateShaderStages(GLContext* gc, HwContext* hwc) {
  const EmitDirtyState& dirty = hwc->emit.dirty;
  const bool units = dirty.unitResourceMask || dirty.unitSamplerMask;
  const bool newPixel = dirty.pixelStageBits & kEmitStageRegisters;
  if ((dirty.vertexStageBits & kEmitStageRegisters) || units) vertexSamplers(gc, hwc);
  if (newPixel || units) pixelSamplers(gc, hwc);
  if (hwc->shaderValidation.geometryActive &&
      ((dirty.geometryStageBits & kEmitStageRegisters) || units))
    geometrySamplers(gc, hwc);
  if (newPixel || (dirty.outputMergerBits[1] & kOmBlendEnables)) colourTargetMask(gc, hwc);

  writeStageKeys(hwc);
  vertexCode(gc, hwc);
  geometryCode(hwc);
  if (!hwc->shaderValidation.pixelInUse) return;
  pixelCode(hwc);
  alphaReference(hwc);
}
