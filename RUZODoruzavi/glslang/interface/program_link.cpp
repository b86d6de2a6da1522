// The program link: checks which stages a program has, resolves the symbols
// of every attached shader into the thread's descriptor vectors, checks the
// interfaces between the stages, assigns registers and locations, builds the
// stage executables and finally the program's binding tables.
//
// A condition the link cannot carry through is recorded as the thread's link
// fault by the step that met it (its report already on the standard error
// stream); the link then fails with kLinkFaultStatus. Nothing here ends the
// process.
#include <cstdio>
#include <cstring>
#include <iterator>

#include "interface/binding_tables_build.h"
#include "interface/codes.h"
#include "interface/glsl_interface_impl.h"
#include "interface/link.h"
#include "interface/locations.h"
#include "interface/rtl_dump.h"
#include "interface/thread_state.h"
#include "interface/token_encoder.h"
#include "interface/unwind.h"
#include "interface/varyings.h"

namespace {

constexpr const char* kRectTextureConstant = "gl_Q7RectTextureConstant";

// Link status codes of the link itself.
constexpr int32_t kStatusNone = 0;
constexpr int32_t kStatusMissingStage = 6;
constexpr int32_t kStatusNotCompiled = 7;
constexpr int32_t kStatusFeedbackWithoutVertex = 8;

// Where a symbol of a storage code goes in each stage.
enum class SymbolRoute : uint8_t {
  kFail,     // no stage vector holds it: the link fails
  kOthers,   // ResolveID into the others vector
  kInputs,   // ResolveID into the inputs vector
  kOutputs,  // ResolveID into the outputs vector
  kUniform,  // ResolveUniformSymbol; in the fragment stage samplers and uniforms apart
};
struct StorageRoute {
  uint32_t storage;
  SymbolRoute route[3];  // vertex, geometry, fragment
};
using R = SymbolRoute;
constexpr StorageRoute kStorageRoutes[] = {
    {kStoragePlain, {R::kOthers, R::kOthers, R::kOthers}},
    {kStorageNormalArgument, {R::kOthers, R::kOthers, R::kOthers}},
    {kStorageIndexedArgument, {R::kOthers, R::kOthers, R::kOthers}},
    {kStorageResult, {R::kOthers, R::kOthers, R::kOthers}},
    {kStorageVertexInput, {R::kInputs, R::kFail, R::kFail}},
    {kStorageInput, {R::kFail, R::kInputs, R::kInputs}},
    {kStorageOutput, {R::kOutputs, R::kOutputs, R::kOutputs}},
    {kStorageUniform, {R::kUniform, R::kUniform, R::kUniform}},
    {kStorageBindableUniform, {R::kUniform, R::kUniform, R::kUniform}},
};
static_assert(std::size(kStorageRoutes) == 9);

SymbolRoute routeOf(uint32_t storage, uint32_t stageCode) {
  const int column = stageCode == kShaderKindVertex ? 0 : stageCode == kShaderKindGeometry ? 1 : 2;
  for (const StorageRoute& r : kStorageRoutes)
    if (r.storage == storage) return r.route[column];
  return SymbolRoute::kFail;
}

// The geometry layout a compile recorded, as the program's primitive codes.
int32_t inputPrimitiveOf(uint32_t layout, int32_t unchanged) {
  constexpr int32_t kCodes[] = {0, 1, 3, 4, 6};  // layouts 1 to 5
  return layout >= 1 && layout <= 5 ? kCodes[layout - 1] : unchanged;
}
int32_t outputPrimitiveOf(uint32_t layout, int32_t unchanged) {
  constexpr int32_t kCodes[] = {0, 2, 5};  // layouts 1 to 3
  return layout >= 1 && layout <= 3 ? kCodes[layout - 1] : unchanged;
}

struct Link {
  ProgramObject* program;
  compiler_thread_state* s;
  bool es;

  vec_heap_ptr** vector(int index) { return &s->link.regDescVectors[index]; }
  uint32_t count(int index) const {
    const vec_heap_ptr* v = s->link.regDescVectors[index];
    return v ? v->count : 0;
  }
  sl_RegDesc* at(int index, uint32_t i) const {
    return static_cast<sl_RegDesc*>(vec_heap_ptr_slots(s->link.regDescVectors[index])[i]);
  }

  // Stage presence, the feedback names, each shader compiled and of the
  // program's profile; false when the link fails, the status word set.
  bool checkStages();
  // Every symbol of every shader of one slot array, by the storage-code
  // table; false when the link fails.
  bool resolveShaders(ShaderObject* const* list, int32_t capacity, uint32_t stageCode);
  bool resolveSymbol(const rtl_unit_dump* unit, size_t length, rtl_symbol_record* symbol,
                     uint32_t stageCode);
  // Every function a shader of one slot array calls, main among them, is
  // defined by a shader of that array; false (with the link error printed)
  // when one is not.
  bool callsDefined(ShaderObject* const* list, int32_t capacity);
  void applyGeometryLayout();
  bool structuresAgree();
  bool blocksAgree();
  bool unwindStage(uint32_t stageCode, const UnwindCallback (&callbacks)[4]);
  bool vertexStage();
  bool geometryStage();
  bool fragmentStage();
};

bool attached(ShaderObject* const* list, int32_t capacity) {
  for (int32_t i = 0; list && i < capacity; ++i)
    if (list[i]) return true;
  return false;
}

bool Link::checkStages() {
  ProgramObject* p = program;
  const bool vertex = attached(p->vertexShaders, p->vertexCapacity);
  const bool geometry = attached(p->geometryShaders, p->geometryCapacity);
  const bool fragment = attached(p->fragmentShaders, p->fragmentCapacity);
  const bool esApi = es && p->esFlag == 1;
  if (!vertex) {
    if (!geometry && !fragment) return p->statusWord = kStatusMissingStage, false;
    if (esApi) return p->statusWord = kStatusMissingStage, false;
    if (geometry || p->profileCode == 1) return false;
    if (p->feedbackCount > 0) return p->statusWord = kStatusFeedbackWithoutVertex, false;
  } else if (!fragment) {
    if (esApi) return p->statusWord = kStatusMissingStage, false;
    if (p->profileCode == 1) return false;
  }

  for (int32_t i = 0; i < p->feedbackCount; ++i)
    for (int32_t j = i + 1; j < p->feedbackCount; ++j)
      if (p->feedbackNames && p->feedbackNames[i] && p->feedbackNames[j] &&
          std::strcmp(p->feedbackNames[i], p->feedbackNames[j]) == 0)
        return false;

  struct List {
    ShaderObject* const* slots;
    int32_t capacity;
  };
  for (const List& l :
       {List{p->vertexShaders, p->vertexCapacity}, List{p->geometryShaders, p->geometryCapacity},
        List{p->fragmentShaders, p->fragmentCapacity}})
    for (int32_t i = 0; l.slots && i < l.capacity; ++i) {
      const ShaderObject* sh = l.slots[i];
      if (!sh) continue;
      if (!sh->compiled) return p->statusWord = kStatusNotCompiled, false;
      if ((sh->profileCode == 1) != (p->profileCode == 1)) return false;
    }
  return true;
}

bool Link::resolveSymbol(const rtl_unit_dump* unit, size_t length, rtl_symbol_record* symbol,
                         uint32_t stageCode) {
  auto into = [&](RegDescClassSlot slot) {
    return ResolveID(vector(regDescVectorIndex(stageCode, slot)), unit, symbol, stageCode);
  };
  switch (routeOf(rtl_get(symbol->prefix, kPrefixStorage), stageCode)) {
    case SymbolRoute::kFail: return false;
    case SymbolRoute::kOthers: return into(kSlotOthers);
    case SymbolRoute::kInputs: return into(kSlotInputs);
    case SymbolRoute::kOutputs: return into(kSlotOutputs);
    case SymbolRoute::kUniform: break;
  }
  if (stageCode != kShaderKindFragment) {
    ResolveUniformSymbol(unit, symbol);  // a fault is read from the thread's flag
    return true;
  }
  const char* name = rtl_unit_name(unit, length, rtl_type_get(symbol->type, kTypeName));
  const bool sampler = is_sampler_data_type(rtl_type_get(symbol->type, kTypeDataType)) &&
                       !(name && std::strcmp(name, kRectTextureConstant) == 0);
  return into(sampler ? kSlotSamplers : kSlotUniforms);
}

bool Link::resolveShaders(ShaderObject* const* list, int32_t capacity, uint32_t stageCode) {
  for (int32_t k = 0; list && k < capacity; ++k) {
    if (!list[k]) continue;
    const rtl_unit_dump* unit = list[k]->unitDump;
    if (!unit) continue;  // a compile that left no unit declares nothing
    const size_t length = rtl_unit_dump_size(unit);
    if (!rtl_unit_valid(unit, length)) {
      link_fault("LinkProgramObject", "unit of stage %u is not well formed", stageCode);
      return false;
    }
    for (uint32_t i = 0; i < unit->symbolCount; ++i) {
      // The resolution may mark a uniform record (prefix bit 30), so the records are written.
      auto* symbol = const_cast<rtl_symbol_record*>(rtl_unit_symbol(unit, length, i));
      if (!symbol) {
        link_fault("LinkProgramObject", "symbol %u of stage %u lies outside its unit", i,
                   stageCode);
        return false;
      }
      s->link.layouts.symbolIndex = i;
      if (!resolveSymbol(unit, length, symbol, stageCode) || link_faulted()) return false;
    }
  }
  return true;
}

bool Link::callsDefined(ShaderObject* const* list, int32_t capacity) {
  auto defines = [&](const char* name) {
    for (int32_t k = 0; list && k < capacity; ++k) {
      const rtl_unit_dump* unit = list[k] ? list[k]->unitDump : nullptr;
      const size_t length = rtl_unit_dump_size(unit);
      for (uint32_t f = 0; unit && f < unit->functionCount; ++f) {
        const rtl_function_dump* fn = rtl_unit_function(unit, length, f);
        const char* defined = fn ? rtl_unit_name(unit, length, fn->name) : nullptr;
        if (defined && std::strcmp(defined, name) == 0) return true;
      }
    }
    return false;
  };
  // The stage's entry routine calls main: a stage without it would run
  // nothing. A unit that cannot be read is left to the symbol pass.
  bool readable = true;
  for (int32_t k = 0; list && k < capacity; ++k)
    if (list[k] && !rtl_unit_valid(list[k]->unitDump, rtl_unit_dump_size(list[k]->unitDump)))
      readable = false;
  if (readable && attached(list, capacity) && !defines("main")) {
    fprintf(stderr, "link error: function main is called but not defined\n");
    return false;
  }
  for (int32_t k = 0; list && k < capacity; ++k) {
    const rtl_unit_dump* unit = list[k] ? list[k]->unitDump : nullptr;
    const size_t length = rtl_unit_dump_size(unit);
    if (!unit || !rtl_unit_valid(unit, length)) continue;  // the symbol pass reports it
    for (uint32_t f = 0; f < unit->functionCount; ++f) {
      const rtl_function_dump* fn = rtl_unit_function(unit, length, f);
      if (!fn) continue;
      const rtl_insn_dump_record* insns = rtl_function_insns(fn);
      for (uint32_t i = 0; i < fn->insnCount; ++i) {
        if (insns[i].opcode != kRtlCall || !(insns[i].operandMask & 2)) continue;
        const rtl_operand_descriptor& target = insns[i].operands[1];
        const char* callee = rtl_unit_name(unit, length, rtl_operand_call_target(target));
        if (callee && defines(callee)) continue;
        // The function is named as the shader writes it, not by its overload name.
        const size_t n = callee ? std::strlen(callee) : 0;
        const int written = target.writtenNameLength && target.writtenNameLength < n
                                ? int(target.writtenNameLength)
                                : int(n);
        fprintf(stderr, "link error: function %.*s is called but not defined\n", written,
                callee ? callee : "");
        return false;
      }
    }
  }
  return true;
}

void Link::applyGeometryLayout() {
  ProgramObject* p = program;
  for (int32_t i = 0; p->geometryShaders && i < p->geometryCapacity; ++i) {
    const ShaderObject* sh = p->geometryShaders[i];
    if (!sh || !sh->compiled) continue;
    p->geometryInputCode = inputPrimitiveOf(sh->geometryInputLayout, p->geometryInputCode);
    p->geometryOutputCode = outputPrimitiveOf(sh->geometryOutputLayout, p->geometryOutputCode);
    if (sh->geometryMaxVerticesGiven) p->geometryVerticesOut = int32_t(sh->geometryMaxVertices);
  }
}

// A structure uniform both stages declare has one type and the
// same members in both.
bool Link::structuresAgree() {
  for (uint32_t i = 0; i < count(kVsUniforms); ++i) {
    const sl_RegDesc* v = at(kVsUniforms, i);
    if (v->layout.basicType != kBasicStructure) continue;
    for (uint32_t j = 0; j < count(kPsUniforms); ++j) {
      const sl_RegDesc* f = at(kPsUniforms, j);
      if (f->layout.basicType != kBasicStructure || !v->layout.name || !f->layout.name ||
          std::strcmp(v->layout.name, f->layout.name) != 0)
        continue;
      const char* vt = GetUniformTypeByVal(1, v->layout.name);
      const char* ft = GetUniformTypeByVal(0, f->layout.name);
      if (link_faulted()) return false;
      if (!vt || !ft) continue;
      if (std::strcmp(vt, ft) != 0) return false;
      const sl_LayoutNode* a = v->layout.firstMember;
      const sl_LayoutNode* b = f->layout.firstMember;
      for (; a && b; a = a->nextSibling, b = b->nextSibling)
        if (a->dataType != b->dataType || !a->name || !b->name ||
            std::strcmp(a->name, b->name) != 0)
          return false;
      if (a || b) return false;
    }
  }
  return true;
}

bool sameBlock(const sl_RegDesc* d, const char* block) {
  return (d->flags & kRegDescNamedBlock) && d->blockName && block &&
         std::strcmp(d->blockName, block) == 0;
}
// Data type, size, layout pair and row-major bit; with `split` also the
// split-count bits of the flag byte.
bool nodesAgree(const sl_LayoutNode& a, const sl_LayoutNode& b, bool split) {
  if (a.dataType != b.dataType || a.size != b.size || a.layoutPair != b.layoutPair ||
      (a.flags & kLayoutRowMajor) != (b.flags & kLayoutRowMajor))
    return false;
  return !split || (a.flags & kLayoutSplitCountMask) == (b.flags & kLayoutSplitCountMask);
}

// The members of a named uniform block that both stages declare
// pair up in order and agree in layout.
bool Link::blocksAgree() {
  const char* vertexBlock = nullptr;
  uint32_t vertexFirst = 0;
  const char* fragmentBlock = nullptr;
  uint32_t fragmentFirst = 0;
  bool pairFound = true, compareMembers = false;
  const char* previous = nullptr;
  const uint32_t vertexCount = count(kVsUniforms), fragmentCount = count(kPsUniforms);
  for (uint32_t i = 0; i < vertexCount; ++i) {
    const sl_RegDesc* v = at(kVsUniforms, i);
    if (!(v->flags & kRegDescNamedBlock) || !v->blockName) continue;
    const char* block = v->blockName;
    if (!vertexBlock || std::strcmp(vertexBlock, block) != 0) vertexBlock = block, vertexFirst = i;
    const uint32_t k = i - vertexFirst;
    if (previous && std::strcmp(previous, block) == 0 && !pairFound) return false;
    previous = block;

    const sl_RegDesc* pair = nullptr;
    uint32_t pairAt = 0;
    for (uint32_t j = 0; j < fragmentCount; ++j) {
      const sl_RegDesc* f = at(kPsUniforms, j);
      if (!sameBlock(f, block)) continue;
      if (!fragmentBlock || std::strcmp(fragmentBlock, block) != 0) {
        fragmentBlock = block;
        fragmentFirst = j;
        pairFound = compareMembers = false;
      }
      if (j - fragmentFirst == k && v->layout.name && f->layout.name &&
          std::strcmp(v->layout.name, f->layout.name) == 0) {
        pair = f;
        pairAt = j;
        break;
      }
    }
    if (!pair) continue;

    if ((v->flags & kRegDescInstanceName) && (pair->flags & kRegDescInstanceName))
      compareMembers = true;
    if (!nodesAgree(v->layout, pair->layout, compareMembers)) return false;
    if (compareMembers) {
      const sl_LayoutNode* a = v->layout.firstMember;
      const sl_LayoutNode* b = pair->layout.firstMember;
      for (; a && b; a = a->nextSibling, b = b->nextSibling)
        if (!nodesAgree(*a, *b, false)) return false;
      if (a || b) return false;
    }
    if (i + 1 == vertexCount && pairAt + 1 < fragmentCount &&
        sameBlock(at(kPsUniforms, pairAt + 1), block))
      return false;
    pairFound = true;
  }
  return pairFound;
}

}  // namespace

void ReleaseUniformTypeLists(compiler_thread_state* s) {
  for (sl_UniformTypeNode*& head : s->fe.parser.uniformTypes) {
    while (head) {
      sl_UniformTypeNode* next = head->next;
      compiler_xfree(head->name);
      compiler_xfree(head->type_text);
      compiler_xfree(head);
      head = next;
    }
  }
}

namespace {

// Unwinds a stage's inputs, outputs, uniforms and samplers, in that order.
bool Link::unwindStage(uint32_t stageCode, const UnwindCallback (&callbacks)[4]) {
  constexpr RegDescClassSlot kSlots[] = {kSlotInputs, kSlotOutputs, kSlotUniforms, kSlotSamplers};
  for (int c = 0; c < 4; ++c) {
    s->link.layouts.samplerPass = kSlots[c] == kSlotSamplers;
    const int v = regDescVectorIndex(stageCode, kSlots[c]);
    for (uint32_t i = 0; i < count(v); ++i) {
      sl_RegDesc* d = at(v, i);
      s->link.layouts.pathScratch[0] = '\0';
      if (!MapLayoutToUnwind(d, &d->layout, s->link.layouts.pathScratch, 0, callbacks[c]))
        return s->link.layouts.samplerPass = 0, false;
    }
  }
  s->link.layouts.samplerPass = 0;
  return true;
}

bool Link::vertexStage() {
  constexpr uint32_t vs = kShaderKindVertex;
  for (int v : {kVsOthers, kVsUniforms, kVsSamplers, kVsInputs})
    if (!AllocRegVec(program, v, vs, kAllocByClass)) return false;
  if (!AllocRegVec(program, kVsOutputs, vs, kAllocWorkingCopy)) return false;
  if (!unwindStage(vs, {MapLayoutToVsInUnwind_callback, MapLayoutToVsOutUnwind_callback,
                        MapLayoutToVsUniformUnwind_callback, MapLayoutToVsSamplerUnwind_callback}))
    return false;
  if (!AssignAttributeUsageIndices(program) || !setVSAttribLocation(program)) return false;
  const bool built = CreateVertexExecutable(program);
  ResetStageCodeState();
  return built;
}

bool Link::geometryStage() {
  constexpr uint32_t gs = kShaderKindGeometry;
  for (int v : {kGsOthers, kGsUniforms, kGsSamplers})
    if (!AllocRegVec(program, v, gs, kAllocByClass)) return false;
  if (!AllocRegVec(program, kGsOutputs, gs, kAllocWorkingCopy)) return false;
  if (!unwindStage(gs, {MapLayoutToGsInUnwind_callback, MapLayoutToGsOutUnwind_callback,
                        MapLayoutToGsUniformUnwind_callback, MapLayoutToGsSamplerUnwind_callback}))
    return false;
  const bool built = CreateGeometryExecutable(program);
  ResetStageCodeState();
  return built;
}

bool Link::fragmentStage() {
  constexpr uint32_t fs = kShaderKindFragment;
  for (int v : {kPsOthers, kPsUniforms, kPsSamplers})
    if (!AllocRegVec(program, v, fs, kAllocByClass)) return false;
  if (!AllocRegVec(program, kPsOutputs, fs, kAllocWorkingCopy) ||
      !AllocRegVec(program, kPsOutputs, fs, kAllocSecondary))
    return false;
  if (!unwindStage(fs, {MapLayoutToPsInUnwind_callback, MapLayoutToPsOutUnwind_callback,
                        MapLayoutToPsUniformUnwind_callback, MapLayoutToPsSamplerUnwind_callback}))
    return false;
  if (!VerifyFSVaryingOutColorIdx(program) || !setVaryingOutLocation(program)) return false;
  const bool built = CreateFragmentExecutable(program);
  ResetStageCodeState();
  return built;
}

void releaseExecutables(ProgramObject* program) {
  ReleaseShaderExecutable(&program->vertexExecutable);
  ReleaseShaderExecutable(&program->geometryExecutable);
  ReleaseShaderExecutable(&program->fragmentExecutable);
}

// Everything after the start; false when the link fails, the status word set.
bool linkSteps(Link& l, ProgramBindingTables* tables) {
  ProgramObject* p = l.program;
  compiler_thread_state* s = l.s;
  if (!l.checkStages()) return false;
  // A call of a function no shader of its stage defines fails the link.
  if (!l.callsDefined(p->vertexShaders, p->vertexCapacity) ||
      !l.callsDefined(p->geometryShaders, p->geometryCapacity) ||
      !l.callsDefined(p->fragmentShaders, p->fragmentCapacity))
    return p->statusWord = kLinkFaultStatus, false;

  // The symbols of each stage; a failure here keeps status 0 unless a step
  // recorded a fault.
  auto fault = [&] {
    if (link_faulted()) p->statusWord = kLinkFaultStatus;
    return false;
  };
  if (!l.resolveShaders(p->vertexShaders, p->vertexCapacity, kShaderKindVertex)) return fault();
  if (!l.es) {
    if (!l.resolveShaders(p->geometryShaders, p->geometryCapacity, kShaderKindGeometry))
      return fault();
    l.applyGeometryLayout();  // each compiled geometry shader's, in slot order
  }
  if (!l.resolveShaders(p->fragmentShaders, p->fragmentCapacity, kShaderKindFragment))
    return fault();
  if (!VerifyFragmentInputs(p, s->link.regDescVectors[kPsInputs])) return fault();

  const bool geometry = !l.es && attached(p->geometryShaders, p->geometryCapacity);
  const bool vertex = attached(p->vertexShaders, p->vertexCapacity);
  const bool fragment = attached(p->fragmentShaders, p->fragmentCapacity);
  bool interfaces = true;
  if (geometry)
    interfaces = CheckXfbVaryingOut(p, s->link.regDescVectors[kGsOutputs]);
  else if (vertex)
    interfaces = CheckXfbVaryingOut(p, s->link.regDescVectors[kVsOutputs]);
  interfaces = interfaces && VerifyAndAllocInOut(p) && l.structuresAgree() && l.blocksAgree();
  ReleaseUniformTypeLists(s);
  if (!interfaces || link_faulted()) return p->statusWord = kLinkFaultStatus, false;

  // Every stage failure from here on is an interface or register failure.
  if (vertex) {
    if (!l.vertexStage() || link_faulted()) return p->statusWord = kLinkFaultStatus, false;
    p->linked = 1;
  }
  if (geometry) {
    if (!l.geometryStage() || link_faulted()) return p->statusWord = kLinkFaultStatus, false;
    p->linked = 1;
  }
  if (fragment) {
    if (!l.fragmentStage() || link_faulted()) return p->statusWord = kLinkFaultStatus, false;
    p->linked = 1;
  }

  p->statusWord = kStatusNone;
  p->linked = BuildBindingTables(p, tables) ? 1 : 0;
  if (link_faulted()) p->statusWord = kLinkFaultStatus;
  return p->linked != 0;
}

struct LinkRun {
  Link link;
  ProgramBindingTables* tables;
  bool linked;
};

void linkStepsEscapable(void* data) {
  LinkRun* run = static_cast<LinkRun*>(data);
  run->linked = linkSteps(run->link, run->tables);
}

}  // namespace

const char* GetUniformTypeByVal(int selectVertex, const char* name) {
  if (!name) {
    link_fault("GetUniformTypeByVal", "no uniform name to look up");
    return nullptr;
  }
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s) return nullptr;
  for (const sl_UniformTypeNode* n = s->fe.parser.uniformTypes[selectVertex ? 0 : 1]; n; n = n->next)
    if (n->name && std::strcmp(n->name, name) == 0) return n->type_text;
  return nullptr;
}

uint8_t LinkProgramObject(ProgramObject* program, ProgramBindingTables* tables) {
  if (!program) return 0;
  // The token programs of the previous link go now: the device layer reads
  // them only while it builds its shaders for a link, through the executable
  // entries, and keeps the compiled code, not the tokens.
  releaseExecutables(program);
  compiler_thread_state* s =
      ensure_compiler_thread_state() ? current_compiler_thread_state() : nullptr;
  if (!s) {
    program->linked = 0;
    return 0;
  }
  ResetProgramLink(program);
  s->link.layouts.linkFault = 0;

  // An internal or allocation failure ends the link at its escape point
  // with the fault status; the release below runs as usual.
  LinkRun run{Link{program, s, (s->fe.language.glsl_mode_bits & kModeEs) != 0}, tables, false};
  if (!compiler_run_escapable(linkStepsEscapable, &run)) {
    program->statusWord = kLinkFaultStatus;
    run.linked = false;
  }
  if (!run.linked) {
    // A failed link holds no executable of this link.
    program->linked = 0;
    releaseExecutables(program);
  }
  ReleaseLinkState();
  return program->linked;
}
