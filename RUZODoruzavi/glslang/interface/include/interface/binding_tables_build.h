// The binding tables of a linked program, built from the thread's mapped
// register records, and the requests recorded before a link. BuildBindingTables,
// FreeBindingTables and the recorders are declared with the program record
// (glsl_interface_impl.h); this face adds what the tables' users and tests
// reach besides.
#pragma once

#include <cstdint>

#include "gl/binding_tables.h"
#include "interface/glsl_interface_impl.h"
#include "interface/unwind.h"

// `which` 0 vertices out, 1 input type, 2 output type; other values change
// nothing. Always 1.
int32_t SetProgramParameter(ProgramObject* program, int32_t which, int32_t value);

// Offsets in 32-bit words of a uniform record in its constant buffer: the
// first is register × 4 + its lowest component, the end is past its last
// register, or past its highest component for a single register that leaves
// component 3 free. false (with a fault reported) for an empty mask.
bool GetBufferStartOffset(const Uniform_Constant_Register* record, uint32_t* start);
bool GetBufferEndOffset(const Uniform_Constant_Register* record, uint32_t* end);
