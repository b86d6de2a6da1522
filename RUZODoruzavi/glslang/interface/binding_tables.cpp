// The binding tables of a link: one record summarising the program's
// attributes, samplers, uniforms, uniform blocks, the varyings of each stage
// boundary and the fragment outputs as arrays of fixed rows, built from the
// thread's mapped register records and kept in the program record. Also the
// requests an application records before a link (attribute and fragment-data
// locations, geometry parameters).
//
// The rows live on the C heap: they outlive the link's collected heap. A
// condition the earlier link steps exclude is a fault: it is reported on the
// standard error stream and the link fails with kLinkFaultStatus.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gl/stage_codes.h"
#include "interface/binding_tables_build.h"
#include "interface/codes.h"
#include "interface/layouts.h"
#include "interface/thread_state.h"

namespace {

// Register number of a record that was given no register; the varying and fragment output builders
// skip such records.
constexpr uint32_t kNoRegister = 0xFFFFFFFFu;
constexpr uint32_t kBlockCapacityStep = 16;

// Stages in table order, with the mapped vectors each reads.
struct StageVectors {
  int uniforms;
  int samplers;
  int stageKind;
};
// The position in this array is the stage number used by usedInStage and its sister arrays: 0
// vertex, 1 fragment, 2 geometry. stageKind is a separate numbering that selects the block limit
// in the configuration, so the two must not be mixed.
constexpr StageVectors kStages[3] = {
    {kMapVsUniforms, kMapVsSamplers, kStageKindVertex},
    {kMapPsUniforms, kMapPsSamplers, kStageKindFragment},
    {kMapGsUniforms, kMapGsSamplers, kStageKindGeometry},
};
// The order in which the used size of a bindable buffer is looked up.
constexpr int kUsedSizeStageOrder[3] = {0, 2, 1};

template <typename R>
R* recordAt(const vec_heap_ptr* v, uint32_t i) {
  // The slots are untyped, so the caller has to name the record type that belongs to the vector it
  // reads.
  return static_cast<R*>(vec_heap_ptr_slots(const_cast<vec_heap_ptr*>(v))[i]);
}
// A null vector counts as empty, which lets the builders run over stages that supplied nothing.
uint32_t countOf(const vec_heap_ptr* v) { return v ? v->count : 0; }

// Grows `array` so that it holds at least `need` elements, in steps of
// `step`; new elements are zeroed.
template <typename T>
bool ensureCapacity(T** array, uint32_t* capacity, uint32_t need, uint32_t step) {
  // With capacity 16, a need of 17 and a step of 16 the array grows to 32. The array may move, so
  // pointers to its elements must be taken after the call.
  if (need <= *capacity) return true;
  uint32_t grown = *capacity;
  while (grown < need) grown += step;
  auto* p = static_cast<T*>(realloc(*array, size_t(grown) * sizeof(T)));
  // On failure the old array and capacity are left as they were, so the owner can still free them.
  if (!p) return false;
  memset(p + *capacity, 0, size_t(grown - *capacity) * sizeof(T));
  *array = p;
  *capacity = grown;
  return true;
}

// The buffer is zeroed first, which supplies the terminator. bufferBytes must therefore be greater
// than length; any extra room stays zero.
char* copyBytes(const char* text, size_t length, size_t bufferBytes) {
  auto* copy = static_cast<char*>(calloc(bufferBytes, 1));
  if (copy) memcpy(copy, text, length);
  return copy;
}
char* copyName(const char* text) {
  // A null name becomes an empty string, so a null result means that memory ran out and nothing
  // else.
  const char* t = text ? text : "";
  size_t n = strlen(t);
  return copyBytes(t, n, n + 1);
}

// A record's name split at its last subscript.
struct SplitName {
  // Points into the record's own text and is not cut at the base: for tex[2] the string still
  // reads tex[2], with baseLength 3 and element 2. Comparisons and copies must use baseLength.
  const char* name;
  size_t baseLength;
  uint32_t element;
  bool arrayed;
};
SplitName splitName(const char* name) {
  SplitName s{name ? name : "", 0, 0, false};
  s.arrayed = ParseArrayedName(s.name, nullptr, 0, &s.baseLength, &s.element);
  if (!s.arrayed) s.baseLength = strlen(s.name);
  return s;
}
bool baseEquals(const char* base, const SplitName& s) {
  // Comparing the lengths first keeps light from matching lights[0] and bounds the memcmp.
  return strlen(base) == s.baseLength && memcmp(base, s.name, s.baseLength) == 0;
}

// The mask must not be zero, as the count of trailing zeros is undefined for it.
// GetBufferStartOffset tests this beforehand.
uint32_t lowestBit(uint32_t mask) { return uint32_t(__builtin_ctz(mask)); }

// The build in progress: a fault marks it failed for good.
struct Build {
  // The tables are gathered in t, while uniform entries and blocks stay in separate arrays until
  // placeUniformRows moves them. A step that returns false without setting faulted makes the link
  // fail but leaves statusWord alone.
  ProgramObject* program;
  ProgramBindingTables t;
  bool faulted;
  // Uniform entries in creation order, before placing.
  ProgramUniformRow* entries;
  uint32_t entryCount, entryCapacity;
  ProgramBlockRow* blocks;
  uint32_t blockCapacity;

  void fault(const char* function, const char* what) {
    link_fault(function, "%s", what);
    faulted = true;
  }
  // Returns false so that a builder can report and leave in one statement. The fault itself does
  // not stop the build; the caller has to return.
  bool noMemory(const char* function) {
    fault(function, "out of memory");
    return false;
  }
};

// Frees what the row owns, not the row, which is an element of a larger array.
void freeUniformRow(ProgramUniformRow* r) {
  free(r->name);
  free(r->value);
}
void freeBlockRow(ProgramBlockRow* b) {
  free(b->name);
  free(b->members);
}
void freeVaryingRows(ProgramVaryingRow* rows, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    free(rows[i].baseName);
    free(rows[i].name);
  }
  free(rows);
}

// Must run before FreeBindingTables, which zeroes blockRowCount and would leave the block entries
// here without a count to free them by. Entries and blocks already moved are skipped because
// placeUniformRows resets entryCount and blocks.
void freeBuildScratch(Build* b) {
  for (uint32_t i = 0; i < b->entryCount; ++i) freeUniformRow(&b->entries[i]);
  free(b->entries);
  // Block entries are moved into the tables when the build gets that far.
  for (uint32_t i = 0; b->blocks && i < b->t.blockRowCount; ++i) freeBlockRow(&b->blocks[i]);
  free(b->blocks);
  b->entries = nullptr;
  b->blocks = nullptr;
  b->entryCount = 0;
}

// ---- Attributes.
bool BuildAttributeBindingTable(Build* b, const vec_heap_ptr* inputs) {
  static const char* const kFn = "BuildAttributeBindingTable";
  uint32_t n = countOf(inputs);
  if (!n) return true;
  b->t.attributes = static_cast<ProgramAttributeRow*>(calloc(n, sizeof(ProgramAttributeRow)));
  if (!b->t.attributes) return b->noMemory(kFn);
  for (uint32_t i = 0; i < n; ++i) {
    auto* r = recordAt<Attribute_Input_Register>(inputs, i);
    // These two inputs get no row, so the array can be longer than attributeRowCount. Readers have
    // to go by the count.
    if (r->usage == kUsageVertexId || r->usage == kUsageInstanceId) continue;
    ProgramAttributeRow& row = b->t.attributes[b->t.attributeRowCount];
    row.name = copyName(r->name);
    if (!row.name) return b->noMemory(kFn);
    // Counted once the name is held, so that after a failure FreeBindingTables sees complete rows.
    ++b->t.attributeRowCount;
    attrib_kind k = GetAttribKind(r->usage, true, r->usageIndex);
    row.kind = k.kind;
    row.index = k.index;
    row.dataType = r->dataType;
    row.registerIndex = r->reg;
    row.location = r->location;
    row.arraySize = r->arraySize;
    row.componentMask = r->mask;
    // Name lengths include the terminator: pos gives 4.
    uint32_t length = uint32_t(strlen(row.name) + 1);
    if (length > b->t.attributeNameLength) b->t.attributeNameLength = length;
    SplitName s = splitName(row.name);
    // An attribute array counts once, through its element 0: of w[0] and w[1] with array size 2,
    // the first raises the count and the second does not. The rows themselves are still kept for
    // both.
    if (r->arraySize < 2 || (s.arrayed && s.element == 0)) ++b->t.activeAttributeCount;
  }
  return true;
}

// ---- Samplers.
bool BuildSamplerBindingTable(Build* b, int stage, const vec_heap_ptr* samplers) {
  // Runs once for each stage and merges into the same rows, so a sampler used by two stages has
  // one row with a register for each stage.
  static const char* const kFn = "BuildSamplerBindingTable";
  for (uint32_t i = 0; i < countOf(samplers); ++i) {
    auto* r = recordAt<Uniform_Constant_Register>(samplers, i);
    if (!r->active) continue;
    SplitName s = splitName(r->name);
    if (s.arrayed && r->arraySize < 1) {
      b->fault(kFn, "subscripted sampler without an array size");
      return false;
    }
    uint32_t count = s.arrayed ? uint32_t(r->arraySize) : 1;
    // The element indexes both per-element arrays, so it has to lie below count. For tex[3] with
    // array size 4 the arrays have 4 places and place 3 is filled.
    if (s.element >= count) {
      b->fault(kFn, "sampler element past its array");
      return false;
    }
    ProgramSamplerRow* row = nullptr;
    for (uint32_t k = 0; k < b->t.samplerRowCount && !row; ++k)
      if (baseEquals(b->t.samplers[k].name, s)) row = &b->t.samplers[k];
    // A disagreement between stages is an ordinary link failure: it returns false without marking
    // a fault.
    if (row) {
      // The same sampler seen twice must agree on its type and shape.
      if (row->dataType != r->dataType || row->arrayed != uint32_t(s.arrayed) ||
          row->elementCount != count)
        return false;
    } else {
      // The tables keep no capacity for samplers, so the row count stands in for it and the array
      // grows by one row at a time.
      uint32_t capacity = b->t.samplerRowCount;
      if (!ensureCapacity(&b->t.samplers, &capacity, b->t.samplerRowCount + 1, 1))
        return b->noMemory(kFn);
      row = &b->t.samplers[b->t.samplerRowCount];
      memset(row, 0, sizeof *row);
      row->name = copyBytes(s.name, s.baseLength, s.baseLength + 1);
      row->elementValues = static_cast<uint32_t*>(calloc(count, sizeof(uint32_t)));
      row->elements =
          static_cast<ProgramSamplerElement*>(calloc(count, sizeof(ProgramSamplerElement)));
      // The row is not counted yet, so the general cleanup would not reach these pieces and they
      // are freed here.
      if (!row->name || !row->elementValues || !row->elements) {
        free(row->name);
        free(row->elementValues);
        free(row->elements);
        return b->noMemory(kFn);
      }
      row->rowIndex = b->t.samplerRowCount++;
      row->dataType = r->dataType;
      row->arrayed = s.arrayed;
      row->elementCount = count;
      uint32_t length = uint32_t(s.baseLength + 1);
      if (length > b->t.samplerNameLength) b->t.samplerNameLength = length;
    }
    ProgramSamplerElement& e = row->elements[s.element];
    // One stage may name an element once. A second record would overwrite the register stored for
    // it.
    if (e.usedInStage[stage]) {
      b->fault(kFn, "sampler element used twice in one stage");
      return false;
    }
    e.usedInStage[stage] = 1;
    e.registerInStage[stage] = r->reg;
  }
  return true;
}

// ---- Uniforms.
struct StageData {
  // start and end are offsets in 32-bit components, four to a register, and end is one past the
  // last component.
  uint32_t constantBuffer, start, end;
};

// Merges one stage's offsets into a row; false when the constant buffers
// differ and `sameBuffer` is asked for.
bool mergeStage(ProgramUniformRow* row, int stage, const StageData& d, bool sameBuffer) {
  // Later records of a stage widen its range: 4 to 8 merged with 12 to 16 gives 4 to 16, gap
  // included. The first constant buffer recorded stays in place.
  if (row->usedInStage[stage]) {
    if (sameBuffer && row->constantBufferInStage[stage] != d.constantBuffer) return false;
    if (d.start < row->startInStage[stage]) row->startInStage[stage] = d.start;
    if (d.end > row->endInStage[stage]) row->endInStage[stage] = d.end;
    return true;
  }
  row->usedInStage[stage] = 1;
  row->constantBufferInStage[stage] = d.constantBuffer;
  row->startInStage[stage] = d.start;
  row->endInStage[stage] = d.end;
  return true;
}

// Finds or creates the block row by its full name, subscript included, so lights[0] and lights[1]
// have rows of their own. The result is the position in b->blocks, which can differ from the row's
// blockIndex.
bool blockOfRecord(Build* b, int stage, const Uniform_Constant_Register* r, int32_t* blockIndex) {
  static const char* const kFn = "BuildUniformBindingTable";
  const char* name = r->blockName;
  ProgramBlockRow* block = nullptr;
  for (uint32_t k = 0; k < b->t.blockRowCount && !block; ++k)
    if (strcmp(b->blocks[k].name, name) == 0) block = &b->blocks[k];
  if (!block) {
    if (!ensureCapacity(&b->blocks, &b->blockCapacity, b->t.blockRowCount + 1, 4))
      return b->noMemory(kFn);
    SplitName s = splitName(name);
    // Elements of one instance array share the index of element 0.
    uint32_t index = b->t.blockRowCount;
    // If lights[0] sits in row 2, lights[1] may take row 3 but gets blockIndex 2. An element that
    // arrives before element 0 finds no match and keeps its own row number.
    if (s.arrayed && r->blockElement != 0) {
      for (uint32_t k = 0; k < b->t.blockRowCount; ++k) {
        SplitName other = splitName(b->blocks[k].name);
        if (other.arrayed && other.element == 0 && other.baseLength == s.baseLength &&
            memcmp(other.name, s.name, s.baseLength) == 0) {
          index = b->blocks[k].blockIndex;
          break;
        }
      }
    }
    block = &b->blocks[b->t.blockRowCount];
    memset(block, 0, sizeof *block);
    block->name = copyName(name);
    block->members = static_cast<int32_t*>(malloc(kBlockCapacityStep * sizeof(int32_t)));
    if (!block->name || !block->members) {
      free(block->name);
      free(block->members);
      return b->noMemory(kFn);
    }
    // Filling with 0xFF bytes sets each unused place to -1, since 0 is a valid row number.
    memset(block->members, 0xFF, kBlockCapacityStep * sizeof(int32_t));
    block->memberCapacity = kBlockCapacityStep;
    block->blockIndex = index;
    ++b->t.blockRowCount;
    uint32_t length = uint32_t(strlen(name) + 1);
    if (length > b->t.blockNameLength) b->t.blockNameLength = length;
  }
  block->usedInStage[stage] = 1;
  block->constantBufferInStage[stage] = r->constantBuffer;
  *blockIndex = int32_t(block - b->blocks);
  return true;
}

bool appendMember(ProgramBlockRow* block, int32_t row) {
  if (block->memberCount == block->memberCapacity) {
    // A local copy receives the new capacity, so memberCapacity still marks where the old list
    // ended. The places added there are zeroed by ensureCapacity and must be reset to -1.
    uint32_t capacity = block->memberCapacity;
    if (!ensureCapacity(&block->members, &capacity, capacity + 1, kBlockCapacityStep)) return false;
    for (uint32_t k = block->memberCapacity; k < capacity; ++k) block->members[k] = -1;
    block->memberCapacity = capacity;
  }
  block->members[block->memberCount++] = row;
  return true;
}

// Runs once for each stage and collects entries by base name. The row numbers given here are
// provisional, as placeUniformRows renumbers them once every stage has been seen.
bool BuildUniformBindingTable(Build* b, int stage, const vec_heap_ptr* uniforms) {
  static const char* const kFn = "BuildUniformBindingTable";
  const bool desktop = !(current_compiler_thread_state()->fe.language.glsl_mode_bits & kModeEs);
  for (uint32_t i = 0; i < countOf(uniforms); ++i) {
    auto* r = recordAt<Uniform_Constant_Register>(uniforms, i);
    if (!r->active) continue;
    SplitName s = splitName(r->name);
    if (s.arrayed && r->arraySize < 1) {
      b->fault(kFn, "subscripted uniform without an array size");
      return false;
    }
    uint32_t count = s.arrayed ? uint32_t(r->arraySize) : 1;
    StageData d{r->constantBuffer, 0, 0};
    // Both functions have already reported the failure, so the flag is set directly and no second
    // message is written.
    if (!GetBufferStartOffset(r, &d.start) || !GetBufferEndOffset(r, &d.end)) {
      b->faulted = true;
      return false;
    }
    const data_type_row* type = data_type_row_of(r->dataType);
    if (!type) {
      b->fault(kFn, "uniform of an unknown data type");
      return false;
    }
    ProgramUniformRow* row = nullptr;
    for (uint32_t k = 0; k < b->entryCount && !row; ++k)
      if (baseEquals(b->entries[k].name, s)) row = &b->entries[k];
    bool created = false;
    if (!row) {
      uint8_t stateCode = 0;
      // Array names get four bytes beyond the base, enough for a three-character subscript and the
      // terminator.
      char* base = copyBytes(s.name, s.baseLength, s.baseLength + (s.arrayed ? 4 : 1));
      if (!base) return b->noMemory(kFn);
      // A stateCode of 0 makes this a user uniform; any other value makes it a built-in one, which
      // placeUniformRows puts last.
      if (GetUniformType(base, &stateCode) != kCodeOk) {
        free(base);
        b->faulted = true;
        return false;
      }
      // Room for all elements at 4 bytes a component: a type with 16 components and 3 elements
      // needs 192 bytes. The sum is done in size_t to avoid 32-bit overflow.
      size_t valueBytes = size_t(type->total) * count * 4;
      auto* value = static_cast<uint8_t*>(calloc(valueBytes ? valueBytes : 1, 1));
      // Both allocations precede the first write to the entry, so a failure leaves no half-filled
      // entry behind.
      if (!value || !ensureCapacity(&b->entries, &b->entryCapacity, b->entryCount + 1, 16)) {
        free(base);
        free(value);
        return b->noMemory(kFn);
      }
      if (desktop && r->hasInitialValue && r->valueStorage)
        memcpy(value, r->valueStorage, size_t(type->total) * 4);
      row = &b->entries[b->entryCount];
      memset(row, 0, sizeof *row);
      row->rowIndex = b->entryCount++;
      row->name = base;
      row->stateCode = stateCode;
      row->dataType = r->dataType;
      row->size = type->total;
      row->value = value;
      row->arrayed = s.arrayed;
      row->elementCount = count;
      // lowestElement and elementEnd span the elements seen so far, with the end exclusive: w[2]
      // alone gives 2 and 3, and a later w[5] moves the end to 6.
      row->lowestElement = s.element;
      row->elementEnd = s.element + 1;
      row->bindable = r->bindable;
      row->ownerRow = row->rowIndex;
      row->blockIndex = -1;
      row->arrayStride = r->arrayStride;
      row->matrixStride = r->matrixStride;
      row->rowMajor = r->rowMajor;
      // Counted in components from the start of the constant buffer; -1 marks a uniform outside
      // any block.
      row->blockOffset = r->blockMember ? int32_t(d.start) : -1;
      mergeStage(row, stage, d, false);
      created = true;
    } else {
      // Records of one uniform must agree on shape, type and bindability. If they do not, the link
      // fails without a fault.
      if (row->elementCount != count || row->arrayed != uint32_t(s.arrayed) ||
          row->dataType != r->dataType || row->bindable != r->bindable)
        return false;
      if (s.element < row->lowestElement) row->lowestElement = s.element;
      if (s.element + 1 > row->elementEnd) row->elementEnd = s.element + 1;
      // The elements of a block instance array have different constant buffers but the same member
      // names, so for them a differing buffer is accepted and the first one stays recorded.
      bool instanceArray = r->blockMember && r->blockName && splitName(r->blockName).arrayed;
      if (!mergeStage(row, stage, d, !instanceArray)) {
        b->fault(kFn, "uniform in two constant buffers of one stage");
        return false;
      }
    }
    if (r->blockMember && r->blockName) {
      if (row->stateCode != 0) {
        b->fault(kFn, "built-in uniform inside a uniform block");
        return false;
      }
      int32_t blockEntry = -1;
      if (!blockOfRecord(b, stage, r, &blockEntry)) return false;
      ProgramBlockRow* block = &b->blocks[blockEntry];
      // Appended when the entry is created, so that further stages or elements do not list the
      // member twice.
      if (created && !appendMember(block, int32_t(row->rowIndex))) return b->noMemory(kFn);
      // Stores the shared blockIndex, not the entry position, so that a member of an instance
      // array can later be matched to all of its block rows.
      row->blockIndex = int32_t(block->blockIndex);
    }
  }
  return true;
}

// ---- Placing the uniform rows and the bindable buffers.
uint32_t nameBufferLength(const ProgramUniformRow& r) {
  return uint32_t(strlen(r.name) + (r.arrayed ? 4 : 1));
}

// The prefix, element and used size of a user row inside a bindable variable.
bool bindableParts(Build* b, const ProgramUniformRow& row, size_t* prefix, uint32_t* element,
                   uint32_t* usedSize) {
  // For mat[2].colour the prefix length is 3 and the element is 2; without a subscript the element
  // is 0.
  const char* name = row.name;
  const char* bracket = strchr(name, '[');
  const char* dot = strchr(name, '.');
  if (!dot) dot = name + strlen(name);  // the whole name is the prefix
  *prefix = size_t((bracket && bracket < dot ? bracket : dot) - name);
  *element = 0;
  if (bracket) {
    const char* close = strchr(bracket, ']');
    if (!close) {
      b->fault("BuildUniformBindingTable", "bindable uniform subscript without ']'");
      return false;
    }
    for (const char* p = bracket + 1; p < close && *p >= '0' && *p <= '9'; ++p)
      *element = *element * 10 + uint32_t(*p - '0');
  }
  // The first stage that uses the row supplies the size, asked in the order vertex, geometry,
  // fragment. A row used by vertex and fragment therefore takes its end from vertex.
  for (int stage : kUsedSizeStageOrder) {
    if (row.usedInStage[stage]) {
      *usedSize = row.endInStage[stage];
      return true;
    }
  }
  b->fault("GetBufferUsedSize", "bindable uniform used in no stage");
  return false;
}

// Produces the final order: user rows, then one row per bindable variable, then built-in rows.
// Ownership of names and values moves with the row copies, so the order of the resets below
// matters.
bool placeUniformRows(Build* b) {
  static const char* const kFn = "BuildUniformBindingTable";
  uint32_t users = 0, builtins = 0;
  for (uint32_t i = 0; i < b->entryCount; ++i) (b->entries[i].stateCode ? builtins : users)++;
  // At most one bindable-buffer row per user row.
  uint32_t capacity = b->entryCount + users;
  // Sized once for the worst case and not moved afterwards, which keeps references into rows valid
  // while buffer rows are added. Five entries with three user rows give room for 8.
  auto* rows =
      static_cast<ProgramUniformRow*>(calloc(capacity ? capacity : 1, sizeof(ProgramUniformRow)));
  if (!rows) return b->noMemory(kFn);
  // Entries are moved into rows: user rows first, keeping their order, then
  // (after the bindable-buffer rows) the built-in rows.
  uint32_t* placedAt = static_cast<uint32_t*>(calloc(b->entryCount ? b->entryCount : 1, 4));
  if (!placedAt) {
    free(rows);
    return b->noMemory(kFn);
  }
  uint32_t nextUser = 0;
  for (uint32_t i = 0; i < b->entryCount; ++i)
    if (!b->entries[i].stateCode) placedAt[i] = nextUser++;
  for (uint32_t i = 0; i < b->entryCount; ++i)
    if (!b->entries[i].stateCode) {
      // The struct copy takes over the name and value pointers. The entry still holds them too, so
      // it must not be freed as a row from here on.
      rows[placedAt[i]] = b->entries[i];
      rows[placedAt[i]].rowIndex = rows[placedAt[i]].ownerRow = placedAt[i];
    }
  ProgramUniformRow* builtinRows = b->entries;  // compacted in place below
  uint32_t builtinCount = 0;
  // builtinCount cannot run ahead of i, so compacting in place overwrites no built-in entry before
  // it is read.
  for (uint32_t i = 0; i < b->entryCount; ++i)
    if (b->entries[i].stateCode) builtinRows[builtinCount++] = b->entries[i];
  free(placedAt);
  // With the count at zero freeBuildScratch frees the entry array but none of the rows. The array
  // has to live on until the built-in rows are copied out.
  b->entryCount = 0;  // the user rows belong to `rows` now
  // On a failure below, the built-in rows not yet moved into `rows` are freed.
  auto dropBuiltins = [&] {
    for (uint32_t j = 0; j < builtinCount; ++j) freeUniformRow(&builtinRows[j]);
  };

  // From here the tables own the rows up to uniformRowCount, and FreeBindingTables releases them
  // if a later step fails.
  b->t.uniforms = rows;
  b->t.userRowCount = users;
  b->t.locatableRowCount = users;
  b->t.uniformRowCount = users;

  // Block rows get fresh member lists, filled from the user rows by index.
  for (uint32_t k = 0; k < b->t.blockRowCount; ++k) {
    ProgramBlockRow& block = b->blocks[k];
    // The first lists hold provisional entry numbers, so they are emptied and refilled with the
    // numbers of the placed rows.
    memset(block.members, 0xFF, size_t(block.memberCapacity) * sizeof(int32_t));
    block.memberCount = 0;
  }
  for (uint32_t i = 0; i < users; ++i) {
    const ProgramUniformRow& row = rows[i];
    if (row.blockIndex < 0) continue;
    const data_type_row* type = data_type_row_of(row.dataType);
    for (uint32_t k = 0; k < b->t.blockRowCount; ++k) {
      ProgramBlockRow& block = b->blocks[k];
      // The search goes on after a match: the rows of a block instance array share one blockIndex
      // and each of them receives the member.
      if (int32_t(block.blockIndex) != row.blockIndex) continue;
      if (!appendMember(&block, int32_t(i))) {
        dropBuiltins();
        return b->noMemory(kFn);
      }
      // Offsets count 4-byte components, so an end of 20 makes the block at least 80 bytes long.
      for (uint32_t end : row.endInStage)
        if (end * 4 > block.size) block.size = end * 4;
      if (row.rowMajor && type && type->rowComponents) {
        // Counts 16 bytes for each group of rowComponents components: 2 elements of 16 components
        // with rowComponents 4 give 128 bytes.
        uint32_t bytes = row.elementCount * type->total / type->rowComponents * 16;
        if (bytes > block.size) block.size = bytes;
      }
    }
  }

  // Bindable-buffer rows, one per bindable variable, after the user rows.
  for (uint32_t i = 0; i < users; ++i) {
    ProgramUniformRow& row = rows[i];
    // Rows without a member name keep themselves as ownerRow and get no buffer row.
    if (!row.bindable || !strchr(row.name, '.')) continue;
    size_t prefix = 0;
    uint32_t v = 0, used = 0;
    if (!bindableParts(b, row, &prefix, &v, &used)) {
      dropBuiltins();
      return false;
    }
    ProgramUniformRow* buffer = nullptr;
    // Only the buffer rows made so far are searched; they start right after the user rows.
    for (uint32_t k = users; k < b->t.uniformRowCount && !buffer; ++k)
      if (strlen(rows[k].name) == prefix && memcmp(rows[k].name, row.name, prefix) == 0)
        buffer = &rows[k];
    if (buffer) {
      // The buffer grows to cover all its members. If elements 0 and 2 are seen, elementCount
      // becomes 3, the range is 0 to 3 and the row turns into an array.
      if (used > buffer->size) buffer->size = used;
      if (v + 1 > buffer->elementCount) buffer->elementCount = v + 1;
      if (v + 1 > buffer->elementEnd) buffer->elementEnd = v + 1;
      buffer->arrayed = buffer->elementCount >= 2;
      if (v < buffer->lowestElement) buffer->lowestElement = v;
      for (int stage = 0; stage < 3; ++stage) {
        if (!row.usedInStage[stage]) continue;
        StageData d{row.constantBufferInStage[stage], row.startInStage[stage],
                    row.endInStage[stage]};
        // Within one stage all members of a bindable variable must share a constant buffer, so the
        // strict comparison is asked for.
        if (!mergeStage(buffer, stage, d, true)) {
          dropBuiltins();
          b->fault(kFn, "bindable uniform in two constant buffers of one stage");
          return false;
        }
      }
    } else {
      buffer = &rows[b->t.uniformRowCount];
      // Room for a subscript after the name, as for any arrayed row.
      buffer->name = copyBytes(row.name, prefix, prefix + 4);
      if (!buffer->name) {
        dropBuiltins();
        return b->noMemory(kFn);
      }
      // Counted after the name is allocated, so cleanup meets no row without one. Fields not set
      // here stay zero from calloc.
      buffer->rowIndex = buffer->ownerRow = b->t.uniformRowCount++;
      ++b->t.locatableRowCount;
      buffer->dataType = kDataTypeBindableBuffer;
      buffer->bindable = 1;
      buffer->size = used;
      buffer->lowestElement = v;
      buffer->elementCount = buffer->elementEnd = v + 1;
      // Element 0 alone does not show that the variable is an array; a later member with a higher
      // element sets the flag in the branch above.
      buffer->arrayed = v != 0;
      buffer->blockIndex = -1;
      buffer->blockOffset = -1;
      memcpy(buffer->usedInStage, row.usedInStage, sizeof row.usedInStage);
      memcpy(buffer->constantBufferInStage, row.constantBufferInStage,
             sizeof row.constantBufferInStage);
      memcpy(buffer->startInStage, row.startInStage, sizeof row.startInStage);
      memcpy(buffer->endInStage, row.endInStage, sizeof row.endInStage);
    }
    // Links the member to its buffer row, whether that row was found or just made.
    row.ownerRow = buffer->rowIndex;
  }

  // Built-in rows last.
  for (uint32_t j = 0; j < builtinCount; ++j) {
    // No step after this point can fail, so the built-in rows pass to the tables and dropBuiltins
    // is no longer needed.
    rows[b->t.uniformRowCount] = builtinRows[j];
    rows[b->t.uniformRowCount].rowIndex = rows[b->t.uniformRowCount].ownerRow =
        b->t.uniformRowCount;
    ++b->t.uniformRowCount;
  }
  for (uint32_t i = 0; i < b->t.uniformRowCount; ++i) {
    uint32_t length = nameBufferLength(rows[i]);
    if (length > b->t.uniformNameLength) b->t.uniformNameLength = length;
  }
  b->t.blocks = b->blocks;
  // Clearing the pointer keeps freeBuildScratch from freeing the blocks that the tables now own.
  b->blocks = nullptr;
  return true;
}

// ---- Varyings and fragment outputs.
struct VaryingFields {
  // The fields that input and output records share, so that appendVarying can serve both.
  const char* name;
  uint32_t usage, usageIndex, dataType, reg, mask, registerCount;
  int32_t arraySize;
};

bool appendVarying(Build* b, ProgramVaryingRow* rows, uint32_t* count, const VaryingFields& f,
                   bool output, const char* function) {
  SplitName s = splitName(f.name);
  // For an output, a subscripted name needs an array size of 0 or more and a plain name needs
  // exactly -1. Inputs are not checked.
  if (output && (s.arrayed ? f.arraySize < 0 : f.arraySize != -1)) {
    b->fault(function, "output array size disagrees with its name");
    return false;
  }
  ProgramVaryingRow& row = rows[*count];
  row.baseName = copyBytes(s.name, s.baseLength, s.baseLength + 1);
  row.name = copyName(f.name);
  if (!row.baseName || !row.name) {
    free(row.baseName);
    free(row.name);
    // Wipes the freed pointers. The row is not counted, so cleanup does not visit it either.
    row = ProgramVaryingRow{};
    return b->noMemory(function);
  }
  ++*count;
  attrib_kind k = GetAttribKind(f.usage, false, f.usageIndex);
  row.kind = k.kind;
  row.index = k.index;
  row.dataType = f.dataType;
  // A record makes one row for its own element: c[2] with array size 4 gives elementCount 4,
  // firstElement 2 and elementEnd 3.
  row.elementCount = s.arrayed ? uint32_t(f.arraySize) : 1;
  row.firstElement = s.element;
  row.elementEnd = s.element + 1;
  row.registerIndex = f.reg;
  row.componentMask = f.mask;
  row.registerCount = f.registerCount;
  return true;
}

bool buildOutputRows(Build* b, const vec_heap_ptr* v, ProgramVaryingRow** rows, uint32_t* count,
                     const char* function) {
  uint32_t n = countOf(v);
  if (!n) return true;
  *rows = static_cast<ProgramVaryingRow*>(calloc(n, sizeof(ProgramVaryingRow)));
  // The array is stored in the tables before it is filled, so a failure further down leaves it to
  // FreeBindingTables.
  if (!*rows) return b->noMemory(function);
  for (uint32_t i = 0; i < n; ++i) {
    auto* r = recordAt<Varying_Output_Register>(v, i);
    // Output rows are built from the secondary register and mask; a record without a secondary
    // register gets no row.
    if (!r->active || r->secondaryReg == kNoRegister) continue;
    VaryingFields f{r->name,         r->usage,         r->usageIndex,    r->dataType,
                    r->secondaryReg, r->secondaryMask, r->registerCount, r->arraySize};
    if (!appendVarying(b, *rows, count, f, true, function)) return false;
  }
  return true;
}

bool buildInputRows(Build* b, const vec_heap_ptr* v, ProgramVaryingRow** rows, uint32_t* count,
                    bool withMask, const char* function) {
  uint32_t n = countOf(v);
  if (!n) return true;
  *rows = static_cast<ProgramVaryingRow*>(calloc(n, sizeof(ProgramVaryingRow)));
  if (!*rows) return b->noMemory(function);
  for (uint32_t i = 0; i < n; ++i) {
    auto* r = recordAt<Varying_Input_Register>(v, i);
    // Inputs go by their primary register. Their rows carry a registerCount of 0, and a mask only
    // when withMask is set, as it is for the fragment inputs.
    if (!r->active || r->reg == kNoRegister) continue;
    VaryingFields f{r->name,     r->usage,    r->usageIndex,
                    r->dataType, r->reg,      withMask ? r->mask : 0,
                    0,           r->arraySize};
    if (!appendVarying(b, *rows, count, f, false, function)) return false;
  }
  return true;
}

bool BuildFragOutBindingTable(Build* b, const vec_heap_ptr* v) {
  static const char* const kFn = "BuildFragOutBindingTable";
  uint32_t n = countOf(v);
  if (!n) return true;
  b->t.fragmentOutputs =
      static_cast<ProgramFragmentOutputRow*>(calloc(n, sizeof(ProgramFragmentOutputRow)));
  if (!b->t.fragmentOutputs) return b->noMemory(kFn);
  for (uint32_t i = 0; i < n; ++i) {
    auto* r = recordAt<Varying_Output_Register>(v, i);
    // Depth is left out along with inactive outputs, so fragmentOutputCount can be smaller than
    // the number of records.
    if (!r->active || r->secondaryReg == kNoRegister || r->usage == kUsageFragDepth) continue;
    ProgramFragmentOutputRow& row = b->t.fragmentOutputs[b->t.fragmentOutputCount];
    row.name = copyName(r->name);
    if (!row.name) return b->noMemory(kFn);
    ++b->t.fragmentOutputCount;
    row.colourSlot = r->usageIndex;
    row.location = r->location;
    row.secondaryRegister = r->secondaryReg;
  }
  return true;
}

// The uniforms of all three stages must be collected before placeUniformRows runs, because it
// fixes the row numbers and gives up the entries. Any false ends the build and leaves the cleanup
// to BuildBindingTables.
bool buildAll(Build* b) {
  vec_heap_ptr* const* m = current_compiler_thread_state()->link.mappedVectors;
  if (!BuildAttributeBindingTable(b, m[kMapVsInputs])) return false;
  for (int stage = 0; stage < 3; ++stage)
    if (!BuildSamplerBindingTable(b, stage, m[kStages[stage].samplers])) return false;
  for (int stage = 0; stage < 3; ++stage) {
    uint32_t before = b->t.blockRowCount;
    if (!BuildUniformBindingTable(b, stage, m[kStages[stage].uniforms])) return false;
    uint32_t limit = b->program->configuration[kOglConfigUniformBlocks + kStages[stage].stageKind];
    // Compares the limit with the block rows this stage added; a block already created by an
    // earlier stage is not in the difference. Exceeding it is a link failure, not a fault.
    if (b->t.blockRowCount - before > limit) return false;
  }
  if (!placeUniformRows(b)) return false;
  return buildOutputRows(b, m[kMapVsOutputs], &b->t.vertexOutputs, &b->t.vertexOutputCount,
                         "BuildVaryingVsOutBindingTable") &&
         buildInputRows(b, m[kMapGsInputs], &b->t.geometryInputs, &b->t.geometryInputCount, false,
                        "BuildVaryingGsInBIndingTable") &&
         buildOutputRows(b, m[kMapGsOutputs], &b->t.geometryOutputs, &b->t.geometryOutputCount,
                         "BuildVaryingGsOutBindingTable") &&
         buildInputRows(b, m[kMapPsInputs], &b->t.fragmentInputs, &b->t.fragmentInputCount, true,
                        "BuildVaryingPsInBindingTable") &&
         BuildFragOutBindingTable(b, m[kMapPsOutputs]);
}

// The request arrays: a binding request on an entry of `T` with its name.
template <typename T>
T* requestEntry(T** array, uint32_t limit, const char* name) {
  // The array is allocated on the first request with limit entries, so later calls must pass the
  // same limit. A null name marks a free entry.
  if (!*array) {
    *array = static_cast<T*>(calloc(limit ? limit : 1, sizeof(T)));
    if (!*array) return nullptr;
  }
  T* empty = nullptr;
  for (uint32_t i = 0; i < limit; ++i) {
    T& e = (*array)[i];
    if (!e.name) {
      // The first free entry is only noted, since the same name may still follow. A repeated name
      // reuses its entry, and the caller overwrites the old request.
      if (!empty) empty = &e;
    } else if (strcmp(e.name, name) == 0) {
      return &e;
    }
  }
  // Every entry holds another name: the request is refused.
  if (!empty) return nullptr;
  empty->name = copyName(name);
  // If the copy fails the name stays null and the entry remains free.
  if (!empty->name) return nullptr;
  return empty;
}

// Returns false so that callers can refuse in one statement; requests recorded earlier are
// untouched.
bool refuse(ProgramObject* program) {
  program->statusWord = kProgramStatusBadBinding;
  return false;
}

}  // namespace

// Offset of the first component used: register 3 with mask 0x4 gives 3 * 4 + 2 = 14.
bool GetBufferStartOffset(const Uniform_Constant_Register* r, uint32_t* start) {
  if ((r->mask & 0xF) == 0) {
    link_fault("GetBufferStartOffset", "uniform with an empty component mask");
    return false;
  }
  *start = r->reg * 4 + lowestBit(r->mask & 0xF);
  return true;
}

bool GetBufferEndOffset(const Uniform_Constant_Register* r, uint32_t* end) {
  uint32_t mask = r->mask & 0xF;
  if (!mask) {
    link_fault("GetBufferEndOffset", "uniform with an empty component mask");
    return false;
  }
  *end = (r->reg + r->registerCount) * 4;
  // A single register ends after its highest used component: register 3 with mask 0x3 gives 16 - 2
  // = 14. Several registers, or a mask with the fourth component, count in full.
  if (r->registerCount == 1 && !(mask & 0x8)) *end -= 3 - uint32_t(31 - __builtin_clz(mask));
  return true;
}

bool BuildBindingTables(ProgramObject* program, ProgramBindingTables* destination) {
  if (program->bindingTables) {
    // The copy is shallow: its row pointers belong to the program's record, so the caller must not
    // free both.
    if (destination) *destination = *program->bindingTables;
    return true;
  }
  if (!current_compiler_thread_state()) return false;
  Build b{};
  b.program = program;
  bool ok = buildAll(&b);
  // Scratch goes first, while blockRowCount still describes the block entries that were not moved.
  freeBuildScratch(&b);
  if (ok) {
    program->bindingTables =
        static_cast<ProgramBindingTables*>(calloc(1, sizeof(ProgramBindingTables)));
    if (!program->bindingTables) ok = b.noMemory("BuildBindingTables");
  }
  if (!ok) {
    // Releases whatever the failed build had already put into the tables. statusWord changes for a
    // fault; for an ordinary mismatch it keeps its value.
    FreeBindingTables(&b.t);
    if (b.faulted) program->statusWord = kLinkFaultStatus;
    return false;
  }
  *program->bindingTables = b.t;
  if (destination) *destination = b.t;
  return true;
}

// Frees the contents but not the record itself, and accepts null. Zeroing the record at the end
// makes a second call harmless, and partly built tables are handled through the null tests and
// counts.
int32_t FreeBindingTables(ProgramBindingTables* t) {
  if (!t) return 1;
  for (uint32_t i = 0; t->attributes && i < t->attributeRowCount; ++i) free(t->attributes[i].name);
  for (uint32_t i = 0; t->samplers && i < t->samplerRowCount; ++i) {
    free(t->samplers[i].name);
    free(t->samplers[i].elementValues);
    free(t->samplers[i].elements);
  }
  for (uint32_t i = 0; t->uniforms && i < t->uniformRowCount; ++i) freeUniformRow(&t->uniforms[i]);
  for (uint32_t i = 0; t->blocks && i < t->blockRowCount; ++i) freeBlockRow(&t->blocks[i]);
  freeVaryingRows(t->vertexOutputs, t->vertexOutputCount);
  freeVaryingRows(t->geometryInputs, t->geometryInputCount);
  freeVaryingRows(t->geometryOutputs, t->geometryOutputCount);
  freeVaryingRows(t->fragmentInputs, t->fragmentInputCount);
  for (uint32_t i = 0; t->fragmentOutputs && i < t->fragmentOutputCount; ++i)
    free(t->fragmentOutputs[i].name);
  free(t->attributes);
  free(t->samplers);
  free(t->uniforms);
  free(t->blocks);
  free(t->fragmentOutputs);
  memset(t, 0, sizeof *t);
  return 1;
}

int32_t SetProgramParameter(ProgramObject* program, int32_t which, int32_t value) {
  switch (which) {
    case 0: program->geometryVerticesOut = value; break;
    case 1: program->geometryInputCode = value; break;
    case 2: program->geometryOutputCode = value; break;
    // An unknown selector changes nothing and still returns 1.
    default: break;
  }
  return 1;
}

bool RecordAttribBinding(ProgramObject* program, uint32_t location, const char* name) {
  uint32_t limit = program->configuration[kOglConfigMaxAttribs];
  // Locations start at 0, so with a limit of 16 the highest accepted one is 15.
  if (location >= limit || !name) return refuse(program);
  AttribBindingRequest* e = requestEntry(&program->attribBindings, limit, name);
  if (!e) return refuse(program);
  e->location = location;
  // Success also clears the status left by an earlier refused request.
  program->statusWord = 0;
  return true;
}

bool RecordFragDataBinding(ProgramObject* program, uint32_t colour, const char* name) {
  // Fragment data requests have their own limit, which bounds the colour number as well as the
  // number of different names.
  uint32_t limit = program->configuration[kOglConfigFragOutputs];
  if (colour >= limit || !name) return refuse(program);
  FragDataBindingRequest* e = requestEntry(&program->fragDataBindings, limit, name);
  if (!e) return refuse(program);
  e->colour = colour;
  program->statusWord = 0;
  return true;
}

bool RecordFragDataBindingIndexed(ProgramObject* program, uint32_t colour, uint32_t index,
                                  const char* name) {
  uint32_t limit = program->configuration[kOglConfigFragOutputs];
  // index may be 0 or 1. Requests share the table with RecordFragDataBinding, so a name recorded
  // by either call has one entry and the later colour replaces the earlier.
  if (index > 1 || colour >= limit || !name) return refuse(program);
  FragDataBindingRequest* e = requestEntry(&program->fragDataBindings, limit, name);
  if (!e) return refuse(program);
  e->colour = colour;
  e->index = index;
  program->statusWord = 0;
  return true;
}
