// The link's instruction encoder, until it is built: nothing is encoded.
#include <cstdint>

#include "interface/token_encoder.h"

// Each function gives a fixed answer and writes to none of its output arguments: UINT32_MAX from
// the pool, code, operand and dimension lookups, false from the register and encoding steps, and 0
// from the mode size, mode class and control queries. The code buffers therefore stay as they were
// passed in.
uint32_t ms_pool_scalar(uint32_t) { return UINT32_MAX; }
uint32_t ms_pool_vector(const uint32_t*, uint32_t) { return UINT32_MAX; }
uint32_t ms_mode_size(uint32_t) { return 0; }
uint32_t ms_mode_class(uint32_t) { return 0; }
bool ms_mode_integer(uint32_t) { return false; }
bool ms_mode_double(uint32_t) { return false; }
bool GenerateCombineReg_Helper_SM40(ms_OperandDesc*, const ms_RegRef*, int32_t) { return false; }
bool _CombineReg_SM40(ms_OperandDesc*, const ms_RegRef*) { return false; }
bool EncodeInstruction(const rtl_unit_dump*, ms_Instruction*, ms_CodeBuffer*) { return false; }
// The bool is not set, so a caller must test the result for UINT32_MAX before reading it.
uint32_t rtl_code_to_ms_code(ms_Instruction*, rtl_operand_descriptor*, bool*) { return UINT32_MAX; }
uint32_t GetOpecodeControl(const rtl_insn_dump_record*) { return 0; }
uint32_t EncodeOperand(const rtl_unit_dump*, rtl_operand_descriptor*, sl_RegDesc*, ms_CodeBuffer*,
                       const ms_OperandContext*) {
  return UINT32_MAX;
}
bool GetMsRegForOp(const rtl_unit_dump*, ms_RegRef*, rtl_operand_descriptor*, sl_RegDesc*,
                   const ms_OperandContext*) {
  return false;
}
uint32_t get_resource_dim(uint32_t) { return UINT32_MAX; }
bool EncodeSplitMove(const rtl_unit_dump*, ms_Instruction*, ms_CodeBuffer*, uint32_t, uint32_t) {
  return false;
}
