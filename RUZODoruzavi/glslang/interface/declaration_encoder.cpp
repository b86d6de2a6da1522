// The declaration encoders of the link: the version token and the
// declaration section of a stage's token program, from the stage's mapped
// register records, the allocation cursors and the immediate-constant pool
// that the body encoding filled. They run after the body, so every count is
// final. Each declaration's length is counted from the tokens written.
#include <cstring>

#include "fe/infrastructure.h"
#include "gl/stage_codes.h"
#include "interface/declaration_tables.h"
#include "interface/glsl_interface_impl.h"
#include "interface/thread_state.h"
#include "interface/token_encoder.h"
#include "interface/unwind.h"
#include "interface/varyings.h"

namespace {

// Registers of 16 bytes that a byte cursor covers.
constexpr uint32_t registersOf(uint32_t bytes) { return (bytes + 15) / 16; }

// Constant buffers a stage declares (the GL side has 15 per stage).
constexpr uint32_t kDeclaredConstantBuffers = 15;

ms_OperandDesc operandOf(uint32_t components, uint32_t selection, uint32_t selector, uint32_t type,
                         uint32_t dimension, uint32_t index0 = 0, uint32_t index1 = 0) {
  ms_OperandDesc d{};
  d.token = ms_operand_token(components, selection, selector, type, dimension);
  d.index[0].immediate = index0;
  d.index[1].immediate = index1;
  return d;
}
// A four-component register with its write mask and one index.
ms_OperandDesc maskedRegister(uint32_t type, uint32_t mask, uint32_t reg) {
  return operandOf(kMsComp4, kMsSelectMask, mask & 0xF, type, 1, reg);
}
// A register without components and one index (sampler, resource, kind).
ms_OperandDesc slotRegister(uint32_t type, uint32_t reg) {
  return operandOf(kMsComp0, kMsSelectMask, 0, type, 1, reg);
}

// One declaration: the opcode token, an optional operand and the words after
// it; the length is patched in from what was written.
bool declare(ms_CodeBuffer* out, uint32_t opcode, uint32_t control, const ms_OperandDesc* operand,
             std::initializer_list<uint32_t> words = {}) {
  uint32_t start = out->count;
  if (!GetOpecodeToken_SM40(out, opcode, control, 0, 0, nullptr, 0, 0)) return false;
  if (operand && !GetOperandToken_SM40(out, operand)) return false;
  for (uint32_t w : words) ms_put(out, w);
  uint32_t length = out->count - start;
  if (length >= kMsLengthLimit) {
    link_fault("GetOpecodeToken_SM40", "declaration length %u", length);
    return false;
  }
  out->tokens[start] |= length << kMsLengthShift;
  return true;
}

// The stage's mapped records, in order; a missing vector has none.
struct MappedList {
  vec_heap_ptr* vector;
  uint32_t size() const { return vector ? vector->count : 0; }
  template <typename R>
  R* at(uint32_t i) const {
    return static_cast<R*>(vec_heap_ptr_slots(vector)[i]);
  }
};
MappedList mapped(compiler_thread_state* s, int vector) { return {s->link.mappedVectors[vector]}; }

compiler_thread_state* encoderState(const char* function, ms_CodeBuffer* cursor) {
  compiler_thread_state* s = current_compiler_thread_state();
  if (!s || !cursor) {
    link_fault(function, "no link state or code buffer");
    return nullptr;
  }
  return s;
}

// The interpolation control of a varying input.
uint32_t interpolationOf(const Varying_Input_Register* r) {
  return r->qualifierClass < kMsQualifierClasses ? kMsInterpolationControls[r->qualifierClass]
                                                 : kMsInterpolationFallback;
}

const ms_OutputSystemValue* outputSystemValue(uint32_t usage, uint8_t stage) {
  for (const ms_OutputSystemValue& row : kMsOutputSystemValues)
    if (row.usage == usage && (row.stages & stage)) return &row;
  return nullptr;
}

const ms_FragmentInputRow* fragmentInputRow(uint32_t usage, bool primitiveIdPassed) {
  uint8_t rule = primitiveIdPassed ? kMsWhenPassed : kMsWhenNotPassed;
  for (const ms_FragmentInputRow& row : kMsFragmentInputs)
    if (row.usage == usage && (row.rule == kMsAlways || row.rule == rule)) return &row;
  return nullptr;
}

// Register j of an output record: the depth output, an output with its
// system value, or a plain output, in the secondary numbering.
bool declareOutputRow(ms_CodeBuffer* out, const Varying_Output_Register* r, uint32_t j,
                      uint8_t stage) {
  if (r->usage == kUsageFragDepth) {
    ms_OperandDesc depth = operandOf(kMsComp1, kMsSelectMask, 0, kMsOutputDepth, 0);
    return declare(out, kMsOpDclOutput, 0, &depth);
  }
  ms_OperandDesc operand = maskedRegister(kMsOutput, r->secondaryMask, r->secondaryReg + j);
  if (const ms_OutputSystemValue* row = outputSystemValue(r->usage, stage))
    return declare(out, kMsOpDclOutputSiv, row->control, &operand,
                   {ms_system_value_name(r->usage)});
  return declare(out, kMsOpDclOutput, 0, &operand);
}

// Samplers and resources of the stage's sampler vector. False, with the
// declarations written so far kept, for a sampler type without a row here.
bool declareSamplers(ms_CodeBuffer* out, MappedList samplers, bool fragmentStage,
                     const char* function) {
  uint32_t carried = kMsSamplerComparison;  // until a row sets its own mode
  for (uint32_t k = 0; k < samplers.size(); ++k) {
    const Uniform_Constant_Register* r = samplers.at<Uniform_Constant_Register>(k);
    for (uint32_t i = 0; i < r->registerCount; ++i) {
      uint32_t slot = r->reg + i;
      if (r->basicType == kMsResourceKindBasic) {
        ms_OperandDesc kind = slotRegister(kMsResourceKind, slot);
        if (!declare(out, kMsOpDclResourceKind, 0, &kind)) return false;
        continue;
      }
      const ms_SamplerRow* row = ms_sampler_row(r->basicType);
      if (!row || (row->fragmentOnly && !fragmentStage)) {
        link_fault(function, "sampler \"%s\" of basic type %u cannot be declared in this stage",
                   r->name ? r->name : "", r->basicType);
        return false;
      }
      uint32_t mode = row->mode == kMsSamplerCarried ? carried : row->mode;
      if (row->mode != kMsSamplerCarried) carried = row->mode;
      ms_OperandDesc sampler = slotRegister(kMsSampler, slot);
      ms_OperandDesc resource = slotRegister(kMsResource, slot);
      if (!declare(out, kMsOpDclSampler, mode, &sampler) ||
          !declare(out, kMsOpDclResource, row->dimension, &resource, {row->returnType}))
        return false;
    }
  }
  return true;
}

// Constant buffers, temporaries, indexable temporaries and the
// immediate-constant buffer, as the allocation and the body left them.
bool declareClosingSections(compiler_thread_state* s, ms_CodeBuffer* out, const char* function) {
  const uint32_t* cursors = s->link.layouts.constantCursor;
  for (uint32_t b = 0; b < kDeclaredConstantBuffers; ++b) {
    if (!cursors[b]) continue;
    ms_OperandDesc buffer = operandOf(kMsComp4, kMsSelectSwizzle, kMsSwizzleXyzw, kMsConstantBuffer,
                                      2, b, registersOf(cursors[b]));
    if (!declare(out, kMsOpDclConstantBuffer, 27, &buffer)) return false;
  }
  const sl_AllocState& alloc = s->link.alloc;
  if (alloc.tempCursor && !declare(out, kMsOpDclTemps, 0, nullptr, {registersOf(alloc.tempCursor)}))
    return false;
  for (uint32_t a = 0; a < kIndexableTempCursors; ++a) {
    if (alloc.indexableCursor[a] && !declare(out, kMsOpDclIndexableTemp, 0, nullptr,
                                             {a, registersOf(alloc.indexableCursor[a])}))
      return false;
  }
  const ms_ConstantPool& pool = s->codegen.pool;
  if (!pool.count) return true;
  if (!pool.words) {
    link_fault(function, "immediate-constant pool of %u words without storage", pool.count);
    return false;
  }
  // The buffer holds whole registers: the words up to a multiple of 4, the
  // ones past the pool's count zero. It lives on the collected heap, so that
  // a link that ends inside the token writer leaves nothing behind.
  uint32_t words = (pool.count + 3) & ~3u;
  auto* padded = static_cast<uint32_t*>(gc_alloc_cleared_array(words, sizeof(uint32_t)));
  if (!padded) {
    link_fault(function, "no memory for %u immediate-constant words", words);
    return false;
  }
  std::memcpy(padded, pool.words, size_t(pool.count) * sizeof(uint32_t));
  bool written = GetOpecodeToken_SM40(out, kMsOpCustomData, 0, 0, 0, padded,
                                      kMsCustomDataImmediateConstants, words);
  gc_free_object(padded);
  return written;
}

}  // namespace

int EncodeVertexExecutable(ProgramObject*, ms_CodeBuffer* cursor) {
  static const char* const kFn = "EncodeVertexExecutable";
  compiler_thread_state* s = encoderState(kFn, cursor);
  if (!s) return 0;
  ms_put(cursor, kMsVersionVertex);

  MappedList attributes = mapped(s, kMapVsInputs);
  for (uint32_t k = 0; k < attributes.size(); ++k) {
    const Attribute_Input_Register* r = attributes.at<Attribute_Input_Register>(k);
    bool systemValue = r->usage == kUsageVertexId || r->usage == kUsageInstanceId;
    for (uint32_t j = 0; j < r->registerCount; ++j) {
      ms_OperandDesc operand = maskedRegister(kMsInput, r->mask, r->reg + j);
      bool written = systemValue ? declare(cursor, kMsOpDclInputSgv, 0, &operand,
                                           {ms_system_value_name(r->usage)})
                                 : declare(cursor, kMsOpDclInput, 0, &operand);
      if (!written) return 0;
    }
  }

  MappedList outputs = mapped(s, kMapVsOutputs);
  for (uint32_t k = 0; k < outputs.size(); ++k) {
    const Varying_Output_Register* r = outputs.at<Varying_Output_Register>(k);
    if (r->secondaryFile != kRegFileOutput) continue;
    for (uint32_t j = 0; j < r->registerCount; ++j)
      if (!declareOutputRow(cursor, r, j, kMsDeclVertex)) return 0;
  }

  if (!declareSamplers(cursor, mapped(s, kMapVsSamplers), false, kFn)) return 0;
  return declareClosingSections(s, cursor, kFn) ? 1 : 0;
}

int EncodeGeometryExecutable(ProgramObject* program, ms_CodeBuffer* cursor) {
  static const char* const kFn = "EncodeGeometryExecutable";
  compiler_thread_state* s = encoderState(kFn, cursor);
  if (!s) return 0;
  if (!program) {
    link_fault(kFn, "no program");
    return 0;
  }
  uint32_t inputCode = uint32_t(program->geometryInputCode);
  uint32_t outputCode = uint32_t(program->geometryOutputCode);
  ms_InputPrimitive input =
      inputCode < kMsPrimitiveCodes ? kMsInputPrimitives[inputCode] : ms_InputPrimitive{0, 0};
  uint32_t topology = outputCode < kMsPrimitiveCodes ? kMsOutputTopologies[outputCode] : 0;
  ms_put(cursor, kMsVersionGeometry);

  MappedList inputs = mapped(s, kMapGsInputs);
  for (uint32_t k = 0; k < inputs.size(); ++k) {
    const Varying_Input_Register* r = inputs.at<Varying_Input_Register>(k);
    for (uint32_t j = 0; j < r->registerCount; ++j) {
      ms_OperandDesc operand = operandOf(kMsComp4, kMsSelectMask, r->mask & 0xF, kMsInput, 2,
                                         input.verticesPerPrimitive, r->reg + j);
      bool written;
      if (r->usage == kUsageFrontFacing) {
        written = declare(cursor, kMsOpDclInputPsSgv, 0, &operand,
                          {ms_system_value_name(kUsageFrontFacing)});
      } else if (r->usage == kUsagePrimitiveId) {
        ms_OperandDesc primitive = operandOf(kMsComp0, kMsSelectMask, 0, kMsInputPrimitiveId, 0);
        written = declare(cursor, kMsOpDclInput, 0, &primitive);
      } else if (r->usage == kUsagePosition) {
        written =
            declare(cursor, kMsOpDclInputSiv, 10, &operand, {ms_system_value_name(kUsagePosition)});
      } else {
        written = declare(cursor, kMsOpDclInput, interpolationOf(r), &operand);
      }
      if (!written) return 0;
    }
  }

  // Rows of every output, counted for the output-vertex budget.
  uint32_t rows = 0;
  MappedList outputs = mapped(s, kMapGsOutputs);
  for (uint32_t k = 0; k < outputs.size(); ++k) {
    const Varying_Output_Register* r = outputs.at<Varying_Output_Register>(k);
    for (uint32_t j = 0; j < r->registerCount; ++j, ++rows) {
      if (r->usage == kUsagePrimitiveId) {
        // The stage writes the primitive id on: the fragment stage reads it
        // as an interpolated input rather than as its system value.
        ms_OperandDesc operand = maskedRegister(kMsOutput, r->secondaryMask, r->secondaryReg + j);
        if (!declare(cursor, kMsOpDclOutput, 0, &operand)) return 0;
        s->codegen.primitiveIdPassed = 0;
        continue;
      }
      if (!declareOutputRow(cursor, r, j, kMsDeclGeometry)) return 0;
    }
  }

  if (!declareSamplers(cursor, mapped(s, kMapGsSamplers), false, kFn)) return 0;
  if (!declareClosingSections(s, cursor, kFn)) return 0;

  uint32_t maxVertices = uint32_t(program->geometryVerticesOut);
  if (uint64_t(rows) * maxVertices > kMsGeometryOutputBudget)
    maxVertices = kMsGeometryOutputBudget / rows;
  if (!declare(cursor, kMsOpDclInputPrimitive, input.control, nullptr) ||
      !declare(cursor, kMsOpDclOutputTopology, topology, nullptr) ||
      !GetOpecodeToken_SM40(cursor, kMsOpDclMaxOutputVertexCount, 0, 2, 0, &maxVertices, 0, 0))
    return 0;
  return 1;
}

int EncodeFragmentExecutable(ProgramObject*, ms_CodeBuffer* cursor) {
  static const char* const kFn = "EncodeFragmentExecutable";
  compiler_thread_state* s = encoderState(kFn, cursor);
  if (!s) return 0;
  ms_put(cursor, kMsVersionFragment);

  bool primitiveIdPassed = s->codegen.primitiveIdPassed != 0;
  bool anyInput = false;
  uint32_t highest = 0;
  MappedList inputs = mapped(s, kMapPsInputs);
  for (uint32_t k = 0; k < inputs.size(); ++k) {
    const Varying_Input_Register* r = inputs.at<Varying_Input_Register>(k);
    const ms_FragmentInputRow* row = fragmentInputRow(r->usage, primitiveIdPassed);
    for (uint32_t j = 0; j < r->registerCount; ++j) {
      uint32_t reg = r->reg + j;
      ms_OperandDesc operand = maskedRegister(kMsInput, r->mask, reg);
      bool written = !row        ? declare(cursor, kMsOpDclInputPs, interpolationOf(r), &operand)
                     : row->name ? declare(cursor, row->opcode, row->control, &operand, {row->name})
                                 : declare(cursor, row->opcode, row->control, &operand);
      if (!written) return 0;
      if (!anyInput || reg > highest) highest = reg;
      anyInput = true;
    }
  }

  // Generic varyings beyond the fixed registers are read as one index range.
  uint32_t threshold = (s->fe.language.glsl_mode_bits & kModeEs) ? 2 : 17;
  uint32_t first = FirstVaryingRegister(1, kShaderKindFragment);
  if (anyInput && highest >= threshold && highest >= first) {
    ms_OperandDesc range = maskedRegister(kMsInput, 0xF, first);
    if (!declare(cursor, kMsOpDclIndexRange, 0, &range, {highest - first + 1})) return 0;
  }

  MappedList outputs = mapped(s, kMapPsOutputs);
  for (uint32_t k = 0; k < outputs.size(); ++k) {
    const Varying_Output_Register* r = outputs.at<Varying_Output_Register>(k);
    for (uint32_t j = 0; j < r->registerCount; ++j)
      if (!declareOutputRow(cursor, r, j, kMsDeclFragment)) return 0;
  }

  if (!declareSamplers(cursor, mapped(s, kMapPsSamplers), true, kFn)) return 0;
  return declareClosingSections(s, cursor, kFn) ? 1 : 0;
}
