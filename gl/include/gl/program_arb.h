// ARB vertex and fragment program objects on the GL side: the program record,
// and the context's bindings, environment parameters and local-parameter copy.
#pragma once

#include <cstdint>

struct FfArbProgram;

inline constexpr uint32_t kGLProgramARBTargets = 2;  // 0 GL_VERTEX_PROGRAM_ARB, 1 GL_FRAGMENT_PROGRAM_ARB
inline constexpr uint32_t kGLProgramARBParameters = 256;
inline constexpr uint32_t kGLProgramARBErrorBytes = 2048;

// Status bits of a program.
inline constexpr uint32_t kGLProgramARBHasString = 0x1;
inline constexpr uint32_t kGLProgramARBValid = 0x4;

struct GLProgramARB {
  uint32_t bindCount;
  uint32_t stringGeneration;
  uint32_t deletionFlags;
  uint32_t localChangeCounter;
  FfArbProgram* hwProgram;  // the device layer's record
  uint32_t name;
  uint32_t format;
  uint32_t target;  // 0 vertex, 1 fragment
  uint32_t status;  // kGLProgramARB*
  char* string;
  uint32_t stringLength;
  float local[kGLProgramARBParameters][4];
  char errorString[kGLProgramARBErrorBytes];
  int32_t errorPosition;
  uint32_t underNativeLimits;
  uint32_t nativeInstructions;
  // What the device layer derives from the assembled program.
  uint32_t attributeMask;        // bit per attribute the program reads
  uint32_t texCoordCodeWord;     // vertex: three bits per output set
  uint32_t samplerTargets[16];   // fragment: target code per sampler
};

// Per target: 256 parameters and one dirty bit each (eight words).
struct GLProgramARBParameters {
  float values[kGLProgramARBParameters][4];
  uint32_t dirty[kGLProgramARBParameters / 32];
};

struct GLProgramARBState {
  GLProgramARB* bound[kGLProgramARBTargets];  // never null once the context is set up
  GLProgramARB defaults[kGLProgramARBTargets];
  GLProgramARBParameters env[kGLProgramARBTargets];
  GLProgramARBParameters local[kGLProgramARBTargets];  // copy of the bound program's
  uint32_t localStamp[kGLProgramARBTargets];
  int32_t errorPosition;
};
