// Register descriptors and symbol layouts: resolution of a unit's symbol
// records into the link's descriptor vectors, the merge of each shader's
// usage into a descriptor's layout tree, the compacted and full layouts, the
// element-usage check between stages, the sampler-path search and the
// constant-slot allocator with its hole lists.
#include "interface/layouts.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "interface/thread_state.h"

namespace {

// Used purely as text in link_vector_push's domain error; it has no effect on how the vectors are
// allocated.
constexpr const char* kRegDescVectorType = "VEC(sl_RegDesc_p,base)";
constexpr char kRectTexturePrefix[] = "gl_Q7RectTextureConstant";
// sizeof counts the terminating NUL, so one is taken off; strncmp over this length then also
// accepts names with a suffix after the prefix.
constexpr size_t kRectTexturePrefixLength = sizeof(kRectTexturePrefix) - 1;  // 24
constexpr uint32_t kDataTypeBindableBuffer = 81;
// The vectors Check_block_used scans to see whether some stage uses a uniform block of the same
// name.
constexpr int kUniformVectors[] = {kVsUniforms, kGsUniforms, kPsUniforms};

// Null on a thread that has no compiler state, so entry points test it before they touch the link.
sl_LayoutState* layoutState() {
  compiler_thread_state* s = current_compiler_thread_state();
  return s ? &s->link.layouts : nullptr;
}

// Type records may sit at any byte offset inside a blob (bitmaps have any
// length), so their words are read and written through memcpy.
uint32_t recordWord(const rtl_type_record* r, int word) {
  uint32_t w;
  memcpy(&w, reinterpret_cast<const uint8_t*>(r) + 4 * word, sizeof w);
  return w;
}
uint32_t field(const rtl_type_record* r, rtl_field f) { return rtl_get(recordWord(r, f.word), f); }
void setField(rtl_type_record* r, rtl_field f, uint32_t value) {
  // The word is read first so that the other fields packed into it survive the write.
  uint32_t w = rtl_put(recordWord(r, f.word), f, value);
  memcpy(reinterpret_cast<uint8_t*>(r) + 4 * f.word, &w, sizeof w);
}
int32_t offsetInSymbol(const rtl_type_record* r) { return static_cast<int32_t>(recordWord(r, 6)); }
uint32_t prefixWord(const rtl_symbol_record* s) {
  uint32_t w;
  memcpy(&w, s, sizeof w);
  return w;
}
void setPrefixWord(rtl_symbol_record* s, uint32_t w) { memcpy(s, &w, sizeof w); }

// Member links are byte distances from the record that holds them, so 0 means no members. The
// field is read only for structures and blocks. Constness of the record carries over to the
// result.
template <typename R>
R* firstMemberOf(R* r) {
  uint32_t basic = field(r, kTypeBasicType);
  if (basic != kBasicStructure && basic != kBasicBlock) return nullptr;
  uint32_t first = field(r, kTypeFirstMember);
  if (first == 0) return nullptr;
  using Byte = std::conditional_t<std::is_const_v<R>, const uint8_t, uint8_t>;
  return reinterpret_cast<R*>(reinterpret_cast<Byte*>(r) + first);
}
// The distance counts from this record, not from the first member. Values below 4 end the chain.
template <typename R>
R* nextMemberOf(R* r) {
  uint32_t next = field(r, kTypeNextMember);
  if (next < 4) return nullptr;
  using Byte = std::conditional_t<std::is_const_v<R>, const uint8_t, uint8_t>;
  return reinterpret_cast<R*>(reinterpret_cast<Byte*>(r) + next);
}

// A bad offset raises the link fault here, so callers just test for null and give up.
const char* unitName(const rtl_unit_dump* unit, uint32_t offset, const char* function) {
  const char* name = rtl_unit_name(unit, rtl_unit_dump_size(unit), offset);
  if (!name) link_fault(function, "name offset %u outside the unit's string block", offset);
  return name;
}

// One compare tests both ends of the range: 38 gives 0 and 80 gives 42, which pass, while 37 wraps
// to 255 and 81 gives 43, which fail.
bool isSamplerCode(uint32_t code) { return static_cast<uint8_t>(code - 38) <= 42; }
bool isRectTexture(const char* name) {
  return name && strncmp(name, kRectTexturePrefix, kRectTexturePrefixLength) == 0;
}

// The cleared memory matters: a new layout node has a null name, which nodeUnfilled reads as
// "still to be filled". Objects are not freed singly; ReleaseLinkState drops the whole heap.
void* heapCleared(size_t size, const char* function) {
  void* p = gc_alloc_cleared_object(size);
  if (!p) link_fault(function, "out of memory for %zu bytes", size);
  return p;
}

bool nodeUnfilled(const sl_LayoutNode* n) { return !n->name || n->size == kLayoutSizeUnfilled; }

uint32_t countBits(const uint8_t* bytes, uint32_t length) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < length; ++k) n += static_cast<uint32_t>(__builtin_popcount(bytes[k]));
  return n;
}
// Sets bits 0 to count - 1 and stops at the end of the buffer. Ten elements in two bytes give FF
// 03 when the bytes were zero; bits already set stay set.
void setFirstBits(uint8_t* bytes, uint32_t length, uint32_t count) {
  for (uint32_t i = 0; i < count && i / 8 < length; ++i) bytes[i / 8] |= uint8_t(1u << (i % 8));
}

// Makes the node's used-elements bitmap hold `length` bytes, keeping its bits.
bool ensureBitmap(sl_LayoutNode* n, uint32_t length, const char* function) {
  // A node can have a length but no bytes yet, because mergeOne may record the length alone, so
  // both are checked.
  if (length <= n->bitmapLength && (n->usedElements || length == 0)) return true;
  uint32_t have = n->usedElements ? n->bitmapLength : 0;
  // The recorded length never shrinks, even when a caller asks for less.
  if (length < n->bitmapLength) length = n->bitmapLength;
  auto* grown = static_cast<uint8_t*>(heapCleared(length, function));
  if (!grown) return false;
  if (have) memcpy(grown, n->usedElements, have);
  n->usedElements = grown;
  n->bitmapLength = length;
  return true;
}

// Declared ahead because mergeOne descends into members through mergeChain, which calls mergeOne
// for each sibling.
bool mergeChain(sl_LayoutNode* node, const rtl_type_record* record, const rtl_unit_dump* unit);

// Merges one record (and its members) into one node; its siblings are left.
bool mergeOne(sl_LayoutNode* n, const rtl_type_record* r, const rtl_unit_dump* unit) {
  static const char* const kFn = "MergeSymbolLayout";
  // The first record to reach a node fixes its name, type, size and offsets. Later records add
  // nothing but usage, so the order of merging decides whose description stays.
  if (nodeUnfilled(n)) {
    const char* name = unitName(unit, field(r, kTypeName), kFn);
    if (!name) return false;
    // The pointer is stored without a copy, and ResolveUniformSymbol later compares it by address.
    n->name = name;
    n->dataType = field(r, kTypeDataType);
    n->basicType = field(r, kTypeBasicType);
    n->size = field(r, kTypeSize);
    n->memberOffset = field(r, kTypeMemberOffset);
    n->layoutPair = field(r, kTypeLayoutBits);
    // The split count shares this byte with the flags copied from the record, so it is masked out
    // and kept.
    n->flags = uint8_t((n->flags & kLayoutSplitCountMask) |
                       (field(r, kTypeRowMajor) ? kLayoutRowMajor : 0) |
                       (field(r, kTypeInterpolation) << kLayoutInterpolationShift) |
                       (field(r, kTypeExplicitLocation) ? kLayoutExplicitLocation : 0));
    n->location = uint16_t(field(r, kTypeLocation));
    // The record's linked bit, set by resolveLayoutIdChain on sampler members, becomes
    // kLayoutIdNode here. Refresh_layout later uses it to leave the member out of a uniform's
    // layout.
    n->flags2 = uint8_t((n->flags2 & kLayoutSplitElement) | field(r, kTypeDeclFlags) |
                        (field(r, kTypeLinked) ? kLayoutIdNode : 0));
    n->offsetInSymbol = offsetInSymbol(r);
    n->elementCount = field(r, kTypeArrayCount);
    n->vectorDim = field(r, kTypeVectorDim);
  }
  uint32_t use = field(r, kTypeUseState);
  // Usage can only rise: a shader that uses less of the symbol doesn't undo what an earlier one
  // recorded.
  if (use > n->useState) n->useState = use;
  // A later declaration may carry a longer bitmap than the first one; the
  // node's bitmap grows with it rather than being written past.
  uint32_t length = field(r, kTypeBitmapBytes);
  if (length > n->bitmapLength) {
    if (n->usedElements) {
      if (!ensureBitmap(n, length, kFn)) return false;
    } else {
      // No bytes are needed yet, so just the length is noted; the branches below allocate them if
      // the node turns out to need them.
      n->bitmapLength = length;
    }
  }
  // This tests the merged state, not the record's own, so a node that was fully used before stays
  // so when a partly used record arrives.
  if (n->useState == kUseFully) {
    if (n->bitmapLength) {
      if (!ensureBitmap(n, n->bitmapLength, kFn)) return false;
      memset(n->usedElements, 0xFF, n->bitmapLength);
    }
    // The count comes from the declaration and not from the bitmap, since the fill above also sets
    // padding bits: ten elements in two bytes have 16 bits set but count as 10.
    n->usedElementCount = n->elementCount;
  } else if (n->elementCount) {
    if (!ensureBitmap(n, n->bitmapLength, kFn)) return false;
    const uint8_t* bits = rtl_type_bitmap(r);
    // Element usage is the union over the merged records: 0x05 and 0x06 give 0x07, so three
    // elements count as used. The growth above guarantees that length fits the node's bitmap.
    for (uint32_t k = 0; k < length; ++k) n->usedElements[k] |= bits[k];
    n->usedElementCount = countBits(n->usedElements, n->bitmapLength);
  }
  if (const rtl_type_record* first = firstMemberOf(r)) {
    // A second merge reuses the child made by the first, so usage gathers in one tree per
    // descriptor.
    if (!n->firstMember) {
      n->firstMember = static_cast<sl_LayoutNode*>(heapCleared(sizeof(sl_LayoutNode), kFn));
      if (!n->firstMember) return false;
    }
    if (!mergeChain(n->firstMember, first, unit)) return false;
  }
  return true;
}

// Walks nodes and records side by side, pairing members by position and not by name. Siblings are
// handled in the loop, so recursion goes no deeper than the nesting of the type. Nodes beyond the
// record's last member are left as they are.
bool mergeChain(sl_LayoutNode* node, const rtl_type_record* record, const rtl_unit_dump* unit) {
  for (;;) {
    if (!mergeOne(node, record, unit)) return false;
    record = nextMemberOf(record);
    if (!record) return true;
    if (!node->nextSibling) {
      node->nextSibling =
          static_cast<sl_LayoutNode*>(heapCleared(sizeof(sl_LayoutNode), "MergeSymbolLayout"));
      if (!node->nextSibling) return false;
    }
    node = node->nextSibling;
  }
}

// Overrides what the merge stored, so it has to run after FillRegDescUsage, which also supplies
// the name tested here. For a split instance array it also has to follow the division of the size.
void applyRectTextureRule(sl_RegDesc* d) {
  if (!isRectTexture(d->layout.name)) return;
  d->layout.useState = kUseFully;
  d->layout.size = 8;
  d->layout.vectorDim = 1;
}

sl_RegDesc* newRegDesc(const char* function) {
  return static_cast<sl_RegDesc*>(heapCleared(sizeof(sl_RegDesc), function));
}

// Whether a found descriptor takes the symbol's usage (ResolveID's rule).
bool takesMerge(const sl_LayoutNode* root, const rtl_type_record* r) {
  // An array goes on collecting element bits until it is fully used. A symbol that is not an array
  // is merged again only for a bindable buffer type or an unfilled root.
  if (field(r, kTypeArrayCount)) return root->useState != kUseFully;
  return field(r, kTypeDataType) == kDataTypeBindableBuffer || nodeUnfilled(root);
}
// Both sides must state a location for a conflict: 3 against 5 conflicts, but 3 against an
// implicit location does not.
bool locationsConflict(const sl_LayoutNode* root, const rtl_type_record* r) {
  return (root->flags & kLayoutExplicitLocation) && field(r, kTypeExplicitLocation) &&
         root->location != field(r, kTypeLocation);
}

// Appends text to a member path of kLinkPathBytes; a path that does not fit
// is a fault and leaves the path as it was.
bool pathAppend(char* path, size_t* length, const char* text, const char* function) {
  size_t n = strlen(text);
  // Using >= keeps one byte for the terminating NUL, which the copy below takes along with the
  // text.
  if (*length + n >= kLinkPathBytes) {
    link_fault(function, "member path longer than %zu bytes", kLinkPathBytes - 1);
    return false;
  }
  memcpy(path + *length, text, n + 1);
  *length += n;
  return true;
}
bool pathSubscript(char* path, size_t* length, uint32_t element, const char* function) {
  // The longest subscript, [4294967295], takes 12 characters and a NUL, so 16 bytes are enough.
  char subscript[16];
  snprintf(subscript, sizeof subscript, "[%u]", element);
  return pathAppend(path, length, subscript, function);
}
bool pathMember(char* path, size_t* length, const char* name, const char* function) {
  // The dot is left out for the first name: an empty path becomes "a", and then "a.b".
  if (*length && !pathAppend(path, length, ".", function)) return false;
  return pathAppend(path, length, name, function);
}

vec_heap_ptr** regDescVector(int index) {
  compiler_thread_state* s = current_compiler_thread_state();
  return s ? &s->link.regDescVectors[index] : nullptr;
}

// Walks a symbol's member tree and gives each fully used sampler a descriptor of its own, keyed by
// its path, such as s.t[0] and s.t[1] for a two-element array. All levels share one path buffer,
// and each cuts it back to its own starting length.
bool resolveLayoutIdChain(vec_heap_ptr** samplers, const rtl_unit_dump* unit,
                          rtl_symbol_record* symbol, const char* topName, rtl_type_record* member,
                          char* path, bool* found) {
  static const char* const kFn = "ResolveLayoutID";
  sl_LayoutState* st = layoutState();
  size_t start = strlen(path);
  for (; member; member = nextMemberOf(member)) {
    path[start] = '\0';
    size_t length = start;
    const char* name = unitName(unit, field(member, kTypeName), kFn);
    if (!name || !pathMember(path, &length, name, kFn)) return false;
    size_t named = length;
    uint32_t count = field(member, kTypeArrayCount);
    // A member that is not an array takes one turn, without a subscript.
    for (uint32_t e = 0; e < (count ? count : 1); ++e) {
      if (count) {
        path[named] = '\0';
        length = named;
        if (!pathSubscript(path, &length, e, kFn)) return false;
      }
      if (isSamplerCode(field(member, kTypeDataType)) &&
          field(member, kTypeUseState) == kUseFully && !isRectTexture(topName)) {
        // Written into the unit's own record, so that a later merge of the whole symbol sees that
        // this member has its own descriptor.
        setField(member, kTypeLinked, 1);
        sl_RegDesc* existing = nullptr;
        vec_heap_ptr* v = *samplers;
        for (uint32_t i = 0; v && i < v->count; ++i) {
          auto* d = static_cast<sl_RegDesc*>(vec_heap_ptr_slots(v)[i]);
          // Paths are compared just for descriptors made by this walk; the flag tells them from
          // those ResolveID adds to the same vector.
          if ((d->layoutId & kLayoutIdDescriptor) && strcmp(d->pathName, path) == 0) {
            existing = d;
            break;
          }
        }
        if (existing) {
          if (locationsConflict(&existing->layout, &symbol->type)) {
            *found = false;
          } else {
            *found = true;
            if (takesMerge(&existing->layout, member) && !mergeOne(&existing->layout, member, unit))
              return false;
          }
        } else {
          if (length >= kRegDescPathBytes) {
            link_fault(kFn, "sampler path longer than %zu bytes", kRegDescPathBytes - 1);
            return false;
          }
          sl_RegDesc* d = newRegDesc(kFn);
          if (!d) return false;
          // Storage and qualifier come from the enclosing symbol, because a member is a bare type
          // record without a prefix word.
          uint32_t prefix = prefixWord(symbol);
          d->usageWord = uint16_t((rtl_get(prefix, kPrefixStorage) << kUsageClassShift) |
                                  (rtl_get(prefix, kPrefixQualifierClass) << kUsageQualifierShift));
          d->layoutId = uint16_t(kLayoutIdDescriptor |
                                 ((st->layoutIdCounter & 0x3F) << kLayoutIdNumberShift));
          st->layoutIdCounter++;
          // mergeOne rather than MergeSymbolLayout: the latter would follow the member's siblings
          // and pull them into this sampler's descriptor.
          if (!mergeOne(&d->layout, member, unit)) return false;
          memcpy(d->pathName, path, length + 1);
          if (!link_vector_push(samplers, d, kRegDescVectorType, kFn)) return false;
          *found = true;
        }
      }
      if (rtl_type_record* first = firstMemberOf(member)) {
        if (!resolveLayoutIdChain(samplers, unit, symbol, topName, first, path, found))
          return false;
        path[length] = '\0';
      }
    }
  }
  // Hands the path back as it came in, so the caller can go on with its next element.
  path[start] = '\0';
  return true;
}

// Searches depth first for the sampler at byte offset `wanted`. `extra` carries the displacement
// of the enclosing array elements. A false return means a fault; a search that merely finds
// nothing returns true with found unset.
bool findPathChain(const rtl_unit_dump* unit, const rtl_type_record* member, uint32_t wanted,
                   char* path, uint32_t extra, bool topLevel, bool* found) {
  static const char* const kFn = "FindSamplerMemberPath";
  sl_LayoutState* st = layoutState();
  size_t start = strlen(path);
  for (; member; member = nextMemberOf(member)) {
    path[start] = '\0';
    size_t length = start;
    const char* name = unitName(unit, field(member, kTypeName), kFn);
    if (!name || !pathMember(path, &length, name, kFn)) return false;
    size_t named = length;
    uint32_t count = field(member, kTypeArrayCount);
    uint32_t elementSize = count ? field(member, kTypeSize) / count : 0;
    // For the symbol's own record the element size set by samplerSearch takes precedence over the
    // one worked out here.
    if (topLevel && st->searchElementSize) elementSize = st->searchElementSize;
    for (uint32_t e = 0; e < (count ? count : 1); ++e) {
      if (count) {
        path[named] = '\0';
        length = named;
        if (!pathSubscript(path, &length, e, kFn)) return false;
      }
      if (topLevel) st->searchElementCounter = e;
      // Members of element e lie e elements further on.
      uint32_t elementBase = extra + e * elementSize;
      // With 32-byte elements and a sampler at offset 8 in the symbol, a wanted offset of 72
      // matches at e = 2, since 64 + 8 = 72, and the path reads like s[2].t.
      if (isSamplerCode(field(member, kTypeDataType)) &&
          elementBase + static_cast<uint32_t>(offsetInSymbol(member)) == wanted) {
        // The result goes to the link state, where samplerSearch compares it with the descriptors'
        // path names.
        memcpy(st->searchResultPath, path, length + 1);
        *found = true;
        return true;
      }
      if (const rtl_type_record* first = firstMemberOf(member)) {
        if (!findPathChain(unit, first, wanted, path, elementBase, false, found)) return false;
        if (*found) return true;
        path[length] = '\0';
      }
    }
    if (topLevel) break;  // the top record is the symbol's own; its chain ends there
  }
  path[start] = '\0';
  return true;
}

// Returns the address of the list head, so callers can append and unlink without a special case
// for the first hole. The index is not checked here; callers compare it with kConstantBuffers
// first.
sl_ConstantHole** holeList(uint32_t buffer) {
  sl_LayoutState* st = layoutState();
  return st ? &st->constantHoles[buffer] : nullptr;
}

}  // namespace

// Reports and marks the link as failed but does return, so each caller still has to back out
// itself. Without thread state the message is printed and nothing is marked.
void link_fault(const char* function, const char* format, ...) {
  fprintf(stderr, "internal compiler error: in %s: ", function);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  if (sl_LayoutState* st = layoutState()) st->linkFault = 1;
}

// Marks the link as failed without printing a message.
void link_out_of_room() {
  if (sl_LayoutState* st = layoutState()) st->linkFault = 1;
}

// A thread without compiler state counts as not faulted.
bool link_faulted() {
  sl_LayoutState* st = layoutState();
  return st && st->linkFault != 0;
}

// The safe push: a null or full vector grows by the growth rule first.
bool link_vector_push(vec_heap_ptr** vector, void* element, const char* typeName,
                      const char* function) {
  vec_heap_ptr* v = vector ? *vector : nullptr;
  // The reserve call may hand back a different block, which is why the vector is passed by address
  // and stored again before the element is written.
  if (vector && (!v || v->count == v->capacity)) v = vec_heap_ptr_reserve(v, 1);
  // Catches both a null vector address and a reserve that gave no room.
  if (!v || v->count >= v->capacity) {
    link_fault(function, "vector %s %s domain error", typeName, "push");
    return false;
  }
  *vector = v;
  vec_heap_ptr_slots(v)[v->count++] = element;
  return true;
}

// Vertex vectors are picked through a table, while the other stages rely on their vector numbers
// following the order of the slots. Any code other than vertex or geometry selects the fragment
// vectors.
int regDescVectorIndex(uint32_t stageCode, RegDescClassSlot slot) {
  static constexpr int kVertex[] = {kVsInputs, kVsOutputs, kVsOthers, kVsUniforms, kVsSamplers};
  if (stageCode == kShaderKindVertex) return kVertex[slot];
  if (stageCode == kShaderKindGeometry) return int{kGsInputs} + int{slot};
  return int{kPsInputs} + int{slot};
}

CodeStatus FillRegDescUsage(sl_RegDesc* d, const rtl_unit_dump* unit, rtl_symbol_record* symbol,
                            uint32_t stageCode) {
  static const char* const kFn = "GetD3DUsage";
  compiler_thread_state* s = current_compiler_thread_state();
  const rtl_type_record* type = &symbol->type;
  uint32_t prefix = prefixWord(symbol);
  if (rtl_get(prefix, kPrefixBlockMember)) {
    d->blockName = unitName(unit, rtl_get(prefix, kPrefixBlockName), kFn);
    if (!d->blockName) return kCodeLinkFailure;
  }
  // The merge has to come before the usage query below, which takes its name and size from the
  // layout filled here.
  if (!s || !MergeSymbolLayout(&d->layout, type, unit)) return kCodeLinkFailure;
  d3d_usage_symbol in{prefix, d->layout.name, d->layout.size,
                      uint8_t(field(type, kTypeExplicitLocation)),
                      uint16_t(field(type, kTypeLocation))};
  d3d_usage out{};
  CodeStatus status = GetD3DUsage(&s->link.usage, in, stageCode, &out);
  if (status == kCodeLinkFailure) {
    s->link.layouts.linkFault = 1;  // GetD3DUsage has reported it
    return status;
  }
  d->usage = out.usageCode;
  d->usageWord = out.usageWord;
  // Flags are added to those already set, while the usage code and word are replaced. This also
  // happens for a status that is neither success nor link failure, and that status goes back to
  // the caller.
  d->flags |= out.flags;
  return status;
}

bool MergeSymbolLayout(sl_LayoutNode* node, const rtl_type_record* record,
                       const rtl_unit_dump* unit) {
  return mergeChain(node, record, unit);
}

// Looks for a descriptor with the symbol's name and merges usage into it if takesMerge allows;
// otherwise it builds and appends a new one. False can mean a location conflict, a usage status
// other than kCodeOk or a fault, so callers that need to know test link_faulted().
bool ResolveID(vec_heap_ptr** vector, const rtl_unit_dump* unit, rtl_symbol_record* symbol,
               uint32_t stageCode) {
  static const char* const kFn = "ResolveID";
  sl_LayoutState* st = layoutState();
  if (!st || !vector) {
    link_fault(kFn, "no link state on this thread");
    return false;
  }
  const rtl_type_record* type = &symbol->type;
  const char* name = unitName(unit, field(type, kTypeName), kFn);
  if (!name) return false;
  for (uint32_t i = 0; *vector && i < (*vector)->count; ++i) {
    auto* d = static_cast<sl_RegDesc*>(vec_heap_ptr_slots(*vector)[i]);
    if (!d->layout.name || strcmp(d->layout.name, name) != 0) continue;
    if (locationsConflict(&d->layout, type)) return false;
    if (takesMerge(&d->layout, type) && !MergeSymbolLayout(&d->layout, type, unit)) return false;
    return true;
  }

  uint32_t prefix = prefixWord(symbol);
  uint32_t count = field(type, kTypeArrayCount);
  if (rtl_get(prefix, kPrefixStorage) == kStorageUniform && rtl_get(prefix, kPrefixBlockMember) &&
      rtl_get(prefix, kPrefixInstanceName) && count > 0) {
    // An instance array of a named block: one descriptor per element.
    const char* block = unitName(unit, rtl_get(prefix, kPrefixBlockName), kFn);
    if (!block) return false;
    size_t blockLength = strlen(block);
    bool result = true;
    for (uint32_t j = 0; j < count; ++j) {
      sl_RegDesc* d = newRegDesc(kFn);
      if (!d) return false;
      CodeStatus status = FillRegDescUsage(d, unit, symbol, stageCode);
      if (status == kCodeLinkFailure) return false;
      result = status == kCodeOk;
      // The 16 extra bytes hold the subscript and the NUL, at most 13 characters.
      size_t bytes = blockLength + 16;
      auto* elementName = static_cast<char*>(heapCleared(bytes, kFn));
      if (!elementName) return false;
      snprintf(elementName, bytes, "%s[%u]", block, j);
      d->blockName = elementName;
      // searchVector picks the element by this index: with 64-byte elements, offset 130 leads to
      // element 2.
      d->elementIndex = int16_t(j);
      d->symbolIndex = int16_t(st->symbolIndex);
      // The merge stored the size of the whole array, so a 192-byte array of three becomes 64
      // bytes per descriptor.
      d->layout.size = d->layout.size / count;
      // With no element count, Refresh_layout treats the element as a plain block and compacts its
      // members one by one.
      d->layout.elementCount = 0;
      d->layout.flags = uint8_t((d->layout.flags & ~kLayoutSplitCountMask) |
                                ((count & 0xF) << kLayoutSplitCountShift));
      // Tells GetCompactedOffset that offsets still count from the start of the whole array, so it
      // divides them by this element's size.
      d->layout.flags2 |= kLayoutSplitElement;
      applyRectTextureRule(d);
      if (!link_vector_push(vector, d, kRegDescVectorType, kFn)) return false;
    }
    st->symbolIndex = 0;
    return result;
  }

  sl_RegDesc* d = newRegDesc(kFn);
  if (!d) return false;
  CodeStatus status = FillRegDescUsage(d, unit, symbol, stageCode);
  if (status == kCodeLinkFailure) return false;
  bool result = status == kCodeOk;
  applyRectTextureRule(d);
  // The descriptor is added even if its usage status was not kCodeOk; just a link failure keeps it
  // out.
  if (!link_vector_push(vector, d, kRegDescVectorType, kFn)) return false;
  return result;
}

int ResolveUniformSymbol(const rtl_unit_dump* unit, rtl_symbol_record* symbol) {
  static const char* const kFn = "ResolveUniformSymbol";
  sl_LayoutState* st = layoutState();
  if (!st) {
    link_fault(kFn, "no link state on this thread");
    return 0;
  }
  uint32_t stage = unit->shaderKind;
  vec_heap_ptr** samplers = regDescVector(regDescVectorIndex(stage, kSlotSamplers));
  vec_heap_ptr** uniforms = regDescVector(regDescVectorIndex(stage, kSlotUniforms));
  rtl_type_record* type = &symbol->type;
  if (isSamplerCode(field(type, kTypeDataType))) {
    ResolveID(samplers, unit, symbol, kShaderKindVertex);
  } else if (firstMemberOf(type)) {
    st->pathScratch[0] = '\0';
    bool found = false;
    // Must run before ResolveID: it sets the linked bits on the sampler members, and the merge in
    // ResolveID copies them into the uniform's layout tree.
    if (!ResolveLayoutID(samplers, unit, symbol, type, st->pathScratch, &found)) return 0;
    ResolveID(uniforms, unit, symbol, stage);
    if (found && !link_faulted()) {
      // samplerSearch reads this bit to decide whether to look for the sampler by member path or
      // by symbol name.
      setPrefixWord(symbol, rtl_put(prefixWord(symbol), kPrefixLinked, 1));
      const char* name = unitName(unit, field(type, kTypeName), kFn);
      for (uint32_t i = 0; name && *uniforms && i < (*uniforms)->count; ++i) {
        auto* d = static_cast<sl_RegDesc*>(vec_heap_ptr_slots(*uniforms)[i]);
        if (d->layout.name == name) d->layoutId |= kLayoutIdHasSamplers;
      }
    }
  } else {
    ResolveID(uniforms, unit, symbol, stage);
  }
  // Success depends on the fault flag alone; what ResolveID returned is not looked at.
  return link_faulted() ? 0 : 1;
}

bool ResolveLayoutID(vec_heap_ptr** samplerVector, const rtl_unit_dump* unit,
                     rtl_symbol_record* symbol, rtl_type_record* member, char* path, bool* found) {
  // The rectangle texture test in the walk goes by the symbol's name, not the member's, so it is
  // fetched once here.
  const char* topName = unitName(unit, field(&symbol->type, kTypeName), "ResolveLayoutID");
  if (!topName) return false;
  return resolveLayoutIdChain(samplerVector, unit, symbol, topName, member, path, found);
}

// Assigns compacted offsets in declaration order, with *offset as the running end shared by all
// levels of the recursion. No alignment is added: each node starts where the last used one ended.
bool Refresh_layout(sl_LayoutNode* node, uint32_t* offset, bool includeLayoutId) {
  for (sl_LayoutNode* n = node; n; n = n->nextSibling) {
    if (n->size == kLayoutSizeUnfilled) {
      link_fault("Refresh_layout", "layout node %s was never filled", n->name ? n->name : "");
      return false;
    }
    // Skipped nodes take no room and keep their old layout offset and size. Samplers with their
    // own descriptor are skipped unless the caller asks for them.
    if (n->useState == kUseNever || ((n->flags2 & kLayoutIdNode) && !includeLayoutId)) continue;
    n->layoutOffset = uint16_t(*offset);
    // Used elements are packed together: an array of 64 bytes with four elements, two of them
    // used, takes 32. Each element is kept whole, so its members get the full layout.
    if (n->elementCount) {
      *offset += (n->size / n->elementCount) * n->usedElementCount;
      if (n->firstMember) FillFullLayout(n->firstMember);
    } else if (n->firstMember) {
      if (!Refresh_layout(n->firstMember, offset, includeLayoutId)) return false;
    } else {
      *offset += n->size;
    }
    // The difference covers everything added for this node, nested members included.
    n->layoutSize = *offset - n->layoutOffset;
  }
  return true;
}

// Keeps the declared sizes and offsets, so nothing is compacted. It also marks every node it
// reaches as fully used, so the earlier usage state is lost.
void FillFullLayout(sl_LayoutNode* node) {
  for (sl_LayoutNode* n = node; n; n = n->nextSibling) {
    n->layoutSize = n->size;
    n->layoutOffset = uint16_t(n->memberOffset);
    n->useState = kUseFully;
    if (n->usedElements) {
      setFirstBits(n->usedElements, n->bitmapLength, n->elementCount);
      n->usedElementCount = n->elementCount;
    }
    if (n->firstMember) FillFullLayout(n->firstMember);
  }
}

bool Check_block_used(sl_RegDesc* d) {
  // The layout is worked out once per descriptor; later calls leave it alone.
  if (d->flags & kRegDescRefreshed) return true;
  sl_LayoutNode* root = &d->layout;
  bool full = false;
  if (d->flags & kRegDescBindable) {
    full = true;
  } else if (d->flags & kRegDescNamedBlock) {
    if (root->layoutPair & 2) {
      full = true;
    } else if (regDescClass(d) == kStorageUniform && d->blockName) {
      // One use in any of these stages is enough to give the block its full layout, so it is laid
      // out alike wherever it appears. The descriptor's own entry counts too if it is in one of
      // the vectors.
      for (int v : kUniformVectors) {
        vec_heap_ptr** vec = regDescVector(v);
        for (uint32_t i = 0; vec && *vec && i < (*vec)->count && !full; ++i) {
          auto* other = static_cast<sl_RegDesc*>(vec_heap_ptr_slots(*vec)[i]);
          full = other->blockName && strcmp(other->blockName, d->blockName) == 0 &&
                 other->layout.useState != kUseNever;
        }
      }
    }
  }
  if (full) {
    FillFullLayout(root);
  } else {
    if (regDescClass(d) == kStorageUniform && root->elementCount && root->usedElements &&
        root->useState != kUseFully) {
      // A uniform array keeps all its elements: the application sets them by index.
      root->useState = kUseFully;
      root->usedElementCount = root->elementCount;
      setFirstBits(root->usedElements, root->bitmapLength, root->elementCount);
    }
    uint32_t offset = 0;
    // A sampler descriptor's own root has kLayoutIdNode set, so without this argument
    // Refresh_layout would skip it and give it no offset or size.
    if (!Refresh_layout(root, &offset, (d->layoutId & kLayoutIdDescriptor) != 0)) return false;
  }
  d->flags |= kRegDescRefreshed;
  return true;
}

// Checks that the array elements an input reads are covered by the output, and leaves the outcome
// in the output's matchState: 2 when nothing further is needed, 1 when the read elements are
// compared one by one, 0 when a fully used input meets an output that is not.
bool CustomUsedStateCheck(sl_RegDesc* input, sl_RegDesc* output) {
  sl_LayoutNode* in = &input->layout;
  sl_LayoutNode* out = &output->layout;
  // Symbols that are not arrays pass at once, and matchState is left untouched.
  if (!in->elementCount) return true;
  if (in->useState == kUseFully) {
    bool same = out->useState == kUseFully;
    out->matchState = same ? 2 : 0;
    return same;
  }
  // Bytes past the end of a bitmap, or of a missing one, read as zero, so the two sides may differ
  // in length.
  auto inByte = [&](uint32_t k) -> uint8_t {
    return in->usedElements && k < in->bitmapLength ? in->usedElements[k] : 0;
  };
  auto outByte = [&](uint32_t k) -> uint8_t {
    return out->usedElements && k < out->bitmapLength ? out->usedElements[k] : 0;
  };
  bool differ = false;
  for (uint32_t k = 0; k < in->elementCount / 8u; ++k) differ |= inByte(k) != outByte(k);
  if (!(in->useState == kUsePartly && out->useState == kUseFully) && !differ) {
    out->matchState = 2;
    return true;
  }
  out->matchState = 1;
  // The buffer is kept on the output and reused if the check runs again.
  if (!out->readElements && out->bitmapLength) {
    out->readElements =
        static_cast<uint8_t*>(heapCleared(out->bitmapLength, "CustomUsedStateCheck"));
    if (!out->readElements) return false;
  }
  for (uint32_t k = 0; k < out->bitmapLength; ++k) {
    uint8_t i = inByte(k);
    // The input has to be a subset: 0x05 against 0x07 passes, while 0x09 leaves 0x01 and fails. On
    // failure matchState stays 1 and the earlier bytes are already written.
    if ((i & outByte(k)) != i) return false;
    // An equal byte is a subset too: its elements are read as well.
    out->readElements[k] = i;
  }
  return true;
}

// False stands for both "not found" and a fault. samplerSearch clears linkFault before the call
// and reads it afterwards to tell them apart.
bool FindSamplerMemberPath(const rtl_unit_dump* unit, const rtl_symbol_record*,
                           const rtl_type_record* record, uint32_t wantedOffset, char* path,
                           bool counting, bool* found) {
  *found = false;
  if (!layoutState()) return false;
  if (!findPathChain(unit, record, wantedOffset, path, 0, counting, found)) return false;
  return *found;
}

bool AddConstantHole(uint32_t buffer, uint32_t offset, uint32_t size) {
  sl_ConstantHole** list = buffer < kConstantBuffers ? holeList(buffer) : nullptr;
  if (!list) {
    link_fault("AddConstantHole", "constant buffer %u", buffer);
    return false;
  }
  auto* hole =
      static_cast<sl_ConstantHole*>(heapCleared(sizeof(sl_ConstantHole), "AddConstantHole"));
  if (!hole) return false;
  // Both values are cut to their field widths; the size keeps six bits, so it can be 63 at most.
  hole->offset = offset & kHoleOffsetNone;
  // The new hole goes to the end of the list, so AllocConstantSlot tries older holes first.
  hole->size = size & 0x3F;
  while (*list) list = &(*list)->next;
  *list = hole;
  return true;
}

// Unlinks by address and does not free the hole. A hole that is not in the list is ignored.
void RemoveConstantHole(uint32_t buffer, sl_ConstantHole* hole) {
  sl_ConstantHole** list = buffer < kConstantBuffers ? holeList(buffer) : nullptr;
  for (; list && *list; list = &(*list)->next) {
    if (*list == hole) {
      *list = hole->next;
      return;
    }
  }
}

// Returns the byte offset for an item of s bytes in buffer b, or kHoleOffsetNone after a fault.
// Packing first tries the holes left by earlier items; otherwise the item goes at the buffer's
// cursor.
uint32_t AllocConstantSlot(uint32_t* cursors, uint32_t b, uint32_t s, uint32_t c, bool pack) {
  static const char* const kFn = "AllocConstantSlot";
  sl_ConstantHole** list = b < kConstantBuffers ? holeList(b) : nullptr;
  if (!list) {
    link_fault(kFn, "constant buffer %u", b);
    return kHoleOffsetNone;
  }
  if (pack) {
    for (sl_ConstantHole* h = *list; h && h->offset != kHoleOffsetNone; h = h->next) {
      if (h->size < s) continue;
      uint32_t at = h->offset;
      if (h->size == s) {
        RemoveConstantHole(b, h);
      } else {
        // The item takes the front of the hole: 4 bytes from a 12-byte hole at 20 return 20 and
        // leave 8 bytes at 24.
        h->offset = at + s;
        h->size = h->size - s;
      }
      return at;
    }
  }
  uint32_t o = cursors[b];
  uint32_t r = 16 - o % 16;
  // An item that does not fit in the rest of its 16-byte register moves to the next. With the
  // cursor at 20 and 16 bytes wanted, the 12 bytes at 20 become a hole and the cursor goes to 32.
  // On a register boundary there is nothing to record.
  if (s > r) {
    if (o % 16 && !AddConstantHole(b, o, r)) return kHoleOffsetNone;
    cursors[b] = ((o + 15) & ~15u) & 0x1FFFF;
  }
  uint32_t start = cursors[b];
  // With start 32, c = 0 and s = 32, this leaves 12-byte holes at 36 and 52. An item that starts
  // inside a register adds none.
  if (start % 16 == 0 && c <= 2) {
    // The free tail of every register the item covers.
    for (uint32_t k = 0; k < (s + 15) / 16; ++k)
      if (!AddConstantHole(b, start + 4 * c + 4 + 16 * k, 12 - 4 * c)) return kHoleOffsetNone;
  }
  // Packing moves the cursor past the item to the next register: start 32 and 20 bytes give 64.
  // Without packing it stays at the item's start.
  if (pack) cursors[b] = ((cursors[b] + s + 15) & ~15u) & 0x1FFFF;
  return start;
}
