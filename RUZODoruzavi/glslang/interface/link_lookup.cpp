// The encoder's register lookup (an operand's symbol and offset back to the
// descriptor holding its register, and the offset inside the descriptor's
// compacted layout) and the link's own bookkeeping at its start and end.
#include <cstdlib>
#include <cstring>

#include "fe/infrastructure.h"
#include "interface/glsl_interface_impl.h"
#include "interface/link.h"
#include "interface/thread_state.h"

namespace {

constexpr uint32_t kSamplerCodeFirst = 38;
constexpr uint32_t kSamplerCodeLast = 80;

sl_RegDesc* descriptorAt(vec_heap_ptr* v, uint32_t i) {
  return static_cast<sl_RegDesc*>(vec_heap_ptr_slots(v)[i]);
}

// The first descriptor of `v` whose layout root is named `name`; with
// `element` not negative, also of that instance element.
sl_RegDesc* searchByName(vec_heap_ptr* v, const char* name, int64_t element) {
  for (uint32_t i = 0; v && i < v->count; ++i) {
    sl_RegDesc* d = descriptorAt(v, i);
    if (!d || !d->layout.name || strcmp(d->layout.name, name) != 0) continue;
    if (element >= 0 && d->elementIndex != element) continue;
    return d;
  }
  return nullptr;
}

sl_RegDesc* searchVector(vec_heap_ptr* v, const rtl_symbol_record* symbol, const char* name,
                         int32_t offset) {
  uint32_t prefix = symbol->prefix;
  uint32_t count = rtl_type_get(symbol->type, kTypeArrayCount);
  if (rtl_get(prefix, kPrefixBlockMember) && rtl_get(prefix, kPrefixInstanceName) && count > 0 &&
      rtl_get(prefix, kPrefixStorage) == kStorageUniform) {
    // One descriptor per instance element: the offset picks the element.
    int32_t elementSize = int32_t(rtl_type_get(symbol->type, kTypeSize) / count);
    int64_t element = elementSize > 0 ? offset / elementSize : 0;
    return searchByName(v, name, element);
  }
  return searchByName(v, name, -1);
}

sl_RegDesc* samplerSearch(compiler_thread_state* s, const rtl_unit_dump* unit,
                          const rtl_symbol_record* symbol, const char* name, int32_t offset) {
  sl_LayoutState* st = &s->link.layouts;
  uint32_t stage = unit->shaderKind;
  vec_heap_ptr* samplers = s->link.regDescVectors[regDescVectorIndex(stage, kSlotSamplers)];
  vec_heap_ptr* uniforms = s->link.regDescVectors[regDescVectorIndex(stage, kSlotUniforms)];
  uint32_t count = rtl_type_get(symbol->type, kTypeArrayCount);
  st->searchElementCounter = 0;
  st->searchElementSize = count ? rtl_type_get(symbol->type, kTypeSize) / count : 0;
  st->pathScratch[0] = '\0';

  // The search reports its own faults; tell them from "not found".
  uint32_t earlierFault = st->linkFault;
  st->linkFault = 0;
  bool found = false;
  FindSamplerMemberPath(unit, symbol, &symbol->type, uint32_t(offset), st->pathScratch, true,
                        &found);
  bool faulted = st->linkFault != 0;
  st->linkFault |= earlierFault;
  if (faulted) return nullptr;

  if (found) {
    if (rtl_get(symbol->prefix, kPrefixLinked)) {
      for (uint32_t i = 0; samplers && i < samplers->count; ++i) {
        sl_RegDesc* d = descriptorAt(samplers, i);
        if (d && strncmp(d->pathName, st->searchResultPath, kRegDescPathBytes) == 0) return d;
      }
      return nullptr;
    }
    return searchVector(samplers, symbol, name, offset);
  }
  uint32_t dataType = rtl_type_get(symbol->type, kTypeDataType);
  bool samplerType = dataType >= kSamplerCodeFirst && dataType <= kSamplerCodeLast;
  return searchVector(samplerType ? samplers : uniforms, symbol, name, offset);
}

// Step 5 of the compacted offset: an array node with element size `s`.
uint32_t arrayOffset(const sl_LayoutNode* n, uint32_t a, uint32_t s) {
  uint32_t relative = a - uint32_t(n->offsetInSymbol);
  uint32_t i = s ? relative / s : 0;
  uint32_t r = s ? relative % s : relative;
  uint32_t k = i;
  if (n->usedElements && i != 0) {
    // Used elements in front of element i; a shorter bitmap counts what it has.
    uint32_t bits = n->bitmapLength * 8u;
    uint32_t limit = i < bits ? i : bits;
    k = 0;
    for (uint32_t j = 0; j < limit; ++j) k += (n->usedElements[j / 8] >> (j % 8)) & 1u;
  }
  return k * s + n->layoutOffset + r;
}

}  // namespace

sl_RegDesc* find_reg_from_id(const rtl_unit_dump* unit, int32_t index, int32_t offset) {
  static const char* const kFn = "find_reg_from_id";
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s || !unit) {
    link_fault(kFn, "no unit or no link state");
    return nullptr;
  }
  size_t length = rtl_unit_dump_size(unit);
  const rtl_symbol_record* symbol =
      index >= 0 ? rtl_unit_symbol(unit, length, uint32_t(index)) : nullptr;
  if (!symbol) {
    link_fault(kFn, "symbol %d outside the unit", index);
    return nullptr;
  }
  const char* name = rtl_unit_name(unit, length, rtl_type_get(symbol->type, kTypeName));
  if (!name) {
    link_fault(kFn, "name of symbol %d outside the unit", index);
    return nullptr;
  }
  uint32_t stage = unit->shaderKind;
  uint32_t storage = rtl_get(symbol->prefix, kPrefixStorage);
  int vector;
  switch (storage) {
    case kStoragePlain:
    case kStorageNormalArgument:
    case kStorageIndexedArgument:
    case kStorageResult: vector = regDescVectorIndex(stage, kSlotOthers); break;
    case kStorageVertexInput: vector = kVsInputs; break;
    case kStorageInput:
      // Vertex units look in the vector that is never filled.
      vector =
          stage == kShaderKindVertex ? int{kVsFurther} : regDescVectorIndex(stage, kSlotInputs);
      break;
    case kStorageOutput:
    case 17: vector = regDescVectorIndex(stage, kSlotOutputs); break;
    case kStorageUniform:
    case kStorageBindableUniform: return samplerSearch(s, unit, symbol, name, offset);
    default: link_fault(kFn, "symbol %s of storage code %u", name, storage); return nullptr;
  }
  return searchVector(s->link.regDescVectors[vector], symbol, name, offset);
}

uint32_t GetCompactedOffset(const sl_RegDesc* descriptor, uint32_t a) {
  if (!descriptor) return 0;
  const sl_LayoutNode* n = &descriptor->layout;
  uint32_t base = n->memberOffset;
  if (n->elementCount)
    return arrayOffset(n, a, uint32_t(int32_t(n->size) / int32_t(n->elementCount)));
  for (;;) {
    if ((n->flags2 & kLayoutSplitElement) && n->basicType == kBasicBlock)
      return arrayOffset(n, a, n->size);
    if (!n->firstMember) return a - base + n->layoutOffset;
    const sl_LayoutNode* m = n->firstMember;
    while (m && !(m->size + m->memberOffset + base > a)) m = m->nextSibling;
    if (!m) return 0;
    base += m->memberOffset;
    if (m->elementCount)
      return arrayOffset(m, a, uint32_t(int32_t(m->size) / int32_t(m->elementCount)));
    n = m;
  }
}

void ResetProgramLink(ProgramObject* program) {
  gc_init();
  if (compiler_thread_state* s = current_compiler_thread_state()) s->codegen.primitiveIdPassed = 1;
  if (!program) return;
  program->linked = 0;
  program->statusWord = 0;
  // The token blocks stay; the link releases them once it replaces them.
  program->vertexExecutable.stage = kExecutableStageNone;
  program->geometryExecutable.stage = kExecutableStageNone;
  program->fragmentExecutable.stage = kExecutableStageNone;
  if (program->bindingTables) {
    FreeBindingTables(program->bindingTables);
    free(program->bindingTables);
    program->bindingTables = nullptr;
  }
}

void ReleaseShaderExecutable(ShaderExecutable* executable) {
  if (!executable) return;
  compiler_xfree(executable->tokens);
  *executable = {};
}

bool VerifyFragmentInputs(ProgramObject*, vec_heap_ptr*) { return true; }

void FreeCodeBuffers() {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return;
  ms_release(&s->codegen.body);
  ms_release(&s->codegen.declarations);
}

void ReleaseLinkState() {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return;
  clear_link_usage_state(&s->link.usage);
  s->link.nextFunctionId = 1;
  for (vec_heap_ptr*& v : s->link.regDescVectors) {
    compiler_xfree(v);
    v = nullptr;
  }
  for (vec_heap_ptr*& v : s->link.mappedVectors) {
    compiler_xfree(v);
    v = nullptr;
  }
  s->link.layouts.linkFault = 0;
  // A link that stopped inside a stage leaves its per-stage state (constant
  // holes, function list, pool, code buffers): nothing in the bands may
  // point into the heap released below, nor reach the next link.
  ResetStageCodeState();
  FreeCodeBuffers();
  // The uniform structure-type lists serve one link's structure check.
  ReleaseUniformTypeLists(s);
  s->codegen.scratch = {};
  diagnostic_context_release();  // made by a report of the link, if any
  gc_release_all();
}
