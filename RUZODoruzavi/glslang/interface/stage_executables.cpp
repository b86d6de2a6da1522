// The stage executables of the link: each present stage's functions, an
// entry routine and every instruction record become the body tokens, the
// stage's declarations are encoded beside them, and the two are joined into
// the token program stored in the program's ShaderExecutable.
#include <cstring>
#include <initializer_list>

#include "fe/infrastructure.h"
#include "interface/glsl_interface_impl.h"
#include "interface/link.h"
#include "interface/thread_state.h"
#include "interface/unwind.h"
#include "interface/varyings.h"

namespace {

// update_id_for_op refuses an operand of this class before it looks for any symbol.
constexpr uint8_t kAccessClassInvalid = 8;
// Initial room per record or declaration: 40 bytes.
constexpr uint64_t kTokensPerEntry = 10;

const char* const kFuncDescVectorType = "VEC(sl_FuncDesc_p,base)";

compiler_thread_state* state() { return current_compiler_thread_state(); }

// A vector that was never created counts as empty, so loops bounded by this count never reach
// mappedAt with a null vector.
uint32_t vectorCount(compiler_thread_state* s, int mapped) {
  vec_heap_ptr* v = s->link.mappedVectors[mapped];
  return v ? v->count : 0;
}

// Nothing is checked here: the caller keeps i below vectorCount for the same vector and picks the
// R that its slots hold. A slot may be null, which the callers test.
template <typename R>
R* mappedAt(compiler_thread_state* s, int mapped, uint32_t i) {
  return static_cast<R*>(vec_heap_ptr_slots(s->link.mappedVectors[mapped])[i]);
}

void reserveTokens(ms_CodeBuffer* buffer, uint64_t tokens) {
  // The clamp comes before the narrowing cast, since a 64-bit count above UINT32_MAX would
  // otherwise wrap to a small reservation.
  ms_reserve(buffer, tokens > UINT32_MAX / 2 ? UINT32_MAX / 2 : uint32_t(tokens));
}

// A record the builder makes: operation code `code`, every other field 0.
rtl_insn_dump_record builtRecord(uint16_t code) {
  rtl_insn_dump_record r;
  memset(&r, 0, sizeof r);
  r.opcode = code;
  return r;
}

// Label definitions and call targets both pass through here, so a call reaches its function purely
// by carrying the same number.
void setCodeLabel(rtl_operand_descriptor* operand, uint32_t label) {
  operand->kind = kOperandCodeLabel;
  operand->sub[0].code = kOperandRegister;
  rtl_sub_set_constant(operand->sub[0], label);
}

// Encodes a builder-made record; such records name no symbol.
bool encodeBuilt(const rtl_unit_dump* unit, const rtl_insn_dump_record& r, ms_CodeBuffer* cursor) {
  ms_Instruction insn;
  // Zeroing leaves every descriptor pointer null, which suits operands that already hold direct
  // registers or labels.
  memset(&insn, 0, sizeof insn);
  insn.record = r;
  return EncodeInstruction(unit, &insn, cursor);
}

bool encodeLabelled(const rtl_unit_dump* unit, uint16_t code, uint32_t label,
                    ms_CodeBuffer* cursor) {
  rtl_insn_dump_record r = builtRecord(code);
  // Mask 2 sets bit 1 only: operand 0 is absent and the label sits in operand 1, the same place
  // where update_call_symbol_for_insn patches a call.
  r.operandMask = 2;
  setCodeLabel(&r.operands[1], label);
  return encodeBuilt(unit, r, cursor);
}

bool encodeReturn(const rtl_unit_dump* unit, ms_CodeBuffer* cursor) {
  return encodeBuilt(unit, builtRecord(kRtlReturn), cursor);
}

// There is no null or range check; callers first test that the function list exists and that i is
// below its count.
sl_FuncDesc* functionAt(compiler_thread_state* s, uint32_t i) {
  return static_cast<sl_FuncDesc*>(vec_heap_ptr_slots(s->codegen.functions)[i]);
}

// Stores a desktop uniform initialiser into the uniform records of every
// stage named like the descriptor's layout root.
void captureInitialiser(compiler_thread_state* s, const sl_RegDesc* d, uint32_t offset,
                        uint32_t value) {
  if (!d->layout.name) return;
  // The offset is in bytes and the storage is addressed in 4-byte words, so offset 8 becomes word
  // 2.
  uint32_t word = offset / 4;
  // All three stages are searched without stopping at a match, so a uniform declared in several
  // stages receives the value in each of its records.
  for (int mapped : {int{kMapVsUniforms}, int{kMapPsUniforms}, int{kMapGsUniforms}}) {
    for (uint32_t i = 0; i < vectorCount(s, mapped); ++i) {
      auto* r = mappedAt<Uniform_Constant_Register>(s, mapped, i);
      if (!r || !r->name || strcmp(r->name, d->layout.name) != 0) continue;
      // Only 4-byte components have a word index; a double keeps no value.
      if (r->basicType != kBasicFloat && r->basicType != kBasicInt && r->basicType != kBasicUint &&
          r->basicType != kBasicBool)
        continue;
      const data_type_row* row = data_type_row_of(r->dataType);
      // The word must lie inside the type: with a total of 4, offset 12 is word 3 and is stored,
      // while offset 16 is word 4 and is skipped.
      if (!r->valueStorage || !row || word >= row->total) continue;
      // The four bytes are copied as raw bits, with no conversion between float, integer and bool.
      memcpy(static_cast<uint8_t*>(r->valueStorage) + 4 * word, &value, 4);
      r->hasInitialValue = 1;
    }
  }
}

// Any stage code other than vertex or geometry selects the fragment executable.
ShaderExecutable* executableOf(ProgramObject* p, uint32_t stage) {
  if (stage == kShaderKindVertex) return &p->vertexExecutable;
  if (stage == kShaderKindGeometry) return &p->geometryExecutable;
  return &p->fragmentExecutable;
}

// Joins the version token, the length token, the declarations and the body.
bool joinTokens(compiler_thread_state* s, ShaderExecutable* e, uint32_t executableStage) {
  static const char* const kFn = "CreateShaderExecutable";
  const ms_CodeBuffer& decl = s->codegen.declarations;
  const ms_CodeBuffer& body = s->codegen.body;
  if (decl.count == 0 || !decl.tokens) {
    link_fault(kFn, "no version token");
    return false;
  }
  // The extra token is the length itself. With 5 declaration tokens and 7 body tokens the total is
  // 13: the version at 0, the length at 1, the other 4 declaration tokens at 2 to 5 and the body
  // at 6 to 12.
  uint64_t total = uint64_t(decl.count) + body.count + 1;
  // This limit keeps the byte size, total times 4, within 32 bits.
  if (total > UINT32_MAX / 4) {
    link_fault(kFn, "a token program of %llu tokens", static_cast<unsigned long long>(total));
    return false;
  }
  auto* block = static_cast<uint32_t*>(compiler_xalloc(size_t(total) * 4));
  if (!block) {
    link_fault(kFn, "no memory for %llu tokens", static_cast<unsigned long long>(total));
    return false;
  }
  // Every failure return lies above this point, before the old block is released, so a failed join
  // leaves the executable's earlier tokens in place.
  block[0] = decl.tokens[0];
  block[1] = uint32_t(total);
  memcpy(block + 2, decl.tokens + 1, size_t(decl.count - 1) * 4);
  // An empty body may have no token array, so the copy is skipped rather than given a null source.
  if (body.count) memcpy(block + 1 + decl.count, body.tokens, size_t(body.count) * 4);
  // The block replaces the one an earlier link left.
  ReleaseShaderExecutable(e);
  e->stage = executableStage;
  e->length = uint32_t(total);
  e->tokens = block;
  return true;
}

// Writes every listed function in list order: its label, its records and, where needed, a closing
// return. Each function gets its own range of temporaries and of indexable temporaries.
bool encodeFunctions(compiler_thread_state* s, uint32_t stage, ms_CodeBuffer* cursor) {
  compiler_codegen_band& c = s->codegen;
  for (uint32_t i = 0; c.functions && i < c.functions->count; ++i) {
    const sl_FuncDesc* f = functionAt(s, i);
    // Both bases are rounded up to a multiple of 16 before a function uses them: 20 becomes 32,
    // while 32 stays.
    c.tempBase = (c.tempBase + 15) & ~15u;
    c.indexableTempBase = (c.indexableTempBase + 15) & ~15u;
    if (!encodeLabelled(f->unit, kRtlCodeLabel, uint32_t(f->id), cursor)) return false;
    const rtl_insn_dump_record* insns = rtl_function_insns(f->function);
    uint32_t n = f->function->insnCount;
    for (uint32_t k = 0; k < n; ++k) {
      // A geometry stage emits several vertices, so the outputs are copied before each emit
      // record. The other stages copy them once, after main returns.
      if (stage == kShaderKindGeometry && insns[k].opcode == kRtlEmit &&
          !GenerateOutput(cursor, kShaderKindGeometry))
        return false;
      if (!update_call_symbol_for_insn(f->unit, &insns[k], cursor)) return false;
    }
    // Without a final return, control would run on into the next function's code, so one is added
    // when the function is empty or ends with another operation.
    if ((n == 0 || insns[n - 1].opcode != kRtlReturn) && !encodeReturn(f->unit, cursor))
      return false;
    // The bases advance only after the function is encoded, so they mark its own start while its
    // records are written and the next function begins beyond its registers.
    c.tempBase += f->function->virtualRegisterBytes;
    c.indexableTempBase += f->function->frameBytes;
  }
  return true;
}

using StageEncoder = int (*)(ProgramObject*, ms_CodeBuffer*);

// Builds one stage in a fixed order: function list, body, declarations, join. The body comes
// before the declarations because encoding the functions moves the register cursors that the
// declarations report.
bool createExecutable(ProgramObject* p, uint32_t stage, StageEncoder encoder,
                      uint32_t executableStage) {
  compiler_thread_state* s = state();
  if (!s || !p) {
    link_fault("CreateShaderExecutable", "no program or no link state");
    return false;
  }
  compiler_codegen_band& c = s->codegen;
  // The list must exist first, because AllocBodyCodeMem sizes the buffer from its record counts.
  bool ok = BuildFuncList(p, stage) && AllocBodyCodeMem();
  if (ok) {
    if (stage == kShaderKindGeometry) c.geometryInputPrimitive = uint32_t(p->geometryInputCode);
    // Functions take their registers after the link's own variables.
    c.tempBase = s->link.alloc.tempCursor;
    c.indexableTempBase = s->link.alloc.indexableCursor[0];
    ms_CodeBuffer* body = &c.body;
    // The entry routine calls label 0, which is main, then copies the outputs and returns.
    // Geometry skips the copy here because encodeFunctions makes it at each emit.
    ok = encodeLabelled(nullptr, kRtlCall, 0, body) &&
         (stage == kShaderKindGeometry || GenerateOutput(body, stage)) &&
         encodeReturn(nullptr, body) && encodeFunctions(s, stage, body);
    // The declarations count the temporaries of the functions too.
    s->link.alloc.tempCursor = c.tempBase;
    s->link.alloc.indexableCursor[0] = c.indexableTempBase;
  }
  ok = ok && AllocDeclCodeMem(stage);
  // The encoder reports failure as 0.
  if (ok && encoder(p, &c.declarations) == 0) {
    link_fault("CreateShaderExecutable", "the declarations of stage %u could not be encoded",
               stage);
    ok = false;
  }
  // A token dropped for want of memory left a fault; such a stage is not joined.
  ok = ok && !link_faulted() && joinTokens(s, executableOf(p, stage), executableStage);
  // This runs on success and failure alike. joinTokens copied the tokens into a block of their
  // own, so the executable does not depend on these buffers.
  FreeCodeBuffers();
  return ok;
}

}  // namespace

// Appends a descriptor for each function in the stage's shaders. The list is not cleared here, so
// functions of an earlier stage stay in it until ResetStageCodeState drops them.
bool BuildFuncList(ProgramObject* p, uint32_t stage) {
  static const char* const kFn = "BuildFuncList";
  compiler_thread_state* s = state();
  if (!s || !p) {
    link_fault(kFn, "no program or no link state");
    return false;
  }
  ShaderObject** slots = p->fragmentShaders;
  int32_t capacity = p->fragmentCapacity;
  if (stage == kShaderKindVertex) {
    slots = p->vertexShaders;
    capacity = p->vertexCapacity;
  } else if (stage == kShaderKindGeometry) {
    slots = p->geometryShaders;
    capacity = p->geometryCapacity;
  }
  for (int32_t i = 0; slots && i < capacity; ++i) {
    // Empty slots and shaders without a unit dump are passed over without a fault.
    const rtl_unit_dump* unit = slots[i] ? slots[i]->unitDump : nullptr;
    if (!unit) continue;
    size_t length = rtl_unit_dump_size(unit);
    for (uint32_t k = 0; k < unit->functionCount; ++k) {
      const rtl_function_dump* f = rtl_unit_function(unit, length, k);
      const char* name = f ? rtl_unit_name(unit, length, f->name) : nullptr;
      if (!name) {
        link_fault(kFn, "function %u lies outside its unit", k);
        return false;
      }
      auto* d = static_cast<sl_FuncDesc*>(gc_alloc_cleared_object(sizeof(sl_FuncDesc)));
      if (!d) {
        link_fault(kFn, "no memory for a function");
        return false;
      }
      d->name = name;
      // main takes id 0 wherever it stands in the list, to match the entry routine's call; other
      // functions draw from a counter that ResetStageCodeState leaves running.
      d->id = strcmp(name, "main") == 0 ? 0 : int32_t(s->link.nextFunctionId++);
      // The descriptor only points into the unit, so the unit must outlive the function list.
      d->unit = unit;
      d->function = f;
      if (!link_vector_push(&s->codegen.functions, d, kFuncDescVectorType, kFn)) return false;
    }
  }
  return true;
}

bool AllocBodyCodeMem() {
  compiler_thread_state* s = state();
  if (!s) return false;
  // The 16 extra records leave room beyond the functions' own. Two functions of 30 and 50 records
  // give 96, which reserves 960 tokens.
  uint64_t records = 16;
  for (uint32_t i = 0; s->codegen.functions && i < s->codegen.functions->count; ++i)
    records += functionAt(s, i)->function->insnCount;
  // A first reservation; the buffer grows as it is written.
  ms_release(&s->codegen.body);
  reserveTokens(&s->codegen.body, records * kTokensPerEntry);
  return true;
}

bool AllocDeclCodeMem(uint32_t stage) {
  compiler_thread_state* s = state();
  if (!s) return false;
  int inputs, outputs, samplers;
  switch (stage) {
    case kShaderKindVertex:
      inputs = kMapVsInputs, outputs = kMapVsOutputs, samplers = kMapVsSamplers;
      break;
    case kShaderKindGeometry:
      inputs = kMapGsInputs, outputs = kMapGsOutputs, samplers = kMapGsSamplers;
      break;
    case kShaderKindFragment:
      inputs = kMapPsInputs, outputs = kMapPsOutputs, samplers = kMapPsSamplers;
      break;
    default: link_fault("AllocDeclCodeMem", "stage code %u", stage); return false;
  }
  // The pool count is rounded up to a multiple of 4. With 2 inputs, 3 outputs, 1 sampler and a
  // pool count of 5, the sum is 2 + 3 + 1 + 8 + 8 + 19 = 41 entries, or 410 tokens.
  uint64_t entries = uint64_t(vectorCount(s, inputs)) + vectorCount(s, outputs) +
                     vectorCount(s, samplers) + 8 +
                     ((uint64_t(s->codegen.pool.count) + 3) & ~3ull) + 19;
  ms_release(&s->codegen.declarations);
  reserveTokens(&s->codegen.declarations, entries * kTokensPerEntry);
  return true;
}

// Shaders write their outputs to temporaries, the primary registers; this emits the moves that
// carry them to the secondary registers.
bool GenerateOutput(ms_CodeBuffer* cursor, uint32_t stage) {
  compiler_thread_state* s = state();
  if (!s) return false;
  int mapped = stage == kShaderKindVertex     ? int{kMapVsOutputs}
               : stage == kShaderKindGeometry ? int{kMapGsOutputs}
                                              : int{kMapPsOutputs};
  for (uint32_t i = 0; i < vectorCount(s, mapped); ++i) {
    const auto* o = mappedAt<Varying_Output_Register>(s, mapped, i);
    if (!o || !o->active) continue;
    // Vertex and geometry outputs whose secondary register is not in the output file get no move;
    // fragment outputs are moved whatever their secondary file.
    if (stage != kShaderKindFragment && o->secondaryFile != kRegFileOutput) continue;
    uint32_t sourceFile = o->primaryFileIs3 == 1 ? kRegFileIndexableTemp : kRegFileTemp;
    // An output spanning several registers needs one move for each: with reg 2, secondaryReg 5 and
    // registerCount 4, registers 2 to 5 go to 5 to 8.
    for (uint32_t j = 0; j < o->registerCount; ++j) {
      rtl_insn_dump_record r = builtRecord(kRtlMove);
      r.operandMask = 3;
      ms_set_direct_register(&r.operands[0], {o->secondaryFile, o->secondaryReg + j,
                                              o->secondaryMask, 1, 0, 1, o->secondarySwizzle});
      ms_set_direct_register(&r.operands[1],
                             {sourceFile, o->reg + j, o->mask, 1, 0,
                              sourceFile == kRegFileIndexableTemp ? 2u : 1u, o->swizzle});
      if (!encodeBuilt(nullptr, r, cursor)) return false;
    }
  }
  return true;
}

// Attaches the register descriptor of a symbol operand to the instruction. An operand that names
// no symbol succeeds with its descriptor left null, so true does not mean that a descriptor was
// found.
bool update_id_for_op(const rtl_unit_dump* unit, ms_Instruction* insn, int operand) {
  static const char* const kFn = "update_id_for_op";
  if (!insn || operand < 0 || operand >= kRtlInsnOperands) {
    link_fault(kFn, "operand %d", operand);
    return false;
  }
  rtl_operand_descriptor& o = insn->record.operands[operand];
  uint8_t cls = rtl_access_class(o);
  if (cls == kAccessClassInvalid) {
    link_fault(kFn, "an operand of access class 8");
    return false;
  }
  bool symbolKind = o.kind == kOperandMemory || o.kind == kOperandSymbol ||
                    o.kind == kOperandVertexIndexed || o.kind == kOperandVertexIndexedDump;
  bool symbolClass = cls == kAccessSymbol || cls == kAccessMemorySymbol ||
                     cls == kAccessVertexConstant || cls == kAccessVertexRegister;
  if (!symbolKind || !symbolClass) return true;
  // Kind 0 is a plain operand unless it is a vertex-indexed symbol.
  if (o.kind == kOperandVertexIndexedDump && cls < kAccessVertexConstant) return true;
  sl_RegDesc* d = find_reg_from_id(unit, o.sub[0].symbolIndex, o.sub[0].symbolOffset);
  if (!d) {
    // If a fault is already recorded, for instance by the lookup, no second one is added.
    if (!link_faulted())
      link_fault(kFn, "no register for symbol %d of operand %d", o.sub[0].symbolIndex, operand);
    return false;
  }
  insn->descriptors[operand] = d;
  return true;
}

bool update_call_symbol_for_insn(const rtl_unit_dump* unit, const rtl_insn_dump_record* record,
                                 ms_CodeBuffer* cursor) {
  compiler_thread_state* s = state();
  if (!s || !unit || !record) {
    link_fault("update_call_symbol_for_insn", "no record or no link state");
    return false;
  }
  ms_Instruction insn;
  memset(&insn, 0, sizeof insn);
  // The work is done on a copy, so patching a call's label below leaves the record in the unit
  // dump unchanged.
  memcpy(&insn.record, record, sizeof insn.record);
  rtl_insn_dump_record& r = insn.record;
  bool call = r.opcode == kRtlCall;
  for (int k = 0; k < kRtlInsnOperands; ++k) {
    if (!(r.operandMask & (1u << k))) continue;
    if (call && k == 1) continue;  // the callee, named by its string
    if (!update_id_for_op(unit, &insn, k)) return false;
  }

  const rtl_operand_descriptor& dst = r.operands[0];
  const sl_RegDesc* target = insn.descriptors[0];
  if (!(s->fe.language.glsl_mode_bits & kModeEs) && (r.operandMask & 1) && dst.kind == kOperandMemory &&
      rtl_access_class(dst) == kAccessMemorySymbol && target &&
      reg_file_of(target->primary) == kRegFileConstantBuffer) {
    // A store into a uniform: its initial value, not an instruction.
    if (r.operandMask & 2) {
      // A constant vector holds one element per sub-record.
      const rtl_operand_descriptor& value = r.operands[1];
      // The element count is in the upper four bits of accessClass: 0x30 gives 3. A count outside
      // 1 to 4 is treated as 1.
      uint32_t elements = value.kind == kOperandConstVector ? value.accessClass >> 4 : 1;
      if (elements < 1 || elements > 4) elements = 1;
      // Elements lie 4 bytes apart: three elements stored at offset 16 go to offsets 16, 20 and
      // 24, which are words 4, 5 and 6.
      for (uint32_t i = 0; i < elements; ++i)
        captureInitialiser(s, target, dst.sub[0].symbolOffset + 4 * i,
                           rtl_sub_constant(value.sub[i]));
    }
    // Success is returned without encoding anything, so the store never appears in the body.
    return true;
  }

  if (call && (r.operandMask & 2)) {
    const char* callee =
        rtl_unit_name(unit, rtl_unit_dump_size(unit), rtl_operand_call_target(r.operands[1]));
    const sl_FuncDesc* last = nullptr;
    // The scan does not stop at a match, so when several functions share the name the last one in
    // the list is called. If none matches, the operand keeps its original form.
    for (uint32_t i = 0; callee && s->codegen.functions && i < s->codegen.functions->count; ++i)
      if (strcmp(functionAt(s, i)->name, callee) == 0) last = functionAt(s, i);
    if (last) setCodeLabel(&r.operands[1], uint32_t(last->id));
  }
  return EncodeInstruction(unit, &insn, cursor);
}

bool CreateVertexExecutable(ProgramObject* program) {
  return createExecutable(program, kShaderKindVertex, EncodeVertexExecutable,
                          kExecutableStageVertex);
}
bool CreateGeometryExecutable(ProgramObject* program) {
  return createExecutable(program, kShaderKindGeometry, EncodeGeometryExecutable,
                          kExecutableStageGeometry);
}
bool CreateFragmentExecutable(ProgramObject* program) {
  return createExecutable(program, kShaderKindFragment, EncodeFragmentExecutable,
                          kExecutableStageFragment);
}

// Must run before a stage's variables are given registers, not between that and the stage's Create
// call: createExecutable starts the functions at tempCursor, and a zeroed cursor would place them
// over those variables.
void ResetStageCodeState() {
  compiler_thread_state* s = state();
  if (!s) return;
  sl_LayoutState& l = s->link.layouts;
  memset(l.constantCursor, 0, sizeof l.constantCursor);
  for (sl_ConstantHole*& h : l.constantHoles) h = nullptr;  // collected heap
  l.layoutIdCounter = 0;
  sl_AllocState& a = s->link.alloc;
  a.currentConstantBuffer = 0;
  a.samplerCursor = 0;
  a.tempCursor = 0;
  memset(a.indexableCursor, 0, sizeof a.indexableCursor);
  a.vertexInputCursor = 0;
  a.fragmentOutputCursor = 0;
  compiler_codegen_band& c = s->codegen;
  // Only the vector block is freed here; the descriptors it pointed to came from the collected
  // heap.
  compiler_xfree(c.functions);
  c.functions = nullptr;
  // The words are freed before the pool is cleared, since clearing it loses the only pointer used
  // here to reach them.
  if (c.pool.words) gc_free_object(c.pool.words);
  c.pool = {};
  c.tempBase = 0;
  c.indexableTempBase = 0;
}
