// The compiler's shader and program records: creation, source copies,
// reference counting, release and the per-stage attachment lists.
#include "interface/glsl_interface_impl.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "gl/stage_codes.h"
#include "interface/link.h"
#include "interface/thread_state.h"

namespace {

// While this is null, allocZeroed goes straight to calloc; once set, the hook is asked before each
// allocation made through that helper.
ObjectAllocationHook gAllocationHook = nullptr;

// Attachment lists grow by this many slots.
constexpr int32_t kListGrowth = 4;

// A hook that returns false makes the request fail just as exhausted memory does, so callers have
// one null case to handle. They also rely on the zeroing: fresh records start with null pointers
// and zero counts, and strings get their terminator from it.
void* allocZeroed(size_t count, size_t size) {
  if (gAllocationHook && !gAllocationHook(count * size)) return nullptr;
  return calloc(count, size);
}

// A copy of `text` followed by `extra` (may be null).
char* copyText(const char* text, const char* extra) {
  // With "ab" and "\n", n is 2 and m is 1, so 4 bytes are allocated and the last one stays zero as
  // the terminator.
  size_t n = strlen(text), m = extra ? strlen(extra) : 0;
  char* copy = static_cast<char*>(allocZeroed(n + m + 1, 1));
  if (!copy) return nullptr;
  memcpy(copy, text, n);
  if (m) memcpy(copy + n, extra, m);
  return copy;
}

// Points at the program's own fields rather than copying them, so a list that is grown through
// this view is updated in the program itself.
struct AttachList {
  ShaderObject*** slots;
  int32_t* capacity;
  int32_t* count;
};

// The program's list for a shader's stage kind; false for any other kind.
bool listOf(ProgramObject* program, const ShaderObject* shader, AttachList* list) {
  // For an unknown kind the list is left unset, so callers must test the result before they use
  // it.
  switch (shader->stageKind) {
    case kStageKindVertex:
      *list = {&program->vertexShaders, &program->vertexCapacity, &program->vertexCount};
      return true;
    case kStageKindFragment:
      *list = {&program->fragmentShaders, &program->fragmentCapacity, &program->fragmentCount};
      return true;
    case kStageKindGeometry:
      *list = {&program->geometryShaders, &program->geometryCapacity, &program->geometryCount};
      return true;
    default: return false;
  }
}

// The count may be smaller than the array: RecordXfbVaryings passes only the number of names
// copied so far.
void freeNames(char** names, int32_t count) {
  if (!names) return;
  for (int32_t i = 0; i < count; ++i) free(names[i]);
  free(names);
}

}  // namespace

void SetObjectAllocationHook(ObjectAllocationHook hook) { gAllocationHook = hook; }

ShaderObject* CreateShaderObject(int32_t stageKind, int32_t version) {
  auto* shader = static_cast<ShaderObject*>(allocZeroed(1, sizeof(ShaderObject)));
  if (!shader) return nullptr;
  // One zeroed byte is an empty string, so a new shader's log is never null.
  shader->infoLog = static_cast<char*>(allocZeroed(1, 1));
  if (!shader->infoLog) {
    free(shader);
    return nullptr;
  }
  shader->refCount = 1;
  shader->stageKind = stageKind;
  shader->objectVersion = version;
  return shader;
}

// Null or empty text drops the source. The copy is made before the old source is freed, so the
// text may even point into the current source.
int32_t SetShaderSource(ShaderObject* shader, const char* text) {
  char* copy = nullptr;
  if (text && *text) {
    copy = copyText(text, "\n");
    if (!copy) return 0;  // the old source stays
  }
  free(shader->source);
  shader->source = copy;
  // Only new text resets the status; clearing the source leaves a nonzero status, which
  // AttachShaderObject and DetachShaderObject refuse.
  if (copy) shader->statusWord = 0;
  return 1;
}

// Returns the references left; at 0 the shader has been freed and the pointer must not be used
// again.
int32_t ReleaseShaderObject(ShaderObject* shader) {
  if (!shader) return 0;
  int32_t left = --shader->refCount;
  if (left == 0) DestructShaderObject(shader);
  return left;
}

// Frees without looking at the reference count, so holders of a reference go through
// ReleaseShaderObject instead.
int32_t DestructShaderObject(ShaderObject* shader) {
  if (!shader) return 0;
  free(shader->infoLog);
  free(shader->source);
  release_unit_dump(shader->unitDump);
  free(shader);
  return 1;
}

ProgramObject* CreateProgramObject() {
  auto* program = static_cast<ProgramObject*>(allocZeroed(1, sizeof(ProgramObject)));
  if (!program) return nullptr;
  program->infoLog = static_cast<char*>(allocZeroed(1, 1));
  if (!program->infoLog) {
    free(program);
    return nullptr;
  }
  program->refCount = 1;
  // EncodeGeometryExecutable uses these two codes as indices into its primitive tables.
  program->geometryInputCode = 4;
  program->geometryOutputCode = 5;
  // A thread that has not set up the compiler yet leaves the words zero.
  if (const compiler_thread_state* state = current_compiler_thread_state())
    memcpy(program->configuration, state->configuration, sizeof program->configuration);
  return program;
}

int32_t ReleaseProgramObject(ProgramObject* program) {
  if (!program) return 0;
  int32_t left = --program->refCount;
  if (left == 0) FreeProgramObject(program);
  return left;
}

int32_t FreeProgramObject(ProgramObject* program) {
  if (!program) return 0;
  free(program->infoLog);
  // The GL side detaches every shader first; a reference still listed is
  // dropped here so that the shader is not kept alive by a freed program.
  const int32_t capacities[] = {program->vertexCapacity, program->fragmentCapacity,
                                program->geometryCapacity};
  ShaderObject** lists[] = {program->vertexShaders, program->fragmentShaders,
                            program->geometryShaders};
  // The scan runs to the capacity, not the count, because detaching leaves holes: attach A and B,
  // detach A, and the count is 1 while B still sits in slot 1.
  for (int k = 0; k < 3; ++k) {
    for (int32_t i = 0; lists[k] && i < capacities[k]; ++i)
      if (lists[k][i]) ReleaseShaderObject(lists[k][i]);
    free(lists[k]);
  }
  for (ShaderExecutable* e :
       {&program->vertexExecutable, &program->geometryExecutable, &program->fragmentExecutable})
    ReleaseShaderExecutable(e);
  // The bound comes from the program's own configuration copy, so the array must hold at least
  // that many rows.
  if (program->attribBindings) {
    for (uint32_t i = 0; i < program->configuration[kOglConfigMaxAttribs]; ++i)
      free(program->attribBindings[i].name);
    free(program->attribBindings);
  }
  if (program->fragDataBindings) {
    for (uint32_t i = 0; i < program->configuration[kOglConfigFragOutputs]; ++i)
      free(program->fragDataBindings[i].name);
    free(program->fragDataBindings);
  }
  freeNames(program->feedbackNames, program->feedbackCount);
  if (program->bindingTables) {
    FreeBindingTables(program->bindingTables);
    free(program->bindingTables);
  }
  free(program);
  return 1;
}

// Nothing checks for duplicates: a shader attached twice takes two slots and two references, and
// each needs its own detach.
bool AttachShaderObject(ProgramObject* program, ShaderObject* shader) {
  // A failed link's status word does not refuse: the program must be
  // mendable and linked again.
  if (shader->statusWord != 0) return false;
  AttachList list;
  if (!listOf(program, shader, &list)) {
    program->statusWord = kProgramStatusUnknownStage;
    return false;
  }
  ShaderObject** slots = *list.slots;
  int32_t slot = 0;
  while (slot < *list.capacity && slots[slot]) ++slot;
  // No hole was found. A full list of 4 becomes 8 and the shader goes into slot 4; the added slots
  // are zeroed and so read as free. The old list is freed only after the new one exists, so a
  // failed allocation changes nothing.
  if (slot == *list.capacity) {
    auto* grown = static_cast<ShaderObject**>(
        allocZeroed(size_t(*list.capacity) + kListGrowth, sizeof(ShaderObject*)));
    if (!grown) return false;
    if (slots) memcpy(grown, slots, size_t(*list.capacity) * sizeof(ShaderObject*));
    free(slots);
    *list.slots = slots = grown;
    *list.capacity += kListGrowth;
  }
  slots[slot] = shader;
  ++*list.count;
  ++shader->refCount;
  return true;
}

// A shader that is not in the list still gives true, with nothing changed.
bool DetachShaderObject(ProgramObject* program, ShaderObject* shader) {
  if (shader->statusWord != 0) return false;
  AttachList list;
  if (!listOf(program, shader, &list)) {
    program->statusWord = kProgramStatusUnknownStage;
    return false;
  }
  ShaderObject** slots = *list.slots;
  for (int32_t i = 0; i < *list.capacity; ++i) {
    if (slots[i] != shader) continue;
    // The slot is emptied, not closed up; the next attach reuses the first such hole.
    slots[i] = nullptr;
    --*list.count;
    ReleaseShaderObject(shader);
    break;
  }
  return true;
}

// All names are copied before the program is touched, so a failure keeps the previous list and
// mode. A count of zero or less clears the list.
bool RecordXfbVaryings(ProgramObject* program, int32_t count, const char* const* names,
                       int32_t bufferMode) {
  char** copies = nullptr;
  if (count > 0) {
    if (!names) return false;
    copies = static_cast<char**>(allocZeroed(size_t(count), sizeof(char*)));
    if (!copies) return false;
    for (int32_t i = 0; i < count; ++i) {
      copies[i] = names[i] ? copyText(names[i], nullptr) : nullptr;
      if (!copies[i]) {
        // Entries 0 to i - 1 are the ones that hold copies.
        freeNames(copies, i);
        return false;
      }
    }
  }
  program->feedbackSeparate = bufferMode;
  // The old names must go while feedbackCount still gives their number.
  freeNames(program->feedbackNames, program->feedbackCount);
  program->feedbackNames = copies;
  program->feedbackCount = count > 0 ? count : 0;
  return true;
}
