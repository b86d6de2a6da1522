// GLSL shader and program objects: the shared name table, creation,
// attachment, the object queries and deletion. Each GL record is paired with
// a compiler record reached only through the compiler's entry table; the GL
// attachment list and the compiler's never disagree, because the GL side
// changes its own only when the compiler has agreed.
#include "gl/shader_objects.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/drawable.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/program_tables.h"
#include "gl/shading.h"
#include "gl/strings.h"
#include "gl/uniform_storage.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// Read only by __glShaderProfileCode, as the row to test in the desktop extension table.
constexpr uint32_t kExtRowArbCompatibility = 293;

// Initialize and Release are tested for null before use. The other entries are called straight
// away, so they must be filled in before the first object is created.
const OGL_CompilerInterface& compiler() { return __glCompilerInterface; }

// May be null, so commands test it before they take the guard. It is read from the context each
// time because __glShareShaderPrograms swaps the pointer and __glFreeShaderProgramState clears it.
GLNameTable* table(GLContext* gc) { return gc->objects.shaderProgramNames; }

// The header stores the compiler record as an untyped pointer, so nothing checks this cast. Call
// it only on a record whose kind is kGLShaderKind; compilerProgram has the matching rule for
// programs.
ShaderObject* compilerShader(const GLShaderObject* s) {
  return static_cast<ShaderObject*>(s->header.compilerObject);
}
ProgramObject* compilerProgram(const GLProgramObject* p) {
  return static_cast<ProgramObject*>(p->header.compilerObject);
}

// Doubles as the validity test for shader types. __glim_CreateShader turns away a type that maps
// to -1 before any name is reserved, so the compiler's CreateShader is not handed -1 from there.
int32_t createCodeOfType(uint32_t type) {
  switch (type) {
    case GL_VERTEX_SHADER: return kCreateShaderVertex;
    case GL_GEOMETRY_SHADER: return kCreateShaderGeometry;
    case GL_FRAGMENT_SHADER: return kCreateShaderFragment;
    default: return -1;
  }
}

// The record of a nonzero name of the given kind: GL_INVALID_VALUE for an
// absent name, GL_INVALID_OPERATION for the other kind; null after either.
GLShaderProgramHeader* lookupKind(GLContext* gc, uint32_t name, uint32_t kind) {
  GLShaderProgramHeader* h = __glLookupShaderProgram(gc, name);
  if (!h) {
    __glSetError(GL_INVALID_VALUE);
    return nullptr;
  }
  if (h->kind != kind) {
    __glSetError(GL_INVALID_OPERATION);
    return nullptr;
  }
  return h;
}
GLShaderObject* lookupShader(GLContext* gc, uint32_t name) {
  // The cast holds only while the header is the first member of the record. A null from lookupKind
  // stays null, with its error already recorded.
  return reinterpret_cast<GLShaderObject*>(lookupKind(gc, name, kGLShaderKind));
}
GLProgramObject* lookupProgram(GLContext* gc, uint32_t name) {
  return reinterpret_cast<GLProgramObject*>(lookupKind(gc, name, kGLProgramKind));
}

// Copies the log text of a compiler object into the caller's buffer of
// bufSize (> 0) bytes; the count written, its NUL left out. The compiler's
// info-log length counts the NUL, so at most length - 1 characters exist.
int32_t copyLog(void* object, int32_t isShader, int32_t bufSize, char* out) {
  // For an info log, GetStatus gives the length with the NUL counted. With the log "Error" it
  // gives 6; for bufSize 4, held is 5, count is 3, and out receives "Err" plus a NUL.
  const int32_t n = compiler().GetStatus(object, isShader);
  const char* log = compiler().GetInfoLog(object, isShader);
  // A missing log, or a length of 0 or 1, means there is no text. strnlen also stops early when
  // the text ends before the reported length.
  const size_t held = (log && n > 1) ? strnlen(log, size_t(n - 1)) : 0;
  // bufSize must be at least 1. With 0, the -1 would turn into a huge size_t and the whole log
  // would be copied, so each caller filters out such sizes first.
  const size_t count = std::min(size_t(bufSize - 1), held);
  if (count) memcpy(out, log, count);
  out[count] = 0;
  return int32_t(count);
}

// Creates the record of a new name; 0 when anything fails.
uint32_t createObject(GLContext* gc, uint32_t kind, uint32_t type) {
  GLNameTable* t = table(gc);
  if (!t) return 0;
  // Held from the reservation until the record is stored, because the table can be shared with
  // other contexts.
  GLNameTableGuard guard(t);
  const uint32_t name = __glReserveNames(gc, t, 1);
  if (name == 0) {
    __glSetError(GL_OUT_OF_MEMORY);
    return 0;
  }
  GLImports* imports = __glContextImports(gc);
  const size_t size = kind == kGLShaderKind ? sizeof(GLShaderObject) : sizeof(GLProgramObject);
  // The zero fill matters: the initialisers leave attachCount, attachedCount, deletePending,
  // linked and the feedback list untouched and count on them starting at zero.
  void* record = imports->calloc(gc, 1, size);
  if (!record) {
    __glSetError(GL_OUT_OF_MEMORY);
    return 0;
  }
  const bool made = kind == kGLShaderKind
                        ? __glInitShaderObject(gc, static_cast<GLShaderObject*>(record), type, name)
                        : __glInitProgramObject(gc, static_cast<GLProgramObject*>(record), name);
  // A failed initialiser leaves nothing of its own behind, since the program one frees its
  // attachment array itself. Only the record and the name remain to be undone here.
  if (!made) {
    imports->free(gc, record);
    __glReleaseNames(gc, t, name, 1);
    return 0;
  }
  // By now the record owns a compiler object and, for a program, an attachment array. Nothing is
  // attached or in use yet, so these are released directly. The record goes last because it holds
  // the pointers to them.
  if (!__glStoreObject(gc, t, name, record)) {
    auto* h = static_cast<GLShaderProgramHeader*>(record);
    if (kind == kGLShaderKind) {
      compiler().ReleaseShader(static_cast<ShaderObject*>(h->compilerObject));
    } else {
      auto* p = static_cast<GLProgramObject*>(record);
      compiler().ReleaseProgram(compilerProgram(p));
      imports->free(gc, p->attached);
    }
    imports->free(gc, record);
    __glReleaseNames(gc, t, name, 1);
    return 0;
  }
  return name;
}

// The shared checks of attach and detach: both names nonzero, the shader
// looked up first.
bool lookupPair(GLContext* gc, uint32_t programName, uint32_t shaderName, GLProgramObject** program,
                GLShaderObject** shader) {
  if (programName == 0 || shaderName == 0) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  *shader = lookupShader(gc, shaderName);
  // When both names are bad, only the shader's error is recorded, because the program is not
  // looked up at all.
  if (!*shader) return false;
  *program = lookupProgram(gc, programName);
  return *program != nullptr;
}

// The deleter passed here picks the routine by kind. It answers false when the record is still
// attached or in use and has only been marked for deletion.
void deleteByName(GLContext* gc, uint32_t name) {
  __glDeleteObjectByName(gc, table(gc), name, __glDeleteShaderProgramObject);
}

// Drops the GL side's listing of a shader; a delete-pending shader that no
// program lists any more goes with its name.
void unlistShader(GLContext* gc, GLProgramObject* program, uint32_t slot, GLShaderObject* shader) {
  // The slot becomes a hole and later entries do not move up. Any walk over the array must
  // therefore cover attachCapacity entries and skip nulls, not stop after attachedCount.
  program->attached[slot] = nullptr;
  program->attachedCount--;
  shader->attachCount--;
  // A pending shader listed by two programs survives the first detach, when the count falls from 2
  // to 1, and goes on the second. The caller must not touch the shader after this function, as its
  // record may be freed.
  if (!shader->deletePending || shader->attachCount != 0) return;
  // While the table goes, the shader's entry may have gone before its last
  // program: then its record goes here.
  if (__glLookupObject(gc, table(gc), shader->header.name) == shader)
    deleteByName(gc, shader->header.name);
  else
    __glDeleteShaderObject(gc, shader);
}

// The last step of deleting a program. The shaders must already be unlisted and the compiler
// object released, because the attachment array and the record itself disappear here.
void freeProgramRecord(GLContext* gc, GLProgramObject* program) {
  // The tables release the storages of the constant-buffer slots.
  __glFreeProgramTables(gc, program);
  GLImports* imports = __glContextImports(gc);
  // The block bindings' handles of the state validation go with it.
  for (auto& stage : program->uniformSlots)
    for (GLBindableUniformSlot& slot : stage) {
      // Handles are cleared as they are released, so no slot keeps pointing at a released one
      // while the rest of the record is taken down.
      __glReleaseBindableUniform(gc, static_cast<GLUniformHandle*>(slot.handle));
      slot.handle = nullptr;
    }
  imports->free(gc, program->attached);
  // The list is an array of separately allocated names, so each name is freed before the array
  // that points to it.
  if (program->feedbackVaryings) {
    for (uint32_t i = 0; i < program->feedbackVaryingCount; ++i)
      imports->free(gc, program->feedbackVaryings[i]);
    imports->free(gc, program->feedbackVaryings);
  }
  imports->free(gc, program);
}

// Shared by the three delete commands. A kind of -1 accepts shaders and programs alike, which is
// what __glim_DeleteObjectARB needs; the other two pass the kind they demand.
void deleteCommand(GLContext* gc, uint32_t name, int kind) {
  // Name 0 is silently ignored, whereas a nonzero name that is not in the table is an error.
  if (__glRefuseInsideBeginEnd(gc) || name == 0) return;
  GLNameTable* t = table(gc);
  if (!t) return;
  GLNameTableGuard guard(t);
  GLShaderProgramHeader* h = __glLookupShaderProgram(gc, name);
  if (!h) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (kind >= 0 && h->kind != uint32_t(kind)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  deleteByName(gc, name);
}

}  // namespace

// ---- internal operations ----

GLShaderProgramHeader* __glLookupShaderProgram(GLContext* gc, uint32_t name) {
  // Records no error and does not check the kind, so the Is* queries can use it quietly. Callers
  // that need an error raise their own or go through lookupKind.
  GLNameTable* t = table(gc);
  if (!t || name == 0) return nullptr;
  return static_cast<GLShaderProgramHeader*>(__glLookupObject(gc, t, name));
}

int32_t __glShaderProfileCode(GLContext* gc) {
  // A core context is normally 1. It escapes only when the compatibility row is enabled and the
  // device reports a nonzero hardware generation, and then it still gets 1 if it is
  // forward-compatible. The order of the tests means the device is asked only for core contexts
  // with that row enabled.
  if (__glIsCoreProfile(gc) && !(__glExtensionEnabled(kExtTableDesktop, kExtRowArbCompatibility) &&
                                 __glDeviceCall<kDevGetHwGeneration>(gc) != 0))
    return 1;
  return __glIsForwardCompatible(gc) ? 1 : 0;
}

int32_t __glShaderESFlag(const GLContext* gc) {
  return gc->apiKind == kGLApiES1 || gc->apiKind == kGLApiES2 ? 1 : 0;
}

OGL_CompilerConfig __glShaderCompilerConfig(const GLContext* gc) {
  const GLLimits& l = gc->limits;
  // Value-initialised, so any word not assigned below reaches the compiler as 0.
  OGL_CompilerConfig c{};
  c.words[kOglConfigWordZero] = 8;
  c.words[kOglConfigLodBias] = uint32_t(l.maxTextureLodBias);
  c.words[kOglConfigMaxAttribs] = uint32_t(l.maxVertexAttribs);
  c.words[kOglConfigFragOutputs] = 8;
  // Signed limits travel as their two's-complement bits: a minimum of -8 becomes 0xFFFFFFF8 in the
  // word.
  c.words[kOglConfigMinTexelOffset] = uint32_t(l.minProgramTexelOffset);
  c.words[kOglConfigMaxTexelOffset] = uint32_t(l.maxProgramTexelOffset);
  c.words[kOglConfigGeometryOutputComponents] = uint32_t(l.maxGeometryTotalOutputComponents);
  c.words[kOglConfigFeedbackInterleaved] = uint32_t(l.maxTransformFeedbackInterleavedComponents);
  c.words[kOglConfigFeedbackSeparate] = uint32_t(l.maxTransformFeedbackSeparateComponents);
  // The limits keep their blocks vertex, geometry, fragment; the words
  // follow the compiler's stage kinds.
  c.words[kOglConfigUniformBlocks + kStageKindVertex] =
      uint32_t(l.maxUniformBlocks[kGLStageVertex]);
  c.words[kOglConfigUniformBlocks + kStageKindFragment] =
      uint32_t(l.maxUniformBlocks[kGLStageFragment]);
  c.words[kOglConfigUniformBlocks + kStageKindGeometry] =
      uint32_t(l.maxUniformBlocks[kGLStageGeometry]);
  c.words[kOglConfigFlags] = 0;
  return c;
}

// Expects a zeroed record and a type that createCodeOfType knows. On false the caller still owns
// the record and must free it.
bool __glInitShaderObject(GLContext*, GLShaderObject* shader, uint32_t type, uint32_t name) {
  shader->header.kind = kGLShaderKind;
  shader->header.useCount = 0;
  shader->header.name = name;
  shader->type = type;
  // While this state lasts, __glim_GetShaderiv and __glim_GetShaderInfoLog answer for the log
  // themselves, with length 1 and an empty string, without asking the compiler.
  shader->compileState = kGLShaderNeverCompiled;
  shader->header.compilerObject = compiler().CreateShader(createCodeOfType(type));
  return shader->header.compilerObject != nullptr;
}

// Builds the GL side first and the compiler object last, so a compiler failure needs only the
// attachment array undone. Like the shader version, it relies on a zeroed record.
bool __glInitProgramObject(GLContext* gc, GLProgramObject* program, uint32_t name) {
  program->header.kind = kGLProgramKind;
  program->header.useCount = 0;
  program->header.name = name;
  program->geometryVerticesOut = 0;
  // Starting values until __glim_ProgramParameteri replaces them. They are set on the GL record
  // only; the compiler is not told about them here.
  program->geometryInputType = GL_TRIANGLES;
  program->geometryOutputType = GL_TRIANGLE_STRIP;
  program->feedbackBufferMode = GL_INTERLEAVED_ATTRIBS;
  // The zero fill does not do for these two arrays, so every entry gets an explicit starting
  // value.
  for (uint32_t& unit : program->samplerBindings) unit = kGLSamplerSlots;
  for (int32_t& entry : program->attributeMap) entry = -1;
  program->attachCapacity = kGLAttachGrowth;
  GLImports* imports = __glContextImports(gc);
  program->attached =
      static_cast<GLShaderObject**>(imports->calloc(gc, kGLAttachGrowth, sizeof(GLShaderObject*)));
  if (!program->attached) {
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  program->header.compilerObject = compiler().CreateProgram();
  if (!program->header.compilerObject) {
    imports->free(gc, program->attached);
    // Cleared so the record does not keep a dangling pointer when it goes back to the caller as
    // failed.
    program->attached = nullptr;
    return false;
  }
  return true;
}

// The first hole left by a detach is reused before the array grows. A result equal to
// attachCapacity means the array is full.
uint32_t __glFindFreeAttachSlot(const GLProgramObject* program) {
  for (uint32_t i = 0; i < program->attachCapacity; ++i)
    if (!program->attached[i]) return i;
  return program->attachCapacity;
}

// Returns attachCapacity when the shader is not listed. The shader must not be null, since a null
// would match the first empty slot and look attached.
uint32_t __glFindAttachedShader(const GLProgramObject* program, const GLShaderObject* shader) {
  for (uint32_t i = 0; i < program->attachCapacity; ++i)
    if (program->attached[i] == shader) return i;
  return program->attachCapacity;
}

bool __glIsShaderAttached(const GLProgramObject* program, const GLShaderObject* shader) {
  return __glFindAttachedShader(program, shader) < program->attachCapacity;
}

// All checks and the allocation come before the compiler is asked, and the GL record is changed
// only after it agrees. Each early return therefore leaves the program's array and counts as they
// were.
void __glAttachShaderToProgram(GLContext* gc, GLProgramObject* program, GLShaderObject* shader) {
  if (__glIsShaderAttached(program, shader)) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // ES 2 takes one shader of each type.
  if (gc->apiKind == kGLApiES2) {
    // Compares types, not objects: a second, different vertex shader is refused while the first is
    // still attached.
    for (uint32_t i = 0; i < program->attachCapacity; ++i) {
      if (program->attached[i] && program->attached[i]->type == shader->type) {
        __glSetError(GL_INVALID_OPERATION);
        return;
      }
    }
  }
  // A full array is grown into a new one that is kept only when the
  // compiler takes the shader.
  GLImports* imports = __glContextImports(gc);
  uint32_t slot = __glFindFreeAttachSlot(program);
  GLShaderObject** grown = nullptr;
  // When the array is full, slot equals the old capacity, which is also the index of the first new
  // entry in the grown array. No second search is needed.
  if (slot == program->attachCapacity) {
    const uint32_t capacity = program->attachCapacity + kGLAttachGrowth;
    grown = static_cast<GLShaderObject**>(imports->malloc(gc, capacity * sizeof(GLShaderObject*)));
    if (!grown) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    memcpy(grown, program->attached, program->attachCapacity * sizeof(GLShaderObject*));
    // malloc does not clear memory, and a null entry is what marks a slot as free, so the added
    // tail must be zeroed.
    memset(grown + program->attachCapacity, 0, kGLAttachGrowth * sizeof(GLShaderObject*));
  }
  if (!compiler().AttachShader(compilerProgram(program), compilerShader(shader))) {
    imports->free(gc, grown);
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  // From here nothing can fail, so the old array can be given up and the capacity raised together
  // with the pointer.
  if (grown) {
    imports->free(gc, program->attached);
    program->attached = grown;
    program->attachCapacity += kGLAttachGrowth;
  }
  program->attached[slot] = shader;
  program->attachedCount++;
  // Counts the programs that list this shader. While it is above zero, __glDeleteShaderObject only
  // marks the shader, so the pointer stored in the array stays valid.
  shader->attachCount++;
}

void __glDetachShaderFromProgram(GLContext* gc, GLProgramObject* program, GLShaderObject* shader) {
  const uint32_t slot = __glFindAttachedShader(program, shader);
  // The search returns the capacity when the shader is not attached to this program.
  if (slot == program->attachCapacity) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // The shader stays listed on both sides when the compiler refuses.
  if (!compiler().DetachShader(compilerProgram(program), compilerShader(shader))) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // This may free the shader if it was waiting for deletion, so it has to be the last use of the
  // pointer.
  unlistShader(gc, program, slot, shader);
}

// Makes the file-local lookup, with its errors, callable from other files. A null result means the
// error is already recorded and the command should just return.
GLShaderObject* __glLookupShaderOfCommand(GLContext* gc, uint32_t name) {
  return lookupShader(gc, name);
}

GLProgramObject* __glLookupProgramOfCommand(GLContext* gc, uint32_t name) {
  return lookupProgram(gc, name);
}

// The deleter registered with the name table. True means the object is gone, which includes a null
// object; false means the record still exists, as it was only marked or has an unknown kind.
bool __glDeleteShaderProgramObject(GLContext* gc, void* object) {
  if (!object) return true;
  auto* h = static_cast<GLShaderProgramHeader*>(object);
  if (h->kind == kGLShaderKind)
    return __glDeleteShaderObject(gc, reinterpret_cast<GLShaderObject*>(h));
  if (h->kind == kGLProgramKind)
    return __glDeleteProgramObject(gc, reinterpret_cast<GLProgramObject*>(h));
  return false;
}

bool __glDeleteShaderObject(GLContext* gc, GLShaderObject* shader) {
  // Deleting an attached shader again only sets the same mark. unlistShader completes the deletion
  // when the last program lets go.
  if (shader->attachCount > 0) {
    shader->deletePending = 1;
    return false;
  }
  // The name is read from the record, so it must be given back before the record is freed.
  __glReleaseNames(gc, table(gc), shader->header.name, 1);
  if (shader->header.compilerObject) compiler().ReleaseShader(compilerShader(shader));
  __glContextImports(gc)->free(gc, shader);
  return true;
}

bool __glDeleteProgramObject(GLContext* gc, GLProgramObject* program) {
  GLShadowState& seen = gc->state.shadow;
  // A released name can be handed out again. Resetting the shadow keeps a later program with the
  // same name from being taken for this one. It happens even when the deletion below is put off.
  if (seen.programName == program->header.name) {
    seen.programName = 0xFFFFFFFFu;
    seen.programLinkSerial = 0xFFFFFFFFu;
  }
  // A program in use is only marked. Nothing owned by it is touched until the use count reaches
  // zero and it is deleted again, as __glFreeShaderProgramState does for the current program.
  if (program->header.useCount > 0) {
    program->deletePending = 1;
    return false;
  }
  __glDeviceCall<kDevDeleteProgram>(gc, &program->hwProgram);
  // The program goes whatever the compiler answers, so every shader is
  // unlisted on the GL side.
  for (uint32_t i = 0; i < program->attachCapacity; ++i) {
    // The walk covers the whole capacity, because detached shaders leave holes between live
    // entries.
    GLShaderObject* shader = program->attached[i];
    if (!shader) continue;
    // Must run while both compiler objects still exist: before ReleaseProgram below, and before
    // unlistShader, which may delete the shader.
    compiler().DetachShader(compilerProgram(program), compilerShader(shader));
    unlistShader(gc, program, i, shader);
  }
  __glReleaseNames(gc, table(gc), program->header.name, 1);
  // Comes after the detach loop, which still needs the compiler's program, and before the record
  // holding the pointer is freed.
  if (program->header.compilerObject) compiler().ReleaseProgram(compilerProgram(program));
  freeProgramRecord(gc, program);
  return true;
}

// ---- module hooks ----

void __glInitShaderCompiler(GLContext* gc) {
  // The compiler may have no Initialize entry, in which case no configuration is built.
  if (!compiler().Initialize) return;
  const OGL_CompilerConfig config = __glShaderCompilerConfig(gc);
  // The configuration is a local, so the pointer is good only for the duration of this call.
  compiler().Initialize(&config);
}

void __glInitShaderProgramState(GLContext* gc) {
  // A table that is already there is kept, so running this again does not lose existing objects.
  // The shading state below is reset either way.
  if (!gc->objects.shaderProgramNames)
    gc->objects.shaderProgramNames =
        __glNewNameTableOfKind(gc, kGLNamesShaderPrograms, __glDeleteShaderProgramObject);
  __glInitShaderCompiler(gc);
  GLShadingState& s = gc->state.shading;
  s.currentProgram = nullptr;
  memset(s.currentStages, 0, sizeof s.currentStages);
  memset(s.spareStageBytes, 0, sizeof s.spareStageBytes);
  s.currentOutputType = GL_TRIANGLE_STRIP;
  s.pendingSamplerUnits = 0;
  s.lastSamplerSerial = 0;
}

void __glFreeShaderProgramState(GLContext* gc) {
  GLNameTable* t = table(gc);
  GLProgramObject* current = gc->state.shading.currentProgram;
  // The context's own use of its program must end before the table is freed, or a pending program
  // would still count as in use. With useCount 1 and a pending delete, the count drops to 0 and
  // the program is deleted here.
  if (current && t) {
    GLNameTableGuard guard(t);
    if (current->header.useCount > 0) current->header.useCount--;
    if (current->header.useCount == 0 && current->deletePending)
      deleteByName(gc, current->header.name);
  }
  // The program may have just been freed, so the context must not keep pointing at it.
  gc->state.shading.currentProgram = nullptr;
  __glFreeNameTable(gc, t);
  gc->objects.shaderProgramNames = nullptr;
  // Last of all, since deleting shaders and programs calls ReleaseShader and ReleaseProgram.
  if (compiler().Release) compiler().Release();
}

void __glShareShaderPrograms(GLContext* gc, GLContext* share) {
  GLNameTable* theirs = share->objects.shaderProgramNames;
  // When both contexts already hold the same table there is nothing to do. Going on would release
  // the very table that is about to be referenced.
  if (!theirs || gc->objects.shaderProgramNames == theirs) return;
  __glFreeNameTable(gc, gc->objects.shaderProgramNames);
  gc->objects.shaderProgramNames = __glReferenceNameTable(gc, theirs);
}

// ---- commands ----

GLuint __glim_CreateShader(GLenum type) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return 0;
  // Checked before a name is reserved, so a bad type uses up no name.
  if (createCodeOfType(type) < 0) {
    __glSetError(GL_INVALID_ENUM);
    return 0;
  }
  __glFlushHeldGeometry(gc);
  return createObject(gc, kGLShaderKind, type);
}

GLuint __glim_CreateProgram() {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return 0;
  // The type argument is not read for programs, so 0 is just a filler.
  return createObject(gc, kGLProgramKind, 0);
}

void __glim_DeleteShader(GLuint shader) {
  deleteCommand(__glCurrentContext(), shader, kGLShaderKind);
}
void __glim_DeleteProgram(GLuint program) {
  deleteCommand(__glCurrentContext(), program, kGLProgramKind);
}
// -1 lets the handle name either kind of object.
void __glim_DeleteObjectARB(GLhandleARB object) { deleteCommand(__glCurrentContext(), object, -1); }

// A question, not a use: zero, an unknown name or a program's name gives GL_FALSE and records no
// error.
GLboolean __glim_IsShader(GLuint shader) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  const GLShaderProgramHeader* h = __glLookupShaderProgram(gc, shader);
  return h && h->kind == kGLShaderKind ? GL_TRUE : GL_FALSE;
}

GLboolean __glim_IsProgram(GLuint program) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return GL_FALSE;
  const GLShaderProgramHeader* h = __glLookupShaderProgram(gc, program);
  return h && h->kind == kGLProgramKind ? GL_TRUE : GL_FALSE;
}

void __glim_AttachShader(GLuint program, GLuint shader) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || !table(gc)) return;
  GLNameTableGuard guard(table(gc));
  // Both pointers are left unset and may be read only when lookupPair returns true.
  GLProgramObject* p;
  GLShaderObject* s;
  if (lookupPair(gc, program, shader, &p, &s)) __glAttachShaderToProgram(gc, p, s);
}

void __glim_DetachShader(GLuint program, GLuint shader) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc) || !table(gc)) return;
  // Covers the lookup as well as the detach, so the records found stay valid until the lists have
  // been changed.
  GLNameTableGuard guard(table(gc));
  GLProgramObject* p;
  GLShaderObject* s;
  if (lookupPair(gc, program, shader, &p, &s)) __glDetachShaderFromProgram(gc, p, s);
}

void __glim_GetShaderiv(GLuint shader, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (shader == 0 || !params) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!table(gc)) return;
  GLNameTableGuard guard(table(gc));
  const GLShaderObject* s = lookupShader(gc, shader);
  if (!s) return;
  switch (pname) {
    case GL_SHADER_TYPE: *params = GLint(s->type); return;
    case GL_DELETE_STATUS: *params = s->deletePending; return;
    // Only kGLShaderCompiled reads as 1; a failed compile and a shader never compiled both give 0.
    case GL_COMPILE_STATUS: *params = s->compileState == kGLShaderCompiled; return;
    // The length counts the NUL, so a shader never compiled reports 1 for its empty log.
    case GL_INFO_LOG_LENGTH:
      *params = s->compileState == kGLShaderNeverCompiled
                    ? 1
                    : compiler().GetStatus(s->header.compilerObject, 1);
      return;
    case GL_SHADER_SOURCE_LENGTH:
      *params = GLint(compiler().GetSourceLength(compilerShader(s)));
      return;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
}

void __glim_GetShaderInfoLog(GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (shader == 0 || !infoLog) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (bufSize <= 0 || !table(gc)) return;
  GLNameTableGuard guard(table(gc));
  const GLShaderObject* s = lookupShader(gc, shader);
  if (!s) return;
  // The returned length leaves out the NUL, unlike GL_INFO_LOG_LENGTH: a five-character log
  // reports 6 there and 5 here, if the buffer has room.
  int32_t count = 0;
  if (s->compileState == kGLShaderNeverCompiled)
    infoLog[0] = 0;
  else
    count = copyLog(s->header.compilerObject, 1, bufSize, infoLog);
  if (length) *length = count;
}

void __glim_GetProgramiv(GLuint program, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !params) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!table(gc)) return;
  GLNameTableGuard guard(table(gc));
  // Looks up the bare header so that an absent name and a shader's name get different errors, the
  // same split lookupKind makes.
  const GLShaderProgramHeader* h = __glLookupShaderProgram(gc, program);
  if (!h) {
    __glSetError(GL_INVALID_VALUE);  // neither a shader nor a program
    return;
  }
  if (h->kind != kGLProgramKind) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const auto* p = reinterpret_cast<const GLProgramObject*>(h);
  // The geometry values belong to a program linked with a geometry shader.
  if ((pname == GL_GEOMETRY_VERTICES_OUT || pname == GL_GEOMETRY_INPUT_TYPE ||
       pname == GL_GEOMETRY_OUTPUT_TYPE) &&
      (!p->linked || !p->hasStage[kGLStageGeometry])) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  const ProgramBindingTables& t = p->bindingTables;
  switch (pname) {
    case GL_DELETE_STATUS: *params = p->deletePending; return;
    case GL_LINK_STATUS: *params = p->linked; return;
    // Any validation flag that is set makes the status 0.
    case GL_VALIDATE_STATUS: *params = p->validateFlags == 0; return;
    case GL_INFO_LOG_LENGTH: *params = compiler().GetStatus(p->header.compilerObject, 0); return;
    case GL_ATTACHED_SHADERS: *params = GLint(p->attachedCount); return;
    // Locatable rows that are not user rows are left out, and samplers, which have their own rows,
    // are added. With 10 uniform rows, 8 locatable, 6 of them user rows, and 3 samplers, the
    // answer is 10 - (8 - 6) + 3 = 11.
    case GL_ACTIVE_UNIFORMS:
      *params =
          GLint(t.uniformRowCount - (t.locatableRowCount - t.userRowCount) + t.samplerRowCount);
      return;
    // Uniforms and samplers keep separate name lengths, so the larger one covers both.
    case GL_ACTIVE_UNIFORM_MAX_LENGTH:
      *params = GLint(std::max(t.uniformNameLength, t.samplerNameLength));
      return;
    case GL_ACTIVE_ATTRIBUTES: *params = GLint(t.activeAttributeCount); return;
    case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH: *params = GLint(t.attributeNameLength); return;
    case GL_ACTIVE_UNIFORM_BLOCK_MAX_NAME_LENGTH: *params = GLint(t.blockNameLength); return;
    case GL_ACTIVE_UNIFORM_BLOCKS: *params = GLint(t.blockRowCount); return;
    case GL_TRANSFORM_FEEDBACK_VARYING_MAX_LENGTH:
      *params = GLint(p->feedbackVaryingMaxLength);
      return;
    case GL_TRANSFORM_FEEDBACK_BUFFER_MODE: *params = GLint(p->feedbackBufferMode); return;
    case GL_TRANSFORM_FEEDBACK_VARYINGS: *params = GLint(p->feedbackVaryingCount); return;
    case GL_GEOMETRY_VERTICES_OUT: *params = p->geometryVerticesOut; return;
    case GL_GEOMETRY_INPUT_TYPE: *params = GLint(p->geometryInputType); return;
    case GL_GEOMETRY_OUTPUT_TYPE: *params = GLint(p->geometryOutputType); return;
    default: __glSetError(GL_INVALID_ENUM); return;
  }
}

void __glim_GetProgramInfoLog(GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !infoLog) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!table(gc)) return;
  GLNameTableGuard guard(table(gc));
  const GLProgramObject* p = lookupProgram(gc, program);
  if (!p || bufSize <= 0) return;
  int32_t count = 0;
  if (!p->linked)
    infoLog[0] = 0;
  else
    count = copyLog(p->header.compilerObject, 0, bufSize, infoLog);
  if (length) *length = count;
}

void __glim_GetAttachedObjectsARB(GLhandleARB program, GLsizei maxCount, GLsizei* count,
                                  GLhandleARB* shaders) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !shaders || maxCount < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  if (!table(gc)) return;
  GLNameTableGuard guard(table(gc));
  const GLProgramObject* p = lookupProgram(gc, program);
  if (!p) return;
  // maxCount has been checked as non-negative, so the unsigned conversion cannot turn it into a
  // huge limit.
  const uint32_t n = std::min(uint32_t(maxCount), p->attachedCount);
  uint32_t written = 0;
  // Holes are skipped, so the names come out packed. Slots holding 7, null and 9 with maxCount 5
  // give n = 2, and the caller receives 7, 9 and a count of 2.
  for (uint32_t i = 0; i < p->attachCapacity && written < n; ++i)
    if (p->attached[i]) shaders[written++] = p->attached[i]->header.name;
  if (count) *count = GLsizei(written);
}

void __glim_ProgramParameteri(GLuint program, GLenum pname, GLint value) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (program == 0 || !table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  GLProgramObject* p = lookupProgram(gc, program);
  if (!p) return;
  struct Code {
    GLenum value;
    int32_t code;
  };
  // The compiler takes its own numbers for primitive types, not the GL enums. These tables also
  // serve as the list of accepted values: what is not in them is refused.
  static constexpr Code kInputTypes[] = {{GL_POINTS, 0},
                                         {GL_LINES, 1},
                                         {GL_TRIANGLES, 4},
                                         {GL_LINES_ADJACENCY, 3},
                                         {GL_TRIANGLES_ADJACENCY, 6}};
  static constexpr Code kOutputTypes[] = {
      {GL_POINTS, 0}, {GL_LINE_STRIP, 2}, {GL_TRIANGLE_STRIP, 5}};
  // Returns -1 for a value outside the table, which the check after the switch turns into an
  // error.
  auto codeOf = [&](const Code* codes, size_t n) -> int32_t {
    for (size_t i = 0; i < n; ++i)
      if (GLint(codes[i].value) == value) return codes[i].code;
    return -1;
  };
  // Both must be non-negative at the end for the call to go through. A vertex count out of range
  // leaves both at -1, while an unlisted primitive type sets parameter but leaves code at -1.
  int32_t parameter = -1, code = -1;
  switch (pname) {
    case GL_GEOMETRY_VERTICES_OUT:
      // Both ends are allowed, so 0 and the limit itself pass.
      if (value >= 0 && value <= gc->limits.maxGeometryOutputVertices) {
        parameter = 0;
        code = value;
      }
      break;
    case GL_GEOMETRY_INPUT_TYPE:
      parameter = 1;
      code = codeOf(kInputTypes, std::size(kInputTypes));
      break;
    case GL_GEOMETRY_OUTPUT_TYPE:
      parameter = 2;
      code = codeOf(kOutputTypes, std::size(kOutputTypes));
      break;
    default: break;
  }
  if (parameter < 0 || code < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // The GL record keeps the value as the application gave it, so queries can return it unchanged,
  // while the compiler gets the code. An input type of GL_LINES is stored as GL_LINES and sent as
  // parameter 1, code 1.
  if (parameter == 0)
    p->geometryVerticesOut = value;
  else if (parameter == 1)
    p->geometryInputType = uint32_t(value);
  else
    p->geometryOutputType = uint32_t(value);
  compiler().ProgramParameter(compilerProgram(p), parameter, code);
}

GLhandleARB __glim_GetHandleARB(GLenum pname) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return 0;
  if (pname != GL_PROGRAM_OBJECT_ARB) return 0;
  const GLProgramObject* p = gc->state.shading.currentProgram;
  // No program has the name 0, so 0 can stand for no current program.
  return p ? p->header.name : 0;
}

void __glim_GetInfoLogARB(GLhandleARB object, GLsizei maxLength, GLsizei* length,
                          GLcharARB* infoLog) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (object == 0 || !table(gc)) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTableGuard guard(table(gc));
  const GLShaderProgramHeader* h = __glLookupShaderProgram(gc, object);
  if (!h || maxLength < 0) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Stays 0 when there is no buffer or no room. The object is still checked and length is still
  // written in that case.
  int32_t count = 0;
  if (infoLog && maxLength > 0)
    count = copyLog(h->compilerObject, h->kind == kGLShaderKind ? 1 : 0, maxLength, infoLog);
  if (length) *length = count;
}

namespace {

// The integer answer of glGetObjectParameter*ARB; false when nothing is
// written (an error recorded, or the quiet shader case).
bool objectParameter(GLContext* gc, uint32_t object, GLenum pname, GLint* value) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  // A null value pointer skips the lookup and ends in the same GL_INVALID_VALUE as a zero or
  // unknown name.
  const GLShaderProgramHeader* h = object && value ? __glLookupShaderProgram(gc, object) : nullptr;
  if (!h) {
    __glSetError(GL_INVALID_VALUE);
    return false;
  }
  const bool isShader = h->kind == kGLShaderKind;
  // Both views of the record are set up before its kind matters. Only the one that agrees with
  // isShader may be dereferenced, so cases tied to one kind test isShader first.
  const auto* s = reinterpret_cast<const GLShaderObject*>(h);
  const auto* p = reinterpret_cast<const GLProgramObject*>(h);
  // Records the error and returns false, so a case can reject the wrong kind with a single return.
  auto wrongKind = [] {
    __glSetError(GL_INVALID_OPERATION);
    return false;
  };
  switch (pname) {
    case GL_OBJECT_TYPE_ARB:
      *value = isShader ? GL_SHADER_OBJECT_ARB : GL_PROGRAM_OBJECT_ARB;
      return true;
    case GL_OBJECT_SUBTYPE_ARB:
      if (!isShader) return wrongKind();
      *value = GLint(s->type);
      return true;
    case GL_OBJECT_DELETE_STATUS_ARB:
      *value = isShader ? s->deletePending : p->deletePending;
      return true;
    case GL_OBJECT_COMPILE_STATUS_ARB:
      if (!isShader) return wrongKind();
      *value = s->compileState == kGLShaderCompiled;
      return true;
    case GL_OBJECT_LINK_STATUS_ARB:
      if (isShader) return wrongKind();
      *value = p->linked;
      return true;
    case GL_OBJECT_VALIDATE_STATUS_ARB:
      if (isShader) return wrongKind();
      *value = p->validateFlags == 0;
      return true;
    case GL_OBJECT_INFO_LOG_LENGTH_ARB:
      *value = compiler().GetStatus(h->compilerObject, isShader ? 1 : 0);
      return true;
    case GL_OBJECT_ATTACHED_OBJECTS_ARB:
      if (isShader) return wrongKind();
      *value = GLint(p->attachedCount);
      return true;
    case GL_OBJECT_ACTIVE_UNIFORMS_ARB:
    // These two cases share the program check and the tables. The count leaves out non-user
    // locatable rows and adds samplers, as in __glim_GetProgramiv.
    case GL_OBJECT_ACTIVE_UNIFORM_MAX_LENGTH_ARB: {
      if (isShader) return wrongKind();
      const ProgramBindingTables& t = p->bindingTables;
      *value = pname == GL_OBJECT_ACTIVE_UNIFORMS_ARB
                   ? GLint(t.uniformRowCount - (t.locatableRowCount - t.userRowCount) +
                           t.samplerRowCount)
                   : GLint(std::max(t.uniformNameLength, t.samplerNameLength));
      return true;
    }
    case GL_OBJECT_SHADER_SOURCE_LENGTH_ARB:
      if (!isShader) return wrongKind();
      *value = GLint(compiler().GetSourceLength(compilerShader(s)));
      return true;
    case GL_ACTIVE_ATTRIBUTES:
      if (isShader) return false;
      *value = GLint(p->bindingTables.attributeRowCount);
      return true;
    case GL_ACTIVE_ATTRIBUTE_MAX_LENGTH:
      if (isShader) return false;
      *value = GLint(p->bindingTables.attributeNameLength);
      return true;
    default: __glSetError(GL_INVALID_ENUM); return false;
  }
}

}  // namespace

void __glim_GetObjectParameterivARB(GLhandleARB object, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (!table(gc)) return;
  GLNameTableGuard guard(table(gc));
  GLint value = 0;
  // The answer goes through a local, so the caller's memory is written only on success. A null
  // params is passed on as null, which makes objectParameter record the error, and it is never
  // dereferenced.
  if (objectParameter(gc, object, pname, params ? &value : nullptr)) *params = value;
}

void __glim_GetObjectParameterfvARB(GLhandleARB object, GLenum pname, GLfloat* params) {
  GLContext* gc = __glCurrentContext();
  if (!table(gc)) return;
  GLNameTableGuard guard(table(gc));
  GLint value = 0;
  // The integer answer is converted only here, so both forms share one set of rules. A float holds
  // whole numbers exactly up to 16777216; larger ones may be rounded.
  if (objectParameter(gc, object, pname, params ? &value : nullptr)) *params = GLfloat(value);
}
