// The tables of a linked GLSL program, built from the link's binding tables:
// attribute and fragment-output maps, the sampler map, the default storage
// of each constant-buffer slot, the built-in state uniforms, the location
// table and the feedback varying matches; the per-unit sampler lists of the
// current program; and the name lookups of glGetUniformLocation.
#include "gl/program_tables.h"

#include <GL/gl.h>

#include <cstdint>
#include <cstring>
#include <iterator>

#include "gl/command.h"
#include "gl/compiler_table.h"
#include "gl/context.h"
#include "gl/imports.h"
#include "gl/uniform_storage.h"
#include "gl/validate.h"
#include "gl_gen/device_slots.h"

namespace {

// The device's per-stage fields are indexed by GLShaderStage.
constexpr int kShaderStageOf[3] = {kGLStageVertex, kGLStageFragment, kGLStageGeometry};

// By data type code - 38: the sampler's target code.
constexpr uint8_t kSamplerTargets[] = {
    1,  2,  3,  4, 5, 5,  1, 2,  // 38-45: 1D, 2D, 3D, cube, rect, rect shadow, 1D and 2D shadow
    6,  7,  11, 6, 7, 11, 4, 8,  // 46-53: arrays, array shadows, cube shadow, buffer
    1,  2,  3,  4, 5, 6,  7,     // 54-60: integer samplers
    11, 11, 8,                   // 61-63: integer cube arrays, integer buffer
    1,  2,  3,  4, 5, 6,  7,     // 64-70: unsigned samplers
    11, 11, 8,                   // 71-73: unsigned cube arrays, unsigned buffer
};
// Type codes below this one are not samplers; the code minus 38 indexes kSamplerTargets.
constexpr uint32_t kFirstSamplerType = 38;

// Slot base of each attribute kind; -1 for kinds without a slot of their own.
constexpr int32_t kAttribSlotBase[16] = {0, 16, 2, -1, 8, -1, 3, 5, -1, -1, -1, 0, 0, 0, 0, 0};

// Kinds of 16 and above count from slot 0. The table bound must match the array, which has 16
// entries.
int32_t attribSlotBase(uint32_t kind) { return kind < 16 ? kAttribSlotBase[kind] : 0; }

// Columns of a matrix type code (12-20), 0 for any other type.
uint32_t matrixColumns(uint32_t dataType) {
  // The first three entries are the square matrices. Type 14 gives index 2 and so 4 columns, while
  // type 15 gives index 3 and 2 columns.
  constexpr uint8_t kColumns[9] = {2, 3, 4, 2, 2, 3, 3, 4, 4};
  return dataType >= 12 && dataType <= 20 ? kColumns[dataType - 12] : 0;
}

const ProgramBindingTables& tablesOf(const GLProgramObject* p) { return p->bindingTables; }

// Calls fn(row, stage, slot) for each sampler element and stage that uses it. The stage is the
// device's order (vertex, fragment, geometry), not GLShaderStage, and the slot is program-wide:
// the stage's base plus its register. An array element used in two stages is reported twice, under
// different slots. The sampler map, the unit lists and the conflict check all walk through here,
// so they agree on which slots exist.
template <typename Fn>
void forEachUsedSampler(const GLProgramObject* p, Fn&& fn) {
  const ProgramBindingTables& t = tablesOf(p);
  if (!t.samplers) return;
  for (uint32_t r = 0; r < t.samplerRowCount; ++r) {
    const ProgramSamplerRow& row = t.samplers[r];
    if (!row.elements) continue;
    for (uint32_t e = 0; e < row.elementCount; ++e)
      for (int s = 0; s < 3; ++s) {
        if (!row.elements[e].usedInStage[s]) continue;
        const uint32_t local = row.elements[e].registerInStage[s];
        // A stage has 16 sampler slots; anything past them names no slot.
        if (local >= 16) continue;
        fn(row, s, kGLSamplerSlotBase[s] + local);
      }
  }
}

// Drops the handles and then synchronises, so that the device-facing table no longer points at
// storage inside a released handle.
void releaseConstantBuffers(GLContext* gc, GLProgramObject* p) {
  for (int i = 0; i < kGLConstantBufferHandles; ++i) {
    if (p->constantBufferHandles[i]) __glReleaseBindableUniform(gc, p->constantBufferHandles[i]);
    p->constantBufferHandles[i] = nullptr;
    p->constantBufferOffsets[i] = 0;
    p->constantBufferSizes[i] = 0;
  }
  __glSyncProgramUniformBuffers(p);
}

void freeFeedbackMatches(GLContext* gc, GLProgramObject* p) {
  GLImports* imports = __glContextImports(gc);
  imports->free(gc, p->feedbackVaryingRows);
  // The inner lists go before the array that holds them. The pointers and the count are reset at
  // the end, so a second call finds no list left to free, as when the tables are rebuilt after a
  // relink.
  if (p->feedbackVaryingLists) {
    for (uint32_t i = 0; i < p->feedbackVaryingListCount; ++i)
      imports->free(gc, p->feedbackVaryingLists[i]);
  }
  imports->free(gc, p->feedbackVaryingLists);
  imports->free(gc, p->feedbackVaryingFound);
  imports->free(gc, p->feedbackTables);
  p->feedbackTables = nullptr;
  p->feedbackVaryingRows = nullptr;
  p->feedbackVaryingLists = nullptr;
  p->feedbackVaryingListCount = 0;
  p->feedbackVaryingFound = nullptr;
}

// Flags, masks and entries are reset together; markBuiltin only ever sets bits, so stale ones
// would survive a relink.
void clearBuiltins(GLProgramObject* p) {
  p->builtins = GLBuiltinUniforms{};
  p->builtinPresence = 0;
}

// Fills the three stages of one entry from the row. The step moves the offset from the row's first
// used element to the wanted one and is the same in each stage.
void copyBinding(BuiltinUniformBinding& entry, const ProgramUniformRow& row, uint32_t step) {
  for (int s = 0; s < 3; ++s) {
    entry.used[s] = row.usedInStage[s];
    entry.buffer[s] = row.constantBufferInStage[s];
    entry.offset[s] = row.startInStage[s] + step;
  }
}

// One built-in row into the table: a single entry, or one entry per used
// element of the per-unit arrays and of gl_ClipPlane.
void markBuiltin(GLProgramObject* p, const ProgramUniformRow& row) {
  // Code 0 and codes beyond the map are not built-in state, and checking them here keeps the map
  // access in range.
  if (row.stateCode == 0 || row.stateCode >= kGLBuiltinStateCodes) return;
  const GLBuiltinStateCode c = kGLBuiltinStateCodeMap.codes[row.stateCode];
  GLBuiltinUniforms& b = p->builtins;
  // Each kind sets its group bit and a finer flag; the kinds with a single entry then break out to
  // the shared copy at the end, while the per-element kinds copy inside their loop and return.
  switch (c.kind) {
    case kGLBuiltinMatrix:
      p->builtinPresence |= kGLBuiltinGroupMatrix;
      b.matrixFlags |= 1u << c.field;
      break;
    case kGLBuiltinLight:
      p->builtinPresence |= kGLBuiltinGroupLight;
      // Two levels: the mask tells which lights are read at all, and the flags of a light tell
      // which of its fields are.
      b.lightMask |= 1u << c.light;
      b.lightFlags[c.light] |= 1u << c.field;
      break;
    case kGLBuiltinState:
      p->builtinPresence |= kGLBuiltinGroupState;
      b.stateFlags |= 1u << c.field;
      break;
    case kGLBuiltinMaterial:
      p->builtinPresence |= kGLBuiltinGroupMaterial;
      b.materialFlags |= 1u << c.field;
      break;
    case kGLBuiltinUnit:
    case kGLBuiltinClipPlane: {
      const bool unit = c.kind == kGLBuiltinUnit;
      // Units past the eight with entries, and clip planes 6 and 7, have no
      // entry: they would land on the entries that follow.
      const uint32_t limit = unit ? uint32_t(kGLBuiltinUnits) : kGLBuiltinClipPlanes;
      // Offsets count 4-byte components: an ordinary element is 4 of them, while unit fields from
      // 9 up take 16 an element.
      const uint32_t stride = unit && c.field >= 9 ? 16 : 4;
      // Only the used range of the array is walked. The row's start belongs to lowestElement, so
      // with a lowest element of 2 and a stride of 4, element 2 is at the start and element 4 at
      // the start plus 8.
      for (uint32_t j = row.lowestElement; j < row.elementEnd && j < limit; ++j) {
        if (unit) {
          p->builtinPresence |= kGLBuiltinGroupUnit;
          b.unitMask |= 1u << j;
          b.unitFlags[j] |= 1u << c.field;
        } else {
          p->builtinPresence |= kGLBuiltinGroupState;
          // The clip planes share the state flags with the single state fields; plane 0 is bit 3
          // and plane 5 is bit 8.
          b.stateFlags |= 1u << (3 + j);
        }
        copyBinding(__glBuiltinEntry(b, __glBuiltinEntryIndex(c, j)), row,
                    (j - row.lowestElement) * stride);
      }
      return;
    }
    default: return;
  }
  copyBinding(__glBuiltinEntry(b, __glBuiltinEntryIndex(c, 0)), row, 0);
}

bool sameBaseName(const char* rowName, const char* name, size_t baseLength) {
  // The looked-up name may go on with a subscript, so it is not terminated at baseLength and a
  // plain string compare would fail. The length test comes first, which keeps "color" from
  // matching a row called "colorScale".
  return rowName && std::strlen(rowName) == baseLength &&
         std::memcmp(rowName, name, baseLength) == 0;
}

}  // namespace

// Turns a flat entry number into a member. The ranges follow one another as matrices, lights,
// units, state and material, so each test needs the ones before it to have failed. Within the
// lights, kGLBuiltinLightBindings + 2 past the base is lights[1][2]. Numbers beyond the end land
// on the last material entry instead of outside the table.
BuiltinUniformBinding& __glBuiltinEntry(GLBuiltinUniforms& b, uint32_t n) {
  if (n < kGLBuiltinLightBase) return b.matrix[n];
  if (n < kGLBuiltinUnitBase) {
    n -= kGLBuiltinLightBase;
    return b.lights[n / kGLBuiltinLightBindings][n % kGLBuiltinLightBindings];
  }
  if (n < kGLBuiltinStateBase) {
    n -= kGLBuiltinUnitBase;
    return b.units[n / kGLBuiltinUnitBindings][n % kGLBuiltinUnitBindings];
  }
  if (n < kGLBuiltinMaterialBase) return b.state[n - kGLBuiltinStateBase];
  n -= kGLBuiltinMaterialBase;
  return b.material[n < uint32_t(kGLBuiltinMaterialBindings) ? n : kGLBuiltinMaterialBindings - 1];
}

// Gives 0 for anything that is not a sampler. Type 53 yields index 15 and target code 8; type 74
// yields index 36, one past the table, and so 0. The subtraction wraps for types under 38, which
// is why the lower bound is tested as well.
uint32_t __glSamplerTargetCode(uint32_t dataType) {
  const uint32_t i = dataType - kFirstSamplerType;
  return dataType >= kFirstSamplerType && i < std::size(kSamplerTargets) ? kSamplerTargets[i] : 0;
}

// These are the float, integer and unsigned buffer samplers, the three types for which
// __glSamplerTargetCode gives 8.
bool __glIsBufferSampler(uint32_t dataType) {
  return dataType == 53 || dataType == 63 || dataType == 73;
}

// ---- builders ----

void __glBuildProgramAttribMap(GLProgramObject* p) {
  int32_t* locations = p->attributeMap;
  // Slots that no row claims keep -1, so a caller can tell them from location 0.
  for (int i = 0; i < kGLAttribSlots; ++i) locations[i] = -1;
  const ProgramBindingTables& t = tablesOf(p);
  uint32_t mask = 0;
  for (uint32_t r = 0; t.attributes && r < t.attributeRowCount; ++r) {
    const ProgramAttributeRow& row = t.attributes[r];
    const int64_t slot = int64_t(row.index) + attribSlotBase(row.kind);
    // A matrix takes one slot and one location per column, anything else just one. A four-column
    // matrix at slot 5 with location 2 fills slots 5 to 8 with locations 2 to 5 and sets mask bits
    // 5 to 8.
    const uint32_t columns = matrixColumns(row.dataType);
    const uint32_t span = columns ? columns : 1;
    // A row whose slots do not all fit the 32 slots stays out of the map.
    if (slot < 0 || slot + span > kGLAttribSlots) continue;
    for (uint32_t k = 0; k < span; ++k) {
      locations[slot + k] = int32_t(row.location + k);
      mask |= 1u << (slot + k);
    }
  }
  p->vertexInputMask = mask;

  uint32_t varyings = 0;
  for (uint32_t r = 0; t.fragmentInputs && r < t.fragmentInputCount; ++r) {
    const ProgramVaryingRow& row = t.fragmentInputs[r];
    const int32_t base = attribSlotBase(row.kind);
    if (base < 0) continue;
    // Added in 64 bits so that a large index cannot wrap round to a small bit. Kind 4 has base 8,
    // so its index 3 sets bit 11; bits from 32 up do not fit the mask and are left out.
    const uint64_t bit = uint64_t(base) + row.index;
    if (bit < 32) varyings |= 1u << bit;
  }
  p->texCoordInputMask = varyings;
}

void __glBuildProgramFragOutMap(GLProgramObject* p) {
  // The output map shares the attributeMap array and begins right behind the attribute slots, so
  // the two builders do not overwrite each other.
  int32_t* outputs = p->attributeMap + kGLAttribSlots;
  for (int i = 0; i < kGLFragOutputs; ++i) outputs[i] = -1;
  const ProgramBindingTables& t = tablesOf(p);
  for (uint32_t r = 0; t.fragmentOutputs && r < t.fragmentOutputCount; ++r) {
    const ProgramFragmentOutputRow& row = t.fragmentOutputs[r];
    // Outputs without a colour slot in range are left out, and an unwritten slot keeps -1.
    if (row.colourSlot < uint32_t(kGLFragOutputs))
      outputs[row.colourSlot] = int32_t(row.secondaryRegister);
  }
}

void __glBuildProgramSamplerMap(GLProgramObject* p) {
  // A rebuild forgets earlier unit assignments: slots the program uses go back to unit 0, the
  // initial value of a sampler uniform, and all others get kGLNoSamplerUnit.
  for (uint32_t& unit : p->samplerBindings) unit = kGLNoSamplerUnit;
  // Starts with all slots set and loses only those of buffer samplers, so unused slots stay in the
  // mask.
  uint64_t nonBuffer = kGLAllSamplerSlots;
  forEachUsedSampler(p, [&](const ProgramSamplerRow& row, int, uint32_t slot) {
    p->samplerBindings[slot] = 0;
    if (__glIsBufferSampler(row.dataType)) nonBuffer &= ~(uint64_t{1} << slot);
  });
  p->samplerMask = nonBuffer;
}

bool __glBuildProgramConstantBuffers(GLContext* gc, GLProgramObject* p) {
  // The buffers of an earlier link go first, also when the new link has no uniforms and the
  // function returns early.
  releaseConstantBuffers(gc, p);
  const ProgramBindingTables& t = tablesOf(p);
  if (t.uniformRowCount == 0 || !t.uniforms) {
    clearBuiltins(p);
    return true;
  }
  uint32_t size[3][kGLUniformBlockSlots] = {};
  for (uint32_t r = 0; r < t.uniformRowCount; ++r) {
    const ProgramUniformRow& row = t.uniforms[r];
    // Bindable uniforms and members of uniform blocks take their storage from elsewhere, so they
    // must not enlarge the default buffers.
    if (row.bindable || row.blockIndex != -1) continue;
    for (int s = 0; s < 3; ++s) {
      const uint32_t slot = row.constantBufferInStage[s];
      if (!row.usedInStage[s] || slot >= uint32_t(kGLUniformBlockSlots)) continue;
      // A buffer has to reach the furthest row end in its slot. Rows ending at 12 and 20 need 20
      // components, which is recorded below as 80 bytes.
      if (row.endInStage[s] > size[s][slot]) size[s][slot] = row.endInStage[s];
    }
  }
  for (int s = 0; s < 3; ++s)
    for (int slot = 0; slot < kGLUniformBlockSlots; ++slot) {
      if (!size[s][slot]) continue;
      GLUniformHandle* handle = __glCreateBindableUniform(gc, size[s][slot], false);
      // Handles made so far stay recorded in the program, where releaseConstantBuffers finds them
      // later; the synchronising keeps the device table in step with them.
      if (!handle) {
        __glSetError(GL_OUT_OF_MEMORY);
        __glSyncProgramUniformBuffers(p);
        return false;
      }
      const int i = s * kGLUniformBlockSlots + slot;
      p->constantBufferHandles[i] = handle;
      p->constantBufferOffsets[i] = 0;
      p->constantBufferSizes[i] = uint64_t(size[s][slot]) * 4;
    }
  __glSyncProgramUniformBuffers(p);
  __glBuildProgramUniformTables(gc, p);
  return true;
}

namespace {

// The stage (GLShaderStage) whose uniform-block slots serve a GLUniformStage.
constexpr int kBlockStageOf[3] = {kGLStageVertex, kGLStageFragment, kGLStageGeometry};

// What the device reads of a buffer object that a slot aliases: the
// buffer's own device record, and its shadow with the row marks of the
// uniform writes that wait to go up (nothing to upload without a shadow).
void describeAlias(const GLBufferObject* buffer, GLUniformStorage& out) {
  // The uploadable size is the smaller of the buffer's size and its shadow's capacity, held to 32
  // bits. A buffer of 100 bytes with a shadow of 64 gives 64. Unless both the shadow and the row
  // marks exist, the size is 0 and both pointers are null.
  const GLUniformBufferUsers* users = buffer->uniformUsers;
  uint64_t bytes = buffer->size;
  if (buffer->shadowCapacity >= 0 && uint64_t(buffer->shadowCapacity) < bytes)
    bytes = uint64_t(buffer->shadowCapacity);
  if (bytes > UINT32_MAX) bytes = UINT32_MAX;
  const bool rows = buffer->shadow && users && users->rowMarks;
  out = {buffer->hw, rows ? uint32_t(bytes) : 0, rows ? buffer->shadow : nullptr,
         rows ? users->rowMarks : nullptr};
}

}  // namespace

// Brings the device's per-slot table into line with the handles. It has to run after any change of
// a handle or of the buffer behind one, since the table holds plain pointers into them.
void __glSyncProgramUniformBuffers(GLProgramObject* p) {
  for (int s = 0; s < 3; ++s)
    for (int slot = 0; slot < kGLUniformBlockSlots; ++slot) {
      GLUniformHandle* h = p->constantBufferHandles[s * kGLUniformBlockSlots + slot];
      // A slot without a constant-buffer handle of its own may be a uniform
      // block's, supplied by the buffer bound to the block.
      if (!h || (h->alias && !h->storage)) {
        if (auto* block = static_cast<GLUniformHandle*>(p->uniformSlots[kBlockStageOf[s]][slot].handle))
          h = block;
      }
      GLProgramUniformBuffer& entry = p->uniformBufferTable[s][slot];
      // An owned storage has a device buffer of its own; a slot that aliases
      // a buffer object sends that buffer's device record; an empty slot
      // sends nothing.
      GLUniformStorage* storage = nullptr;
      if (h && !h->alias) {
        storage = &h->device;
      } else if (h && h->storage && h->storage->hw) {
        // The description is rebuilt on each call because the buffer's size, shadow or marks may
        // have moved, although the record's own address stays the same.
        storage = &p->aliasStorages[s][slot];
        describeAlias(h->storage, *storage);
      }
      // Gaining or switching storage counts as a change, and losing it clears the mark. An alias
      // that gets a different buffer keeps the same record address, so that case shows only
      // through the handle's own mark.
      if (entry.storage != storage) {
        entry.storage = storage;
        entry.changed = storage != nullptr;
      }
      // The mark moves from the handle to the table entry, so the next call does not raise it
      // again. While a slot has no storage, the mark waits on the handle.
      if (storage && h->changed) {
        entry.changed = 1;
        h->changed = 0;
      }
    }
}

void __glBuildProgramUniformTables(GLContext*, GLProgramObject* p) {
  clearBuiltins(p);
  const ProgramBindingTables& t = tablesOf(p);
  if (!t.uniforms) return;
  // The uniform rows are split in two: those before locatableRowCount have locations, and those
  // from there on are the candidates for built-in state.
  for (uint32_t r = t.locatableRowCount; r < t.uniformRowCount; ++r) markBuiltin(p, t.uniforms[r]);
}

bool __glSumProgramUniformSizes(GLContext* gc, GLProgramObject* p) {
  const ProgramBindingTables& t = tablesOf(p);
  const uint32_t uniformRows = t.uniforms ? t.locatableRowCount : 0;
  const uint32_t samplerRows = t.samplers ? t.samplerRowCount : 0;
  // Summed in 64 bits, so that the check against the 32-bit limit sees the true total and not a
  // wrapped one.
  uint64_t uniforms = 0, total = 0;
  for (uint32_t r = 0; r < uniformRows; ++r) uniforms += t.uniforms[r].elementCount;
  total = uniforms;
  for (uint32_t r = 0; r < samplerRows; ++r) total += t.samplers[r].elementCount;
  // Locations are 32-bit signed values.
  if (total > uint64_t(INT32_MAX)) {
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  // Uniform locations come first and sampler locations follow, so a location below
  // uniformLocationCount names a uniform row and one from there up a sampler row. The table entry
  // alone does not tell which.
  p->uniformLocationCount = uint32_t(uniforms);
  p->locationCount = uint32_t(total);
  if (total == 0) return true;

  GLImports* imports = __glContextImports(gc);
  imports->free(gc, p->locationTable);
  p->locationTable = static_cast<uint32_t*>(imports->malloc(gc, size_t(total) * sizeof(uint32_t)));
  if (!p->locationTable) {
    p->locationCount = p->uniformLocationCount = 0;
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  // Each element of an array gets its own location, and all of them point to the same row.
  // Uniforms of 1 and 3 elements followed by a sampler array of 2 get base locations 0, 1 and 4,
  // and the table reads 0, 1, 1, 1, 0, 0.
  uint32_t next = 0;
  for (uint32_t r = 0; r < uniformRows; ++r) {
    ProgramUniformRow& row = t.uniforms[r];
    row.baseLocation = next;
    for (uint32_t e = 0; e < row.elementCount; ++e) p->locationTable[next++] = r;
  }
  for (uint32_t r = 0; r < samplerRows; ++r) {
    ProgramSamplerRow& row = t.samplers[r];
    row.baseLocation = next;
    for (uint32_t e = 0; e < row.elementCount; ++e) p->locationTable[next++] = r;
  }
  return true;
}

bool __glBuildProgramFeedbackVaryings(GLContext* gc, GLProgramObject* p) {
  const uint32_t count = p->feedbackVaryingCount;
  if (count == 0 || !p->feedbackVaryings) return true;
  freeFeedbackMatches(gc, p);
  GLImports* imports = __glContextImports(gc);
  // Zeroed memory matters here: a name that finds no match keeps a null list, a found flag of 0
  // and an empty capture record.
  p->feedbackVaryingRows = static_cast<uint32_t*>(imports->calloc(gc, count, sizeof(uint32_t)));
  p->feedbackVaryingLists = static_cast<uint32_t**>(imports->calloc(gc, count, sizeof(uint32_t*)));
  p->feedbackVaryingFound = static_cast<uint32_t*>(imports->calloc(gc, count, sizeof(uint32_t)));
  p->feedbackTables =
      static_cast<GLFeedbackVarying*>(imports->calloc(gc, count, sizeof(GLFeedbackVarying)));
  if (!p->feedbackVaryingRows || !p->feedbackVaryingLists || !p->feedbackVaryingFound ||
      !p->feedbackTables) {
    freeFeedbackMatches(gc, p);
    __glSetError(GL_OUT_OF_MEMORY);
    return false;
  }
  // Set only once all four arrays exist, and before any list is allocated, so that
  // freeFeedbackMatches also reaches the lists of a build that stops half way.
  p->feedbackVaryingListCount = count;

  const ProgramBindingTables& t = tablesOf(p);
  const ProgramVaryingRow* rows = nullptr;
  uint32_t rowCount = 0;
  // Feedback captures what leaves the last stage before rasterisation, so geometry outputs take
  // precedence over vertex outputs. With neither stage no name matches, which is not an error.
  if (p->hasStage[kGLStageGeometry]) {
    rows = t.geometryOutputs;
    rowCount = t.geometryOutputCount;
  } else if (p->hasStage[kGLStageVertex]) {
    rows = t.vertexOutputs;
    rowCount = t.vertexOutputCount;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const char* name = p->feedbackVaryings[i];
    for (uint32_t r = 0; name && rows && r < rowCount; ++r) {
      // The whole name is compared, and the first row that matches is taken.
      if (!rows[r].name || std::strcmp(rows[r].name, name) != 0) continue;
      auto* list = static_cast<uint32_t*>(imports->malloc(gc, sizeof(uint32_t)));
      if (!list) {
        __glSetError(GL_OUT_OF_MEMORY);
        return false;
      }
      *list = r;
      p->feedbackVaryingLists[i] = list;
      p->feedbackVaryingRows[i] = r;
      // Row 0 is a valid match, so the row number alone cannot tell a match from a miss; this flag
      // does.
      p->feedbackVaryingFound[i] = 1;
      // What the stream-out layout captures of it; a name without a match
      // captures no register.
      p->feedbackTables[i] = {rows[r].registerIndex, rows[r].registerCount,
                              uint8_t(rows[r].componentMask & 0xF)};
      break;
    }
  }
  return true;
}

bool __glBuildProgramTables(GLContext* gc, GLProgramObject* p) {
  __glBuildProgramAttribMap(p);
  __glBuildProgramFragOutMap(p);
  __glBuildProgramSamplerMap(p);
  // Runs in order and stops at the first failure, whose error is already recorded. What was built
  // up to then stays in the program for __glFreeProgramTables.
  return __glBuildProgramConstantBuffers(gc, p) && __glSumProgramUniformSizes(gc, p) &&
         __glBuildProgramFeedbackVaryings(gc, p);
}

void __glFreeProgramTables(GLContext* gc, GLProgramObject* p) {
  releaseConstantBuffers(gc, p);
  freeFeedbackMatches(gc, p);
  __glContextImports(gc)->free(gc, p->locationTable);
  p->locationTable = nullptr;
  // The counts go to zero with the table, so that no location appears valid without a row behind
  // it.
  p->locationCount = p->uniformLocationCount = 0;
}

// ---- sampler units ----

void __glUpdateSamplerUnitTargets(GLContext* gc) {
  GLProgramObject* p = gc->state.shading.currentProgram;
  if (!p) return;
  // The lists and masks are rebuilt from nothing, because a sampler that moved to another unit
  // would otherwise stay listed under the old one as well.
  for (GLUnitSamplerSlots& u : p->unitSamplerSlots) u.counts[0] = u.counts[1] = u.counts[2] = 0;
  // The targets of units no sampler reads any more are left as they were.
  for (auto& stage : p->samplerSlotMasks)
    for (uint16_t& slots : stage) slots = 0;
  uint32_t lastTarget[kGLTextureUnits] = {};
  bool conflict = false;
  forEachUsedSampler(p, [&](const ProgramSamplerRow& row, int s, uint32_t slot) {
    const uint32_t unit = p->samplerBindings[slot];
    // Skips samplers whose binding names no real unit, which also keeps the per-unit arrays below
    // in range.
    if (unit >= uint32_t(kGLTextureUnits)) return;
    const uint32_t target = __glSamplerTargetCode(row.dataType);
    p->samplerTargets[kShaderStageOf[s]][unit] = target;
    // The target and mask arrays are indexed by GLShaderStage, hence the mapping, while the slot
    // lists below use the device's stage order. Taking off the stage's base leaves a register
    // below 16, which fits the 16-bit mask.
    p->samplerSlotMasks[kShaderStageOf[s]][unit] |= uint16_t(1u << (slot - kGLSamplerSlotBase[s]));
    GLUnitSamplerSlots& list = p->unitSamplerSlots[unit];
    if (list.counts[s] < uint32_t(kGLSamplerSlots)) list.slots[s][list.counts[s]++] = slot;
    // Compares across stages too: a 2D sampler (code 2) and a cube sampler (code 4) set to the
    // same unit set twoTargets. A code of 0 from an earlier sampler counts as nothing seen.
    if (lastTarget[unit] && lastTarget[unit] != target) conflict = true;
    lastTarget[unit] = target;
  });
  p->twoTargets = conflict ? 1 : 0;
}

bool __glCheckSamplerTargetConflict(GLContext* gc, const GLProgramObject* p) {
  uint32_t unitTarget[kGLTextureUnits] = {};
  // Without a fragment stage the fixed-function texturing still samples the units, so the target
  // enabled on a unit has to agree with what the program's samplers read there.
  if (!p->hasStage[kGLStageFragment])
    for (int u = 0; u < kGLTextureUnits; ++u)
      unitTarget[u] = gc->state.textureUnits[u].enabledTarget;
  bool conflict = false;
  forEachUsedSampler(p, [&](const ProgramSamplerRow& row, int, uint32_t slot) {
    const uint32_t unit = p->samplerBindings[slot];
    if (unit >= uint32_t(kGLTextureUnits)) return;
    const uint32_t t = unitTarget[unit];
    if (t && t != __glSamplerTargetCode(row.dataType)) conflict = true;
  });
  return conflict;
}

// ---- name lookups ----

bool __glParseUniformSubscript(GLContext* gc, const char* name, size_t* baseLength,
                               uint32_t* element, uint32_t* hasSubscript) {
  if (__glRefuseInsideBeginEnd(gc)) return false;
  const size_t length = std::strlen(name);
  // The shortest name with a subscript is four characters, as in "a[0]". Anything else without a
  // closing bracket is taken whole, as element 0 and with no subscript.
  if (length <= 3 || name[length - 1] != ']') {
    *baseLength = length;
    *element = 0;
    *hasSubscript = 0;
    return true;
  }
  // The last bracket counts, so in "s[1].v[2]" the base name is "s[1].v" and the element is 2.
  const char* open = std::strrchr(name, '[');
  if (!open) return false;
  const bool relaxed = __glDeviceCall<kDevGetHwGeneration>(gc) == 1;
  // An element past the 32-bit range stays past every array's end rather
  // than wrapping onto a small one.
  int64_t value = 0;
  bool past = false;
  for (const char* c = open + 1; c < name + length - 1; ++c) {
    // On generation 1 hardware blanks are skipped and other characters are not rejected. A
    // character below '0' then makes the value negative, which is why both signs are range-checked
    // and a negative result ends up as UINT32_MAX.
    if (relaxed && *c == ' ') continue;
    if (!relaxed && (*c < '0' || *c > '9')) return false;
    // For "lights[12]" this goes from 1 to 12, with a base length of 6.
    value = value * 10 + (*c - '0');
    if (value > int64_t(UINT32_MAX) || value < -int64_t(UINT32_MAX)) past = true;
    // Holding the value at zero once the range is left keeps a long run of digits from overflowing
    // the 64-bit sum; the flag remembers the outcome.
    if (past) value = 0;
  }
  *baseLength = size_t(open - name);
  *element = past || value < 0 ? UINT32_MAX : uint32_t(value);
  *hasSubscript = 1;
  return true;
}

bool __glFindUniformLocation(GLContext*, const GLProgramObject* p, const char* name,
                             size_t baseLength, uint32_t element, uint32_t, int32_t* location) {
  *location = -1;
  const ProgramBindingTables& t = tablesOf(p);
  for (uint32_t r = 0; t.uniforms && r < t.locatableRowCount; ++r) {
    const ProgramUniformRow& row = t.uniforms[r];
    // Members of uniform blocks have no location that can be queried, so they are passed over.
    if (row.blockIndex != -1 || !sameBaseName(row.name, name, baseLength)) continue;
    // The first row with the name decides: an element past its end fails at once, with the
    // location left at -1. For a row of 3 elements at base location 1, element 2 gives location 3
    // and element 3 fails.
    if (element >= row.elementCount) return false;
    *location = int32_t(row.baseLocation + element);
    return true;
  }
  return false;
}

bool __glFindSamplerLocation(GLContext*, const GLProgramObject* p, const char* name,
                             size_t baseLength, uint32_t element, uint32_t, int32_t* location) {
  *location = -1;
  const ProgramBindingTables& t = tablesOf(p);
  for (uint32_t r = 0; t.samplers && r < t.samplerRowCount; ++r) {
    const ProgramSamplerRow& row = t.samplers[r];
    if (!sameBaseName(row.name, name, baseLength)) continue;
    // The base location already counts on from the uniforms, so the result needs no further offset
    // and cannot coincide with a uniform's location.
    if (element >= row.elementCount) return false;
    *location = int32_t(row.baseLocation + element);
    return true;
  }
  return false;
}

void __glAppendProgramInfoLog(const GLProgramObject* p, const char* text) {
  // The text is dropped when the compiler interface offers no such entry.
  if (__glCompilerInterface.AppendInfoLog)
    __glCompilerInterface.AppendInfoLog(static_cast<ProgramObject*>(p->header.compilerObject),
                                        text);
}
