// ATI_fragment_shader on the GL side: shader names in a hashed table that
// contexts share, binding with its counts and deferred deletion, the
// definition bracket and the checks of every definition command, the shader
// and global constants, and the flag that says whether a shader is active.
// The instructions themselves are recorded by the device's hooks into the
// bound shader's token program; a definition that fails anywhere is marked
// invalid and glEndFragmentShaderATI reports it.
#include "gl/ati_fragment_shader.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <bit>
#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/shading.h"
#include "gl/validate.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// Instructions a pass may hold.
constexpr uint32_t kInstructionsPerPass = 8;

GLAtiFragmentShaderState& stateOf(GLContext* gc) { return gc->atiFragmentShader; }

void invalidate(GLAtiFragmentShader* shader) { shader->flags |= kGLAtiShaderError; }

void markShaderDirty(GLContext* gc) {
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyFragmentShaderATI);
}

bool insideDefinition(GLContext* gc) { return stateOf(gc).definitionOpen & 1; }

// glGen-, glBind- and glDeleteFragmentShaderATI: refused between glBegin and
// glEnd and inside a definition.
bool refuseInsideBeginEndOrDefinition(GLContext* gc) {
  if (__glRefuseInsideBeginEnd(gc)) return true;
  if (!insideDefinition(gc)) return false;
  __glSetError(GL_INVALID_OPERATION);
  return true;
}

// The prefix of the definition commands: the shader being defined, or null
// when the command does nothing (refused, or the definition already failed).
GLAtiFragmentShader* definedShader(GLContext* gc) {
  if (__glRefuseInsideBeginEnd(gc)) return nullptr;
  if (!insideDefinition(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  GLAtiFragmentShader* shader = stateOf(gc).bound;
  if (!shader || (shader->flags & kGLAtiShaderError)) return nullptr;
  return shader;
}

// A binding of shader goes: the last one of a shader deleted meanwhile
// destroys it, its name going with it.
void dropBinding(GLContext* gc, GLAtiFragmentShader* shader) {
  if (!shader || shader->name == 0) return;
  if (shader->bindCount > 0) --shader->bindCount;
  if (shader->bindCount != 0 || !(shader->deletion & kGLAtiShaderDeletePending)) return;
  if (GLNameTable* table = gc->objects.atiFragmentShaderNames)
    __glDeleteObjectByName(gc, table, shader->name, &__glDeleteFragmentShaderATIObject);
}

// The shader of name, made and entered at its first bind; null (with
// GL_OUT_OF_MEMORY recorded) when it cannot be, and then the table is as it
// was.
GLAtiFragmentShader* shaderOfName(GLContext* gc, uint32_t name) {
  GLNameTable* table = gc->objects.atiFragmentShaderNames;
  if (!table) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  GLNameTableGuard guard(table);
  if (auto* found = static_cast<GLAtiFragmentShader*>(__glLookupObject(gc, table, name)))
    return found;
  GLImports* imports = __glContextImports(gc);
  auto* shader =
      static_cast<GLAtiFragmentShader*>(imports->calloc(gc, 1, sizeof(GLAtiFragmentShader)));
  if (!shader) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  __glInitFragmentShaderATI(gc, shader, name);
  // A name bound without glGenFragmentShadersATI becomes used; one that
  // could not be entered is given back as it was.
  const bool reserved = __glIsNameUsed(gc, table, name);
  if (!reserved && !__glMarkNameUsed(gc, table, name)) {
    imports->free(gc, shader);
    return nullptr;
  }
  if (!__glStoreObject(gc, table, name, shader)) {
    if (!reserved) __glReleaseNames(gc, table, name, 1);
    imports->free(gc, shader);
    return nullptr;
  }
  return shader;
}

}  // namespace

// ---- argument rules ----

bool __glAtiArgumentAccepted(GLAtiArgumentKind kind, uint32_t value) {
  if (kind >= kGLAtiArgKindCount) return false;
  value &= ~kGLAtiIgnoredBits[kind];
  for (const GLAtiArgumentRange& r : kGLAtiArgumentRanges)
    if (r.kind == kind && value >= r.first && value <= r.last) return true;
  return false;
}

namespace {

bool destinationAccepted(GLAtiArgumentKind opKind, uint32_t op, uint32_t dst, uint32_t dstMask,
                         uint32_t dstMod) {
  return __glAtiArgumentAccepted(opKind, op) && __glAtiArgumentAccepted(kGLAtiArgDst, dst) &&
         __glAtiArgumentAccepted(kGLAtiArgDstMask, dstMask) &&
         __glAtiArgumentAccepted(kGLAtiArgDstMod, dstMod);
}

bool argumentAccepted(uint32_t value, uint32_t replicate, uint32_t modifier) {
  return __glAtiArgumentAccepted(kGLAtiArgValue, value) &&
         __glAtiArgumentAccepted(kGLAtiArgReplicate, replicate) &&
         __glAtiArgumentAccepted(kGLAtiArgModifier, modifier);
}

}  // namespace

bool __glValidateFragmentOp1ATI(uint32_t op, uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                uint32_t arg1, uint32_t arg1Rep, uint32_t arg1Mod) {
  return destinationAccepted(kGLAtiArgOp1, op, dst, dstMask, dstMod) &&
         argumentAccepted(arg1, arg1Rep, arg1Mod);
}

bool __glValidateFragmentOp2ATI(uint32_t op, uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                uint32_t arg1, uint32_t arg1Rep, uint32_t arg1Mod, uint32_t arg2,
                                uint32_t arg2Rep, uint32_t arg2Mod) {
  return destinationAccepted(kGLAtiArgOp2, op, dst, dstMask, dstMod) &&
         argumentAccepted(arg1, arg1Rep, arg1Mod) && argumentAccepted(arg2, arg2Rep, arg2Mod);
}

bool __glValidateFragmentOp3ATI(uint32_t op, uint32_t dst, uint32_t dstMask, uint32_t dstMod,
                                uint32_t arg1, uint32_t arg1Rep, uint32_t arg1Mod, uint32_t arg2,
                                uint32_t arg2Rep, uint32_t arg2Mod, uint32_t arg3, uint32_t arg3Rep,
                                uint32_t arg3Mod) {
  return destinationAccepted(kGLAtiArgOp3, op, dst, dstMask, dstMod) &&
         argumentAccepted(arg1, arg1Rep, arg1Mod) && argumentAccepted(arg2, arg2Rep, arg2Mod) &&
         argumentAccepted(arg3, arg3Rep, arg3Mod);
}

// ---- shader records, binding and deletion ----

void __glInitFragmentShaderATI(GLContext*, GLAtiFragmentShader* shader, uint32_t name) {
  std::memset(shader, 0, sizeof *shader);
  shader->name = name;
}

void __glBindFragmentShaderATIName(GLContext* gc, uint32_t name) {
  GLAtiFragmentShaderState& s = stateOf(gc);
  GLAtiFragmentShader* previous = s.bound;
  if (previous && previous->name == name) {
    // Binding the bound shader again compiles what its definition changed.
    if (__glDeviceCall<kDevValidateFragmentShaderATI>(gc, previous, 0u)) {
      markShaderDirty(gc);
      __glFlushHeldGeometry(gc);
    }
    return;
  }
  __glFlushHeldGeometry(gc);
  GLAtiFragmentShader* next = name == 0 ? &s.defaultShader : shaderOfName(gc, name);
  if (!next) return;
  if (name != 0) ++next->bindCount;
  s.bound = next;
  __glDeviceCall<kDevValidateFragmentShaderATI>(gc, next, 0u);
  markShaderDirty(gc);
  // Let go of the previous shader only now: when this was its last binding
  // and it was deleted, it goes, and it is no longer the bound one.
  dropBinding(gc, previous);
}

bool __glDeleteFragmentShaderATIObject(GLContext* gc, void* object) {
  auto* shader = static_cast<GLAtiFragmentShader*>(object);
  if (!shader) return false;
  if (stateOf(gc).bound == shader) {
    shader->deletion &= ~kGLAtiShaderDeletePending;
    __glBindFragmentShaderATIName(gc, 0);
  }
  if (shader->bindCount > 0) {
    shader->deletion |= kGLAtiShaderDeletePending;
    return false;
  }
  if (GLNameTable* table = gc->objects.atiFragmentShaderNames)
    __glReleaseNames(gc, table, shader->name, 1);
  __glDeviceCall<kDevDeleteFragmentShaderATI>(gc, shader);
  __glContextImports(gc)->free(gc, shader);
  return true;
}

// ---- module hooks ----

void __glInitATIFragmentShaderState(GLContext* gc) {
  if (!gc->objects.atiFragmentShaderNames)
    gc->objects.atiFragmentShaderNames =
        __glNewNameTableOfKind(gc, kGLNamesATIFragmentShaders, &__glDeleteFragmentShaderATIObject);
  GLAtiFragmentShaderState& s = stateOf(gc);
  __glInitFragmentShaderATI(gc, &s.defaultShader, 0);
  std::memset(s.constants, 0, sizeof s.constants);
  s.dirtyConstants = 0;
  s.definitionOpen = 0;
  s.bound = &s.defaultShader;
  __glBindFragmentShaderATIName(gc, 0);
}

void __glShareATIFragmentShaders(GLContext* gc, GLContext* share) {
  GLNameTable* theirs = share->objects.atiFragmentShaderNames;
  GLNameTable*& mine = gc->objects.atiFragmentShaderNames;
  if (!theirs || mine == theirs) return;
  __glFreeNameTable(gc, mine);
  mine = __glReferenceNameTable(gc, theirs);
}

void __glFreeATIFragmentShaderState(GLContext* gc) {
  GLAtiFragmentShaderState& s = stateOf(gc);
  // The context is going: its binding is let go without touching the
  // geometry or the dirty state the other modules already took back.
  GLAtiFragmentShader* previous = s.bound;
  s.bound = &s.defaultShader;
  dropBinding(gc, previous);
  __glFreeNameTable(gc, gc->objects.atiFragmentShaderNames);
  gc->objects.atiFragmentShaderNames = nullptr;
  __glDeviceCall<kDevDeleteFragmentShaderATI>(gc, &s.defaultShader);
}

void __glUpdateATIFragmentShaderEnabled(GLContext* gc) {
  GLShadingState& sh = gc->state.shading;
  const GLAtiFragmentShader* bound = stateOf(gc).bound;
  sh.fragmentShaderATIValid = bound && (bound->flags & kGLAtiShaderValid) ? 1 : 0;
  sh.fragmentShaderATIActive = gc->state.enables.fragmentShaderATI && sh.fragmentShaderATIValid;
}

// ---- GL commands: objects and binding ----

GLuint __glim_GenFragmentShadersATI(GLuint range) {
  GLContext* gc = __glCurrentContext();
  if (refuseInsideBeginEndOrDefinition(gc)) return 0;
  if (range == 0) {
    __glSetError(GL_INVALID_VALUE);
    return 0;
  }
  GLNameTable* table = gc->objects.atiFragmentShaderNames;
  if (!table) {
    __glSetError(GL_OUT_OF_MEMORY);
    return 0;
  }
  return __glReserveNames(gc, table, range);
}

void __glim_BindFragmentShaderATI(GLuint id) {
  GLContext* gc = __glCurrentContext();
  if (refuseInsideBeginEndOrDefinition(gc)) return;
  __glBindFragmentShaderATIName(gc, id);
}

void __glim_DeleteFragmentShaderATI(GLuint id) {
  GLContext* gc = __glCurrentContext();
  if (refuseInsideBeginEndOrDefinition(gc)) return;
  if (id == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glFlushHeldGeometry(gc);
  if (GLNameTable* table = gc->objects.atiFragmentShaderNames)
    __glDeleteObjectByName(gc, table, id, &__glDeleteFragmentShaderATIObject);
}

// ---- GL commands: the definition bracket ----

void __glim_BeginFragmentShaderATI() {
  GLContext* gc = __glCurrentContext();
  if (refuseInsideBeginEndOrDefinition(gc)) return;
  GLAtiFragmentShaderState& s = stateOf(gc);
  GLAtiFragmentShader* shader = s.bound;
  if (!shader) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The default shader (name 0) is defined like any other.
  if (!shader->writer) __glDeviceCall<kDevValidateFragmentShaderATI>(gc, shader, 0u);
  if (!shader->writer) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  __glFlushHeldGeometry(gc);
  // A new definition replaces the old one whole: what the last one left
  // (its failure, its validity, its passes and constants) is forgotten, so a
  // shader whose definition failed can be defined again.
  shader->flags = 0;
  shader->usedConstants = 0;
  shader->localConstants = 0;
  shader->badArgument = 0;
  s.checks = GLAtiDefinitionChecks{};
  __glDeviceCall<kDevBeginFragmentShaderATI>(gc, shader);
  s.definitionOpen |= 1;
}

void __glim_EndFragmentShaderATI() {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (!insideDefinition(gc)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  GLAtiFragmentShaderState& s = stateOf(gc);
  __glFlushHeldGeometry(gc);
  s.definitionOpen &= ~1;
  GLAtiFragmentShader* shader = s.bound;
  if (!shader) return;
  // A second pass reads only what the first one wrote: the primary colour
  // and the secondary interpolator are inputs of the first pass alone.
  constexpr uint32_t kFirstPassInputs =
      kGLAtiShaderPrimaryInFirstPass | kGLAtiShaderSecondaryInFirstPass;
  if ((shader->flags & kGLAtiShaderTwoPasses) && (shader->flags & kFirstPassInputs))
    invalidate(shader);
  if (s.pass.instructionCounts[0] > kInstructionsPerPass ||
      s.pass.instructionCounts[1] > kInstructionsPerPass)
    invalidate(shader);
  if (!(shader->flags & kGLAtiShaderError) &&
      __glDeviceCall<kDevEndFragmentShaderATI>(gc, shader)) {
    shader->flags |= kGLAtiShaderValid;
    markShaderDirty(gc);
    return;
  }
  invalidate(shader);
  __glSetError(GL_INVALID_OPERATION);
}

// ---- GL commands: routing and arithmetic ----

namespace {

bool isRegister(uint32_t e) { return e >= GL_REG_0_ATI && e <= GL_REG_7_ATI; }

// Kinds of the last colour op, for the pairing of the alpha op after it.
constexpr uint8_t kCheckLastNone = 0, kCheckLastOrdinary = 1, kCheckLastDot2Add = 2,
                  kCheckLastDot3 = 3, kCheckLastDot4 = 4;

// The pass a definition is in, as the device's pass state records it.
constexpr uint32_t kPassBegun = 1, kPassFirstArithmetic = 2, kPassFirstRouting = 3,
                   kPassSecondArithmetic = 4;

// The checks of glPassTexCoordATI and glSampleMapATI. A refused command
// records its error and has no other effect: the definition goes on.
bool routingAccepted(GLContext* gc, uint32_t dst, uint32_t source, uint32_t swizzle) {
  if (!isRegister(dst) || !((source >= GL_TEXTURE0 && source <= GL_TEXTURE7) || isRegister(source)) ||
      swizzle < GL_SWIZZLE_STR_ATI || swizzle > GL_SWIZZLE_STRQ_DQ_ATI) {
    __glSetError(GL_INVALID_ENUM);
    return false;
  }
  const uint32_t pass = stateOf(gc).pass.state;
  // A third pass; a register read in the first pass (nothing wrote it
  // yet); a register has no q component.
  const bool firstPass = pass == kPassBegun || pass == kPassFirstRouting;
  const bool stq = swizzle == GL_SWIZZLE_STQ_ATI || swizzle == GL_SWIZZLE_STQ_DQ_ATI;
  if (pass == kPassSecondArithmetic || (isRegister(source) && (firstPass || stq))) {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

// The rules of a routing command within its pass: no register is routed
// twice, and a texture coordinate is read with one third component (r or q)
// only. A refused command records GL_INVALID_OPERATION; an accepted one is
// entered into the pass's checks.
bool routingOrderAccepted(GLContext* gc, uint32_t dst, uint32_t source, uint32_t swizzle) {
  GLAtiDefinitionChecks& c = stateOf(gc).checks;
  const bool beginsSecond = !c.secondPass && c.arithmeticInPass;
  const uint32_t routed = beginsSecond ? 0 : c.routedDestinations;
  const uint32_t families = beginsSecond ? 0 : c.coordinateFamilies;
  const uint32_t destination = 1u << (dst - GL_REG_0_ATI);
  uint32_t family = 0, otherFamily = 0;
  if (source >= GL_TEXTURE0 && source <= GL_TEXTURE7) {
    const uint32_t unit = source - GL_TEXTURE0;
    const bool q = swizzle == GL_SWIZZLE_STQ_ATI || swizzle == GL_SWIZZLE_STQ_DQ_ATI;
    family = 1u << (unit + (q ? 8 : 0));
    otherFamily = 1u << (unit + (q ? 0 : 8));
  }
  if ((routed & destination) || (families & otherFamily)) {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  }
  if (beginsSecond) {
    c.secondPass = 1;
    c.arithmeticInPass = 0;
  }
  c.routedDestinations = routed | destination;
  c.coordinateFamilies = families | family;
  c.lastColorOp = kCheckLastNone;
  return true;
}

// The rules of an arithmetic command: at most two distinct constants; the
// secondary interpolator has no alpha (no GL_ALPHA replicate, and an alpha
// op names one of its colour components); a dot product in an alpha op pairs
// with the same dot product as the colour op just before it, and a colour
// GL_DOT4_ATI takes an alpha GL_DOT4_ATI as its pair.
bool operationOrderAccepted(GLContext* gc, bool alpha, uint32_t op, const uint32_t (*args)[2],
                            uint32_t count) {
  GLAtiDefinitionChecks& c = stateOf(gc).checks;
  uint32_t constants = 0;
  bool secondaryMisused = false;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t value = args[i][0], replicate = args[i][1];
    if (value >= GL_CON_0_ATI && value <= GL_CON_7_ATI) constants |= 1u << (value - GL_CON_0_ATI);
    if (value == GL_SECONDARY_INTERPOLATOR_ATI &&
        (replicate == GL_ALPHA || (alpha && replicate == GL_NONE)))
      secondaryMisused = true;
  }
  const uint32_t kind = op == GL_DOT3_ATI       ? kCheckLastDot3
                        : op == GL_DOT4_ATI     ? kCheckLastDot4
                        : op == GL_DOT2_ADD_ATI ? kCheckLastDot2Add
                                                : kCheckLastOrdinary;
  bool unpaired = false;
  if (alpha) {
    const uint32_t last = c.lastColorOp;
    unpaired = (last == kCheckLastDot4 && kind != kCheckLastDot4) ||
               (kind != kCheckLastOrdinary && kind != last);
  }
  if (std::popcount(constants) > 2 || secondaryMisused || unpaired) {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  }
  c.arithmeticInPass = 1;
  c.lastColorOp = alpha ? kCheckLastNone : kind;
  return true;
}

// A refused operation argument: GL_INVALID_ENUM and no other effect.
void refuseOperation(GLAtiFragmentShader*) { __glSetError(GL_INVALID_ENUM); }

// An operation that would be the ninth of its pass (an alpha operation
// paired with the colour operation before it shares its slot).
bool passFull(GLContext* gc, bool alpha) {
  const FfAtiPassState& p = stateOf(gc).pass;
  if (alpha && p.lastColorOp != 0) return false;
  const bool second = p.state == kPassSecondArithmetic || p.state == kPassSecondArithmetic + 1;
  if (p.instructionCounts[second ? 1 : 0] < kInstructionsPerPass) return false;
  __glSetError(GL_INVALID_OPERATION);
  return true;
}

// What a recording hook left: an instruction it could not record fails the
// definition.
void afterRecording(GLAtiFragmentShader* shader) {
  if (shader->badArgument) invalidate(shader);
}

}  // namespace

void __glim_PassTexCoordATI(GLuint dst, GLuint coord, GLenum swizzle) {
  GLContext* gc = __glCurrentContext();
  GLAtiFragmentShader* shader = definedShader(gc);
  if (!shader) return;
  if (!routingAccepted(gc, dst, coord, swizzle) || !routingOrderAccepted(gc, dst, coord, swizzle))
    return;
  __glDeviceCall<kDevPassTexCoordATI>(gc, shader, dst, coord, swizzle);
  afterRecording(shader);
}

void __glim_SampleMapATI(GLuint dst, GLuint interp, GLenum swizzle) {
  GLContext* gc = __glCurrentContext();
  GLAtiFragmentShader* shader = definedShader(gc);
  if (!shader) return;
  if (!routingAccepted(gc, dst, interp, swizzle) ||
      !routingOrderAccepted(gc, dst, interp, swizzle))
    return;
  __glFlushHeldGeometry(gc);
  __glDeviceCall<kDevSampleMapATI>(gc, shader, dst, interp, swizzle);
  afterRecording(shader);
}

void __glim_ColorFragmentOp1ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1,
                                GLuint arg1Rep, GLuint arg1Mod) {
  GLContext* gc = __glCurrentContext();
  GLAtiFragmentShader* shader = definedShader(gc);
  if (!shader) return;
  if (!__glValidateFragmentOp1ATI(op, dst, dstMask, dstMod, arg1, arg1Rep, arg1Mod))
    return refuseOperation(shader);
  if (passFull(gc, false)) return;
  const uint32_t args[1][2] = {{arg1, arg1Rep}};
  if (!operationOrderAccepted(gc, false, op, args, 1)) return;
  __glDeviceCall<kDevColorFragmentOp1ATI>(gc, shader, op, dst, dstMask, dstMod, arg1, arg1Rep,
                                          arg1Mod);
  afterRecording(shader);
}

void __glim_ColorFragmentOp2ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1,
                                GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep,
                                GLuint arg2Mod) {
  GLContext* gc = __glCurrentContext();
  GLAtiFragmentShader* shader = definedShader(gc);
  if (!shader) return;
  if (!__glValidateFragmentOp2ATI(op, dst, dstMask, dstMod, arg1, arg1Rep, arg1Mod, arg2, arg2Rep,
                                  arg2Mod))
    return refuseOperation(shader);
  if (passFull(gc, false)) return;
  const uint32_t args[2][2] = {{arg1, arg1Rep}, {arg2, arg2Rep}};
  if (!operationOrderAccepted(gc, false, op, args, 2)) return;
  __glDeviceCall<kDevColorFragmentOp2ATI>(gc, shader, op, dst, dstMask, dstMod, arg1, arg1Rep,
                                          arg1Mod, arg2, arg2Rep, arg2Mod);
  afterRecording(shader);
}

void __glim_ColorFragmentOp3ATI(GLenum op, GLuint dst, GLuint dstMask, GLuint dstMod, GLuint arg1,
                                GLuint arg1Rep, GLuint arg1Mod, GLuint arg2, GLuint arg2Rep,
                                GLuint arg2Mod, GLuint arg3, GLuint arg3Rep, GLuint arg3Mod) {
  GLContext* gc = __glCurrentContext();
  GLAtiFragmentShader* shader = definedShader(gc);
  if (!shader) return;
  if (!__glValidateFragmentOp3ATI(op, dst, dstMask, dstMod, arg1, arg1Rep, arg1Mod, arg2, arg2Rep,
                                  arg2Mod, arg3, arg3Rep, arg3Mod))
    return refuseOperation(shader);
  if (passFull(gc, false)) return;
  const uint32_t args[3][2] = {{arg1, arg1Rep}, {arg2, arg2Rep}, {arg3, arg3Rep}};
  if (!operationOrderAccepted(gc, false, op, args, 3)) return;
  __glDeviceCall<kDevColorFragmentOp3ATI>(gc, shader, op, dst, dstMask, dstMod, arg1, arg1Rep,
                                          arg1Mod, arg2, arg2Rep, arg2Mod, arg3, arg3Rep, arg3Mod);
  afterRecording(shader);
}

void __glim_AlphaFragmentOp1ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                                GLuint arg1Mod) {
  GLContext* gc = __glCurrentContext();
  GLAtiFragmentShader* shader = definedShader(gc);
  if (!shader) return;
  if (!__glValidateFragmentOp1ATI(op, dst, 0, dstMod, arg1, arg1Rep, arg1Mod))
    return refuseOperation(shader);
  if (passFull(gc, true)) return;
  const uint32_t args[1][2] = {{arg1, arg1Rep}};
  if (!operationOrderAccepted(gc, true, op, args, 1)) return;
  __glDeviceCall<kDevAlphaFragmentOp1ATI>(gc, shader, op, dst, dstMod, arg1, arg1Rep, arg1Mod);
  afterRecording(shader);
}

void __glim_AlphaFragmentOp2ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                                GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod) {
  GLContext* gc = __glCurrentContext();
  GLAtiFragmentShader* shader = definedShader(gc);
  if (!shader) return;
  if (!__glValidateFragmentOp2ATI(op, dst, 0, dstMod, arg1, arg1Rep, arg1Mod, arg2, arg2Rep,
                                  arg2Mod))
    return refuseOperation(shader);
  if (passFull(gc, true)) return;
  const uint32_t args[2][2] = {{arg1, arg1Rep}, {arg2, arg2Rep}};
  if (!operationOrderAccepted(gc, true, op, args, 2)) return;
  __glDeviceCall<kDevAlphaFragmentOp2ATI>(gc, shader, op, dst, dstMod, arg1, arg1Rep, arg1Mod, arg2,
                                          arg2Rep, arg2Mod);
  afterRecording(shader);
}

void __glim_AlphaFragmentOp3ATI(GLenum op, GLuint dst, GLuint dstMod, GLuint arg1, GLuint arg1Rep,
                                GLuint arg1Mod, GLuint arg2, GLuint arg2Rep, GLuint arg2Mod,
                                GLuint arg3, GLuint arg3Rep, GLuint arg3Mod) {
  GLContext* gc = __glCurrentContext();
  GLAtiFragmentShader* shader = definedShader(gc);
  if (!shader) return;
  if (!__glValidateFragmentOp3ATI(op, dst, 0, dstMod, arg1, arg1Rep, arg1Mod, arg2, arg2Rep,
                                  arg2Mod, arg3, arg3Rep, arg3Mod))
    return refuseOperation(shader);
  if (passFull(gc, true)) return;
  const uint32_t args[3][2] = {{arg1, arg1Rep}, {arg2, arg2Rep}, {arg3, arg3Rep}};
  if (!operationOrderAccepted(gc, true, op, args, 3)) return;
  __glDeviceCall<kDevAlphaFragmentOp3ATI>(gc, shader, op, dst, dstMod, arg1, arg1Rep, arg1Mod, arg2,
                                          arg2Rep, arg2Mod, arg3, arg3Rep, arg3Mod);
  afterRecording(shader);
}

// ---- GL commands: constants ----

void __glim_SetFragmentShaderConstantATI(GLuint dst, const GLfloat* value) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  GLAtiFragmentShaderState& s = stateOf(gc);
  const uint32_t i = dst - GL_CON_0_ATI;
  if (insideDefinition(gc)) {
    GLAtiFragmentShader* shader = s.bound;
    if (!shader || (shader->flags & kGLAtiShaderError)) return;
    if (i >= kGLAtiSettableConstants || !value) {
      __glSetError(GL_INVALID_VALUE);
      invalidate(shader);
      return;
    }
    __glDeviceCall<kDevSetFragmentShaderConstantATI>(gc, shader, i, value[0], value[1], value[2],
                                                     value[3]);
    shader->localConstants |= 1u << i;
    return;
  }
  if (i >= kGLAtiSettableConstants || !value) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (std::memcmp(s.constants[i], value, sizeof s.constants[i]) == 0) return;
  __glFlushHeldGeometry(gc);
  std::memcpy(s.constants[i], value, sizeof s.constants[i]);
  s.dirtyConstants |= 1u << i;
}
