// The I/O signature tables of a compile: set-up, lookup, the pixel-input
// correction, the constant-colour query and the summaries.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

// The four-byte summary of a signature: colour 0 and 1 present (bits 0 and
// 1 of flags), and the texture-coordinate sets 0-15 present.
struct ScSignatureSummary {
  uint8_t flags;
  uint8_t reserved;
  uint16_t texCoordMask;
};
static_assert(sizeof(ScSignatureSummary) == 4);

inline constexpr uint32_t kScAnyUsage = 255, kScAnyIndex = 255;

void scInitSignatureTables(ScCompileState* state);
uint32_t scFindSignatureEntry(const ScSignatureTable* table, uint32_t* reg, uint32_t* component,
                              uint32_t usage, uint32_t usageIndex);
void scMarkDirectTexcoordSamples(ScCompileState* state);
uint32_t scCorrectInterpolatedInputs(ScHost* host, ScCompileState* state);
void scQueryOutputSignature(ScCompileState* state);
uint32_t scSummariseSignature(ScSignatureSummary* summary, const ScSignatureTable* table);
void scMarkInputRegister0Used(ScCompileState* state);
uint32_t scRegisterReadBeforeWrite(ScCompileState* state, const ScIlInstruction* first,
                                   uint32_t type, uint32_t number, uint32_t mask);
