// The back end's compile entry: a token program in, a compiled variant out.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"

struct ScHost;

// Zero-filled by the caller, which sets the four leading fields.
struct ScCompileRequest {
  ScHost* host;
  const uint32_t* tokens;  // the version token first
  uint32_t tokenLength;    // bytes
  ScCompiledShader* variant;  // filled by the compile
  uint32_t reserved[8];
};

// Bytes of an ScCompileState (what follows a hardware shader object's header).
uint32_t scGetCompileStateSize();
// Compiles the request's tokens into its variant and the compile state;
// negative status when the program is refused. Serialised process-wide.
int32_t scCompileShader(ScCompileRequest* request, ScCompileState* state);
