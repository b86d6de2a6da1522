// The register scans of the I/O signature tables.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/ir/records.h"

// The first of the 37 registers of a signature table, at or after *cursor,
// with a component whose flags have bit 0 (used; scNextUsedIoRegister) or
// bit 3 (declared; scNextMarkedIoRegister): 1 with it in *cursor, 0 (cursor
// unchanged) when there is none.
uint32_t scNextUsedIoRegister(const ScSignatureTable* table, uint32_t* cursor);
uint32_t scNextMarkedIoRegister(const ScSignatureTable* table, uint32_t* cursor);
