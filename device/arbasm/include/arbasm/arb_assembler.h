// The ARB program assembler's entry points: one call turns the text of an
// ARB vertex program ("!!ARBvp1.0") or fragment program ("!!ARBfp1.0") into
// a token program and the tables the program object needs at draw time, or
// into an error code with its message and position.
#pragma once

#include <cstdint>

// Sizes of the tables the caller supplies.
inline constexpr uint32_t kArbParameterRecordBytes = 24;
// Every record the assembler can write: one per constant register at most.
inline constexpr uint32_t kArbMaxParameterRecords = 320;
inline constexpr uint32_t kArbMaxInputDeclarations = 32;
inline constexpr uint32_t kArbSamplerEntries = 16;
inline constexpr uint32_t kArbTexCoordOutputs = 8;

// One assembly: what goes in and what comes out.
struct ArbAssemblyRequest {
  const char* text;              // not necessarily terminated
  uint32_t textLength;
  char* errorText;               // receives exactly errorTextBytes bytes on every report
  int32_t errorCode;             // out: -1 none, else 0 to 20
  uint32_t errorTextBytes;
  int32_t errorPosition;         // out: byte offset of the fault, the text's length, or -1
  uint8_t* parameterRecords;     // room for kArbMaxParameterRecords records of 24 bytes
  uint32_t* inputDeclarations;   // kArbMaxInputDeclarations words
  uint8_t* samplerTargets;       // fragment: 16 entries of 4 bytes
  uint32_t* texCoordOutputs;     // vertex: 8 write masks
  uint32_t options;              // vertex: bit 0 declares the weight attribute second
  uint32_t parameterCount;       // out
  uint32_t inputCount;           // out
  uint32_t samplerCount;         // out: fragment 16
  uint32_t texCoordUsageMask;    // out: fragment, bit n for fragment.texcoord[n] read
  uint32_t* tokens;              // out: the token program, freed with arb_free_program_code
  uint32_t tokenBytes;           // out
  uint32_t texCoordOutputCount;  // out: vertex 8
  uint32_t instructionCount;     // out: the program's instructions as emitted, END not counted
};

// 0 on success. When the assembler cannot be created the request is not
// written and vp_compile returns 1, fp_compile 0x80000003; every other
// failure returns 1 after writing the error code, text and position. A
// failed assembly leaves the token buffer and the result tables as they were.
int32_t vp_compile(ArbAssemblyRequest* request);
int32_t fp_compile(ArbAssemblyRequest* request);
// Frees request->tokens when it is set and clears it.
void arb_free_program_code(ArbAssemblyRequest* request);

// The token buffer's allocation pair (tag "DQ71").
void* arb_alloc(uint32_t size);
void arb_free(void* p);

// The message of an error code (0 to 20), or null.
const char* arb_error_message(int32_t code);

// Every allocation of the assembler asks this hook first when it is set (on
// the calling thread): false makes the allocation fail. For tests.
using ArbAllocHook = bool (*)(void* user, uint32_t size);
void arb_set_alloc_hook(ArbAllocHook hook, void* user);
