// The register layout of a program's inputs and outputs: the locations of
// the used signature entries, before temporaries are coloured.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"

// Lays out the used input entries by program type, writes the input table's
// register count and rounded count, and sets or clears the
// geometry-without-inputs flag.
void scPrecolourInputs(ScCompileState* state);
// Lays out the used entries of output set 0 (the output table) or 1 (the
// patch table); vertex outputs follow the declared inputs.
void scPrecolourOutputs(ScCompileState* state, uint32_t set);
// 1 when one of the entry's components is used, has the semantic code (255:
// any) and has flag bit 4 equal to `qualifier`.
uint32_t scIoEntryHasSemantic(const ScSignatureTable* table, uint32_t entry, uint32_t code,
                              uint32_t qualifier);
