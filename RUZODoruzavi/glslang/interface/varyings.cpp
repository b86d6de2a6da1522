// Register allocation of the link's descriptors and the matching of the
// varyings of neighbouring stages.
#include "interface/varyings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>

#include "interface/glsl_interface_impl.h"
#include "interface/thread_state.h"

namespace {

// A uniform of this name goes to a constant buffer even when its data type is a sampler type; the
// uniform case of AllocInOutRegisters tests for it before choosing the sampler file.
constexpr const char* kRectTextureConstant = "gl_Q7RectTextureConstant";
// Fill level in bytes of a register that takes nothing more. Stored in a packing table, it fails
// the free test and also the sharing test of any varying of non-zero size.
constexpr uint8_t kRegisterFull = 16;

// Null when the thread has no compiler state. The functions below turn that into a link fault
// before they touch a cursor or a packing table.
sl_AllocState* allocState() {
  compiler_thread_state* s = current_compiler_thread_state();
  return s ? &s->link.alloc : nullptr;
}
// Without a thread state the answer is false, so the desktop rules are the default.
bool esLink() {
  compiler_thread_state* s = current_compiler_thread_state();
  return s && (s->fe.language.glsl_mode_bits & kModeEs);
}
bool pointCoordRead(uint32_t stageCode) {
  compiler_thread_state* s = current_compiler_thread_state();
  return s && stageCode < kPointCoordStages && s->link.usage.pointCoordRead[stageCode];
}
// A missing thread state and an index outside the array both give null, which vectorCount reports
// as zero entries, so loops over such a vector do not run.
vec_heap_ptr* regVector(int index) {
  compiler_thread_state* s = current_compiler_thread_state();
  return s && index >= 0 && index < kRegDescVectors ? s->link.regDescVectors[index] : nullptr;
}
uint32_t vectorCount(int index) {
  vec_heap_ptr* v = regVector(index);
  return v ? v->count : 0;
}
// No check here: the caller must keep i below vectorCount(index), which also rules out the null
// vector.
sl_RegDesc* vectorAt(int index, uint32_t i) {
  return static_cast<sl_RegDesc*>(vec_heap_ptr_slots(regVector(index))[i]);
}

// A stage is present when at least one slot of its list is filled; a null list, a count of zero or
// a list of nulls means the stage is absent.
bool hasShaders(ShaderObject* const* list, int32_t count) {
  for (int32_t i = 0; list && i < count; ++i)
    if (list[i]) return true;
  return false;
}

uint32_t layoutSize(const sl_RegDesc* d) { return d->layout.layoutSize; }
// Rounds up to whole 16-byte registers: 20 bytes give (20 + 15) / 16 = 2, 16 bytes give 1 and an
// empty layout gives 0.
uint32_t registerCount(const sl_RegDesc* d) { return (layoutSize(d) + 15) / 16; }
bool isArray(const sl_RegDesc* d) { return d->layout.elementCount != 0; }
// Depends on the matrix types being numbered without a gap or a stranger between the two bounds.
bool isMatrix(const sl_RegDesc* d) {
  return d->layout.dataType >= kDataTypeMat2 && d->layout.dataType <= kDataTypeMat4x3;
}
bool isStructure(const sl_RegDesc* d) {
  return d->layout.firstMember || d->layout.basicType == kBasicStructure ||
         d->layout.basicType == kBasicBlock;
}
bool named(const sl_RegDesc* d, const char* name) {
  return d->layout.name && strcmp(d->layout.name, name) == 0;
}
// Two varyings may share a register only when this value is equal for both, so it is recorded per
// register in the packing tables.
uint8_t qualifierOf(const sl_RegDesc* d) { return qualifier_nibble_of(d->usageWord); }
bool inUse(const sl_RegDesc* d) {
  return d->layout.useState == kUsePartly || d->layout.useState == kUseFully;
}

// Overwrites both parts of the word. Any dimension other than 0 makes the word non-zero, which is
// how matched outputs are later recognised as already allocated.
void setAssigned(uint32_t* assigned, uint32_t count, uint32_t dimension) {
  *assigned = (count & kAssignedCountMask) | (dimension << kAssignedDimensionShift);
}
// Keeps the count bits, so a descriptor whose count is still zero goes on looking unallocated to
// AllocRegVec.
void setDimension(uint32_t* assigned, uint32_t dimension) {
  *assigned = (*assigned & ~kAssignedDimensionMask) | (dimension << kAssignedDimensionShift);
}
// Keeps the offset. The file value is or-ed in without a shift, so its constants must already be
// in bit position; the buffer number is cut to four bits.
void setFile(uint32_t* word, uint32_t file, uint32_t buffer = 0) {
  *word = (*word & ~(kRegFileMask | kRegBufferMask)) | file | ((buffer & 0xF) << kRegBufferShift);
}
// Offset 0 is a real place, the start of register 0, so a reserved value has to mark the unplaced
// state. The bits below the offset stay as they were.
void markUnassigned(uint32_t* word) {
  *word = (*word & ((1u << kRegOffsetShift) - 1)) | (kRegOffsetUnassigned << kRegOffsetShift);
}
// An offset that the 20 offset bits cannot hold is a fault.
bool setOffset(uint32_t* word, uint32_t offset, const char* function) {
  // The comparison includes the reserved value itself: stored as an offset, it would read back as
  // unassigned.
  if (offset >= kRegOffsetUnassigned) {
    link_fault(function, "register offset %u beyond the register file", offset);
    return false;
  }
  *word = (*word & ((1u << kRegOffsetShift) - 1)) | (offset << kRegOffsetShift);
  return true;
}

// A register of a packing side is free while nothing was placed in it.
bool registerFree(const uint8_t* bytes, const uint8_t* qualifiers, uint32_t r) {
  // Both tables are needed. A varying whose qualifier is 0 leaves its qualifier entry at 0, and
  // then only the byte count shows that the register is taken.
  return qualifiers[r] == 0 && bytes[r] == 0;
}

// ---- Fixed registers of the built-ins; -1 for none.
struct NamedRegister {
  const char* name;
  int reg;
};
// The first row with exactly this name wins. A descriptor without a name matches no row and gets
// -1.
int namedRegister(const sl_RegDesc* d, const NamedRegister* table, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (named(d, table[i].name)) return table[i].reg;
  return -1;
}
// Registers 0 to 15 of a desktop link hold the fixed-function varyings; the
// fog coordinate and the texture coordinates keep the registers the geometry
// stage and the start check of the user range expect on every side. The
// vertex and geometry outputs share this table.
constexpr NamedRegister kFixedOutputs[] = {
    {"gl_FrontColor", 1},         {"gl_BackColor", 3},    {"gl_FrontSecondaryColor", 2},
    {"gl_BackSecondaryColor", 4}, {"gl_FogFragCoord", 5}, {"gl_TexCoord", 8}};
// Each input has the register its vertex output has in kFixedOutputs, so a read lands where the
// previous stage wrote. gl_in begins at 0, the register of the position.
constexpr NamedRegister kGeometryInputs[] = {{"gl_FrontColorIn", 1},
                                             {"gl_BackColorIn", 3},
                                             {"gl_FrontSecondaryColorIn", 2},
                                             {"gl_BackSecondaryColorIn", 4},
                                             {"gl_FogFragCoordIn", 5},
                                             {"gl_TexCoordIn", 8},
                                             {"gl_in", 0}};
// gl_Color and gl_SecondaryColor read registers 1 and 2, which are those of the front colours in
// kFixedOutputs.
constexpr NamedRegister kFragmentInputs[] = {
    {"gl_Color", 1}, {"gl_SecondaryColor", 2}, {"gl_FogFragCoord", 5}, {"gl_TexCoord", 8}};

// Decides by stage and then by class; -1 sends the caller to a cursor or a register search. Stages
// other than vertex and geometry fall through to the fragment rules. An ES link fixes only the
// vertex position, the vertex and instance ids, the fragment coordinate and the point coordinate.
int fixedRegister(const ProgramObject* program, const sl_RegDesc* d, uint32_t cls, uint32_t stage) {
  bool desktop = !esLink();
  if (stage == kShaderKindVertex) {
    if (cls == kClassPosition) return 0;
    if (desktop && cls == kClassPointSize) return 7;
    if (desktop && cls == kClassClipVertex) return 6;
    // The two ids follow directly after the configured attribute registers: with 16 attributes the
    // vertex id gets register 16 and the instance id 17.
    uint32_t attribs = program ? program->configuration[kOglConfigMaxAttribs] : 0;
    if (cls == kClassVertexId) return int(attribs);
    if (cls == kClassInstanceId) return int(attribs + 1);
    // The literal is the row count of the table. It must change together with the table, here and
    // in the geometry and fragment cases, or added rows are not searched.
    if (desktop && cls == kClassOutput) return namedRegister(d, kFixedOutputs, 6);
    return -1;
  }
  if (stage == kShaderKindGeometry) {
    if (!desktop) return -1;
    switch (cls) {
      case kClassInput: return namedRegister(d, kGeometryInputs, 7);
      case kClassOutput: return namedRegister(d, kFixedOutputs, 6);
      case kClassPosition: return 0;
      case kClassPointSize: return 7;
      case kClassClipVertex: return 6;
      case kClassPointSizeIn: return 7;
      case kClassPositionIn: return 0;
      case kClassClipVertexIn: return 6;
      default: return -1;
    }
  }
  if (cls == kClassFragCoord) return 0;
  // This is the first register of the varying range, 16 or 1 by link kind. FirstVaryingRegister
  // starts the user varyings one higher when the point coordinate is read, which keeps the two
  // apart.
  if (cls == kClassPointCoord || (cls == kClassInput && named(d, "gl_PointCoord")))
    return desktop ? 16 : 1;
  if (desktop && cls == kClassInput) return namedRegister(d, kFragmentInputs, 4);
  return -1;
}

// The register of a named fixed-function output that step 1 of the matching
// keeps out of the user varyings' range.
int builtinOutputRegister(const sl_RegDesc* d) {
  switch (regDescClass(d)) {
    case kClassPosition: return 0;
    case kClassPointSize: return 7;
    case kClassClipVertex: return 6;
    case kClassOutput: return namedRegister(d, kFixedOutputs, 6);
    default: return -1;
  }
}

// Places a member of a named block in the current constant buffer.
bool placeBlockMember(sl_AllocState* st, sl_RegDesc* d, uint32_t* offset) {
  static const char* const kFn = "AllocInOutRegisters";
  compiler_thread_state* s = current_compiler_thread_state();
  // Whoever walks the descriptors has to select the buffer first: AllocRegVec moves
  // currentConstantBuffer when the block name changes, and this function only reads it.
  uint32_t b = st->currentConstantBuffer;
  if (b >= kConstantBuffers) {
    link_fault(kFn, "constant buffer %u beyond the %d buffers", b, kConstantBuffers);
    return false;
  }
  uint32_t* cursors = s->link.layouts.constantCursor;
  uint32_t size = layoutSize(d);
  const sl_LayoutNode& root = d->layout;
  uint32_t at;
  // The layout pair picks the alignment of the member. Under pair 3 with the cursor at 20, a plain
  // 8-byte member goes to 24, while a 12-byte member or an array goes to 32. Values other than 1
  // and 3 start each member on a 16-byte boundary.
  switch (root.layoutPair) {
    case 1: at = AllocConstantSlot(cursors, b, size, root.vectorDim, false); break;
    case 3:
      if (root.size == 4) {
        at = AllocConstantSlot(cursors, b, size, root.vectorDim, false);
      } else if (root.size == 8 && !isArray(d) && !isStructure(d)) {
        at = (cursors[b] + 7) & ~7u;
      } else {
        at = (cursors[b] + 15) & ~15u;
      }
      break;
    default: at = (cursors[b] + 15) & ~15u; break;
  }
  if (at == kHoleOffsetNone) return false;
  // The cursor moves to the end of this member without rounding; alignment is left to the next
  // member, which knows its own needs.
  cursors[b] = at + size;
  *offset = at;
  return true;
}

// A descriptor has two register words. AllocInOutRegisters puts shader outputs in the secondary
// one and inputs, uniforms and temporaries in the primary one.
uint32_t* wordOf(sl_RegDesc* d, bool secondary) { return secondary ? &d->secondary : &d->primary; }
// Has to be called with the same flag as wordOf, since the offset of a word and its register count
// live in separate fields.
uint32_t* assignedOf(sl_RegDesc* d, bool secondary) {
  return secondary ? &d->secondaryAssigned : &d->primaryAssigned;
}

// Allocates one word afresh: marks it unassigned and runs the class rules.
int allocateWord(ProgramObject* program, sl_RegDesc* d, uint32_t stage, uint32_t kind) {
  // The old offset must go first: AllocInOutRegisters searches for a register only while the word
  // still reads as unassigned.
  markUnassigned(wordOf(d, kind == kAllocSecondary));
  return AllocInOutRegisters(program, d, stage, kind);
}

// A distance output keeps element i at its first register + i (the
// unwinding places distance outputs by element, and a geometry stage reads
// them there): the elements below its highest used one join the layout,
// the ones it does not use excluded from the unwinding. False when the
// bitmap cannot be allocated (a fault).
bool keepDistanceElementsInPlace(sl_RegDesc* d) {
  sl_LayoutNode& n = d->layout;
  // Nothing needs filling for a refreshed descriptor, a non-array, an array already used in full
  // or one that has no usage bitmap.
  if ((d->flags & kRegDescRefreshed) || !n.elementCount || n.useState == kUseFully ||
      !n.usedElements)
    return true;
  // Ends up one past the highest used element: with elements 0 and 3 in use it is 4, and 0 means
  // that no element is used.
  uint32_t top = 0;
  for (uint32_t i = 0; i < n.elementCount && i / 8 < n.bitmapLength; ++i)
    if (n.usedElements[i / 8] >> (i % 8) & 1) top = i + 1;
  if (!top) return true;
  // An existing bitmap is kept, so exclusions recorded earlier stay in force.
  if (!n.excludedElements) {
    n.excludedElements = static_cast<uint8_t*>(gc_alloc_cleared_object(n.bitmapLength));
    if (!n.excludedElements) {
      link_fault("AllocInOutRegisters", "out of memory for %u bytes", uint32_t(n.bitmapLength));
      return false;
    }
  }
  // With used bits 1001 and a top of 4, the used bits become 1111 and the excluded bits 0110, so
  // elements 1 and 2 hold their places without counting as written.
  for (uint32_t i = 0; i < top; ++i) {
    const uint8_t bit = uint8_t(1u << (i % 8));
    if (!(n.usedElements[i / 8] & bit)) n.excludedElements[i / 8] |= bit;
    n.usedElements[i / 8] |= bit;
  }
  n.usedElementCount = top;
  // Once the highest used element is the last of the array, nothing is left out and the state has
  // to say so.
  if (top == n.elementCount) n.useState = kUseFully;
  return true;
}

// ---- Matching.
bool arraysCompatible(const sl_RegDesc* input, const sl_RegDesc* output) {
  // Two arrays fit when their element counts are equal and each element the input uses is also
  // used by the output. An output used in full meets the second condition without a look at the
  // bitmaps.
  const sl_LayoutNode& in = input->layout;
  const sl_LayoutNode& out = output->layout;
  if (!in.elementCount || in.elementCount != out.elementCount) return false;
  if (out.useState == kUseFully) return true;
  for (uint32_t k = 0; k < in.bitmapLength; ++k) {
    // A missing bitmap, or an output bitmap that is too short, reads as zero bits. Input bits 0101
    // pass against output bits 0111, but fail against 0110 because element 0 is not covered.
    uint8_t i = in.usedElements ? in.usedElements[k] : 0;
    uint8_t o = out.usedElements && k < out.bitmapLength ? out.usedElements[k] : 0;
    if ((i & o) != i) return false;
  }
  return true;
}

// The output names a built-in input of another usage than 522 is matched with.
struct BuiltinMatch {
  const char* input;
  // Places without a name are null and findOutput skips them. One matching name is enough.
  const char* outputs[4];
};
constexpr BuiltinMatch kGeometryMatches[] = {
    {"gl_PositionIn", {"gl_Position"}},
    {"gl_FrontColorIn", {"gl_FrontColor"}},
    {"gl_BackColorIn", {"gl_BackColor"}},
    {"gl_FrontSecondaryColorIn", {"gl_FrontSecondaryColor"}},
    {"gl_BackSecondaryColorIn", {"gl_FrontSecondaryColor"}},
    {"gl_FogFragCoordIn", {"gl_FogFragCoord"}},
    {"gl_PointSizeIn", {"gl_PointSize"}},
    {"gl_ClipVertexIn", {"gl_ClipVertex"}},
    {"gl_in", {"gl_Position", "gl_PointSize", "gl_ClipDistance", "gl_CullDistance"}},
    {"gl_TexCoordIn", {"gl_TexCoord"}},
};
// Fragment inputs, after either a geometry or a vertex stage.
constexpr BuiltinMatch kFragmentMatches[] = {
    {"gl_FragCoord", {"gl_Position"}},
    {"gl_Color", {"gl_FrontColor", "gl_BackColor"}},
    {"gl_SecondaryColor", {"gl_FrontSecondaryColor", "gl_BackSecondaryColor"}},
    {"gl_FogFragCoord", {"gl_FogFragCoord"}},
    {"gl_TexCoord", {"gl_TexCoord"}},
};

// The table size is deduced from the argument, so rows can be added without a count to maintain.
// Null means the input has no row.
template <size_t N>
const BuiltinMatch* builtinMatchOf(const sl_RegDesc* input, const BuiltinMatch (&table)[N]) {
  for (const BuiltinMatch& m : table)
    if (named(input, m.input)) return &m;
  return nullptr;
}
// The order of the output vector decides, not the order of the names: for gl_Color, whichever of
// the front and back colour comes first in the vector is returned. Unused outputs and user
// varyings are passed over.
sl_RegDesc* findOutput(int outputs, const BuiltinMatch& match) {
  for (uint32_t i = 0; i < vectorCount(outputs); ++i) {
    sl_RegDesc* o = vectorAt(outputs, i);
    if (!inUse(o) || o->usage == kUsageUser) continue;
    for (const char* name : match.outputs)
      if (name && named(o, name)) return o;
  }
  return nullptr;
}
// An output that is declared but not in use counts as missing, just like one with another name.
sl_RegDesc* findUserOutput(int outputs, const char* name) {
  for (uint32_t i = 0; i < vectorCount(outputs); ++i) {
    sl_RegDesc* o = vectorAt(outputs, i);
    if (inUse(o) && o->usage == kUsageUser && named(o, name)) return o;
  }
  return nullptr;
}
bool isTexCoordArray(const sl_RegDesc* input) {
  return named(input, "gl_TexCoordIn") || named(input, "gl_TexCoord");
}

// Gives a matched user varying its words and registers. The input's index
// dimension is 2 for a geometry input, else 1.
bool pairUserVarying(sl_RegDesc* in, sl_RegDesc* out, uint32_t inputDimension, uint32_t first,
                     bool pack) {
  // The file and dimension bits are set before the registers are searched; PairVaryingRegisters
  // replaces only the count bits and the offset, so these values survive it.
  setFile(&in->primary, kRegFileInput);
  setDimension(&in->primaryAssigned, inputDimension);
  setFile(&out->secondary, kRegFileOutput);
  setDimension(&out->primaryAssigned, 1);
  return PairVaryingRegisters(in, out, first, pack);
}

// Steps 2 and 3: every input of `inputs` must find its output; any mismatch
// fails the link.
bool matchStrictly(ProgramObject* program, int inputs, uint32_t inStage, int outputs,
                   uint32_t outStage, const BuiltinMatch* table, size_t tableSize,
                   uint32_t userFirst) {
  for (uint32_t i = 0; i < vectorCount(inputs); ++i) {
    sl_RegDesc* in = vectorAt(inputs, i);
    uint32_t u = in->usage;
    // Inputs of these usages are not looked up among the outputs. They have no row in the match
    // tables, so without this test a program reading one would end in the missing-output error
    // below.
    bool skipped = u == kUsagePrimitiveId || u == kUsageVertexId || u == kUsageInstanceId ||
                   u == kUsageFrontFacing ||
                   (inStage == kShaderKindFragment && u == kUsagePointCoord);
    if (skipped || !inUse(in)) continue;
    if (u == kUsageUser) {
      sl_RegDesc* out = findUserOutput(outputs, in->layout.name ? in->layout.name : "");
      // Reached only when the input's own name found nothing. The members are tried in declaration
      // order, then the built-in names from the table, and the first hit is enough for the whole
      // input to pass.
      if (!out && in->layout.firstMember) {
        for (sl_LayoutNode* m = in->layout.firstMember; m && !out; m = m->nextSibling)
          if (m->name) out = findUserOutput(outputs, m->name);
        // A built-in input block (gl_in) is user-coded but fed by the
        // previous stage's built-in outputs (gl_Position and its kin).
        for (size_t k = 0; k < tableSize && !out; ++k)
          if (named(in, table[k].input)) out = findOutput(outputs, table[k]);
        if (out) continue;  // matched through a member: placed with the member
      }
      if (!out) {
        fprintf(stderr, "link error: varying %s has no output in the previous stage\n",
                in->layout.name ? in->layout.name : "");
        return false;
      }
      if (!CustomUsedStateCheck(in, out)) {
        fprintf(stderr, "link error: varying %s reads elements the previous stage does not write\n",
                in->layout.name ? in->layout.name : "");
        return false;
      }
      uint32_t dimension = inStage == kShaderKindGeometry ? 2 : 1;
      if (!pairUserVarying(in, out, dimension, userFirst, false)) return false;
      continue;
    }
    const BuiltinMatch* m = nullptr;
    for (size_t k = 0; k < tableSize && !m; ++k)
      if (named(in, table[k].input)) m = &table[k];
    sl_RegDesc* out = m ? findOutput(outputs, *m) : nullptr;
    if (!out) {
      fprintf(stderr, "link error: input %s has no output in the previous stage\n",
              in->layout.name ? in->layout.name : "");
      return false;
    }
    if (isTexCoordArray(in)) {
      // The comparison must come before the widening, because a widened output counts as used in
      // full and would pass whatever the vertex or geometry stage really uses. Afterwards both
      // layouts cover the same elements.
      if (!arraysCompatible(in, out)) {
        fprintf(stderr, "link error: texture coordinate arrays do not match\n");
        return false;
      }
      if (!WidenArrayUse(in) || !WidenArrayUse(out)) return false;
    }
    // A zero from allocateWord is not proof of failure: a class without an allocation rule gives
    // it too. Only together with link_faulted does it end the link.
    if (!allocateWord(program, in, inStage, kAllocByClass) && link_faulted()) return false;
    // Two inputs can be matched with the same output. It is allocated on the first match and keeps
    // that register, since a non-zero assigned word marks it as done.
    if (out->secondaryAssigned == 0 && !allocateWord(program, out, outStage, kAllocSecondary) &&
        link_faulted())
      return false;
    if (link_faulted()) return false;
  }
  return true;
}

bool allocVectors(ProgramObject* program, std::initializer_list<int> vectors, uint32_t stage,
                  uint32_t kind) {
  for (int v : vectors)
    if (!AllocRegVec(program, v, stage, kind)) return false;
  return true;
}

}  // namespace

// Side 1 asks for inputs and side 2 for outputs; a stage that has no neighbour on that side gives
// 0. The range starts at 16, or 1 on an ES link, and one higher if the fragment stage reads the
// point coordinate. That shift applies to every stage, so both ends of a varying count from the
// same register.
uint32_t FirstVaryingRegister(uint32_t side, uint32_t stageCode) {
  bool inputs = side == 1 && (stageCode == kShaderKindGeometry || stageCode == kShaderKindFragment);
  bool outputs = side == 2 && (stageCode == kShaderKindVertex || stageCode == kShaderKindGeometry);
  if (!inputs && !outputs) return 0;
  return (esLink() ? 1 : 16) + (pointCoordRead(kShaderKindFragment) ? 1 : 0);
}

// Turns a partly used array into one laid out whole and remembers which elements were only added.
// With four elements and used bits 0011, the used bits become 1111 and the excluded bits 1100. A
// second call returns at once, and a non-array is left alone with success.
bool WidenArrayUse(sl_RegDesc* d) {
  sl_LayoutNode& n = d->layout;
  if (!n.elementCount || n.useState == kUseFully) return true;
  if (n.usedElements && n.bitmapLength) {
    if (!n.excludedElements) {
      n.excludedElements = static_cast<uint8_t*>(gc_alloc_cleared_object(n.bitmapLength));
      if (!n.excludedElements) {
        link_fault("WidenArrayUse", "out of memory for %u bytes", uint32_t(n.bitmapLength));
        return false;
      }
    }
    for (uint32_t i = 0; i < n.elementCount && i / 8 < n.bitmapLength; ++i) {
      uint8_t bit = uint8_t(1u << (i % 8));
      // The excluded bit has to be derived before the used bit is set, since afterwards an added
      // element looks like one the shader uses.
      if (!(n.usedElements[i / 8] & bit)) n.excludedElements[i / 8] |= bit;
      n.usedElements[i / 8] |= bit;
    }
  }
  // Without a usage bitmap only the count and the state change, and no exclusions are recorded.
  n.usedElementCount = n.elementCount;
  n.useState = kUseFully;
  return true;
}

// Answers from the registers already given to the vertex outputs, so those must be allocated
// first; an output whose secondary word is unassigned is passed over. On false, reg and component
// are left untouched.
bool PerVertexDistanceRegister(const char* member, uint32_t element, uint32_t* reg,
                               uint32_t* component) {
  for (uint32_t i = 0; i < vectorCount(kVsOutputs); ++i) {
    const sl_RegDesc* o = vectorAt(kVsOutputs, i);
    if (!inUse(o) || !named(o, member) || !o->secondaryAssigned) continue;
    const uint32_t offset = o->secondary >> kRegOffsetShift;
    const uint32_t count = o->layout.elementCount;
    // The element test also turns away a count of zero, which would otherwise be the divisor
    // below.
    if (offset == kRegOffsetUnassigned || element >= count) return false;
    // Elements the vertex stage does not use, or that only hold an
    // element's place, are not written.
    const sl_LayoutNode& n = o->layout;
    auto bit = [&](const uint8_t* bits) {
      return bits && element / 8 < n.bitmapLength && (bits[element / 8] >> (element % 8) & 1);
    };
    if (n.useState != kUseFully && !bit(n.usedElements)) return false;
    if (bit(n.excludedElements)) return false;
    // For a 24-byte array of six elements placed at byte 32, element 5 lies at 32 + 5 * 4 = 52,
    // which is register 3, component 1.
    const uint32_t byte = offset + element * (o->layout.size / count);
    *reg = byte / 16;
    *component = byte % 16 / 4;
    return true;
  }
  return false;
}

// Translates byte t of the per-vertex block into a register and component of the previous stage.
// It finds the member whose byte range holds t and then decides by its name; false means that no
// member holds t or that the member is none of the four known ones.
bool PerVertexInputRegister(const sl_LayoutNode* perVertex, uint32_t t, uint32_t* reg,
                            uint32_t* component) {
  for (const sl_LayoutNode* m = perVertex ? perVertex->firstMember : nullptr; m;
       m = m->nextSibling) {
    const uint32_t offset = m->memberOffset, size = m->size;
    if (!m->name || t < offset || t >= offset + size) continue;
    const uint32_t at = t - offset;
    // Registers 0 and 7 are the ones fixedRegister gives these outputs on a desktop link. A read 8
    // bytes into gl_Position gives component 2.
    if (strcmp(m->name, "gl_Position") == 0 || strcmp(m->name, "gl_PointSize") == 0) {
      *reg = strcmp(m->name, "gl_Position") == 0 ? 0 : 7;
      *component = at / 4 % 4;
      return true;
    }
    if (strcmp(m->name, "gl_ClipDistance") != 0 && strcmp(m->name, "gl_CullDistance") != 0)
      return false;
    // A member that is no array, or whose elements come to zero bytes, stops here, ahead of the
    // divisions by the element size.
    const uint32_t elementSize = m->elementCount ? m->size / m->elementCount : 0;
    if (!elementSize) return false;
    // An element the vertex stage does not write has no content of its
    // own: the read takes the position register's.
    if (!PerVertexDistanceRegister(m->name, at / elementSize, reg, component)) {
      *reg = 0;
      *component = 0;
      return true;
    }
    *component = (*component + at % elementSize / 4) % 4;
    return true;
  }
  return false;
}

// Serves the two outer ends of the pipeline, vertex inputs and fragment outputs, which are not
// matched with another stage. Each has a cursor counted in whole registers and is filled in call
// order without sharing; any other combination is a fault.
bool AllocInOut2(sl_RegDesc* d, uint32_t stage, bool output) {
  static const char* const kFn = "AllocInOut2";
  sl_AllocState* st = allocState();
  uint32_t* cursor = nullptr;
  if (st && !output && stage == kShaderKindVertex) cursor = &st->vertexInputCursor;
  if (st && output && stage == kShaderKindFragment) cursor = &st->fragmentOutputCursor;
  if (!cursor) {
    link_fault(kFn, "%s of stage %u", output ? "output" : "input", stage);
    return false;
  }
  uint32_t* word = wordOf(d, output);
  // The cursor is a register number and the word wants bytes. At cursor 3 with an assigned count
  // of 2 the offset is 48 and the cursor moves on to 5, so the caller must have stored the count
  // beforehand.
  if (!setOffset(word, *cursor * 16, kFn)) return false;
  *cursor += assigned_count_of(*assignedOf(d, output));
  return true;
}

// Places a varying on one side only, in the first register that fits from the start of the varying
// range. PairVaryingRegisters fills the same packing tables, so registers given to matched
// varyings are respected here.
bool AllocInOut1(sl_RegDesc* d, uint32_t stage, bool output) {
  static const char* const kFn = "AllocInOut1";
  sl_AllocState* st = allocState();
  if (!st) {
    link_fault(kFn, "no link state on this thread");
    return false;
  }
  sl_VaryingPacking& p = st->packing;
  uint8_t* bytes = output ? p.outputBytes : p.inputBytes;
  uint8_t* qualifiers = output ? p.outputQualifier : p.inputQualifier;
  uint32_t first = FirstVaryingRegister(output ? 2 : 1, stage);
  uint32_t size = layoutSize(d);
  uint8_t q = qualifierOf(d);
  uint32_t* word = wordOf(d, output);
  const char* name = d->layout.name ? d->layout.name : "";

  // Arrays, matrices and structures need a run of wholly free registers, and each register of the
  // run is marked full even if the last one is partly empty. An empty layout finds no run and is
  // reported as out of room.
  if (isArray(d) || isMatrix(d) || isStructure(d)) {
    uint32_t n = registerCount(d);
    for (uint32_t r = first; n && r + n <= kVaryingRegisters; ++r) {
      uint32_t k = 0;
      while (k < n && registerFree(bytes, qualifiers, r + k)) ++k;
      if (k < n) continue;
      for (k = 0; k < n; ++k) {
        bytes[r + k] = kRegisterFull;
        qualifiers[r + k] = q;
      }
      return setOffset(word, r * 16, kFn);
    }
    link_out_of_room();
    return false;
  }
  if (size > 16) {
    link_fault(kFn, "%s of %u bytes in one varying register", name, size);
    return false;
  }
  // Only descriptors of the general input or output class share registers. A varying of another
  // class needs a free register and blocks the rest of it.
  uint32_t sharingClass = output ? kClassOutput : kClassInput;
  bool shares = regDescClass(d) == sharingClass;
  for (uint32_t r = first; r < kVaryingRegisters; ++r) {
    // The search restarts at the first register for each varying, so gaps are filled later. With
    // equal qualifiers, sizes 12, 8 and 4 go to byte 0 of register r, byte 0 of r + 1 and byte 12
    // of r.
    bool take = registerFree(bytes, qualifiers, r) ||
                (shares && bytes[r] + size <= 16 && qualifiers[r] == q);
    if (!take) continue;
    // The offset has to be taken from the fill level before that level is raised below.
    if (!setOffset(word, r * 16 + bytes[r], kFn)) return false;
    qualifiers[r] = q;
    bytes[r] = uint8_t(shares ? bytes[r] + size : kRegisterFull);
    return true;
  }
  link_out_of_room();
  return false;
}

// Gives an input and its output the same registers, so that one stage reads what the other wrote.
// A register therefore has to suit both packing tables, and both are updated together.
bool PairVaryingRegisters(sl_RegDesc* in, sl_RegDesc* out, uint32_t first, bool pack) {
  static const char* const kFn = "PairVaryingRegisters";
  sl_AllocState* st = allocState();
  if (!st) {
    link_fault(kFn, "no link state on this thread");
    return false;
  }
  if (!Check_block_used(in) || !Check_block_used(out)) return false;
  // The register count of the input is used for both sides, so the output's assigned count follows
  // what the next stage declares.
  uint32_t n = registerCount(in);
  in->primaryAssigned = (in->primaryAssigned & ~kAssignedCountMask) | (n & kAssignedCountMask);
  out->secondaryAssigned =
      (out->secondaryAssigned & ~kAssignedCountMask) | (n & kAssignedCountMask);
  sl_VaryingPacking& p = st->packing;
  uint8_t qi = qualifierOf(in), qo = qualifierOf(out);

  if (isArray(in) || isMatrix(in)) {
    // The whole range must be free on both sides and end at register 31.
    auto rangeFree = [&](uint32_t r) {
      for (uint32_t k = 0; k < n; ++k)
        if (!registerFree(p.inputBytes, p.inputQualifier, r + k) ||
            !registerFree(p.outputBytes, p.outputQualifier, r + k))
          return false;
      return true;
    };
    // The first run that is free in both tables is taken and marked full on both sides, so no
    // later varying can share its registers.
    for (uint32_t r = first; n && r + n <= kVaryingRegisters; ++r) {
      if (!rangeFree(r)) continue;
      for (uint32_t k = 0; k < n; ++k) {
        p.inputBytes[r + k] = p.outputBytes[r + k] = kRegisterFull;
        p.inputQualifier[r + k] = qi;
        p.outputQualifier[r + k] = qo;
      }
      return setOffset(&in->primary, r * 16, kFn) && setOffset(&out->secondary, r * 16, kFn);
    }
    link_out_of_room();
    return false;
  }
  uint32_t si = layoutSize(in), so = layoutSize(out);
  for (uint32_t r = first; r < kVaryingRegisters; ++r) {
    bool inFree = registerFree(p.inputBytes, p.inputQualifier, r);
    bool outFree = registerFree(p.outputBytes, p.outputQualifier, r);
    if (inFree && outFree) {
      if (!setOffset(&in->primary, r * 16, kFn) || !setOffset(&out->secondary, r * 16, kFn))
        return false;
      p.inputQualifier[r] = qi;
      p.outputQualifier[r] = qo;
      p.inputBytes[r] = uint8_t(si > 16 ? 16 : si);
      p.outputBytes[r] = uint8_t(so > 16 ? 16 : so);
      return true;
    }
    // Sharing needs the caller's consent, equal qualifiers on each side and room on each side.
    // Without `pack`, a pair takes only a register that is free in both tables.
    if (pack && !inFree && !outFree && p.inputQualifier[r] == qi && p.outputQualifier[r] == qo &&
        p.inputBytes[r] + si <= 16 && p.outputBytes[r] + so <= 16) {
      if (!setOffset(&in->primary, r * 16 + p.inputBytes[r], kFn) ||
          !setOffset(&out->secondary, r * 16 + p.outputBytes[r], kFn))
        return false;
      uint32_t a = p.inputBytes[r] + si, b = p.outputBytes[r] + so;
      // Both fill levels move to the larger of the two, so the next pair in this register starts
      // at the same byte on both sides: levels of 8 and 12 both become 12.
      p.inputBytes[r] = p.outputBytes[r] = uint8_t(a > b ? a : b);
      return true;
    }
  }
  link_out_of_room();
  return false;
}

// The class of the descriptor selects the word, file, dimension and, for some classes, the offset;
// inputs and outputs then try a fixed register and after that a search. The result is 1 when the
// word was handled and 0 for a fault or a class without a rule, so callers ask link_faulted to
// tell these apart.
int AllocInOutRegisters(ProgramObject* program, sl_RegDesc* d, uint32_t stage, uint32_t kind) {
  static const char* const kFn = "AllocInOutRegisters";
  sl_AllocState* st = allocState();
  compiler_thread_state* s = current_compiler_thread_state();
  if (!st || !s) {
    link_fault(kFn, "no link state on this thread");
    return 0;
  }
  const uint32_t own = regDescClass(d);
  // Comes before the block check and the size reads, so that both see the array with its gaps
  // filled in.
  if ((own == kClassClipDistance || own == kClassCullDistance) && !keepDistanceElementsInPlace(d))
    return 0;
  if (!Check_block_used(d)) return 0;
  // A working copy is an ordinary temporary whatever the descriptor's own class is, so an output
  // can have a temporary in its primary word and its real register in the secondary one.
  uint32_t cls = kind == kAllocWorkingCopy ? uint32_t{kClassPlain} : own;
  uint32_t size = layoutSize(d);
  uint32_t count = registerCount(d);

  // The word the class writes, its file, index dimension and offset.
  bool secondary = false;
  uint32_t file = 0, buffer = 0, dimension = 1, offset = kRegOffsetUnassigned;
  bool fixedOrFallback = false;
  switch (cls) {
    case kClassPlain:
    case 42:
    case 44:
      // Arrays and matrices go to the indexable file and the rest to plain temporaries. Both
      // cursors count bytes and are rounded up before use: from cursor 20, a 12-byte value is
      // placed at 32 and leaves the cursor at 44.
      if (cls == kClassPlain && (isArray(d) || isMatrix(d))) {
        file = kRegFileIndexableTemp;
        dimension = 2;
        offset = (st->indexableCursor[0] + 15) & ~15u;
        st->indexableCursor[0] = offset + size;
      } else {
        offset = (st->tempCursor + 15) & ~15u;
        st->tempCursor = offset + size;
      }
      break;
    case 43:
      file = kRegFileIndexableTemp;
      dimension = 2;
      offset = (st->indexableCursor[0] + 15) & ~15u;
      st->indexableCursor[0] = offset + size;
      break;
    case kClassVertexInput:
    case kClassVertexId:
    case kClassInstanceId:
    // The case range is an extension of GCC and Clang and depends on the numbering of the classes:
    // one inserted between the bounds gets this rule too.
    case kClassFrontFacing ... kClassSampleMaskIn:
      file = kRegFileInput;
      fixedOrFallback = true;
      break;
    case kClassInput:
      file = kRegFileInput;
      dimension = stage == kShaderKindGeometry ? 2 : 1;
      fixedOrFallback = true;
      break;
    case kClassPointSizeIn:
    case kClassPositionIn:
    case kClassClipVertexIn:
      file = kRegFileInput;
      dimension = 2;
      fixedOrFallback = true;
      break;
    case kClassOutput:
    case kClassPosition:
    case kClassPointSize:
    case kClassClipVertex:
    case kClassPrimitiveIdOut ... kClassSampleMask:
      secondary = true;
      file = kRegFileOutput;
      fixedOrFallback = true;
      break;
    case kClassUniform:
      file = kRegFileConstantBuffer;
      dimension = 2;
      if (is_sampler_data_type(d->layout.dataType) && !named(d, kRectTextureConstant)) {
        file = kRegFileSampler;
        dimension = 1;
        offset = st->samplerCursor;
        st->samplerCursor += size;
      } else if (d->flags & kRegDescNamedBlock) {
        // AllocRegVec has already moved on to this block's buffer, so members that follow each
        // other under one block name land in the same one.
        buffer = st->currentConstantBuffer;
        if (!placeBlockMember(st, d, &offset)) return 0;
      } else {
        // Uniforms outside a named block all go to constant buffer 0.
        offset =
            AllocConstantSlot(s->link.layouts.constantCursor, 0, size, d->layout.vectorDim, true);
        if (offset == kHoleOffsetNone) return 0;
      }
      break;
    case kClassBindableUniform:
      file = kRegFileConstantBuffer;
      dimension = 2;
      // Each bindable uniform opens a buffer of its own. Counting up before use keeps it out of
      // the buffer used last.
      buffer = ++st->currentConstantBuffer;
      if (buffer >= kConstantBuffers) {
        link_fault(kFn, "constant buffer %u beyond the %d buffers", buffer, kConstantBuffers);
        return 0;
      }
      offset = AllocConstantSlot(s->link.layouts.constantCursor, buffer, size, d->layout.vectorDim,
                                 true);
      if (offset == kHoleOffsetNone) return 0;
      break;
    case kClassFragColour:
      secondary = true;
      file = kRegFileOutput;
      offset = 0;
      break;
    case kClassFragDepth:
      secondary = true;
      file = kRegFileDepthOutput;
      count = 16;
      offset = 0;
      break;
    // The offset stays unassigned, and as no search is requested for this class, the word ends up
    // with its file and count only.
    case kClassVerticesIn: file = kRegFileImmediateConstantBuffer; break;
    case kClassPrimitiveIdIn:
      file = kRegFilePrimitiveId;
      count = 1;
      dimension = 0;
      offset = 0;
      break;
    default: return 0;
  }

  uint32_t* word = wordOf(d, secondary);
  setFile(word, file, buffer);
  // The count must be stored before the search below, because AllocInOut2 advances its cursor by
  // it.
  setAssigned(assignedOf(d, secondary), count, dimension);
  if (fixedOrFallback) {
    // A fixed register replaces whatever offset the word had and makes the search unnecessary.
    int fixed = fixedRegister(program, d, cls, stage);
    if (fixed >= 0) offset = uint32_t(fixed) * 16;
  }
  // The unassigned value must not reach setOffset, which would report it as a fault.
  if (offset != kRegOffsetUnassigned && !setOffset(word, offset, kFn)) return 0;
  // A word that still carries an offset from an earlier allocation is left in place; allocateWord
  // and AllocRegVec clear it beforehand to get a new one.
  if (fixedOrFallback && reg_unassigned(*word)) {
    bool ok = true;
    if (file == kRegFileInput) {
      ok = stage == kShaderKindVertex ? AllocInOut2(d, stage, false) : AllocInOut1(d, stage, false);
    } else if (kind == kAllocSecondary) {
      // An output is searched for only when the secondary word was asked for. With another kind it
      // keeps its file and count but stays without a register unless it has a fixed one.
      ok = stage == kShaderKindFragment ? AllocInOut2(d, stage, true) : AllocInOut1(d, stage, true);
    }
    if (!ok) return 0;
  }
  return 1;
}

// Allocates what the matching left over in one vector, in vector order. It stops at the first
// fault, and descriptors handled before it keep their registers.
bool AllocRegVec(ProgramObject* program, int vector, uint32_t stage, uint32_t kind) {
  sl_AllocState* st = allocState();
  if (!st) {
    link_fault("AllocRegVec", "no link state on this thread");
    return false;
  }
  bool secondary = kind == kAllocSecondary;
  const char* previousBlock = nullptr;
  bool metBlock = false;
  for (uint32_t i = 0; i < vectorCount(vector); ++i) {
    sl_RegDesc* d = vectorAt(vector, i);
    // A word whose register count is set keeps its register; the index
    // dimension alone (set on a matched output's working copy) does not.
    if (assigned_count_of(*assignedOf(d, secondary)) != 0) continue;
    markUnassigned(wordOf(d, secondary));
    if (d->flags & kRegDescNamedBlock) {
      const char* block = d->blockName ? d->blockName : "";
      // The buffer changes whenever the block name differs from the one before, so the members of
      // a block must be neighbours in the vector: names A, A, B open two buffers. metBlock keeps
      // the null previousBlock of the first member away from strcmp.
      if (!metBlock || strcmp(block, previousBlock) != 0) ++st->currentConstantBuffer;
      metBlock = true;
      previousBlock = block;
    }
    // The result is ignored on purpose of the zero-or-fault rule: a class without a rule is
    // skipped, and only a recorded fault ends the walk.
    AllocInOutRegisters(program, d, stage, kind);
    if (link_faulted()) return false;
  }
  if (esLink() && secondary) {
    for (uint32_t i = 0; i < vectorCount(vector); ++i) {
      sl_RegDesc* d = vectorAt(vector, i);
      if (regDescClass(d) != kClassPointSize || d->secondaryAssigned != 0) continue;
      allocateWord(program, d, stage, kind);
      if (link_faulted()) return false;
    }
  }
  return !link_faulted();
}

// Matching runs first and fixes the registers that two stages have to agree on; AllocRegVec then
// skips those words and places the remaining ones around them. The result is 1 on success and 0
// when the link cannot go on.
int VerifyAndAllocInOut(ProgramObject* program) {
  static const char* const kFn = "VerifyAndAllocInOut";
  sl_AllocState* st = allocState();
  if (!st || !program) {
    link_fault(kFn, "no link state on this thread");
    return 0;
  }
  bool vertex = hasShaders(program->vertexShaders, program->vertexCount);
  bool geometry = hasShaders(program->geometryShaders, program->geometryCount);
  bool fragment = hasShaders(program->fragmentShaders, program->fragmentCount);

  // Step 1: the start register of the user varyings into the fragment stage.
  std::memset(&st->packing, 0, sizeof st->packing);
  uint32_t userFirst = FirstVaryingRegister(1, kShaderKindFragment);
  bool pack = false;
  if (vertex && fragment) {
    uint32_t j = 0, inputs = vectorCount(kPsInputs);
    // Counts the user varyings among all fragment inputs, whether in use or not. The start
    // register can be moved only if there is no other kind of input.
    for (uint32_t i = 0; i < inputs; ++i) j += vectorAt(kPsInputs, i)->usage == kUsageUser;
    if (j == inputs) {
      // The highest register a built-in output keeps: every one of them, not
      // only the last, must stay below the user range, or two outputs would
      // share a register.
      int b = 0;
      for (uint32_t i = 0; i < vectorCount(kVsOutputs); ++i) {
        sl_RegDesc* o = vectorAt(kVsOutputs, i);
        if (o->usage == kUsageUser) continue;
        // An array keeps a register for each element in use (its layout is
        // sized later).
        int r = builtinOutputRegister(o);
        uint32_t n = isArray(o) ? o->layout.usedElementCount : 1;
        // An array reaches beyond its first register: gl_TexCoord at 8 with five elements in use
        // extends to 12. A count of zero is treated as one register.
        if (r >= 0) b = std::max(b, r + int(n ? n - 1 : 0));
      }
      if (j < kVaryingRegisters) {
        // More than 16 varyings do not fit above register 16, so the range is moved down to end at
        // the last register. With 32 registers and 20 varyings it starts at 12, and a built-in
        // output reaching register 12 then fails the link.
        if (j >= 17 && userFirst >= 16) {
          userFirst = kVaryingRegisters - j;
          if (uint32_t(b) >= userFirst) {
            link_out_of_room();
            return 0;
          }
        }
      } else {
        // With at least as many varyings as registers, they start at register 1 and share
        // registers. That leaves room for a built-in output in register 0 only.
        if (b != 0) {
          link_out_of_room();
          return 0;
        }
        userFirst = 1;
        pack = true;
      }
    } else if (j > 16) {
      // With built-in inputs among them the user range is not moved, so more than 16 user varyings
      // are refused.
      link_out_of_room();
      return 0;
    }
  }

  if (geometry) {
    // Step 2: geometry inputs from the vertex outputs.
    if (!matchStrictly(program, kGsInputs, kShaderKindGeometry, kVsOutputs, kShaderKindVertex,
                       kGeometryMatches, std::size(kGeometryMatches),
                       FirstVaryingRegister(1, kShaderKindGeometry)))
      return 0;
    // Step 3.
    if (!allocVectors(program, {kVsOutputs}, kShaderKindVertex, kAllocSecondary) ||
        !allocVectors(program, {kGsInputs}, kShaderKindGeometry, kAllocByClass))
      return 0;
    if (!fragment)
      return allocVectors(program, {kGsOutputs}, kShaderKindGeometry, kAllocSecondary) ? 1 : 0;
    // The geometry outputs and fragment inputs form a new register space. Without the reset,
    // registers taken between the vertex and geometry stages would still count as occupied.
    std::memset(&st->packing, 0, sizeof st->packing);
    if (!matchStrictly(program, kPsInputs, kShaderKindFragment, kGsOutputs, kShaderKindGeometry,
                       kFragmentMatches, std::size(kFragmentMatches),
                       FirstVaryingRegister(1, kShaderKindFragment)) ||
        !allocVectors(program, {kGsOutputs}, kShaderKindGeometry, kAllocSecondary))
      return 0;
  } else if (vertex) {
    // Step 4: fragment inputs from the vertex outputs; what does not match
    // gets its own register in the final allocation.
    if (!fragment)
      return allocVectors(program, {kVsOutputs}, kShaderKindVertex, kAllocSecondary) ? 1 : 0;
    for (uint32_t i = 0; i < vectorCount(kPsInputs); ++i) {
      sl_RegDesc* in = vectorAt(kPsInputs, i);
      uint32_t u = in->usage;
      if (u == kUsagePrimitiveId || u == kUsageVertexId || u == kUsageInstanceId ||
          u == kUsagePointCoord || u == kUsageFrontFacing || !inUse(in))
        continue;
      if (u == kUsageUser) {
        sl_RegDesc* out = findUserOutput(kVsOutputs, in->layout.name ? in->layout.name : "");
        // Unlike matchStrictly, a missing or unsuitable output is no error here; the input stays
        // unassigned until step 5.
        if (!out || !CustomUsedStateCheck(in, out)) continue;
        // This is the only use of the start register and packing choice from step 1; the links to
        // and from a geometry stage ask FirstVaryingRegister instead and do not pack.
        if (!pairUserVarying(in, out, 1, userFirst, pack)) return 0;
        continue;
      }
      const BuiltinMatch* m = builtinMatchOf(in, kFragmentMatches);
      sl_RegDesc* out = m ? findOutput(kVsOutputs, *m) : nullptr;
      if (!out) continue;
      if (isTexCoordArray(in)) {
        if (!arraysCompatible(in, out)) continue;
        if (!WidenArrayUse(in)) return 0;
      }
      if (out->secondaryAssigned == 0) {
        // The widening has to precede the allocation, which takes the register count from the
        // layout. An output that already has its register is left as it is.
        if (named(out, "gl_TexCoord") && !WidenArrayUse(out)) return 0;
        allocateWord(program, out, kShaderKindVertex, kAllocSecondary);
      }
      allocateWord(program, in, kShaderKindFragment, kAllocByClass);
      if (link_faulted()) return 0;
    }
    // The matched outputs already have a register count and are skipped, so only those no fragment
    // input claimed are placed here.
    if (!allocVectors(program, {kVsOutputs}, kShaderKindVertex, kAllocSecondary)) return 0;
  }
  // Step 5.
  return allocVectors(program, {kPsInputs}, kShaderKindFragment, kAllocByClass) ? 1 : 0;
}
