// The GLSL compiler's per-thread record: every variable its components would
// otherwise keep as a global is a field here, and each thread that compiles or
// links has its own record, reached through one process-wide thread key.
#pragma once

#include <cstdint>

#include "interface/compiler.h"

struct rtl_unit_dump;

// Language mode byte.
inline constexpr uint8_t kModeEs = 1u << 0;
inline constexpr uint8_t kModeCompatibility = 1u << 1;
inline constexpr uint8_t kModeCore = 1u << 2;

struct compiler_thread_state {
  // Fields the entry points read; the components' bands are added around
  // them by the code that owns each band.
  uint32_t configuration[kOglConfigWords];  // copy of OGL_CompilerConfig (link band)
  uint32_t shaderKind;                      // CompilerShaderKind of the current compile
  uint8_t modeByte;                         // kMode*
  uint16_t languageVersion;                 // one bit per language version
  rtl_unit_dump* finishedUnit;              // the last packed unit, until taken
};

// Makes sure the calling thread has its record; false when it cannot be made
// (the next call tries again).
bool ensure_compiler_thread_state();
// The calling thread's record, or null when it has none.
compiler_thread_state* current_compiler_thread_state();

// The compile driver.
void set_compile_language(int32_t esFlag, uint32_t profileCode);
int32_t compile_glsl_unit(int32_t count, const char* const* sources);  // 1 failed, 0 ok
uint16_t compiler_language_version();
// Releases a unit blob a compile left (C heap).
void release_unit_dump(rtl_unit_dump* unit);
