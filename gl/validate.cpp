// Program and texture-unit validation: which programmable stages are active
// and usable, the uniform buffers their blocks read, and for each marked
// texture unit the texture it really samples, with its environment,
// coordinate-generation and parameter bits filtered against the shadow.
#include "gl/validate.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/error.h"
#include "gl/texture_image.h"
#include "gl/program_tables.h"
#include "gl/uniform_storage.h"

// Reduces the context's pending dirty bits to the changes that really differ from the shadow
// state, and works out from them what a draw may use. The program pass compares the current
// program with the shadow, raises follow-up bits for stages, uniforms and samplers, and serves
// those bits further down in the same call, so its steps depend on their order. The texture pass
// walks the marked units, resolves a target and texture for each and trims the unit's word. Both
// passes leave the surviving bits in the pending words and report obstacles through one shared
// word of draw-block flags. A last routine repeats the stage checks without consulting dirty bits.
const uint32_t __glDefaultSamplerBindings[kGLSamplerSlots] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,  // fragment
    48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48,  // vertex
    48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48,  // geometry
};

namespace {

using gldelta::filter;
using gldelta::same;

// Sampler slots of each stage in the binding table and in samplerSlotChanges.
constexpr uint64_t kFragmentSlots = 0xffffull;
// Each stage owns sixteen consecutive slots: vertex slot n is bit 16 + n, geometry slot n is bit
// 32 + n. The texture pass shifts the program's per-stage masks by the same 16 and 32, so the two
// places must change together.
constexpr uint64_t kVertexSlots = 0xffffull << 16;
constexpr uint64_t kGeometrySlots = 0xffffull << 32;

// Returns a reference, so an edit through the result lands in the context's own word.
uint32_t& drawBlockFlags(GLContext* gc) { return gc->draw.drawBlockFlags; }

void setFlag(uint32_t& flags, uint32_t bit, bool on) {
  if (on)
    flags |= bit;
  else
    flags &= ~bit;
}

// Asks the device, unlike the program's own linked field, which checkUniformBuffers reads.
bool programLinked(GLContext* gc, GLProgramObject* program) {
  return __glDeviceCall<kDevIsProgramLinked>(gc, program) != 0;
}

// A null program counts as having no stage, so a true answer also tells the caller that the
// program may be dereferenced.
bool hasStage(const GLProgramObject* program, int stage) {
  return program && program->hasStage[stage];
}

// The device check of one stage of the program in use; a program without
// the stage leaves it invalid.
void checkStage(GLContext* gc, GLProgramObject* program, int stage) {
  // Stays false when the stage is absent. The program's flags are then left alone, since the
  // program may be null.
  bool valid = false;
  if (hasStage(program, stage)) {
    valid = programLinked(gc, program);
    // The stages share this bit, and each check of a present stage writes it anew. That is
    // consistent because programLinked judges the program as a whole and takes no stage.
    setFlag(program->validateFlags, kGLProgramStageInvalid, !valid);
  }
  gc->state.validation.stageValid[stage] = valid;
}

// Ties every uniform block of the linked program in use to the buffer of its
// binding point, or sets the incomplete bit at the first block that cannot be
// served.
void checkUniformBuffers(GLContext* gc) {
  GLShadingState& sh = gc->state.shading;
  GLProgramObject* program = sh.currentProgram;
  if (!program || !program->linked) return;
  uint32_t& flags = drawBlockFlags(gc);
  // Cleared before the rows are walked, so an earlier failure does not outlive its cause and a
  // linked program without blocks ends with the bit clear.
  flags &= ~kGLDrawBlockUniformBuffers;
  const ProgramBindingTables& tables = program->bindingTables;
  if (!tables.blocks) return;
  for (uint32_t i = 0; i < tables.blockRowCount; ++i) {
    const ProgramBlockRow& block = tables.blocks[i];
    constexpr uint32_t kUniformPoint = 7;
    const GLIndexedBufferBinding* slots = gc->objects.bufferIndexed[kUniformPoint];
    // A binding index past the end of the table is treated like an empty binding point rather than
    // read out of bounds.
    const GLIndexedBufferBinding* binding =
        slots && block.binding < gc->objects.bufferIndexedCount[kUniformPoint] ? &slots[block.binding]
                                                                               : nullptr;
    // A null binding yields a null buffer, so the next test stops at its first operand and does
    // not dereference the binding. The order of its operands matters too: the offset is known to
    // be within the buffer before it is subtracted from the unsigned size, which would otherwise
    // wrap.
    GLBufferObject* buffer = binding ? binding->buffer : nullptr;
    // Offsets and sizes come from the application: compare without overflow.
    if (!buffer || binding->offset < 0 || static_cast<uint64_t>(binding->offset) > buffer->size ||
        uint64_t(block.size) > buffer->size - static_cast<uint64_t>(binding->offset)) {
      flags |= kGLDrawBlockUniformBuffers;
      return;
    }
    const uint64_t offset = static_cast<uint64_t>(binding->offset);
    // A size of -1 means the rest of the buffer: 1024 bytes bound at offset 256 leave 768. An
    // explicit size narrows the range: with size 128, a block of 200 bytes passes the test above,
    // as 200 is below 768, but fails the next one. Other negative sizes count as nothing
    // available.
    const uint64_t available = binding->size == -1  ? buffer->size - offset
                               : binding->size < 0 ? 0
                                                   : static_cast<uint64_t>(binding->size);
    if (available < uint64_t(block.size)) {
      flags |= kGLDrawBlockUniformBuffers;
      return;
    }
    // The block rows number stages vertex, fragment, geometry.
    static constexpr int kStageOfRow[3] = {kGLStageVertex, kGLStageFragment, kGLStageGeometry};
    // A block used by several stages is attached once for each, because every stage has its own
    // row of uniform slots.
    for (int s = 0; s < 3; ++s) {
      if (!block.usedInStage[s]) continue;
      const int stage = kStageOfRow[s];
      // The slot number indexes a fixed-size array below, so it is checked before use.
      if (block.constantBufferInStage[s] >= uint32_t(kGLUniformBlockSlots)) {
        flags |= kGLDrawBlockUniformBuffers;
        return;
      }
      GLBindableUniformSlot& slot = program->uniformSlots[stage][block.constantBufferInStage[s]];
      // The handle is created on first use and stays in the slot, so later validations only attach
      // a buffer to it.
      if (!slot.handle) {
        slot.handle = __glCreateBindableUniform(gc, 0, true);
        if (!slot.handle) {
          // No storage: the program cannot draw, and the application is told.
          __glSetErrorOn(gc, GL_OUT_OF_MEMORY);
          flags |= kGLDrawBlockUniformBuffers;
          return;
        }
      }
      if (!__glAttachBindableUniform(gc, static_cast<GLUniformHandle*>(slot.handle), buffer)) {
        flags |= kGLDrawBlockUniformBuffers;  // out of memory, recorded
        return;
      }
      // Written only after the attach succeeded. A failure at a later row returns early, leaving
      // the slots already filled as they are and relying on the flag to report the program.
      slot.availableSize = available;
      slot.offset = offset;
    }
  }
}

// ---- texture units ----

bool isColorBaseFormat(uint32_t format) {
  // Zero, which baseLevelFormat returns when there is no usable base level, matches none of these
  // and so counts as not colour.
  return format == GL_RED || format == GL_RG || format == GL_RGB || format == GL_RGBA;
}

// The base format of a texture's base level. The object's own word is the
// hardware side's copy, which it fills only once it has built the texture.
uint32_t baseLevelFormat(const GLTextureObject* t) {
  if (t->baseInternalFormat) return t->baseInternalFormat;
  // A negative base level is read as level 0, which keeps the unsigned index below from becoming
  // huge.
  const uint32_t base = t->params.baseLevel > 0 ? uint32_t(t->params.baseLevel) : 0;
  // Levels count from zero, so with three allocated levels a base level of 3 is already outside
  // and gives 0. Only the first face is consulted.
  if (!t->images || t->allocatedFaces == 0 || !t->images[0] || base >= t->allocatedLevels)
    return 0;
  return t->images[0][base].baseInternalFormat;
}

// Which target unit u samples: the fragment, vertex and geometry sampler
// targets and the fixed-function target, with three sources checked against
// each other; the texture bound to it when complete.
void resolveUnit(GLContext* gc, int u) {
  GLTextureUnitState& tu = gc->state.textureUnits[u];
  GLValidationState& v = gc->state.validation;
  const uint64_t bit = 1ull << u;
  const uint32_t f = tu.samplerTargets[kGLStageFragment];
  const uint32_t vt = tu.samplerTargets[kGLStageVertex];
  const uint32_t g = tu.samplerTargets[kGLStageGeometry];
  const uint32_t x = tu.enabledTarget;
  uint32_t target = kGLTargetNone;
  bool conflict = false;
  // Accepts a target only when the three values agree. Otherwise target keeps kGLTargetNone, so a
  // conflicting unit leaves this function without a texture.
  auto check = [&](uint32_t a, uint32_t b, uint32_t c) {
    if (a == b && b == c)
      target = a;
    else
      conflict = true;
  };
  if (f != kGLTargetNone) {
    if (vt == kGLTargetNone || g == kGLTargetNone)
      target = f;
    else
      check(vt, g, f);
  } else if (vt != kGLTargetNone && g != kGLTargetNone) {
    if (x != kGLTargetNone)
      check(vt, g, x);
    else
      target = g;
  } else {
    target = x != kGLTargetNone ? x : g != kGLTargetNone ? g : vt;
  }

  // The unit's conflict bit persists between validations, since unmarked units are not resolved
  // again. It must therefore be cleared here as well as set.
  if (conflict) {
    __glSetErrorOn(gc, GL_INVALID_OPERATION);
    v.conflictUnits |= bit;
  } else {
    v.conflictUnits &= ~bit;
  }
  GLTextureObject*& resolved = gc->textures.bindings[u].resolved;
  // The previous answer is wiped first, so each early return below leaves the unit with no
  // texture, no target and its complete bit clear. Callers that need the old texture must read it
  // beforehand.
  resolved = nullptr;
  tu.resolvedTarget = kGLTargetNone;
  v.completeUnits &= ~bit;
  // Targets count from one in the binding array: target 1 is element 0. The range test protects
  // the subtraction and the index.
  if (target == kGLTargetNone || target > static_cast<uint32_t>(kGLTextureTargetSlots)) return;
  GLTextureObject* texture = gc->textures.bindings[u].textures[target - 1];
  if (!texture) return;
  // GL_DECAL is defined only for colour formats; the completeness answer is
  // still taken (and cached) for such a texture.
  const bool decalUnusable =
      gc->textures.units[u].env.mode == GL_DECAL && !isColorBaseFormat(baseLevelFormat(texture));
  const bool complete = __glIsTextureComplete(gc, texture);
  if (decalUnusable || !complete) return;
  // These three are set together: a unit has a resolved texture exactly when it has a resolved
  // target and its complete bit.
  resolved = texture;
  tu.resolvedTarget = target;
  v.completeUnits |= bit;
}

// The parameter block the unit samples with: the target's copy, with the
// bound sampler's subset in place of the texture's.
GLTextureParams effectiveParams(const GLContext* gc, int u, uint32_t target) {
  // Works on a copy, so the sampler's values do not overwrite the target's own parameters and
  // these return once the sampler is unbound. The target must not be kGLTargetNone, because it is
  // used as an index less one.
  GLTextureParams params = gc->textures.units[u].target[target - 1].params;
  // Priority, base and maximum level, depth texture mode, compare fail value, mipmap generation
  // and swizzle are not replaced: they stay the texture's even with a sampler bound.
  if (const GLSamplerObject* so = gc->textures.bindings[u].sampler) {
    const GLSamplerParams& s = so->params;
    params.wrapS = s.wrapS;
    params.wrapT = s.wrapT;
    params.wrapR = s.wrapR;
    params.minFilter = s.minFilter;
    params.magFilter = s.magFilter;
    for (int i = 0; i < 4; ++i) params.borderColor[i] = s.borderColor[i];
    params.minLod = s.minLod;
    params.maxLod = s.maxLod;
    params.lodBias = s.lodBias;
    params.compareMode = s.compareMode;
    params.compareFunc = s.compareFunc;
    params.maxAnisotropy = s.maxAnisotropy;
  }
  return params;
}

bool sameParams(GLTextureParams& a, GLTextureParams& b) {
  // Compares the whole block whatever bits are marked, so one equal result lets the caller drop
  // the parameter bits in a single step. A parameter added to the block must be added here too, or
  // a change to it alone would be discarded.
  return gldelta::allSame(a.wrapS, b.wrapS, a.wrapT, b.wrapT, a.wrapR, b.wrapR, a.minFilter,
                          b.minFilter, a.magFilter, b.magFilter, a.borderColor, b.borderColor,
                          a.priority, b.priority, a.minLod, b.minLod, a.maxLod, b.maxLod,
                          a.baseLevel, b.baseLevel, a.maxLevel, b.maxLevel, a.lodBias, b.lodBias,
                          a.depthTextureMode, b.depthTextureMode, a.compareMode, b.compareMode,
                          a.compareFunc, b.compareFunc, a.compareFailValue, b.compareFailValue,
                          a.generateMipmap, b.generateMipmap, a.maxAnisotropy, b.maxAnisotropy,
                          a.swizzle, b.swizzle);
}

// Every marked parameter against its mirror; the border colour goes last.
void filterParams(uint64_t& w, GLTextureParams& p, GLTextureParams& h) {
  filter(w, kGLUnitWrapS, p.wrapS, h.wrapS);
  filter(w, kGLUnitWrapT, p.wrapT, h.wrapT);
  filter(w, kGLUnitWrapR, p.wrapR, h.wrapR);
  filter(w, kGLUnitMinFilter, p.minFilter, h.minFilter);
  filter(w, kGLUnitMagFilter, p.magFilter, h.magFilter);
  filter(w, kGLUnitPriority, p.priority, h.priority);
  filter(w, kGLUnitMinLod, p.minLod, h.minLod);
  filter(w, kGLUnitMaxLod, p.maxLod, h.maxLod);
  filter(w, kGLUnitBaseLevel, p.baseLevel, h.baseLevel);
  filter(w, kGLUnitMaxLevel, p.maxLevel, h.maxLevel);
  filter(w, kGLUnitTextureLodBias, p.lodBias, h.lodBias);
  filter(w, kGLUnitDepthTextureMode, p.depthTextureMode, h.depthTextureMode);
  filter(w, kGLUnitCompareMode, p.compareMode, h.compareMode);
  filter(w, kGLUnitCompareFunc, p.compareFunc, h.compareFunc);
  filter(w, kGLUnitCompareFailValue, p.compareFailValue, h.compareFailValue);
  filter(w, kGLUnitGenerateMipmap, p.generateMipmap, h.generateMipmap);
  filter(w, kGLUnitMaxAnisotropy, p.maxAnisotropy, h.maxAnisotropy);
  // The component bits are consecutive from red, so component c has the red bit shifted by c. The
  // combined bit is filtered separately on the whole array.
  for (int c = 0; c < 4; ++c) filter(w, kGLUnitSwizzleR << c, p.swizzle[c], h.swizzle[c]);
  filter(w, kGLUnitSwizzleRGBA, p.swizzle, h.swizzle);
  filter(w, kGLUnitBorderColor, p.borderColor, h.borderColor);
}

void filterTexGen(uint64_t& w, GLTextureUnitState& tu, GLTextureUnitState& h, GLTexGenCoord* gen,
                  GLTexGenCoord* hgen) {
  for (int c = 0; c < 4; ++c) {
    // The four coordinates have consecutive bits in both groups, in the order of the arrays, so
    // shifting by c selects bit and element alike.
    filter(w, kGLUnitTexGenEnableS << c, tu.texGenEnables[c], h.texGenEnables[c]);
    const uint64_t bit = kGLUnitTexGenS << c;
    if (!(w & bit)) continue;
    // The mode and the plane that the mode uses; the mirror keeps both planes.
    const GLTexGenCoord& g = gen[c];
    GLTexGenCoord& m = hgen[c];
    // Suppose the mode is GL_EYE_LINEAR on both sides and only the object plane was edited: the
    // bit is dropped and the mirror keeps its old object plane. When the mode later becomes
    // GL_OBJECT_LINEAR, the modes differ, so the bit survives and both planes are copied. The
    // stale plane is thus never compared under a mode that uses it without having been refreshed.
    bool unchanged = g.mode == m.mode;
    if (unchanged && g.mode == GL_EYE_LINEAR) unchanged = same(g.eyePlane, m.eyePlane);
    if (unchanged && g.mode == GL_OBJECT_LINEAR) unchanged = same(g.objectPlane, m.objectPlane);
    if (unchanged) {
      w &= ~bit;
    } else {
      m.mode = g.mode;
      gldelta::assign(m.eyePlane, g.eyePlane);
      gldelta::assign(m.objectPlane, g.objectPlane);
    }
  }
}

void filterEnv(uint64_t& w, GLTexEnvState& e, GLTexEnvState& h) {
  filter(w, kGLUnitEnvMode, e.mode, h.mode);
  filter(w, kGLUnitEnvColor, e.color, h.color);
  filter(w, kGLUnitCombineAlpha, e.combineAlpha, h.combineAlpha);
  filter(w, kGLUnitCombineRGB, e.combineRGB, h.combineRGB);
  // Source and operand bits come in consecutive groups of three, one for each combiner argument.
  for (int i = 0; i < 3; ++i) {
    filter(w, kGLUnitSource0RGB << i, e.sourceRGB[i], h.sourceRGB[i]);
    filter(w, kGLUnitSource0Alpha << i, e.sourceAlpha[i], h.sourceAlpha[i]);
    filter(w, kGLUnitOperand0RGB << i, e.operandRGB[i], h.operandRGB[i]);
    filter(w, kGLUnitOperand0Alpha << i, e.operandAlpha[i], h.operandAlpha[i]);
  }
  filter(w, kGLUnitRGBScale, e.rgbScale, h.rgbScale);
  filter(w, kGLUnitAlphaScale, e.alphaScale, h.alphaScale);
}

}  // namespace

void __glValidateProgramState(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLShadowState& h = s.shadow;
  GLEnableState& e = s.enables;
  GLShadingState& sh = s.shading;
  GLValidationState& v = s.validation;
  GLProgramObject* program = sh.currentProgram;
  // A local copy is filtered and extended, and the pending word is replaced only at the end.
  uint32_t w = s.pendingDirty.words[kGLDirtyProgram];

  filter(w, kGLDirtyVertexProgramEnable, e.vertexProgramARB, h.enables.vertexProgramARB);
  filter(w, kGLDirtyVertexShaderEXTEnable, e.vertexShaderEXT, h.enables.vertexShaderEXT);
  filter(w, kGLDirtyVertexProgramPointSize, e.vertexProgramPointSize,
         h.enables.vertexProgramPointSize);
  filter(w, kGLDirtyVertexProgramTwoSide, e.vertexProgramTwoSide, h.enables.vertexProgramTwoSide);
  filter(w, kGLDirtyFragmentProgramEnable, e.fragmentProgramARB, h.enables.fragmentProgramARB);
  filter(w, kGLDirtyFragmentShaderATIEnable, e.fragmentShaderATI, h.enables.fragmentShaderATI);

  if (w & kGLDirtyGLSLProgram) {
    // Having no program is recorded as name 0 with serial 0. The serial catches a relink: the same
    // name with serial 3 against a shadow serial of 2 still counts as a change.
    const uint32_t name = program ? program->header.name : 0;
    const uint32_t serial = program ? program->linkSerial : 0;
    if (name == h.programName && serial == h.programLinkSerial) {
      w &= ~kGLDirtyGLSLProgram;
    } else {
      // Which stages appeared, went away or stayed, by stage.
      struct StageBits {
        int stage;
        uint32_t changed, kept;
      };
      static constexpr StageBits kStages[] = {
          {kGLStageVertex, kGLDirtyVertexStageChanged, kGLDirtyVertexStageKept},
          {kGLStageGeometry, kGLDirtyGeometryStageChanged, kGLDirtyGeometryStageKept},
          {kGLStageFragment, kGLDirtyFragmentStageChanged, kGLDirtyFragmentStageKept},
      };
      // A stage in both programs is marked kept rather than changed, because its code may still
      // differ and it needs checking again. If the old program had vertex and fragment and the new
      // one vertex and geometry, vertex is kept while geometry and fragment are changed. A stage
      // in neither gets no bit.
      for (const StageBits& b : kStages) {
        const bool before = h.programStages[b.stage] != 0;
        const bool now = hasStage(program, b.stage);
        if (before != now) w |= b.changed;
        if (before && now) w |= b.kept;
        h.programStages[b.stage] = now;
      }
      // Raised even if the application wrote no uniform or sampler, as the new program brings its
      // own values. This has to precede the uniform and sampler steps below, which test these
      // bits.
      w |= kGLDirtyUniformValues | kGLDirtyConstantsLayout | kGLDirtySamplerBindings;
      h.programName = name;
      h.programLinkSerial = serial;
    }
  }

  // Uniform writes reach the device's table of the program's uniform buffers.
  if (program && (w & kGLDirtyUniformValues)) __glSyncProgramUniformBuffers(program);

  bool vertexGroup = false, geometryGroup = false, fragmentGroup = false;
  if (w & kGLDirtySamplerBindings) {
    // Without a program the default table stands in, so the shadow still receives a full set of
    // bindings to compare the next program with.
    const uint32_t* table = program ? program->samplerBindings : __glDefaultSamplerBindings;
    // The slots the uniform commands or a relink gave another unit.
    v.changedSamplerSlots |= sh.pendingSamplerUnits;
    // May be cleared now because the slots have just been merged into changedSamplerSlots, which
    // accumulates.
    sh.pendingSamplerUnits = 0;
    // A different program can bind slots to other units without any uniform command, so its table
    // is compared slot by slot with the shadow.
    if (w & kGLDirtyGLSLProgram) {
      for (int i = 0; i < kGLSamplerSlots; ++i)
        if (table[i] != h.samplerBindings[i]) v.changedSamplerSlots |= 1ull << i;
    }
    if (program && ((w & kGLDirtyGLSLProgram) || v.changedSamplerSlots)) {
      __glUpdateSamplerUnitTargets(gc);
      // The conversion to bool tests the whole 64-bit value, so the geometry slots in bits 32 to
      // 47 count too. Storing these masks in a 32-bit variable would lose them.
      fragmentGroup = v.changedSamplerSlots & kFragmentSlots;
      vertexGroup = v.changedSamplerSlots & kVertexSlots;
      geometryGroup = v.changedSamplerSlots & kGeometrySlots;
    }
    // Copied after the comparison above, which needs the previous bindings.
    for (int i = 0; i < kGLSamplerSlots; ++i) h.samplerBindings[i] = table[i];
  }

  uint32_t& flags = drawBlockFlags(gc);
  constexpr uint32_t kVertexPresence = kGLDirtyVertexStageChanged | kGLDirtyVertexStageKept;
  if (w & (kVertexPresence | kGLDirtyVertexProgramEnable | kGLDirtyProgramInUse |
           kGLDirtyVertexShaderEXTEnable | kGLDirtyVertexShaderEXT)) {
    // Stage validity and the two active flags are refreshed before the choice below reads them.
    if (w & kVertexPresence) checkStage(gc, program, kGLStageVertex);
    if ((w & (kGLDirtyVertexProgramEnable | kGLDirtyProgramInUse)) && e.vertexProgramARB)
      __glUpdateVertexProgramEnabled(gc);
    if ((w & (kGLDirtyVertexShaderEXTEnable | kGLDirtyVertexShaderEXT)) && e.vertexShaderEXT)
      __glUpdateVertexShaderEXTEnabled(gc);
    bool unusable;
    // The first source that applies decides: a vertex stage in the program, then the ARB program,
    // then the EXT shader. An invalid ARB program therefore does not matter while the current
    // program has a vertex stage. With none of them in use, nothing is unusable.
    if (hasStage(program, kGLStageVertex))
      unusable = !v.stageValid[kGLStageVertex];
    else if (e.vertexProgramARB)
      unusable = !sh.vertexProgramARBActive;
    else
      unusable = e.vertexShaderEXT && !sh.vertexShaderEXTActive;
    setFlag(flags, kGLDrawBlockVertexUnusable, unusable);
  }
  // Runs after the stage check, and also when only sampler bindings of this stage moved, in which
  // case the validity is still current.
  if ((w & kVertexPresence) || vertexGroup) __glUpdateVertexSamplerUnits(gc);

  if (w & (kGLDirtyGeometryStageChanged | kGLDirtyGeometryStageKept)) {
    checkStage(gc, program, kGLStageGeometry);
    // Geometry has no other source to fall back on, so a missing stage is not an obstacle; only a
    // present but invalid one is.
    setFlag(flags, kGLDrawBlockGeometryUnusable,
            hasStage(program, kGLStageGeometry) && !v.stageValid[kGLStageGeometry]);
    __glUpdateGeometrySamplerUnits(gc);
  } else if (geometryGroup) {
    __glUpdateGeometrySamplerUnits(gc);
  }

  constexpr uint32_t kFragmentPresence = kGLDirtyFragmentStageChanged | kGLDirtyFragmentStageKept;
  if (w & (kFragmentPresence | kGLDirtyFragmentProgramEnable | kGLDirtyProgramInUse2 |
           kGLDirtyFragmentShaderATIEnable | kGLDirtyFragmentShaderATI)) {
    if (w & kFragmentPresence) checkStage(gc, program, kGLStageFragment);
    if ((w & (kGLDirtyFragmentProgramEnable | kGLDirtyProgramInUse2)) && e.fragmentProgramARB)
      __glUpdateFragmentProgramEnabled(gc);
    // Called on either bit whether or not the ATI shader is enabled, so switching it off is seen
    // as well.
    if (w & (kGLDirtyFragmentShaderATIEnable | kGLDirtyFragmentShaderATI))
      __glUpdateATIFragmentShaderEnabled(gc);
    bool unusable;
    // As for vertices, the program's own stage outranks the ARB program.
    if (hasStage(program, kGLStageFragment))
      unusable = !v.stageValid[kGLStageFragment];
    else
      unusable = e.fragmentProgramARB && !sh.fragmentProgramARBActive;
    setFlag(flags, kGLDrawBlockFragmentUnusable, unusable);
    __glUpdateFragmentSamplerUnits(gc);
  } else if (fragmentGroup) {
    __glUpdateFragmentSamplerUnits(gc);
  }

  // Needed when the program changes, since it has other blocks, and when a buffer binding changes
  // under the same program.
  if (w & (kGLDirtyGLSLProgram | kGLDirtyUniformBuffers)) {
    checkUniformBuffers(gc);
    // The blocks' buffers, as just attached, reach the device's table.
    if (GLProgramObject* p = sh.currentProgram) __glSyncProgramUniformBuffers(p);
  }
  // Bits raised above are stored along with those that survived filtering, so later readers of the
  // word see the derived changes.
  s.pendingDirty.words[kGLDirtyProgram] = w;
}

void __glValidateTextureUnits(GLContext* gc) {
  GLCoreState& s = gc->state;
  GLDirtyState& p = s.pendingDirty;
  GLValidationState& v = s.validation;
  GLProgramObject* program = s.shading.currentProgram;
  for (int u = 0; u < kGLTextureUnits; ++u) {
    const uint64_t unitBit = 1ull << u;
    if (!(p.unitMask & unitBit)) continue;
    uint64_t w = p.unitWords[u];
    GLTextureUnitState& tu = s.textureUnits[u];
    GLTextureUnitState& h = s.shadow.textureUnits[u];
    // The old target comes from the shadow and the old texture from the binding. The texture must
    // be read before resolveUnit, which overwrites it.
    const uint32_t oldTarget = h.resolvedTarget;
    GLTextureObject* const oldTexture = gc->textures.bindings[u].resolved;

    resolveUnit(gc, u);
    const uint32_t target = tu.resolvedTarget;
    if (target != oldTarget) {
      // Another target means other images, format and parameters even if none of them was marked.
      // Parameters are left out when the unit stops sampling, as there is then no target to read
      // them from.
      w |= kGLUnitSource | kGLUnitImages | kGLUnitFormat;
      if (target != kGLTargetNone) w |= kGLUnitParameters;
      h.resolvedTarget = target;
    } else {
      w &= ~kGLUnitSource;
    }

    GLTexEnvState& env = gc->textures.units[u].env;
    GLTexEnvState& henv = s.shadow.unitEnv[u];
    if (w & kGLUnitTexGenBits) filterTexGen(w, tu, h, gc->textures.units[u].texGen, s.shadow.unitTexGen[u]);
    if (w & kGLUnitEnvBits) filterEnv(w, env, henv);
    if ((w & kGLUnitParameters) && target != kGLTargetNone) {
      // Rebuilt from texture and sampler before comparing, so binding a sampler whose values equal
      // the texture's produces no parameter change.
      tu.effectiveParams = effectiveParams(gc, u, target);
      if (oldTarget == kGLTargetNone) {
        // Newly sampling: the device takes every marked parameter as it is.
        h.effectiveParams = tu.effectiveParams;
      } else if (sameParams(tu.effectiveParams, h.effectiveParams)) {
        w &= ~kGLUnitParameters;
      } else {
        filterParams(w, tu.effectiveParams, h.effectiveParams);
      }
    }
    const GLTextureObject* const newTexture = gc->textures.bindings[u].resolved;
    if ((w & kGLUnitFormat) && oldTexture && newTexture && oldTexture != newTexture &&
        oldTexture->baseInternalFormat == newTexture->baseInternalFormat)
      w &= ~kGLUnitFormat;
    // Filtered outside the environment group, so it is handled even when no environment bit is
    // marked.
    filter(w, kGLUnitLodBias, env.lodBias, henv.lodBias);

    p.unitWords[u] = w;
    // Everything marked turned out equal to the shadow: the unit leaves the mask, and no sampler
    // slot is reported for it.
    if (!w) {
      p.unitMask &= ~unitBit;
      continue;
    }
    // The hardware sampler slots that read the unit.
    uint64_t slots = 0;
    // The masks say which slots of the stage read unit u. If vertex slots 0 and 2 do, the mask is
    // 5 and bits 16 and 18 are added. Widening to 64 bits comes before the shift, so that the
    // geometry shift by 32 does not lose the bits.
    if (hasStage(program, kGLStageVertex))
      slots |= uint64_t{program->samplerSlotMasks[kGLStageVertex][u]} << 16;
    if (hasStage(program, kGLStageGeometry))
      slots |= uint64_t{program->samplerSlotMasks[kGLStageGeometry][u]} << 32;
    if (hasStage(program, kGLStageFragment))
      slots |= program->samplerSlotMasks[kGLStageFragment][u];
    else
      slots |= unitBit;
    v.samplerSlotChanges |= slots;
    // Added to what earlier validations left, so a change is not lost if several passes run before
    // the word is consumed.
    s.accumulatedDirty.unitWords[u] |= w;
  }

  uint32_t& flags = drawBlockFlags(gc);
  if (program) {
    // Looks at the whole conflict mask, not just the units visited in this call, because an
    // unmarked unit may still hold a conflict from before.
    const bool conflict = v.conflictUnits != 0 || program->twoTargets;
    setFlag(flags, kGLDrawBlockSamplerConflict, conflict);
    setFlag(program->validateFlags, kGLProgramSamplerConflict, conflict);
  } else {
    flags &= ~kGLDrawBlockSamplerConflict;
  }
}

// Asks the device again about the stages present and refreshes the sampler units of all three.
// Each validity is stored before the matching sampler update, as in the program pass. Absent
// stages keep their recorded validity, and the dirty words, the shadow and the draw-block flags
// are not written here directly.
void __glRevalidateProgramStages(GLContext* gc) {
  GLProgramObject* program = gc->state.shading.currentProgram;
  GLValidationState& v = gc->state.validation;
  if (hasStage(program, kGLStageVertex))
    v.stageValid[kGLStageVertex] = programLinked(gc, program);
  __glUpdateVertexSamplerUnits(gc);
  if (hasStage(program, kGLStageGeometry))
    v.stageValid[kGLStageGeometry] = programLinked(gc, program);
  __glUpdateGeometrySamplerUnits(gc);
  if (hasStage(program, kGLStageFragment))
    v.stageValid[kGLStageFragment] = programLinked(gc, program);
  if (gc->state.enables.fragmentProgramARB) __glUpdateFragmentProgramEnabled(gc);
  __glUpdateFragmentSamplerUnits(gc);
}
