// The lowering slots of the SM4/SM5 texture reads (sample family, lod,
// gather4 and its offset and compare forms, ld and ld_ms), of the private
// sample_c of the SM1-3 opcode space and of the two four-sample filtered
// lookups. Each arranges a copy of its instruction into the sample
// builder's layout and ends in scBuildSampleInstruction.
#pragma once

#include <cstdint>

#include "shaderbackend/host.h"
#include "shaderbackend/ir/records.h"

#define SC_SAMPLE_HANDLER_SLOTS(X) \
  X(scLowerSample) X(scLowerSampleC) X(scLowerSampleCLz) X(scLowerSampleL) X(scLowerSampleB) \
  X(scLowerSampleD) X(scLowerSampleCD) X(scLowerSampleCL) X(scLowerSampleCB) X(scLowerLod) \
  X(scLowerGather4) X(scLowerGather4C) X(scLowerGather4Po) X(scLowerGather4PoC) X(scLowerLd) \
  X(scLowerLdMs) X(scLowerFilt4PoW) X(scLowerTexFlt4PoW)

#define SC_DECLARE_SAMPLE_HANDLER(name) \
  int name(ScHost* host, ScIlInstruction* il, ScInstruction** cursor);
SC_SAMPLE_HANDLER_SLOTS(SC_DECLARE_SAMPLE_HANDLER)
#undef SC_DECLARE_SAMPLE_HANDLER

// Check slots of the four-sample filters: filt4_po_w reads a view (operand
// 1) through a sampler (operand 2); tex_flt4_po_w names its sampler
// register in operand 1.
int scCheckFilt4PoW(ScHost* host, ScIlInstruction* il);
int scCheckTexFlt4PoW(ScHost* host, ScIlInstruction* il);

// How a handler arranges its copy beyond the common rule (immediates of the
// listed operands into temporaries, the hardware word, the resource
// operand's swizzle as the result swizzle).
enum class ScSampleArrangement : uint8_t {
  kCommon,
  kGather,               // the resource carries the sampler's swizzle (the gathered channel)
  kGatherOffsets,        // the two programmable offsets packed, operands shifted down
  kGatherOffsetsCompare, // as kGatherOffsets, the packing by the resource dimension
  kLoad,                 // no sampler: sampler index 0
  kMultisampleLoad,      // the sample index from the address's w
  kFilterSm3,            // tex_flt4_po_w: the sampler register is the resource too
};

struct ScSampleHandlerRow {
  uint32_t ilOpcode;
  const char* mnemonic;
  uint32_t hwOpcode;       // the sampling word the builder starts from
  uint8_t immediateSlots;  // bit i: an immediate in operand i goes to a temporary first
  ScSampleArrangement arrangement;
};
const ScSampleHandlerRow* scSampleHandlerTable(uint32_t* count);
// nullptr for an opcode without a row.
const ScSampleHandlerRow* scFindSampleHandlerRow(uint32_t ilOpcode);
