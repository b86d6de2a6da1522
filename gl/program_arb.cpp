// ARB vertex and fragment program objects on the GL side: the shared name
// table and its delete callback, the two default programs, binding per target
// with the copy of the bound program's local parameters, the program string
// with the error string and position, the program queries, the module hooks
// and the flags that tell validation whether a program is active. The device
// layer assembles the string and keeps the hardware side of each program.
#include "gl/program_arb.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <iterator>

#include "gl/command.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/drawable.h"
#include "gl/imports.h"
#include "gl/nametable.h"
#include "gl/shading.h"
#include "gl/validate.h"
#include "gl/vertex_array.h"
#include "gl_gen/device_slots.h"
#include "gl_gen/entries.h"

namespace {

// Reported for GL_MAX_PROGRAM_INSTRUCTIONS_ARB whichever target is asked about; no member of
// GLLimits stands behind it.
constexpr uint32_t kMaxProgramInstructions = 4096;
// Index of fragment programs in the per-target arrays (bound, defaults, local, env and the
// limits); vertex programs use 0. __glProgramARBTargetIndex hands out the same numbers, so the two
// have to agree.
constexpr uint32_t kFragmentTarget = 1;

// Null once __glFreeProgramARBState has run, so callers test the result before using it.
GLNameTable* table(GLContext* gc) { return gc->objects.programNamesARB; }

// Null is accepted, so a program that never got a string can pass its string pointer without a
// test.
void freeBlock(GLContext* gc, void* block) {
  if (block) __glContextImports(gc)->free(gc, block);
}

// The context copy of the bound program's local parameters takes the
// program's values and change counter; the program counts as changed.
void copyLocals(GLContext* gc, uint32_t t, const GLProgramARB* program) {
  // A stamp equal to the program's change counter means that this copy is current. When another
  // context sharing the program sets a local parameter, the counter moves but this stamp does not,
  // and the next bind here sees the difference.
  GLProgramARBState& s = gc->programsARB;
  std::memcpy(s.local[t].values, program->local, sizeof s.local[t].values);
  s.localStamp[t] = program->localChangeCounter;
  // Each target has its own bit: index 0 marks kGLProgramARBChanged itself, index 1 the bit above
  // it.
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLProgramARBChanged << t);
}

// The program of a nonzero name, made on its first bind; null (error
// recorded) when it cannot be made. The table's lock is held by the caller.
GLProgramARB* lookupOrCreate(GLContext* gc, GLNameTable* t, uint32_t target, uint32_t name) {
  if (auto* p = static_cast<GLProgramARB*>(__glLookupObject(gc, t, name))) return p;
  auto* p = static_cast<GLProgramARB*>(__glContextImports(gc)->calloc(gc, 1, sizeof(GLProgramARB)));
  if (!p) {
    __glSetError(GL_OUT_OF_MEMORY);
    return nullptr;
  }
  // The block comes zeroed, so a new program starts with no string, no status flags and zero local
  // parameters; only its identity needs setting.
  __glInitProgramARB(gc, p, target, name);
  // Read before the name is marked, because afterwards it would always look used. A failure then
  // gives back only a name that this call took, and a name that was in use beforehand stays in
  // use.
  const bool wasUsed = __glIsNameUsed(gc, t, name);
  if (!__glMarkNameUsed(gc, t, name) || !__glStoreObject(gc, t, name, p)) {
    if (!wasUsed) __glReleaseNames(gc, t, name, 1);
    freeBlock(gc, p);
    return nullptr;
  }
  return p;
}

// Drops one binding of a named program; the last binding of a delete-pending
// program destroys it.
void releaseBinding(GLContext* gc, GLProgramARB* program) {
  // The default programs have name 0 and their bindings are not counted, so there is nothing to
  // drop for them. The zero test keeps the count from going below zero.
  if (program->name == 0 || program->bindCount == 0) return;
  // A delete-pending program with two bindings goes from 2 to 1 and survives; the next release
  // takes it to 0 and destroys it. Without the pending flag it stays in the table at a count of 0,
  // ready to be bound again.
  if (--program->bindCount != 0 || !(program->deletionFlags & kGLProgramARBDeletePending)) return;
  // The caller holds the table's lock. The count is already 0 here, so __glDeleteProgramARBObject
  // frees the program instead of marking it pending again.
  if (GLNameTable* t = table(gc))
    __glDeleteObjectByName(gc, t, program->name, __glDeleteProgramARBObject);
}

// ---- the program query table ----

enum class ProgramValue : uint8_t {
  kLength,             // the bound program's string length
  kBinding,            // its name
  kFormat,             // its format
  kNativeInstructions, // what the assembler counted
  kUnderNativeLimits,
  kInstructionLimit,   // 4096
  kPerTarget,          // a limit of the target
  kShared,             // a limit of both targets
  kNone,               // accepted; nothing is written
};

// One accepted pname. The value selects the case in __glim_GetProgramivARB; a member pointer is
// set only for kPerTarget or kShared and is null in all other rows, so those cases must not read
// it.
struct ProgramQueryRow {
  GLenum pname;
  ProgramValue value;
  // Points at a two-element limit indexed by target: for GL_MAX_PROGRAM_TEMPORARIES_ARB on the
  // fragment target the query reads maxProgramTemporaries[1].
  int32_t (GLLimits::*perTarget)[2];
  int32_t GLLimits::*shared;
};

constexpr ProgramQueryRow row(GLenum pname, ProgramValue v) { return {pname, v, nullptr, nullptr}; }
// Pairs the kind with its limit pointer, so that a kPerTarget row cannot be written without one;
// shared() does the same for kShared.
constexpr ProgramQueryRow perTarget(GLenum pname, int32_t (GLLimits::*limit)[2]) {
  return {pname, ProgramValue::kPerTarget, limit, nullptr};
}
constexpr ProgramQueryRow shared(GLenum pname, int32_t GLLimits::*limit) {
  return {pname, ProgramValue::kShared, nullptr, limit};
}

// A native limit and its general counterpart mostly read the same GLLimits member, so changing
// that member changes both answers. The kNone rows keep their pnames from raising GL_INVALID_ENUM
// although no value is delivered.
constexpr ProgramQueryRow kProgramQueries[] = {
    row(GL_PROGRAM_LENGTH_ARB, ProgramValue::kLength),
    row(GL_PROGRAM_BINDING_ARB, ProgramValue::kBinding),
    row(GL_PROGRAM_FORMAT_ARB, ProgramValue::kFormat),
    row(GL_PROGRAM_NATIVE_INSTRUCTIONS_ARB, ProgramValue::kNativeInstructions),
    row(GL_PROGRAM_UNDER_NATIVE_LIMITS_ARB, ProgramValue::kUnderNativeLimits),
    row(GL_MAX_PROGRAM_INSTRUCTIONS_ARB, ProgramValue::kInstructionLimit),
    perTarget(GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB, &GLLimits::maxProgramNativeInstructions),
    perTarget(GL_MAX_PROGRAM_TEMPORARIES_ARB, &GLLimits::maxProgramTemporaries),
    perTarget(GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB, &GLLimits::maxProgramTemporaries),
    perTarget(GL_MAX_PROGRAM_PARAMETERS_ARB, &GLLimits::maxProgramParameters),
    perTarget(GL_MAX_PROGRAM_NATIVE_PARAMETERS_ARB, &GLLimits::maxProgramParameters),
    shared(GL_MAX_PROGRAM_ATTRIBS_ARB, &GLLimits::maxVertexAttribs),
    shared(GL_MAX_PROGRAM_NATIVE_ATTRIBS_ARB, &GLLimits::maxVertexAttribs),
    perTarget(GL_MAX_PROGRAM_ADDRESS_REGISTERS_ARB, &GLLimits::maxProgramAddressRegisters),
    perTarget(GL_MAX_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, &GLLimits::maxProgramAddressRegisters),
    perTarget(GL_MAX_PROGRAM_LOCAL_PARAMETERS_ARB, &GLLimits::maxProgramLocalParameters),
    perTarget(GL_MAX_PROGRAM_ENV_PARAMETERS_ARB, &GLLimits::maxProgramEnvParameters),
    shared(GL_MAX_PROGRAM_ALU_INSTRUCTIONS_ARB, &GLLimits::maxProgramAluInstructions),
    shared(GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, &GLLimits::maxProgramAluInstructions),
    shared(GL_MAX_PROGRAM_TEX_INSTRUCTIONS_ARB, &GLLimits::maxProgramTexInstructions),
    shared(GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, &GLLimits::maxProgramTexInstructions),
    shared(GL_MAX_PROGRAM_TEX_INDIRECTIONS_ARB, &GLLimits::maxProgramTexIndirections),
    shared(GL_MAX_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, &GLLimits::maxProgramTexIndirections),
    row(GL_PROGRAM_ALU_INSTRUCTIONS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_TEX_INSTRUCTIONS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_TEX_INDIRECTIONS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_NATIVE_TEX_INDIRECTIONS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_INSTRUCTIONS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_TEMPORARIES_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_NATIVE_TEMPORARIES_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_PARAMETERS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_NATIVE_PARAMETERS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_ATTRIBS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_NATIVE_ATTRIBS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_ADDRESS_REGISTERS_ARB, ProgramValue::kNone),
    row(GL_PROGRAM_NATIVE_ADDRESS_REGISTERS_ARB, ProgramValue::kNone),
};
// A row added or removed here needs the same change in kGLProgramARBQueryCount.
static_assert(std::size(kProgramQueries) == kGLProgramARBQueryCount);

// Null means that the pname is not accepted, which the caller turns into GL_INVALID_ENUM.
const ProgramQueryRow* findQuery(GLenum pname) {
  for (const ProgramQueryRow& r : kProgramQueries)
    if (r.pname == pname) return &r;
  return nullptr;
}

}  // namespace

// ---- internal operations ----

bool __glProgramARBTargetIndex(uint32_t target, uint32_t* t) {
  // The index is written only on success, and the error is recorded here, so callers simply return
  // on false.
  switch (target) {
    case GL_VERTEX_PROGRAM_ARB: *t = 0; return true;
    case GL_FRAGMENT_PROGRAM_ARB: *t = 1; return true;
    default: __glSetError(GL_INVALID_ENUM); return false;
  }
}

// The device is asked on each call; nothing is cached. The flags start at zero, so strict
// behaviour applies unless the bit is reported. Leniency keeps a failed assembly from recording a
// GL error and makes the parameter setters ignore local indices past the limit.
bool __glProgramARBLenient(GLContext* gc) {
  uint64_t flags = 0;
  __glQueryDeviceFlags(gc, &flags);
  return (flags & kGLDeviceLenientPrograms) != 0;
}

// Sets identity and counters only and relies on the caller for zeroed memory: calloc in
// lookupOrCreate, memset for the defaults. The target is the index 0 or 1, not the GL enum.
void __glInitProgramARB(GLContext*, GLProgramARB* program, uint32_t target, uint32_t name) {
  program->bindCount = 0;
  program->stringGeneration = 0;
  program->target = target;
  program->name = name;
}

// Also called with name 0 by the delete callback and the teardown, to return to the default
// program. Held geometry is flushed first because it belongs to the program that is still bound.
void __glBindProgramARBTarget(GLContext* gc, uint32_t t, uint32_t name) {
  if (t >= kGLProgramARBTargets) return;
  __glFlushHeldGeometry(gc);
  GLProgramARBState& s = gc->programsARB;
  GLProgramARB* old = s.bound[t];
  // Rebinding the current name touches neither the table nor the bind count, otherwise a repeated
  // bind would leak a reference. Name 0 takes this path too when the default is bound, as the
  // default's own name is 0.
  if (old && old->name == name) {
    // The counter differs when the program's locals were changed through another context; the copy
    // is refreshed only then.
    if (old->localChangeCounter != s.localStamp[t]) copyLocals(gc, t, old);
    __glDeviceCall<kDevCreateProgramARB>(gc, old);
    return;
  }

  GLProgramARB* program = &s.defaults[t];
  GLNameTable* names = table(gc);
  if (name != 0) {
    if (!names) {
      __glSetError(GL_OUT_OF_MEMORY);
      return;
    }
    // One lock spans the lookup, the target check and the count, so a context sharing the table
    // cannot destroy the program before its new binding is counted.
    GLNameTableGuard guard(names);
    program = lookupOrCreate(gc, names, t, name);
    if (!program) return;
    // A program keeps the target of its first bind. Binding a name made as a vertex program to the
    // fragment target fails here, with the old binding and both counts untouched.
    if (program->target != t) {
      __glSetError(GL_INVALID_OPERATION);
      return;
    }
    ++program->bindCount;
  }
  // The new binding is in place before the old one goes, so that a program
  // destroyed with its last binding is no longer bound here.
  s.bound[t] = program;
  // The lock is taken afresh, since releasing the last binding may delete through the table. If
  // the old program is the default, the release does nothing.
  if (old && names) {
    GLNameTableGuard guard(names);
    releaseBinding(gc, old);
  }
  copyLocals(gc, t, program);
  __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
  __glDeviceCall<kDevCreateProgramARB>(gc, program);
}

// Returns true when the program was freed and false when it lives on, marked for deletion, because
// it is still bound somewhere.
bool __glDeleteProgramARBObject(GLContext* gc, void* object) {
  auto* program = static_cast<GLProgramARB*>(object);
  if (!program) return false;
  const uint32_t t = program->target;
  // Deleting the program bound in this context first puts the default in its place. The pending
  // flag is cleared beforehand: otherwise the release inside that bind could drop the last binding
  // and destroy the program while this call still uses it.
  if (t < kGLProgramARBTargets && gc->programsARB.bound[t] == program) {
    program->deletionFlags &= ~kGLProgramARBDeletePending;
    __glBindProgramARBTarget(gc, t, 0);
  }
  // The remaining bindings belong to other contexts of the share group. The flag lets
  // releaseBinding finish the deletion when the last of them goes.
  if (program->bindCount > 0) {
    program->deletionFlags |= kGLProgramARBDeletePending;
    return false;
  }
  // The device side goes while the program still exists, and the name is released before the block
  // that holds it is freed.
  __glDeviceCall<kDevDeleteProgramARB>(gc, &program->hwProgram);
  if (GLNameTable* names = table(gc)) __glReleaseNames(gc, names, program->name, 1);
  freeBlock(gc, program->string);
  freeBlock(gc, program);
  return true;
}

// ---- module hooks ----

void __glInitProgramARBState(GLContext* gc) {
  if (!gc->objects.programNamesARB)
    gc->objects.programNamesARB =
        __glNewNameTableOfKind(gc, kGLNamesProgramsARB, __glDeleteProgramARBObject);
  GLProgramARBState& s = gc->programsARB;
  // A position of -1 stands for no error, as after a successful program string.
  s.errorPosition = -1;
  gc->programErrorString[0] = 0;
  for (uint32_t t = 0; t < kGLProgramARBTargets; ++t) {
    GLProgramARB& p = s.defaults[t];
    // The defaults live inside the context and not in the name table. Zeroing one leaves it
    // without a string and without the valid flag, so enabling a target before giving it a program
    // leaves that target invalid.
    std::memset(&p, 0, sizeof p);
    __glInitProgramARB(gc, &p, t, 0);
    p.errorPosition = -1;
    s.bound[t] = &p;
    // The same synchronising as copyLocals, but without marking anything changed.
    std::memcpy(s.local[t].values, p.local, sizeof s.local[t].values);
    s.localStamp[t] = p.localChangeCounter;
    std::memset(s.local[t].dirty, 0, sizeof s.local[t].dirty);
    std::memset(s.env[t].dirty, 0, sizeof s.env[t].dirty);
  }
}

void __glShareProgramsARB(GLContext* gc, GLContext* share) {
  GLNameTable* theirs = share->objects.programNamesARB;
  // Without the equality test a context already using this table would free the reference it is
  // about to take again.
  if (!theirs || gc->objects.programNamesARB == theirs) return;
  __glFreeNameTable(gc, gc->objects.programNamesARB);
  gc->objects.programNamesARB = __glReferenceNameTable(gc, theirs);
}

void __glFreeProgramARBState(GLContext* gc) {
  GLProgramARBState& s = gc->programsARB;
  for (uint32_t t = 0; t < kGLProgramARBTargets; ++t) {
    // Named bindings go while the name table still exists, because the release looks the table up
    // and a delete-pending program is destroyed through it.
    if (s.bound[t] && s.bound[t]->name != 0) __glBindProgramARBTarget(gc, t, 0);
    GLProgramARB& d = s.defaults[t];
    __glDeviceCall<kDevDeleteProgramARB>(gc, &d.hwProgram);
    // No table owns the defaults, so their strings are freed by hand; the records themselves are
    // part of the context. Clearing the pointer and length keeps a later call from freeing the
    // string twice.
    freeBlock(gc, d.string);
    d.string = nullptr;
    d.stringLength = 0;
  }
  __glFreeNameTable(gc, gc->objects.programNamesARB);
  gc->objects.programNamesARB = nullptr;
}

// ---- the flags validation reads ----

void __glUpdateVertexProgramEnabled(GLContext* gc) {
  // The enable alone is not enough: the flag is 1 only if the bound program also assembled
  // successfully.
  const GLProgramARB* p = gc->programsARB.bound[0];
  gc->state.shading.vertexProgramARBActive =
      gc->state.enables.vertexProgramARB && p && (p->status & kGLProgramARBValid) ? 1 : 0;
}

void __glUpdateFragmentProgramEnabled(GLContext* gc) {
  const GLProgramARB* p = gc->programsARB.bound[kFragmentTarget];
  GLShadingState& sh = gc->state.shading;
  sh.fragmentProgramARBActive =
      gc->state.enables.fragmentProgramARB && p && (p->status & kGLProgramARBValid) ? 1 : 0;
  // An active program's samplers are the fragment stage's sampling source.
  if (!sh.fragmentProgramARBActive) return;
  constexpr uint32_t kSamplers = sizeof(GLProgramARB::samplerTargets) / sizeof(uint32_t);
  // Units beyond the program's own sampler array read as no target, and so does any stored code
  // above kGLTargetRectangle.
  for (uint32_t u = 0; u < std::size(sh.fragmentProgramARBTargets); ++u) {
    const uint32_t target = u < kSamplers ? p->samplerTargets[u] : kGLTargetNone;
    sh.fragmentProgramARBTargets[u] = target <= kGLTargetRectangle ? target : kGLTargetNone;
  }
}

// True when an enabled target would really be used with an unusable program. A linked GLSL program
// that has the stage takes it over, so the ARB program of that stage is then not examined.
bool __glARBProgramInvalid(const GLContext* gc) {
  const GLProgramObject* glsl = gc->state.shading.currentProgram;
  const auto invalid = [&](bool enabled, uint32_t target, int stage) {
    if (!enabled || (glsl && glsl->linked && glsl->hasStage[stage])) return false;
    const GLProgramARB* p = gc->programsARB.bound[target];
    return !p || !(p->status & kGLProgramARBValid);
  };
  return invalid(gc->state.enables.vertexProgramARB, 0, kGLStageVertex) ||
         invalid(gc->state.enables.fragmentProgramARB, kFragmentTarget, kGLStageFragment);
}

// ---- commands: objects and binding ----

void __glim_GenProgramsARB(GLsizei n, GLuint* programs) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  // A count of zero is an error here as well as a negative one, and no names are written.
  if (n <= 0 || !programs) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  GLNameTable* t = table(gc);
  if (!t || !__glGenObjectNames(gc, t, uint32_t(n), programs))
    __glSetError(GL_OUT_OF_MEMORY);  // no table, or no run of n free names
}

void __glim_DeleteProgramsARB(GLsizei n, const GLuint* programs) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  if (n <= 0 || !programs) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Vertices still held were issued with the programs about to go, so they are flushed before the
  // first deletion.
  __glFlushHeldGeometry(gc);
  GLNameTable* t = table(gc);
  if (!t) return;
  // Held over the whole loop, which also covers the lock that the delete callback's release of
  // names expects. Zero entries are skipped, since the default programs cannot be deleted.
  GLNameTableGuard guard(t);
  for (GLsizei i = 0; i < n; ++i)
    if (programs[i] != 0) __glDeleteObjectByName(gc, t, programs[i], __glDeleteProgramARBObject);
}

// Zero stands for the default programs, which are not objects of the table, so the answer for it
// is GL_FALSE.
GLboolean __glim_IsProgramARB(GLuint program) {
  GLContext* gc = __glCurrentContext();
  GLNameTable* t = table(gc);
  return program != 0 && t && __glIsObject(gc, t, program) ? GL_TRUE : GL_FALSE;
}

void __glim_BindProgramARB(GLenum target, GLuint program) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t t;
  if (!__glProgramARBTargetIndex(target, &t)) return;
  __glBindProgramARBTarget(gc, t, program);
}

// ---- commands: the program string ----

void __glim_ProgramStringARB(GLenum target, GLenum format, GLsizei len, const void* string) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t t;
  if (!__glProgramARBTargetIndex(target, &t)) return;
  // The checks run in a fixed order and the first failure returns, so a bad target is reported
  // ahead of a bad format, and that ahead of a bad length. Up to this point the program is
  // untouched.
  if (format != GL_PROGRAM_FORMAT_ASCII_ARB) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  GLProgramARBState& s = gc->programsARB;
  GLProgramARB* program = s.bound[t];
  if (len <= 0 || !string || !program) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  __glFlushHeldGeometry(gc);

  freeBlock(gc, program->string);
  program->string = nullptr;
  program->stringLength = 0;
  // The caller's text need not be terminated: for a length of 10, 11 bytes are allocated and the
  // last is set to 0. The stored length stays 10, which is what GL_PROGRAM_LENGTH_ARB reports.
  auto* copy = static_cast<char*>(__glContextImports(gc)->malloc(gc, size_t(len) + 1));
  if (!copy) {
    __glSetError(GL_OUT_OF_MEMORY);
    return;
  }
  std::memcpy(copy, string, size_t(len));
  copy[len] = 0;
  program->string = copy;
  program->stringGeneration++;
  program->format = GL_PROGRAM_FORMAT_ASCII_ARB;
  program->stringLength = uint32_t(len);

  // The device reads the copied string out of the program. On failure the position and text it
  // left in the program are copied to the context, where they describe the latest program string
  // rather than a particular program.
  if (__glDeviceCall<kDevProgramStringARB>(gc, program)) {
    s.errorPosition = -1;
    gc->programErrorString[0] = 0;
    program->status |= kGLProgramARBValid;
  } else {
    s.errorPosition = program->errorPosition;
    // The assembler's text may fill the whole buffer: the copy always ends.
    constexpr size_t kBytes = sizeof gc->programErrorString;
    static_assert(kBytes <= sizeof program->errorString);
    std::memcpy(gc->programErrorString, program->errorString, kBytes - 1);
    gc->programErrorString[kBytes - 1] = 0;
    program->status &= ~kGLProgramARBValid;
    // Leniency suppresses only the GL error; the position, the text and the cleared valid flag
    // still show the failure.
    if (!__glProgramARBLenient(gc)) __glSetError(GL_INVALID_OPERATION);
  }
  // Set whether or not assembly succeeded, because the text is kept and can be queried either way;
  // kGLProgramARBValid alone tells whether it can run.
  program->status |= kGLProgramARBHasString;
  __glInvalidateArrayPaths(gc, kGLInvalidateAttribs);
  __glMarkGroupDirty(gc, kGLDirtyProgram, kGLProgramARBChanged << t);
}

// ---- commands: queries ----

void __glim_GetProgramivARB(GLenum target, GLenum pname, GLint* params) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t t;
  if (!__glProgramARBTargetIndex(target, &t)) return;
  // Comes after the target check, so a bad target still records its error even when there is
  // nowhere to write.
  if (!params) return;
  const ProgramQueryRow* r = findQuery(pname);
  if (!r) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLProgramARB* p = gc->programsARB.bound[t];
  const GLLimits& l = gc->limits;
  switch (r->value) {
    case ProgramValue::kLength: *params = p ? GLint(p->stringLength) : 0; return;
    case ProgramValue::kBinding: *params = p ? GLint(p->name) : 0; return;
    case ProgramValue::kFormat: *params = p ? GLint(p->format) : 0; return;
    case ProgramValue::kNativeInstructions: *params = p ? GLint(p->nativeInstructions) : 0; return;
    case ProgramValue::kUnderNativeLimits: *params = p ? GLint(p->underNativeLimits) : 0; return;
    case ProgramValue::kInstructionLimit: *params = GLint(kMaxProgramInstructions); return;
    // Applies the row's member pointer to this context's limits and then picks the element of the
    // target.
    case ProgramValue::kPerTarget: *params = (l.*(r->perTarget))[t]; return;
    case ProgramValue::kShared: *params = l.*(r->shared); return;
    case ProgramValue::kNone: return;
  }
}

void __glim_GetProgramStringARB(GLenum target, GLenum pname, void* string) {
  GLContext* gc = __glCurrentContext();
  if (__glRefuseInsideBeginEnd(gc)) return;
  uint32_t t;
  if (!__glProgramARBTargetIndex(target, &t)) return;
  if (pname != GL_PROGRAM_STRING_ARB) {
    __glSetError(GL_INVALID_ENUM);
    return;
  }
  const GLProgramARB* p = gc->programsARB.bound[t];
  if (!p) {
    __glSetError(GL_INVALID_OPERATION);
    return;
  }
  // The pointer is required even when the program has no string and nothing would be copied. No
  // terminator is written, so the caller adds its own.
  if (!string) {
    __glSetError(GL_INVALID_VALUE);
    return;
  }
  // Exactly GL_PROGRAM_LENGTH_ARB bytes: none for a program without a string.
  if (p->string && p->stringLength) std::memcpy(string, p->string, p->stringLength);
}
