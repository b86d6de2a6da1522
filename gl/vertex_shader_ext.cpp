// EXT_vertex_shader objects and definitions on the GL side: shader names and
// binding, the definition bracket, the symbol rules and the recording of
// every definition command into the context's instruction list, the copy of
// the current normal, the module hooks, the enabled hook of validation, and
// the variant lookups of the vertex-array commands. The device layer makes
// the symbols and translates the list (through the device table).
#include "gl/vertex_shader_ext.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/enable.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/shading.h"
#include "gl/validate.h"
#include "gl/vertex_array.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

static_assert(kGLExtOutputCount == GL_OUTPUT_FOG_EXT - GL_OUTPUT_VERTEX_EXT + 1);
static_assert(kGLExtOpCount == GL_OP_MOV_EXT - GL_OP_INDEX_EXT + 1);

namespace {

// What the vertex-array commands get for a variant id that names no variant.
constexpr uint32_t kNoAttribute = 0xFFFFFFFFu;

GLNameTable* shaderTable(GLContext* gc) { return gc->objects.vertexShaderEXTNames; }

bool shaderInvalid(GLContext* gc) {
  return (__glBoundVertexShaderEXT(gc)->flags & kGLExtShaderError) != 0;
}

void markShaderChanged(GLContext* gc) {
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLDirtyVertexShaderEXT);
}

// The generated symbol of a table whose first register is index.
GLVertexShaderSymbolEXT* findGenerated(GLVertexShaderSymbolEXT* records, uint32_t count,
                                       uint32_t capacity, uint32_t index) {
  if (count > capacity) count = capacity;
  for (uint32_t i = 0; i < count; ++i)
    if (records[i].runningIndex == index) return &records[i];
  return nullptr;
}

struct SymbolTable {
  GLVertexShaderSymbolEXT* records;
  uint32_t count;
};
// The symbols from symbol to the end of its table (0 when no table holds it).
uint32_t symbolsFrom(GLContext* gc, const GLVertexShaderSymbolEXT* symbol) {
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  GLVertexShaderEXT* sh = __glBoundVertexShaderEXT(gc);
  const SymbolTable tables[] = {
      {s.variants, s.variantCount < kGLExtMaxVariants ? s.variantCount : kGLExtMaxVariants},
      {s.invariants,
       s.invariantCount < kGLExtMaxInvariants ? s.invariantCount : kGLExtMaxInvariants},
      {sh->localConstants, sh->localConstantCount < kGLExtMaxLocalConstants
                               ? sh->localConstantCount
                               : kGLExtMaxLocalConstants},
      {sh->locals, sh->localCount < kGLExtMaxLocals ? sh->localCount : kGLExtMaxLocals},
      {s.inputs, s.inputCount < kGLExtMaxInputs ? s.inputCount : kGLExtMaxInputs},
      {s.boundParameters, s.boundCount < kGLExtMaxBound ? s.boundCount : kGLExtMaxBound},
  };
  for (const SymbolTable& t : tables)
    if (symbol >= t.records && symbol < t.records + t.count)
      return uint32_t(t.records + t.count - symbol);
  return 0;
}

uint32_t kindOf(const GLVertexShaderSymbolEXT& s) { return __glExtSymbolGet(s, kGLExtSymbolKind); }

bool recordSwizzle(GLContext* gc, uint32_t res, uint32_t in, uint32_t x, uint32_t y, uint32_t z,
                   uint32_t w);

// The result of a recording command: an output, or a local, bound current
// attribute or bound state parameter; marked referenced unless an output.
GLVertexShaderSymbolEXT* resolveResult(GLContext* gc, uint32_t id) {
  GLVertexShaderSymbolEXT* s = __glFindVertexShaderSymbolEXT(gc, id);
  if (!s) return nullptr;
  switch (kindOf(*s)) {
    case kGLExtClassOutput: return s;
    case kGLExtClassLocal:
    case kGLExtClassInput:
    case kGLExtClassBound: __glExtMarkReferenced(*s); return s;
    default: return nullptr;
  }
}

// The bound shader's copy of the current normal, made on first use: a new
// local that a swizzle of the normal fills, recorded in front of the command
// that reads it (and once more in each later definition that reads it).
// While the copy is being made the normal itself is the source. Null when no
// local can be made for it.
GLVertexShaderSymbolEXT* normalCopy(GLContext* gc, GLVertexShaderSymbolEXT* normal, uint32_t* id) {
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  GLVertexShaderEXT* sh = __glBoundVertexShaderEXT(gc);
  if (sh->normalCopy == kGLExtNormalCopyInProgress) return normal;
  const uint32_t normalId = *id;
  uint32_t local;
  if (sh->normalCopy == kGLExtNoNormalCopy) {
    local =
        __glDeviceCall<kDevGenSymbolsEXT>(gc, &s, sh, uint32_t(GL_VECTOR_EXT),
                                          uint32_t(GL_LOCAL_EXT), uint32_t(GL_FULL_RANGE_EXT), 1u);
    if (__glExtIdKind(local) != kGLExtClassLocal || !__glFindVertexShaderSymbolEXT(gc, local))
      return nullptr;
  } else {
    local = __glExtSymbolId(kGLExtClassLocal, sh->normalCopy);
    if (s.normalCopyRecorded) {
      *id = local;
      GLVertexShaderSymbolEXT* copy = __glFindVertexShaderSymbolEXT(gc, local);
      if (copy) __glExtMarkReferenced(*copy);
      return copy;
    }
  }
  sh->normalCopy = kGLExtNormalCopyInProgress;
  // A full list invalidates the shader here, and the definition fails at its end.
  recordSwizzle(gc, local, normalId, GL_X_EXT, GL_Y_EXT, GL_Z_EXT, GL_ZERO_EXT);
  sh->normalCopy = __glExtIdIndex(local);
  s.normalCopyRecorded = 1;
  *id = local;
  return __glFindVertexShaderSymbolEXT(gc, local);
}

// A source of a recording command: a variant, invariant, local constant,
// local, bound current attribute or bound state parameter, marked
// referenced. The current normal is replaced by the shader's copy of it, and
// id then names the copy.
GLVertexShaderSymbolEXT* resolveSource(GLContext* gc, uint32_t* id) {
  GLVertexShaderSymbolEXT* s = __glFindVertexShaderSymbolEXT(gc, *id);
  if (!s) return nullptr;
  const uint32_t kind = kindOf(*s);
  if (kind < kGLExtClassVariant || kind > kGLExtClassBound) return nullptr;
  __glExtMarkReferenced(*s);
  if (kind == kGLExtClassInput && s->storageIndex == kGLExtAttribNormal)
    return normalCopy(gc, s, id);
  return s;
}

// The common prefix of the recording commands: false (GL_INVALID_OPERATION
// recorded) inside glBegin/glEnd or outside a definition.
bool recordingAllowed(GLContext* gc) {
  if (gc->beginEndState == kGLInsideBeginEnd || !(gc->vertexShaderEXT.insideDefinition & 1)) {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  }
  return true;
}

void refuseRecording(GLContext* gc, GLenum error) {
  __glSetError(error);
  __glInvalidateVertexShaderEXT(gc);
}

// glSwizzleEXT after its prefix; false when the symbol rules refused res or in.
bool recordSwizzle(GLContext* gc, uint32_t res, uint32_t in, uint32_t x, uint32_t y, uint32_t z,
                   uint32_t w) {
  GLVertexShaderInstructionEXT r{};
  r.row = kGLExtOpSwizzle;
  r.argumentCount = 1;
  r.result = res;
  r.args[0] = in;
  if (!(r.resultSymbol = resolveResult(gc, res)) ||
      !(r.argumentSymbols[0] = resolveSource(gc, &r.args[0]))) {
    refuseRecording(gc, GL_INVALID_VALUE);
    return false;
  }
  // An unknown selector invalidates the shader in the device layer.
  __glDeviceCall<kDevSwizzleEXT>(gc, x, y, z, w, &r);
  __glAppendVertexShaderInstructionEXT(gc, r);
  return true;
}

// glInsertComponentEXT and glExtractComponentEXT after their prefix.
void recordComponent(GLContext* gc, uint32_t row, uint32_t res, uint32_t src, uint32_t num) {
  GLVertexShaderInstructionEXT r{};
  r.row = row;
  r.argumentCount = 1;
  r.result = res;
  r.args[0] = src;
  if (!(r.resultSymbol = resolveResult(gc, res)) ||
      !(r.argumentSymbols[0] = resolveSource(gc, &r.args[0])) || num > 3) {
    refuseRecording(gc, GL_INVALID_VALUE);
    return;
  }
  r.maskOrComponent = num;
  __glAppendVertexShaderInstructionEXT(gc, r);
}

void shaderOp(GLContext* gc, uint32_t count, GLenum op, GLuint res, GLuint arg1, GLuint arg2,
              GLuint arg3) {
  if (!recordingAllowed(gc) || shaderInvalid(gc)) return;
  GLVertexShaderInstructionEXT r{};
  r.row = op;
  r.result = res;
  r.argumentCount = count;
  r.args[0] = arg1;
  r.args[1] = arg2;
  r.args[2] = arg3;
  if (!__glValidateShaderOpEXT(gc, &r)) {
    refuseRecording(gc, GL_INVALID_OPERATION);
    return;
  }
  __glAppendVertexShaderInstructionEXT(gc, r);
}

// Drops one binding of a named shader; the last binding of a deleted one
// removes it from the table. The table's lock guards the count, which
// contexts sharing the table change.
void releaseBinding(GLContext* gc, GLVertexShaderEXT* shader) {
  GLNameTable* t = shaderTable(gc);
  if (shader->name == 0 || !t) return;
  GLNameTableGuard guard(t);
  if (shader->bindCount == 0 || --shader->bindCount != 0 ||
      !(shader->deletionFlags & kGLExtShaderDeletePending))
    return;
  __glDeleteObjectByName(gc, t, shader->name, __glDeleteVertexShaderEXTObject);
}

// The shader of a nonzero name with one more binding, made and entered on
// its first bind; null after GL_OUT_OF_MEMORY.
GLVertexShaderEXT* holdShader(GLContext* gc, uint32_t name) {
  GLNameTable* t = shaderTable(gc);
  if (!t) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  GLNameTableGuard guard(t);
  auto* sh = static_cast<GLVertexShaderEXT*>(__glLookupObject(gc, t, name));
  if (!sh) {
    GLImports* imports = __glContextImports(gc);
    sh = static_cast<GLVertexShaderEXT*>(imports->calloc(gc, 1, sizeof(GLVertexShaderEXT)));
    if (!sh) {
      __glSetError(GL_OUT_OF_MEMORY);
      return nullptr;
    }
    __glInitVertexShaderEXT(gc, sh, name);
    if (!__glStoreObject(gc, t, name, sh)) {
      imports->free(gc, sh);
      return nullptr;
    }
    if (!__glMarkNameUsed(gc, t, name)) {
      __glDeleteNamedObject(gc, t, name);
      return nullptr;
    }
  }
  ++sh->bindCount;
  return sh;
}

}  // namespace

// ---- symbols and records ----

GLVertexShaderEXT* __glBoundVertexShaderEXT(GLContext* gc) {
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  return s.bound ? s.bound : &s.defaultShader;
}

GLVertexShaderSymbolEXT* __glFindVertexShaderSymbolEXT(GLContext* gc, uint32_t id) {
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  if (id >= GL_OUTPUT_VERTEX_EXT && id <= GL_OUTPUT_FOG_EXT)
    return &s.outputs[id - GL_OUTPUT_VERTEX_EXT];
  GLVertexShaderEXT* sh = __glBoundVertexShaderEXT(gc);
  const uint32_t index = __glExtIdIndex(id);
  switch (__glExtIdKind(id)) {
    case kGLExtClassVariant:
      return findGenerated(s.variants, s.variantCount, kGLExtMaxVariants, index);
    case kGLExtClassInvariant:
      return findGenerated(s.invariants, s.invariantCount, kGLExtMaxInvariants, index);
    case kGLExtClassLocalConstant:
      return findGenerated(sh->localConstants, sh->localConstantCount, kGLExtMaxLocalConstants,
                           index);
    case kGLExtClassLocal: return findGenerated(sh->locals, sh->localCount, kGLExtMaxLocals, index);
    case kGLExtClassInput:
      return index < s.inputCount && index < kGLExtMaxInputs ? &s.inputs[index] : nullptr;
    case kGLExtClassBound:
      return index < s.boundCount && index < kGLExtMaxBound ? &s.boundParameters[index] : nullptr;
    default: return nullptr;
  }
}

void __glInvalidateVertexShaderEXT(GLContext* gc) {
  __glBoundVertexShaderEXT(gc)->flags |= kGLExtShaderError;
}

bool __glAppendVertexShaderInstructionEXT(GLContext* gc,
                                          const GLVertexShaderInstructionEXT& record) {
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  if (s.opCount >= kGLExtInstructionCapacity) {
    __glInvalidateVertexShaderEXT(gc);
    return false;
  }
  s.instructions[s.opCount++] = record;
  return true;
}

bool __glValidateShaderOpEXT(GLContext* gc, GLVertexShaderInstructionEXT* r) {
  if (r->row < GL_OP_INDEX_EXT || r->row > GL_OP_MOV_EXT) return false;
  const uint32_t op = r->row - GL_OP_INDEX_EXT;
  const GLExtOpSignatures& ops = kGLExtOpSignatures[op];
  if (r->argumentCount != ops.arguments) return false;
  if (!(r->resultSymbol = resolveResult(gc, r->result))) return false;
  uint32_t signature = __glExtSymbolDataType(*r->resultSymbol);
  for (uint32_t i = 0; i < ops.arguments; ++i) {
    if (!(r->argumentSymbols[i] = resolveSource(gc, &r->args[i]))) return false;
    signature |= __glExtSymbolDataType(*r->argumentSymbols[i]) << (2 * (i + 1));
  }
  bool matched = false;
  for (uint32_t i = 0; i < ops.count && !matched; ++i) matched = ops.signatures[i] == signature;
  if (!matched) return false;
  if (op == 0) {
    // The index selects among the rest of the second argument's batch.
    GLVertexShaderSymbolEXT* first = r->argumentSymbols[1];
    const uint32_t rest = symbolsFrom(gc, first);
    for (uint32_t k = 0; k < first->remaining && k < rest; ++k) __glExtMarkReferenced(first[k]);
  }
  r->row = op;
  return true;
}

// ---- objects and binding ----

void __glInitVertexShaderEXT(GLContext*, GLVertexShaderEXT* shader, uint32_t name) {
  shader->bindCount = 0;
  shader->flags = 0;
  shader->writer = nullptr;
  shader->deviceConstant = kGLExtNoConstant;
  shader->normalCopy = kGLExtNoNormalCopy;
  shader->name = name;
}

void __glBindVertexShaderEXTName(GLContext* gc, uint32_t name) {
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  GLVertexShaderEXT* previous = __glBoundVertexShaderEXT(gc);
  if (previous->name == name) {
    if (__glDeviceCall<kDevValidateVertexShaderEXT>(gc, previous)) {
      markShaderChanged(gc);
      __glFlushHeldGeometry(gc);
    }
    return;
  }
  __glFlushHeldGeometry(gc);
  GLVertexShaderEXT* next = &s.defaultShader;
  if (name != 0) {
    next = holdShader(gc, name);
    if (!next) return;
  }
  // The new shader is bound before the old binding goes, so that removing a
  // deleted shader finds it unbound here.
  s.bound = next;
  s.normalCopyRecorded = 0;
  releaseBinding(gc, previous);
  __glDeviceCall<kDevValidateVertexShaderEXT>(gc, next);
  markShaderChanged(gc);
}

bool __glDeleteVertexShaderEXTObject(GLContext* gc, void* object) {
  if (!object) return false;
  auto* sh = static_cast<GLVertexShaderEXT*>(object);
  if (gc->vertexShaderEXT.bound == sh) {
    sh->deletionFlags &= ~kGLExtShaderDeletePending;
    __glBindVertexShaderEXTName(gc, 0);
  }
  if (sh->bindCount > 0) {
    sh->deletionFlags |= kGLExtShaderDeletePending;
    return false;
  }
  if (GLNameTable* t = shaderTable(gc)) __glReleaseNames(gc, t, sh->name, 1);
  __glDeviceCall<kDevDeleteVertexShaderEXT>(gc, sh);
  __glContextImports(gc)->free(gc, sh);
  return true;
}

// ---- module hooks ----

void __glInitVertexShaderEXTState(GLContext* gc) {
  if (!gc->objects.vertexShaderEXTNames)
    gc->objects.vertexShaderEXTNames =
        __glNewNameTableOfKind(gc, kGLNamesEXTVertexShaders, __glDeleteVertexShaderEXTObject);
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  std::memset(&s.defaultShader, 0, sizeof s.defaultShader);
  __glInitVertexShaderEXT(gc, &s.defaultShader, 0);
  s.bound = &s.defaultShader;
  s.ops = s.instructions;
  s.opCount = 0;
  s.insideDefinition = 0;
  s.normalCopyRecorded = 0;
  for (uint32_t i = 0; i < kGLExtMaxInputs; ++i) s.inputs[i] = __glExtCurrentAttribSymbol(i);
  s.inputCount = kGLExtMaxInputs;
  for (uint32_t i = 0; i < kGLExtOutputCount; ++i) {
    GLVertexShaderSymbolEXT& o = s.outputs[i];
    o = GLVertexShaderSymbolEXT{};
    __glExtSymbolSet(o, kGLExtSymbolDataType, kGLExtVector);
    __glExtSymbolSet(o, kGLExtSymbolKind, kGLExtClassOutput);
    __glExtSymbolSet(o, kGLExtSymbolRegisterCount, 1);
    o.storageIndex = GL_OUTPUT_VERTEX_EXT + i;
    o.remaining = 1;
    o.components = 4;
  }
}

void __glShareVertexShadersEXT(GLContext* gc, GLContext* share) {
  GLNameTable*& mine = gc->objects.vertexShaderEXTNames;
  GLNameTable* theirs = share->objects.vertexShaderEXTNames;
  if (!theirs || mine == theirs) return;
  __glFreeNameTable(gc, mine);
  mine = __glReferenceNameTable(gc, theirs);
}

void __glFreeVertexShaderEXTState(GLContext* gc) {
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  // The context goes: its binding is dropped without drawing or validating.
  GLVertexShaderEXT* previous = __glBoundVertexShaderEXT(gc);
  s.bound = &s.defaultShader;
  releaseBinding(gc, previous);
  __glFreeNameTable(gc, gc->objects.vertexShaderEXTNames);
  gc->objects.vertexShaderEXTNames = nullptr;
  __glDeviceCall<kDevDeleteVertexShaderEXT>(gc, &s.defaultShader);
}

void __glUpdateVertexShaderEXTEnabled(GLContext* gc) {
  GLShadingState& h = gc->state.shading;
  const GLVertexShaderEXT* sh = gc->vertexShaderEXT.bound;
  h.vertexShaderEXTValid = sh && (sh->flags & kGLExtShaderValid) ? 1 : 0;
  h.vertexShaderEXTActive = gc->state.enables.vertexShaderEXT && h.vertexShaderEXTValid ? 1 : 0;
}

// ---- variants of the vertex-array commands ----

uint32_t __glVariantCount(GLContext* gc) {
  const uint32_t registers = gc->vertexShaderEXT.variantRegisters;
  return registers ? registers - 1 : 0;
}

uint32_t __glVariantAttribIndex(GLContext* gc, uint32_t variant) {
  const GLVertexShaderSymbolEXT* s = __glFindVertexShaderSymbolEXT(
      gc, __glExtSymbolId(kGLExtClassVariant, variant & kGLExtIdIndexMask));
  return s ? (s->storageIndex & 0xFFFF) : kNoAttribute;
}

uint32_t __glVariantComponents(GLContext* gc, uint32_t variant) {
  const GLVertexShaderSymbolEXT* s = __glFindVertexShaderSymbolEXT(
      gc, __glExtSymbolId(kGLExtClassVariant, variant & kGLExtIdIndexMask));
  // A generic attribute array holds at most four components.
  return s && s->components < 4 ? s->components : 4;
}

uint8_t __glVariantNormalized(GLContext* gc, uint32_t variant) {
  const GLVertexShaderSymbolEXT* s = __glFindVertexShaderSymbolEXT(
      gc, __glExtSymbolId(kGLExtClassVariant, variant & kGLExtIdIndexMask));
  return s ? uint8_t(__glExtSymbolGet(*s, kGLExtSymbolNormalized)) : 0;
}

// ---- commands ----

GLuint __glim_GenSymbolsEXT(GLenum dataType, GLenum storageType, GLenum range, GLuint components) {
  GLContext* gc = __glCurrentContext();
  return __glDeviceCall<kDevGenSymbolsEXT>(gc, &gc->vertexShaderEXT, __glBoundVertexShaderEXT(gc),
                                           uint32_t(dataType), uint32_t(storageType),
                                           uint32_t(range), uint32_t(components));
}

void __glim_ShaderOp1EXT(GLenum op, GLuint res, GLuint arg1) {
  shaderOp(__glCurrentContext(), 1, op, res, arg1, 0, 0);
}
void __glim_ShaderOp2EXT(GLenum op, GLuint res, GLuint arg1, GLuint arg2) {
  shaderOp(__glCurrentContext(), 2, op, res, arg1, arg2, 0);
}
void __glim_ShaderOp3EXT(GLenum op, GLuint res, GLuint arg1, GLuint arg2, GLuint arg3) {
  shaderOp(__glCurrentContext(), 3, op, res, arg1, arg2, arg3);
}

void __glim_SwizzleEXT(GLuint res, GLuint in, GLenum outX, GLenum outY, GLenum outZ, GLenum outW) {
  GLContext* gc = __glCurrentContext();
  if (!recordingAllowed(gc) || shaderInvalid(gc)) return;
  recordSwizzle(gc, res, in, outX, outY, outZ, outW);
}

void __glim_WriteMaskEXT(GLuint res, GLuint in, GLenum outX, GLenum outY, GLenum outZ,
                         GLenum outW) {
  GLContext* gc = __glCurrentContext();
  if (!recordingAllowed(gc) || shaderInvalid(gc)) return;
  GLVertexShaderInstructionEXT r{};
  r.row = kGLExtOpWriteMask;
  r.argumentCount = 1;
  r.result = res;
  r.args[0] = in;
  if (!(r.resultSymbol = resolveResult(gc, res)) ||
      !(r.argumentSymbols[0] = resolveSource(gc, &r.args[0]))) {
    refuseRecording(gc, GL_INVALID_VALUE);
    return;
  }
  __glDeviceCall<kDevWriteMaskEXT>(gc, outX, outY, outZ, outW, &r.maskOrComponent);
  __glAppendVertexShaderInstructionEXT(gc, r);
}

void __glim_InsertComponentEXT(GLuint res, GLuint src, GLuint num) {
  GLContext* gc = __glCurrentContext();
  if (!recordingAllowed(gc)) return;
  recordComponent(gc, kGLExtOpInsert, res, src, num);
}

void __glim_ExtractComponentEXT(GLuint res, GLuint src, GLuint num) {
  GLContext* gc = __glCurrentContext();
  if (!recordingAllowed(gc)) return;
  recordComponent(gc, kGLExtOpExtract, res, src, num);
}

void __glim_BeginVertexShaderEXT() {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glFlushHeldGeometry(gc);
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  GLVertexShaderEXT* sh = __glBoundVertexShaderEXT(gc);
  __glDeviceCall<kDevBeginVertexShaderEXT>(gc, sh);
  // A new definition starts unbroken, whatever became of the last one.
  sh->flags &= ~kGLExtShaderError;
  s.insideDefinition |= 1;
  s.opCount = 0;
  s.normalCopyRecorded = 0;
}

void __glim_EndVertexShaderEXT() {
  GLContext* gc = __glCurrentContext();
  GLVertexShaderEXTState& s = gc->vertexShaderEXT;
  if (gc->beginEndState == kGLInsideBeginEnd || !(s.insideDefinition & 1)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glFlushHeldGeometry(gc);
  s.insideDefinition &= ~1u;
  GLVertexShaderEXT* sh = __glBoundVertexShaderEXT(gc);
  if (sh->flags & kGLExtShaderError) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  __glDeviceCall<kDevEndVertexShaderEXT>(gc, sh);
  if (sh->flags & kGLExtShaderError) __glSetError(GL_INVALID_OPERATION);
  markShaderChanged(gc);
}

void __glim_BindVertexShaderEXT(GLuint id) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  __glBindVertexShaderEXTName(gc, id);
}

GLuint __glim_GenVertexShadersEXT(GLuint range) {
  GLContext* gc = __glCurrentContext();
  if (range == 0) {
    __glSetError(GL_INVALID_VALUE);
    return 0;
  }
  GLNameTable* t = shaderTable(gc);
  const uint32_t first = t ? __glReserveNames(gc, t, range) : 0;
  if (!first) __glSetError(GL_OUT_OF_MEMORY);  // no run of range free names
  return first;
}

void __glim_DeleteVertexShaderEXT(GLuint id) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (id == 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glFlushHeldGeometry(gc);
  if (GLNameTable* t = shaderTable(gc))
    __glDeleteObjectByName(gc, t, id, __glDeleteVertexShaderEXTObject);
}
