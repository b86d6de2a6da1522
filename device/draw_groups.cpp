// The draw-state key group, the linkage group, the pixel-constants group and
// the special-texture group of the state emission, and the context's
// template and linkage arrays they cache their records in.
#include "device/draw_groups.h"

#include <cstring>

#include "device/emit_group_work.h"
#include "device/emit_groups.h"
#include "device/emit_packets.h"
#include "device/hwcontext.h"
#include "device/linkage_table.h"
#include "device/stage_groups.h"
#include "gl/context.h"
#include "hwlayer/cache_flush.h"
#include "hwlayer/context_state.h"
#include "hwlayer/initial_state.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"
#include "hwlayer/shader_buffers.h"
#include "hwlayer/stage_registers.h"
#include "hwlayer/stage_resources.h"
#include "hwlayer/views.h"
#include "platform/containers.h"
#include "shaderbackend/compiled_shader.h"

namespace {

HwDevice* deviceOf(HwContext* hwc) { return &hwc->head.device; }

// A prepared block of n words; one never prepared (header 0) writes nothing.
void copyPrepared(HwContext* hwc, const uint32_t* block, uint32_t n) {
  if (block[0] != 0) __glQ7ExcCopyWords(hwc->emit.cursor, block, n);
}

ScCompiledShader* variantOf(const HwShader* s) {
  return s && s->compileState ? s->compileState->currentVariant : nullptr;
}

uint16_t flagsOf(const CilStateTemplate& t) { return uint16_t(t.summary0 | t.summary1 << 8); }

// The depth companion of the bound depth view, or null.
CilResource* boundDepthCompanion(HwContext* hwc) {
  const HwResourceView* v = hwc->targets.depth;
  const CilResource* r = v ? v->resource : nullptr;
  return r && r->depthStencilBlock ? r->depthStencilBlock->first : nullptr;
}

uint64_t stateKeyWord(const CilStateKey& k) {
  uint64_t w;
  memcpy(&w, k.bytes, sizeof w);
  return w;
}

bool framebufferObjectBound(const GLContext* gc) {
  return gc->drawFramebuffer && gc->drawFramebuffer->name != 0;
}

// Steps 3 of the group: the template of `key` into the command stream when
// it is not the current one, preceded by the flushes and the resolve its
// flags ask for.
void selectTemplate(HwContext* hwc, const CilStateKey& key) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  HwDevice* device = deviceOf(hwc);

  CilStateTemplate local{};
  CilStateTemplate* t = nullptr;
  uint32_t index = kHwNoTemplate;
  if (g.templates) {
    uint32_t i = 0;
    const uint32_t r = __glQ7ArrayLookup(g.templates, &key, &i);
    __glQ7ArrayUnlock(g.templates);
    if (r == kKeyedArrayFound && i == g.currentTemplate) return;
    if (r != kKeyedArrayFull) {
      t = static_cast<CilStateTemplate*>(__glQ7ArrayElement(g.templates, i));
      index = i;
      if (r == kKeyedArrayInserted) {
        t->key = key;
        cilBuildStateTemplate(device, t);
      }
    }
  }
  if (!t) {
    // No room to cache it: built for this draw alone, never current.
    local.key = key;
    cilBuildStateTemplate(device, &local);
    t = &local;
  }

  const uint16_t F = flagsOf(*t), C = g.templateFlags;
  const uint16_t x = F ^ C;
  if (x & kGroupTemplateFlagsOutputMerger) d.keyBits |= kGroupKeyPixelOutput;
  if (x & kGroupTemplateFlagsOutputFlag) d.vertexVariantBits |= kGroupVertexVariantOutputFlag;
  if (x & kGroupTemplateFlagsLevel1) {
    d.vertexVariantBits |= kGroupVertexVariantStageSwitch;
    d.keyBits |= kGroupKeyTargetPreset;
  }
  g.deviceWord = (F & kGroupTemplateFlagsDeviceWord) ? 1 : 0;
  uint32_t*& cursor = hwc->emit.cursor;
  if (x & kGroupTemplateFlagsResolve)
    if (CilResource* companion = boundDepthCompanion(hwc))
      cilResolveSurface(device, companion, 0xC0000006u, &cursor);
  if ((F & kGroupTemplateFlagsCache6) && !(C & kGroupTemplateFlagsCache6)) cilEmitCacheFlush(device, 6, 6, &cursor);
  if ((F & kGroupTemplateFlagsCache4) && !(C & kGroupTemplateFlagsCache4)) cilEmitCacheFlush(device, 4, 4, &cursor);
  const uint32_t count = t->count <= kCilTemplateCountLong ? t->count : kCilTemplateCountLong;
  __glQ7ExcCopyWords(cursor, t->packets, count);
  g.currentTemplate = index;
  g.templateFlags = F;
}

// The linkage key of the draw: the primitive type and two-sided colour in
// the key word beside the input spacing the pixel-variant group keeps, and
// the shaders and stream-out state the record links.
void updateLinkageKey(HwContext* hwc) {
  HwDrawGroupsState& g = hwc->drawGroups;
  const HwShaderValidationState& s = hwc->shaderValidation;
  const uint16_t drawKey = hwc->translated.drawKey;
  uint16_t word = uint16_t(g.linkageKey.keyWord & (3u << kCilLinkKeyModeShift));
  word |= uint16_t(drawKey & kHwDrawKeyPrimitiveMask);  // the type code at bits 3-10
  if (drawKey & kHwDrawKeyTwoSided) word |= kCilLinkKeyTwoSided;
  g.linkageKey.keyWord = word;

  HwLinkageKeyRest rest{};
  auto identify = [](const HwShader* shader, uint32_t& serial, uint32_t& variant) {
    serial = shader ? shader->serial : 0;
    variant = shader ? uint32_t(shader->currentVariant) : 0;
  };
  identify(s.vertexShader, rest.vertexSerial, rest.vertexVariant);
  if (s.geometryActive) identify(s.geometryShader, rest.geometrySerial, rest.geometryVariant);
  identify(s.pixelShader, rest.pixelSerial, rest.pixelVariant);
  rest.streamOut = hwc->streamOut.enable;
  memset(g.linkageKey.rest, 0, sizeof g.linkageKey.rest);
  memcpy(g.linkageKey.rest, &rest, sizeof rest);
}

const ScCompiledShader* lastStageVariant(HwContext* hwc) {
  const HwShaderValidationState& s = hwc->shaderValidation;
  return variantOf(s.geometryActive && s.geometryShader ? s.geometryShader : s.vertexShader);
}

// The record of the current linkage key, built when it is new. Null without
// a vertex shader to link.
CilLinkageRecord* linkageRecord(HwContext* hwc, CilLinkageRecord* local, uint32_t* index) {
  HwDrawGroupsState& g = hwc->drawGroups;
  const HwShaderValidationState& s = hwc->shaderValidation;
  const ScCompiledShader* vertex = variantOf(s.vertexShader);
  if (!vertex) return nullptr;
  CilLinkageRecord* record = nullptr;
  uint32_t result = kKeyedArrayFull;
  *index = kHwNoLinkage;
  if (g.linkages) {
    uint32_t i = 0;
    result = __glQ7ArrayLookup(g.linkages, &g.linkageKey, &i);
    __glQ7ArrayUnlock(g.linkages);
    if (result != kKeyedArrayFull) {
      record = static_cast<CilLinkageRecord*>(__glQ7ArrayElement(g.linkages, i));
      *index = i;
    }
  }
  if (!record) {
    // No room to cache it: built for this draw alone.
    memset(local, 0, sizeof *local);
    record = local;
    result = kKeyedArrayInserted;
  }
  if (result == kKeyedArrayInserted) {
    record->block = hwc->fixedShader.linkage;
    record->key = g.linkageKey;
    CilLinkageRequest request{};
    request.vertex = vertex;
    request.geometry = s.geometryActive ? variantOf(s.geometryShader) : nullptr;
    request.pixel = variantOf(s.pixelShader);
    request.record = record;
    request.pixelSpecialInput = kCilNoSpecialInput;
    __glQ7ExcBuildLinkageRecord(hwc, &request);
  }
  return record;
}

}  // namespace

// ---- creation -----------------------------------------------------------------------

uint32_t __glQ7ExcInitDrawGroups(HwContext* hwc) {
  HwDrawGroupsState& g = hwc->drawGroups;
  memset(&g, 0, sizeof g);
  g.currentTemplate = kHwNoTemplate;
  g.currentLinkage = kHwNoLinkage;
  g.templates = __glQ7ArrayCreate(sizeof(CilStateTemplate), sizeof(CilStateKey), 64, 8, 0);
  g.linkages = __glQ7ArrayCreate(sizeof(CilLinkageRecord), sizeof(CilLinkageKey), 64, 8, 0);
  if (!g.templates || !g.linkages) {
    __glQ7ExcFreeDrawGroups(hwc);
    return 0;
  }
  __glQ7ExcResetDrawGroupCaches(hwc);
  return 1;
}

void __glQ7ExcFreeDrawGroups(HwContext* hwc) {
  HwDrawGroupsState& g = hwc->drawGroups;
  if (g.templates) __glQ7ArrayDestroy(g.templates);
  if (g.linkages) __glQ7ArrayDestroy(g.linkages);
  g.templates = g.linkages = nullptr;
  g.currentTemplate = kHwNoTemplate;
  g.currentLinkage = kHwNoLinkage;
}

void __glQ7ExcResetDrawGroupCaches(HwContext* hwc) {
  HwDrawGroupsState& g = hwc->drawGroups;
  memset(&g.rawKey, 0xFF, sizeof g.rawKey);
  // No normalised key is all ones (a raw key of all ones culls both faces
  // and normalises to 0), so the next draw sends its template even when it
  // was the one last sent: the initial state is not the template of key 0.
  memset(&g.normalisedKey, 0xFF, sizeof g.normalisedKey);
  g.currentTemplate = kHwNoTemplate;
  g.lastVertexKey = g.lastPixelKey = 0xFFFFFFFFu;
  memset(&g.linkageKey, 0xFF, sizeof g.linkageKey);
  g.linkageKey.keyWord = 0;
  g.linkageHeader[0] = g.linkageHeader[1] = 0xFFFFFFFFu;
  g.keyGroupsNoted = 0;
}

// ---- draw-state key group ---------------------------------------------------------------

namespace {
void emitStateKeyPackets(HwContext* hwc, const CilStateKey& key, bool deviceFlag);
}  // namespace

void __glQ7ExcEmitStateKeyGroup(GLContext* gc, HwContext* hwc) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  const CilStateKey& raw = hwc->stateKey;

  const bool deviceFlag = g.activeQueryCounter2 != 0;
  if (deviceFlag != ((g.outputImage2 & kOutputImage2DeviceFlag) != 0)) {
    d.keyBits |= kGroupKeyPixelOutput;
    g.outputImage2 = uint8_t((g.outputImage2 & ~kOutputImage2DeviceFlag) |
                             (deviceFlag ? kOutputImage2DeviceFlag : 0));
  }
  if (raw.bytes[4] != g.rawKey.bytes[4]) d.keyBits |= kGroupKeyPixelOutput;

  // The normalised key depends on the raw key alone: while the raw key is
  // the one last normalised (not the reset mark), it is the same again.
  CilStateKey key;
  if (stateKeyWord(raw) == stateKeyWord(g.rawKey) && stateKeyWord(raw) != ~uint64_t(0)) {
    key = g.normalisedKey;
  } else {
    g.rawKey = raw;
    key = raw;
    cilNormalizeStateKey(&key);
    if (stateKeyWord(key) != stateKeyWord(g.normalisedKey)) {
      d.keyBits |= kGroupKeyStateTemplate;
      g.normalisedKey = key;
    }
  }
  if (framebufferObjectBound(gc)) {
    d.keyBits |= kGroupKeyStateTemplate;
    cilKeySet(key, kCilKeyDepthCompressible, false);
  }
  // Most draws write none of the group's packets.
  if (d.keyBits & (kGroupKeyStateTemplate | kGroupKeyEndPipe | kGroupKeyPixelOutput |
                   kGroupKeyEarlyZWrite | kGroupKeyTargetPreset))
    emitStateKeyPackets(hwc, key, deviceFlag);
}

namespace {

[[gnu::noinline]] void emitStateKeyPackets(HwContext* hwc, const CilStateKey& key,
                                           bool deviceFlag) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  HwDevice* device = deviceOf(hwc);
  const CilStateKey& raw = hwc->stateKey;
  if (d.keyBits & kGroupKeyStateTemplate) selectTemplate(hwc, key);

  uint32_t*& cursor = hwc->emit.cursor;
  if (d.keyBits & kGroupKeyEndPipe) {
    const bool endPipe = (device->options.Q7GDW_ZL1EndPipe & 1) || hwc->draw.alphaKillAll;
    __glQ7ExcWriteMaskedReg(cursor, 4, 8, endPipe ? 0x200u : 0u, 0x200);
  }
  if (d.keyBits & kGroupKeyPixelOutput) {
    HwOutputMergerState& om = hwc->outputMerger;
    const bool off = !(g.templateFlags & kGroupTemplateFlagsOutputMerger) && om.writtenTargetMask == 0 &&
                     (!deviceFlag || raw.bytes[4] == 0);
    if (off != ((om.outputImage & kGroupOutputImagePixelOutputOff) != 0))
      d.pixelVariantBits |= kGroupPixelVariantSwitch;
    om.outputImage = uint8_t((om.outputImage & ~kGroupOutputImagePixelOutputOff) |
                             (off ? kGroupOutputImagePixelOutputOff : 0));
    copyPrepared(hwc, g.pixelOutputBlocks[off ? 1 : 0], 3);
    copyPrepared(hwc, g.deviceBlocks[deviceFlag ? 1 : 0], 3);
  }
  if (d.keyBits & kGroupKeyEarlyZWrite) __glQ7ExcWriteMaskedReg(cursor, 4, 2, 0x8000000, 0x8000000);
  if (d.keyBits & kGroupKeyTargetPreset) {
    g.outputImage[0] = hwc->outputMerger.outputImage;
    g.outputImage[1] = g.outputImage2;
    cilEmitTargetPresetBlock(device, &raw, g.outputImage, g.templateFlags & 0xFF, &cursor);
  }
}

}  // namespace

// ---- linkage group ----------------------------------------------------------------------

namespace {

// The record of the linkage key and the output masks it gives, when the key
// or the output control changed.
[[gnu::noinline]] void emitLinkage(HwContext* hwc, bool rebuild) {
  HwDrawGroupsState& g = hwc->drawGroups;
  EmitDirtyState& d = hwc->emit.dirty;
  HwDevice* device = deviceOf(hwc);
  uint32_t*& cursor = hwc->emit.cursor;
  CilLinkageRecord local;
  CilLinkageRecord* record = nullptr;
  if (rebuild) {
    updateLinkageKey(hwc);
    uint32_t index = kHwNoLinkage;
    record = linkageRecord(hwc, &local, &index);
    g.currentLinkage = index;
    if (record) {
      // The partition registers 13.39 and 13.40 lead the block; while they
      // stay, the first 11 words (13.39-42 and 13.0) need not go again.
      constexpr uint32_t kHeadWords = 11;
      const uint32_t* w = record->block.words;
      if (w[1] == g.linkageHeader[0] && w[3] == g.linkageHeader[1]) {
        __glQ7ExcCopyWords(cursor, w + kHeadWords, kCilLinkageTemplateDwords - kHeadWords);
      } else {
        __glQ7ExcCopyWords(cursor, w, kCilLinkageTemplateDwords);
        g.linkageHeader[0] = w[1];
        g.linkageHeader[1] = w[3];
      }
    }
  } else if (g.linkages && g.currentLinkage < g.linkages->capacity &&
             !(g.linkages->slots[g.currentLinkage].link & kKeyedArrayFreeBit)) {
    // The current record, unless a full array dropped it since.
    record = static_cast<CilLinkageRecord*>(__glQ7ArrayElement(g.linkages, g.currentLinkage));
  }
  if (!record) return;

  if (record->colourDistance != g.stageLinkageConstant) {
    d.pixelVariantBits |= kGroupPixelVariantLinkageConstant;
    g.stageLinkageConstant = record->colourDistance;
  }
  const HwShaderValidationState& s = hwc->shaderValidation;
  g.lastVertexStage = s.geometryActive && s.geometryShader ? kHwLastStageGeometry : kHwLastStageVertex;
  // No stream-out restriction of the outputs here: every slot enabled.
  const CilStageOutputState state{0xFFFFFFFFu, 0xFFFFFFFFu, 0, record->map};
  if (cilComputeStageOutputMasks(device, &g.outputMasks, lastStageVariant(hwc), &state,
                                 &g.outputMaskFlag)) {
    hwc->stateCaches.keyC |= 0x10;
    d.vertexVariantBits |= kGroupVertexVariantOutputControl;
  }
}

}  // namespace

void __glQ7ExcEmitLinkageGroup(GLContext*, HwContext* hwc) {
  if (!__glQ7ExcLinkageGroupHasWork(hwc)) return;
  EmitDirtyState& d = hwc->emit.dirty;
  if (d.keyBits & kGroupKeyScratch)
    cilSetupScratchBuffer(deviceOf(hwc), &hwc->scratch, &hwc->emit.cursor);
  const bool rebuild = (d.keyBits & kGroupKeyLinkage) != 0;
  if (rebuild || (d.vertexVariantBits & kGroupVertexVariantOutputControl))
    emitLinkage(hwc, rebuild);
}

// ---- pixel-constants group -----------------------------------------------------------

namespace {

[[gnu::noinline]] void uploadLinkageConstant(HwContext* hwc) {
  CilShaderBuffer& b = hwc->stateBuffersB[1];
  if (b.cpuCopy) {
    memcpy(b.cpuCopy, &hwc->drawGroups.stageLinkageConstant, 4);
    HwDevice* device = deviceOf(hwc);
    if (cilUploadConstants(device, &b, 0, 4, &hwc->emit.cursor) >= 0)
      cilEmitBufferAddress(device, &b, &hwc->emit.cursor);
  }
}

}  // namespace

void __glQ7ExcEmitPixelConstantsGroup(GLContext*, HwContext* hwc) {
  if (!__glQ7ExcPixelConstantsGroupHasWork(hwc)) return;
  EmitDirtyState& d = hwc->emit.dirty;
  if (d.pixelVariantBits & kGroupPixelVariantLinkageConstant) uploadLinkageConstant(hwc);
  d.pixelVariantBits = 0;
}

// ---- special-texture group -----------------------------------------------------------

// The textures the pixel stage samples on its own account take entry 15 of
// its tables: the bitmap of glBitmap's quad (its resource entry only) while
// the quad is drawn, the smooth-point disc with its sampler while smooth
// points are drawn. The disc is taken only while its video memory is there.
namespace {

[[gnu::noinline]] void emitSpecialTextures(GLContext* gc, HwContext* hwc, uint32_t bits) {
  const HwDefaultResources& s = hwc->defaults;
  const uint8_t raster = hwc->translated.rasterFlags;
  if ((bits & kGroupKeyBitmapTexture) && (raster & kHwRasterBitmap))
    __glQ7ExcWritePixelResourceEntry(hwc, kHwSpecialTableEntry, s.bitmapView);
  if ((bits & kGroupKeySmoothPointTexture) && (raster & kHwRasterSmoothPoints) && s.disc &&
      s.discView) {
    __glQ7ExcWritePixelResourceEntry(hwc, kHwSpecialTableEntry, s.discView);
    __glQ7ExcWritePixelSamplerEntry(hwc, kHwSpecialTableEntry, s.discSampler);
  }
  if (bits & kGroupKeyTargetCacheFlush) __glQ7ExcEmitTargetCacheFlush(gc, hwc);
}

}  // namespace

void __glQ7ExcEmitSpecialTextureGroup(GLContext* gc, HwContext* hwc) {
  if (__glQ7ExcSpecialTextureGroupHasWork(hwc))
    emitSpecialTextures(gc, hwc, hwc->emit.dirty.keyBits);
}
