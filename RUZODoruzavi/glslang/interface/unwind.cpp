// Layout unwinding: the walk of a descriptor's layout tree into one mapped
// register record per used leaf element, the twelve stage callbacks that
// build and append the records, the transform-feedback varying check and the
// split of a subscripted name.
#include "interface/unwind.h"

#include <cstdio>
#include <cstring>

#include "interface/codes.h"
#include "interface/glsl_interface_impl.h"
#include "interface/thread_state.h"
#include "interface/varyings.h"

namespace {

// Turns a descriptor's layout tree into flat register records, one for each used leaf element. The
// walk keeps the element's name in a caller-supplied path buffer and its byte offset in the
// arguments, and hands both to a stage callback. The callback converts offsets into register, mask
// and swizzle and pushes a record onto one of the calling thread's mapped vectors, so a thread
// record must exist first. A false result from any callback ends the walk. The walk and the
// callbacks also write to the tree and the descriptor: structures hand properties down to members,
// and samplers mark descriptors as emitted. The feedback check works on the descriptors themselves
// and redirects matching outputs to the feedback file.
constexpr const char* kAttributeVectorType = "VEC(Attribute_Input_Register_P,base)";
constexpr const char* kVaryingInVectorType = "VEC(Varying_Input_Register_P,base)";
constexpr const char* kVaryingOutVectorType = "VEC(Varying_Output_Register_P,base)";
constexpr const char* kUniformVectorType = "VEC(Uniform_Constant_Register_P,base)";
constexpr uint32_t kMaxElementRank = 99999;

compiler_thread_state* state() { return current_compiler_thread_state(); }
bool esCompile() {
  compiler_thread_state* s = state();
  return s && (s->fe.language.glsl_mode_bits & kModeEs) != 0;
}

// The length counts bytes, not bits, and bit 0 of each byte comes first: element 10 is bit 2 of
// byte 1. A null bitmap or an element past its end reads as clear.
bool bitSet(const uint8_t* bytes, uint32_t length, uint32_t i) {
  return bytes && i / 8 < length && ((bytes[i / 8] >> (i % 8)) & 1);
}
// Gives an element's rank among the set ones, which is its slot once unused elements are squeezed
// out. With bits 1, 2 and 4 set, element 4 has rank 2.
uint32_t bitsBefore(const uint8_t* bytes, uint32_t length, uint32_t i) {
  uint32_t n = 0;
  for (uint32_t j = 0; j < i; ++j) n += bitSet(bytes, length, j);
  return n;
}

bool pathAppend(char* path, size_t* length, const char* text) {
  size_t n = strlen(text);
  // The sum must stay below the limit, not reach it, because the terminating zero needs a byte
  // too. A refused append leaves the path unchanged.
  if (*length + n >= kLinkPathBytes) {
    link_fault("MapLayoutToUnwind", "member path longer than %zu bytes", kLinkPathBytes - 1);
    return false;
  }
  memcpy(path + *length, text, n + 1);
  *length += n;
  return true;
}
void pathCut(char* path, size_t* length, size_t to) {
  path[to] = '\0';
  *length = to;
}

bool isSamplerLeaf(const sl_LayoutNode* n) { return is_sampler_data_type(n->dataType); }
bool isMatrix(uint32_t dataType) {
  return dataType >= kDataTypeMat2 && dataType <= kDataTypeMat4x3;
}
uint32_t rowComponents(uint32_t dataType) {
  const data_type_row* row = data_type_row_of(dataType);
  return row ? row->rowComponents : 0;
}
// Arrays with these names get a secondary offset counted by source subscript instead of by rank
// among the used elements.
bool endsCopyLeaf(const char* name) {
  static const char* const kNames[] = {"gl_FragData", "gl_CullDistance", "gl_ClipDistance",
                                       "gl_SampleMask", "gl_SampleMaskIn"};
  for (const char* n : kNames)
    if (strcmp(name, n) == 0) return true;
  return false;
}

// Register, component mask and swizzle of a leaf at byte offset o of a file.
struct Placement {
  uint32_t reg;
  uint32_t mask;
  uint16_t swizzle;
};
// A register is 16 bytes with four 4-byte components. Offset 24 with two components gives register
// 1, first component 2, mask 12 and selectors 2, 3, 3, 3, packed as swizzle 0xFE. Selectors past
// the last component repeat it, and a type without a table row yields an empty mask.
Placement place(uint32_t o, uint32_t rows) {
  uint32_t k = (o % 16) / 4;
  Placement p{o / 16, 0, 0};
  for (uint32_t j = 0; j < rows; ++j) p.mask |= 1u << (k + j);
  uint32_t last = k;
  for (uint32_t j = 0; j < 4; ++j) {
    uint32_t selector = j < rows ? k + j : last;
    if (selector > 3) selector = 3;  // a selector holds two bits
    last = selector;
    p.swizzle = uint16_t(p.swizzle | (selector << (2 * j)));
  }
  return p;
}
uint32_t primaryOffset(const sl_RegDesc* d) { return d->primary >> kRegOffsetShift; }
uint32_t secondaryOffset(const sl_RegDesc* d) { return d->secondary >> kRegOffsetShift; }
// Rounds up to whole registers: 20 bytes take 2, and 0 bytes take none.
uint32_t registerCount(uint32_t a) { return (a + 15) / 16; }
// A leaf that is no array reports -1, so it can be told from an array of one element.
int32_t arraySize(const sl_LayoutNode* n) {
  return n->elementCount ? int32_t(n->elementCount) : -1;
}
uint32_t usageIndex(const sl_RegDesc* d) { return d->usageWord & kUsageIndexMask; }
uint32_t qualifierClass(const sl_RegDesc* d) { return d->usageWord >> kUsageQualifierShift; }

// The attribute or fragment-output location of an element.
uint32_t locationOf(const sl_RegDesc* d, uint32_t c, const char* name) {
  const sl_LayoutNode* root = &d->layout;
  // Partly used arrays are packed, so the offset no longer tells the source element, and the last
  // subscript of the name is read instead. With root location 2, an element named color[3] gets 5.
  if ((root->flags & kLayoutExplicitLocation) && root->useState == kUsePartly &&
      root->elementCount) {
    const char* open = strrchr(name, '[');
    uint32_t subscript = 0;
    for (const char* p = open ? open + 1 : ""; *p >= '0' && *p <= '9'; ++p)
      subscript = subscript * 10 + uint32_t(*p - '0');
    return subscript + root->location;
  }
  // Otherwise the secondary offset, rounded up to registers, is added to the root location: offset
  // 32 with location 1 gives 3.
  return (c + 15) / 16 + root->location;
}

void* heapCleared(size_t size, const char* function) {
  void* p = gc_alloc_cleared_object(size);
  if (!p) link_fault(function, "out of memory for %zu bytes", size);
  return p;
}
char* heapCopy(const char* text, const char* function) {
  size_t n = strlen(text) + 1;
  auto* copy = static_cast<char*>(heapCleared(n, function));
  if (copy) memcpy(copy, text, n);
  return copy;
}

// The vectors belong to the calling thread, so the push fails with a fault when the thread has no
// record.
bool pushMapped(int vector, void* record, const char* typeName, const char* function) {
  compiler_thread_state* s = state();
  if (!s) {
    link_fault(function, "no link state on this thread");
    return false;
  }
  return link_vector_push(&s->link.mappedVectors[vector], record, typeName, function);
}

// Common start of every record: cleared memory, its own copy of the name and the active mark. The
// copy is needed because the walk keeps rewriting the path buffer the name points into.
template <typename R>
R* newRecord(const char* name, const char* function) {
  auto* r = static_cast<R*>(heapCleared(sizeof(R), function));
  if (!r) return nullptr;
  r->name = heapCopy(name, function);
  if (!r->name) return nullptr;
  r->active = 1;
  return r;
}

Varying_Output_Register* newOutput(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                   uint32_t c, const char* name, const char* function) {
  auto* r = newRecord<Varying_Output_Register>(name, function);
  if (!r) return nullptr;
  uint32_t rows = rowComponents(n->dataType);
  // An output has two homes. The primary one comes from the offset ranked among used elements, the
  // secondary one from the separately counted offset, and each is added to its own base in the
  // descriptor.
  Placement primary = place(b + primaryOffset(d), rows);
  Placement secondary = place(c + secondaryOffset(d), rows);
  r->usage = d->usage;
  r->usageIndex = usageIndex(d);
  r->dataType = n->dataType;
  r->registerCount = registerCount(a);
  r->secondaryReg = secondary.reg;
  r->reg = primary.reg;
  r->secondaryFile = d->secondary & kRegFileMask;
  r->primaryFileIs3 = (d->primary & kRegFileMask) == 3;
  r->secondaryMask = uint16_t(secondary.mask);
  r->mask = uint16_t(primary.mask);
  r->secondarySwizzle = secondary.swizzle;
  r->swizzle = primary.swizzle;
  r->arraySize = arraySize(n);
  r->qualifierClass = qualifierClass(d);
  return r;
}

Varying_Input_Register* newInput(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                 const char* name, const char* function) {
  auto* r = newRecord<Varying_Input_Register>(name, function);
  if (!r) return nullptr;
  Placement p = place(b + primaryOffset(d), rowComponents(n->dataType));
  r->usage = d->usage;
  r->usageIndex = usageIndex(d);
  r->dataType = n->dataType;
  r->registerCount = registerCount(a);
  r->reg = p.reg;
  r->mask = p.mask;
  r->arraySize = arraySize(n);
  r->qualifierClass = qualifierClass(d);
  return r;
}

bool uniformCallback(int vector, sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                     const char* name, const char* function) {
  Uniform_Constant_Register* r = NewUniformConstantRegister(n, d, a, b, name);
  return r && pushMapped(vector, r, kUniformVectorType, function);
}
bool samplerCallback(int vector, sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                     const char* name, const char* function) {
  // Returning true for a leaf that is no sampler skips it without a record; false would stop the
  // whole walk.
  if (!isSamplerLeaf(n)) return true;
  bool layoutId = (d->layoutId & kLayoutIdDescriptor) != 0;
  // A descriptor with this flag yields one sampler record in total, named by its path name. The
  // emitted bit lives in the descriptor, so later leaves, and later walks over the same
  // descriptor, add nothing.
  if (layoutId && (d->layoutId & kLayoutIdEmitted)) return true;
  Uniform_Constant_Register* r =
      NewSamplerConstantRegister(n, d, a, b, layoutId ? d->pathName : name);
  if (!r) return false;
  if (layoutId) d->layoutId |= kLayoutIdEmitted;
  return pushMapped(vector, r, kUniformVectorType, function);
}

}  // namespace

// S holds the name prefix on entry and must have room for kLinkPathBytes; B is the byte offset the
// siblings start from. On success S is cut back to the prefix, which the recursion relies on.
// After a failure it keeps whatever was built so far.
bool MapLayoutToUnwind(sl_RegDesc* R, sl_LayoutNode* node, char* S, uint32_t B, UnwindCallback CB) {
  static const char* const kFn = "MapLayoutToUnwind";
  compiler_thread_state* s = state();
  bool samplerPass = s && s->link.layouts.samplerPass != 0;
  size_t L0 = strlen(S);
  bool blockMember = (R->flags & kRegDescNamedBlock) != 0;
  bool instanceName = (R->flags & kRegDescInstanceName) != 0;
  for (sl_LayoutNode* N = node; N; N = N->nextSibling) {
    size_t length = L0;
    pathCut(S, &length, L0);
    // Layout-id nodes are visited only during the sampler pass. Without a thread record the pass
    // counts as off.
    if (N->useState == kUseNever || ((N->flags2 & kLayoutIdNode) && !samplerPass)) continue;
    const char* name = N->name ? N->name : "";
    // An empty prefix marks the top level. There, a block with an instance name starts the path
    // with that name minus its subscript, so inst[2] gives inst. Without one, only a structure
    // adds its name now, and other nodes are named further below.
    if (L0 == 0 && blockMember) {
      if (instanceName) {
        const char* block = R->blockName ? R->blockName : "";
        size_t upTo = strcspn(block, "[");
        if (upTo >= kLinkPathBytes) {
          link_fault(kFn, "block name longer than %zu bytes", kLinkPathBytes - 1);
          return false;
        }
        memcpy(S, block, upTo);
        pathCut(S, &length, upTo);
      } else if (N->basicType == kBasicStructure && !pathAppend(S, &length, name)) {
        return false;
      }
    } else if (!pathAppend(S, &length, name)) {
      return false;
    }
    size_t L1 = length;
    uint32_t a = N->layoutSize;
    uint32_t o = B;
    uint32_t n = N->elementCount;
    bool array = n != 0;
    // A node that is no array takes one turn, without a subscript.
    for (uint32_t i = 0; i < (array ? n : 1); ++i) {
      // The previous turn left its subscript and any member text behind, so each turn starts again
      // from the node's own name.
      pathCut(S, &length, L1);
      if (array) {
        uint32_t h = i;
        // Partly used arrays are stored without gaps. If elements 1, 2 and 4 are used, element 4
        // has rank 2 and lies at twice the element size from the base.
        if (N->useState != kUseFully) {
          if (!bitSet(N->usedElements, N->bitmapLength, i)) continue;
          h = bitsBefore(N->usedElements, N->bitmapLength, i);
        }
        // Excluded elements produce no record but still count in the rank, so the elements after
        // them keep their offsets.
        if (bitSet(N->excludedElements, N->bitmapLength, i)) continue;
        if (N->readElements && !bitSet(N->readElements, N->bitmapLength, i)) continue;
        if (h > kMaxElementRank) {
          link_fault(kFn, "element rank %u of %s", h, name);
          return false;
        }
        char subscript[16];
        // The name shows the source subscript, not the rank that decides the offset.
        snprintf(subscript, sizeof subscript, "[%u]", i);
        if (!pathAppend(S, &length, subscript)) return false;
        // From here on the size is that of one element, which is what the callbacks receive; for a
        // node that is no array it stays the node's layout size.
        a = N->size / n;
        o = h * a + B;
      }
      if (N->firstMember) {
        uint32_t mo = o;
        if (N->basicType == kBasicStructure && (array || blockMember)) mo += N->layoutOffset;
        if (!pathAppend(S, &length, ".")) return false;
        if (N->basicType == kBasicStructure) {
          // Members inherit from their structure before the walk enters them, because the
          // callbacks see only the leaf. This writes to the tree itself. Nested structures receive
          // the pair and location too and pass them on when reached; the row-major bit is copied
          // only to matrix members, replacing their own.
          for (sl_LayoutNode* m = N->firstMember; m; m = m->nextSibling) {
            m->layoutPair = N->layoutPair;
            m->location = N->location;
            if (isMatrix(m->dataType))
              m->flags = uint8_t((m->flags & ~kLayoutRowMajor) | (N->flags & kLayoutRowMajor));
          }
        }
        // The path now ends in a dot, so the nested call does not see an empty prefix and the
        // top-level block naming does not run again.
        if (!MapLayoutToUnwind(R, N->firstMember, S, mo, CB)) return false;
        continue;
      }
      if (N->basicType != kBasicBlock && blockMember && L0 == 0) {
        // A top-level block member is named by its own name: after its
        // block's instance name, or in front of the subscript alone.
        if (instanceName && !pathAppend(S, &length, ".")) return false;
        // For a member named color, a path holding just [1] is rebuilt as color[1]. The subscript
        // has to be saved first because the path is cleared before the name goes in.
        const char* close = strchr(S, ']');
        if (S[0] == '[' && close && close[1] == '\0') {
          char subscript[16];
          size_t subscriptLength = length < sizeof subscript ? length : sizeof subscript - 1;
          memcpy(subscript, S, subscriptLength);
          subscript[subscriptLength] = '\0';
          pathCut(S, &length, 0);
          if (!pathAppend(S, &length, name) || !pathAppend(S, &length, subscript)) return false;
        } else if (!pathAppend(S, &length, name)) {
          return false;
        }
      }
      uint32_t b;
      uint32_t c;
      if (!array) {
        b = c = o + N->layoutOffset;
      } else if (N->readElements) {
        if (N->layoutOffset != 0) {
          link_fault(kFn, "read elements of %s at layout offset %u", name, N->layoutOffset);
          return false;
        }
        // The two offsets rank the element in different bitmaps. With elements 1, 2 and 4 used, 2
        // and 4 read, an element size of 16 and base 0, element 4 gets primary offset 32 and
        // secondary offset 16.
        b = o;
        c = bitsBefore(N->readElements, N->bitmapLength, i) * a + B;
      } else {
        b = o + N->layoutOffset;
        // For the listed built-in arrays the secondary offset keeps the source position. If only
        // gl_FragData[2] is used, with 16-byte elements, its rank is 0 but the secondary offset is
        // 32, from which a location of 2 can be recovered when the root location is 0.
        c = endsCopyLeaf(name) ? i * a : b;
      }
      if (!CB(N, R, a, b, c, S)) return false;
    }
  }
  pathCut(S, &L0, L0);
  return true;
}

// Attributes have a single placement, taken from the primary offset; the secondary offset serves
// only to find the location. The explicit-location flag is read from the descriptor's root, not
// from the leaf.
bool MapLayoutToVsInUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                    uint32_t c, const char* name) {
  static const char* const kFn = "MapLayoutToVsInUnwind_callback";
  auto* r = newRecord<Attribute_Input_Register>(name, kFn);
  if (!r) return false;
  Placement p = place(b + primaryOffset(d), rowComponents(n->dataType));
  r->usage = d->usage;
  r->usageIndex = usageIndex(d);
  r->location = locationOf(d, c, name);
  r->explicitLocation = (d->layout.flags & kLayoutExplicitLocation) != 0;
  r->dataType = n->dataType;
  r->registerCount = registerCount(a);
  r->reg = p.reg;
  r->mask = p.mask;
  r->arraySize = arraySize(n);
  return pushMapped(kMapVsInputs, r, kAttributeVectorType, kFn);
}

bool MapLayoutToVsOutUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                     uint32_t c, const char* name) {
  static const char* const kFn = "MapLayoutToVsOutUnwind_callback";
  Varying_Output_Register* r = newOutput(n, d, a, b, c, name, kFn);
  return r && pushMapped(kMapVsOutputs, r, kVaryingOutVectorType, kFn);
}

bool MapLayoutToGsOutUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                     uint32_t c, const char* name) {
  static const char* const kFn = "MapLayoutToGsOutUnwind_callback";
  Varying_Output_Register* r = newOutput(n, d, a, b, c, name, kFn);
  return r && pushMapped(kMapGsOutputs, r, kVaryingOutVectorType, kFn);
}

bool MapLayoutToGsInUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                    uint32_t c, const char* name) {
  static const char* const kFn = "MapLayoutToGsInUnwind_callback";
  // gl_in's position and point size sit in fixed input registers; element
  // i of a distance array where the vertex stage writes it (an element the
  // vertex stage does not write is not declared).
  const bool perVertex = strncmp(name, "gl_in", 5) == 0;
  const bool clip = perVertex && strncmp(name, "gl_in.gl_ClipDistance", 21) == 0;
  const bool cull = perVertex && strncmp(name, "gl_in.gl_CullDistance", 21) == 0;
  uint32_t distanceReg = 0, component = 0;
  // Dividing the secondary offset by the element size gives back the source subscript, since the
  // walk counts these names by subscript: offset 12 with 4-byte elements is element 3. A zero size
  // is tested first to avoid the division. An element without a register is skipped with true, so
  // the walk goes on.
  if ((clip || cull) &&
      (!a || !PerVertexDistanceRegister(clip ? "gl_ClipDistance" : "gl_CullDistance", c / a,
                                        &distanceReg, &component)))
    return true;
  Varying_Input_Register* r = newInput(n, d, a, b, name, kFn);
  if (!r) return false;
  // These cases replace the register computed from the offset. Position and point size keep their
  // computed mask, while a distance element gets a mask of exactly one component.
  if (strcmp(name, "gl_in.gl_Position") == 0) {
    r->usage = kUsagePosition;
    r->reg = 0;
  } else if (strcmp(name, "gl_in.gl_PointSize") == 0) {
    r->usage = kUsagePointSize;
    r->reg = 7;
  } else if (clip || cull) {
    r->usage = clip ? kUsageClipDistance : kUsageCullDistance;
    r->reg = distanceReg;
    r->mask = 1u << component;
  }
  return pushMapped(kMapGsInputs, r, kVaryingInVectorType, kFn);
}

bool MapLayoutToPsInUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                    uint32_t, const char* name) {
  static const char* const kFn = "MapLayoutToPsInUnwind_callback";
  Varying_Input_Register* r = newInput(n, d, a, b, name, kFn);
  if (!r) return false;
  // The qualifier is a two-bit field in the leaf's flags; it is set for this stage's inputs only.
  r->interpolation = uint8_t((n->flags >> kLayoutInterpolationShift) & 3);
  return pushMapped(kMapPsInputs, r, kVaryingInVectorType, kFn);
}

bool MapLayoutToPsOutUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                     uint32_t c, const char* name) {
  static const char* const kFn = "MapLayoutToPsOutUnwind_callback";
  Varying_Output_Register* r = newOutput(n, d, a, b, c, name, kFn);
  if (!r) return false;
  r->location = locationOf(d, c, name);
  r->explicitLocation = (d->layout.flags & kLayoutExplicitLocation) != 0;
  // For this secondary file the computed placement is replaced by all four components in their
  // natural order; 0xE4 packs the selectors 0, 1, 2, 3.
  if (r->secondaryFile == 12) {
    r->secondaryMask = 15;
    r->secondarySwizzle = 0xE4;
  }
  // Bit 0 of the second flag byte says whether an output index was given and bit 1 holds it. In ES
  // mode both fields are left as the new record has them.
  if (!esCompile()) {
    r->outputIndex = (n->flags2 >> 1) & 1;
    r->indexGiven = n->flags2 & 1;
  }
  return pushMapped(kMapPsOutputs, r, kVaryingOutVectorType, kFn);
}

// The six uniform and sampler callbacks ignore the secondary offset and differ only in the vector
// they fill and the function name given to faults.
bool MapLayoutToVsUniformUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                         uint32_t, const char* name) {
  return uniformCallback(kMapVsUniforms, n, d, a, b, name, "MapLayoutToVsUniformUnwind_callback");
}
bool MapLayoutToGsUniformUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                         uint32_t, const char* name) {
  return uniformCallback(kMapGsUniforms, n, d, a, b, name, "MapLayoutToGsUniformUnwind_callback");
}
bool MapLayoutToPsUniformUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                         uint32_t, const char* name) {
  return uniformCallback(kMapPsUniforms, n, d, a, b, name, "MapLayoutToPsUniformUnwind_callback");
}
bool MapLayoutToVsSamplerUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                         uint32_t, const char* name) {
  return samplerCallback(kMapVsSamplers, n, d, a, b, name, "MapLayoutToVsSamplerUnwind_callback");
}
bool MapLayoutToGsSamplerUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                         uint32_t, const char* name) {
  return samplerCallback(kMapGsSamplers, n, d, a, b, name, "MapLayoutToGsSamplerUnwind_callback");
}
bool MapLayoutToPsSamplerUnwind_callback(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a, uint32_t b,
                                         uint32_t, const char* name) {
  return samplerCallback(kMapPsSamplers, n, d, a, b, name, "MapLayoutToPsSamplerUnwind_callback");
}

Uniform_Constant_Register* NewUniformConstantRegister(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a,
                                                      uint32_t b, const char* name) {
  static const char* const kFn = "NewUniformConstantRegister";
  auto* r = newRecord<Uniform_Constant_Register>(name, kFn);
  if (!r) return nullptr;
  Placement p = place(b + primaryOffset(d), rowComponents(n->dataType));
  r->usage = 0;
  r->dataType = n->dataType;
  r->registerCount = registerCount(a);
  // Room for the value, of the element's byte size, is attached only outside ES mode. A zero-sized
  // leaf gets none, so readers must expect a null pointer.
  if (!esCompile() && a) {
    r->valueStorage = heapCleared(a, kFn);
    if (!r->valueStorage) return nullptr;
  }
  r->reg = p.reg;
  r->mask = p.mask;
  r->arraySize = arraySize(n);
  r->constantBuffer = (d->primary >> kRegBufferShift) & 0xF;
  r->bindable = (d->flags & kRegDescBindable) != 0;
  r->rowMajor = n->flags & kLayoutRowMajor;
  if (d->flags & kRegDescNamedBlock) {
    r->blockName = heapCopy(d->blockName ? d->blockName : "", kFn);
    if (!r->blockName) return nullptr;
    r->blockMember = 1;
    r->blockElement = uint32_t(d->elementIndex);
    // Columns or rows are spread evenly over the registers: a 64-byte matrix takes 4 registers and
    // gets a stride of 16. The register count is tested because a zero-sized leaf would otherwise
    // divide by zero.
    if (isMatrix(n->dataType) && r->registerCount) r->matrixStride = a / r->registerCount;
    // The walk has already reduced the size to one element, so it serves directly as the distance
    // between elements.
    if (n->elementCount) r->arrayStride = a;
  }
  return r;
}

// Does not check that the leaf is a sampler; the sampler callback filters before calling. No value
// storage or block data is attached.
Uniform_Constant_Register* NewSamplerConstantRegister(sl_LayoutNode* n, sl_RegDesc* d, uint32_t a,
                                                      uint32_t b, const char* name) {
  auto* r = newRecord<Uniform_Constant_Register>(name, "NewSamplerConstantRegister");
  if (!r) return nullptr;
  Placement p = place(b + primaryOffset(d), rowComponents(n->dataType));
  r->usage = kUsageSampler;
  r->dataType = n->dataType;
  r->registerCount = registerCount(a);
  r->reg = p.reg;
  r->mask = p.mask;
  r->arraySize = arraySize(n);
  r->bufferSampler = n->basicType >= 34 && n->basicType <= 36;
  r->basicType = n->basicType;
  return r;
}

// Splits off the last subscript only: color[3] gives base color and index 3, and a[1][2] gives
// base a[1] and index 2. Empty brackets count as arrayed with index 0. A null or empty name
// returns before base and index are written, so the caller has to initialize them.
bool ParseArrayedName(const char* name, char* base, size_t baseBytes, size_t* baseLength,
                      uint32_t* index) {
  *baseLength = 0;
  if (!name || !*name) return false;
  size_t length = strlen(name);
  size_t cut = length;
  bool arrayed = false;
  uint32_t value = 0;
  if (name[length - 1] == ']') {
    if (length >= 2 && name[length - 2] == '[') {
      cut = length - 2;
      arrayed = true;
    } else {
      const char* open = nullptr;
      for (size_t i = length - 1; i-- > 0;)
        if (name[i] == '[') {
          open = name + i;
          break;
        }
      if (open) {
        cut = size_t(open - name);
        arrayed = true;
        size_t digits = length - 1 - (cut + 1);
        // At most six characters are converted, which keeps the value below 1000000 and free of
        // overflow.
        if (digits <= 6)
          for (const char* p = open + 1; *p >= '0' && *p <= '9'; ++p)
            value = value * 10 + uint32_t(*p - '0');
      }
    }
  }
  *baseLength = cut;
  *index = value;
  // A base that does not fit is returned empty, never cut short, while baseLength still reports
  // its real length so that the caller can detect it.
  if (cut < baseBytes) {
    memcpy(base, name, cut);
    base[cut] = '\0';
  } else if (baseBytes) {
    base[0] = '\0';
  }
  return arrayed;
}

// A program without feedback varyings passes. Names are matched against the root names of the
// given outputs, and a name that matches none fails the check without recording a fault.
bool CheckXfbVaryingOut(ProgramObject* program, vec_heap_ptr* outputs) {
  static const char* const kFn = "CheckXfbVaryingOut";
  if (program->feedbackCount <= 0 || !program->feedbackNames) return true;
  uint32_t interleavedLimit = program->configuration[kOglConfigFeedbackInterleaved];
  uint32_t separateLimit = program->configuration[kOglConfigFeedbackSeparate];
  uint32_t sum = 0;
  for (int32_t v = 0; v < program->feedbackCount; ++v) {
    const char* varying = program->feedbackNames[v] ? program->feedbackNames[v] : "";
    char base[kFeedbackBaseBytes];
    size_t baseLength = 0;
    uint32_t index = 0;
    bool arrayed = ParseArrayedName(varying, base, sizeof base, &baseLength, &index);
    if (baseLength >= sizeof base) {
      link_fault(kFn, "feedback varying name longer than %zu bytes", sizeof base - 1);
      return false;
    }
    // The split leaves base unwritten for an empty name, and the comparison below needs a
    // terminated string.
    if (!*varying) base[0] = '\0';
    sl_RegDesc* d = nullptr;
    for (uint32_t i = 0; outputs && i < outputs->count && !d; ++i) {
      auto* o = static_cast<sl_RegDesc*>(vec_heap_ptr_slots(outputs)[i]);
      if (o->layout.name && strcmp(o->layout.name, base) == 0) d = o;
    }
    if (!d) return false;
    if (arrayed) {
      // A subscript of a variable that is no array names nothing.
      if (!d->layout.usedElements) {
        link_fault(kFn, "feedback varying %s subscripts %s, which is no array", varying, base);
        return false;
      }
      // An element must be in use to be captured; one that the bitmap does not show as used fails
      // the check.
      if (index / 8 >= d->layout.bitmapLength ||
          !bitSet(d->layout.usedElements, d->layout.bitmapLength, index))
        return false;
    }
    const data_type_row* row = data_type_row_of(d->layout.dataType);
    uint32_t t = row ? row->total : 0;
    // In separate mode each varying is held to the limit by itself. Otherwise the totals add up,
    // so varyings of 4 and 16 count as 20, and the sum is compared once after the loop.
    if (program->feedbackSeparate == 1) {
      if (t > separateLimit) return false;
    } else {
      sum += t;
    }
    // The descriptor is marked as soon as its varying passes, and marks already made stay if a
    // later varying fails. Only the file bits of the primary word change; the register offset
    // above them is kept.
    d->flags |= kRegDescFeedback;
    d->primary = (d->primary & ~kRegFileMask) | kRegFileFeedback;
  }
  return !(program->feedbackSeparate == 0 && sum > interleavedLimit);
}
