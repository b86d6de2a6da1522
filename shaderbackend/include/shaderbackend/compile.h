// The back end's compile entry: a token program in, a compiled variant out.
#pragma once

#include <cstdint>

#include "shaderbackend/compile/signature.h"
#include "shaderbackend/compiled_shader.h"

struct ScHost;

// Built by the caller on its stack, zero-filled first.
struct ScCompileRequest {
  ScHost* host;
  const uint32_t* program;  // the token program, the version token first
  uint32_t programLength;   // bytes; no read goes past program + programLength / 4
  uint32_t geometryOption;  // geometry programs keep its two low bits
  ScCompiledShader* compiledShader;  // filled by the compile
  ScSignatureSummary* inputSummary;   // may be null
  ScSignatureSummary* outputSummary;  // may be null
  void* reserved;
};

// Bytes of an ScCompileState (what follows a hardware shader object's header).
uint32_t scGetCompileStateSize();
// Compiles the request's tokens into its variant and the compile state;
// negative status when the program is refused. Serialised process-wide.
int32_t scCompileShader(ScCompileRequest* request, ScCompileState* state);
