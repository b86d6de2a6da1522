// ARB vertex and fragment program objects on the GL side: the program record,
// and the context's bindings, environment parameters and local-parameter copy.
#pragma once

#include <cstddef>
#include <cstdint>

struct FfArbProgram;
struct GLContext;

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
// The device layer reads and writes the record at these offsets.
static_assert(offsetof(GLProgramARB, hwProgram) == 16);
static_assert(offsetof(GLProgramARB, name) == 24);
static_assert(offsetof(GLProgramARB, target) == 32);
static_assert(offsetof(GLProgramARB, status) == 36);
static_assert(offsetof(GLProgramARB, string) == 40);
static_assert(offsetof(GLProgramARB, stringLength) == 48);
static_assert(offsetof(GLProgramARB, local) == 52);
static_assert(offsetof(GLProgramARB, errorString) == 4148);
static_assert(offsetof(GLProgramARB, errorPosition) == 6196);
static_assert(offsetof(GLProgramARB, underNativeLimits) == 6200);
static_assert(offsetof(GLProgramARB, nativeInstructions) == 6204);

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
  uint32_t localStamp[kGLProgramARBTargets];  // localChangeCounter of the program last copied
  int32_t errorPosition;  // GL_PROGRAM_ERROR_POSITION_ARB; the error string is the context's
};

// Bit 0 of deletionFlags: glDeleteProgramsARB ran while a context still bound it.
inline constexpr uint32_t kGLProgramARBDeletePending = 0x1;

// Bits of the program dirty word, each shifted left by the target index
// (the EXT vertex shaders share them).
inline constexpr uint32_t kGLProgramARBChanged = 0x10;
inline constexpr uint32_t kGLProgramARBEnvChanged = 0x40;
inline constexpr uint32_t kGLProgramARBLocalChanged = 0x100;

// Device capability: a failed program string records no GL error and local
// parameter indexes past the limit are ignored.
inline constexpr uint64_t kGLDeviceLenientPrograms = 1ull << 42;

// The pnames glGetProgramivARB accepts.
inline constexpr uint32_t kGLProgramARBQueryCount = 38;

// The target index of GL_VERTEX_PROGRAM_ARB (0) or GL_FRAGMENT_PROGRAM_ARB
// (1); false, with GL_INVALID_ENUM recorded, for any other target.
bool __glProgramARBTargetIndex(uint32_t target, uint32_t* t);
// Whether the device has the lenient-program capability.
bool __glProgramARBLenient(GLContext* gc);

// A new record: no bindings, no string generation, the target and name given.
void __glInitProgramARB(GLContext* gc, GLProgramARB* program, uint32_t target, uint32_t name);
// Binds name to target index t, creating the program on the first bind of a
// name; GL_INVALID_OPERATION for a program of the other target.
void __glBindProgramARBTarget(GLContext* gc, uint32_t t, uint32_t name);
// The name table's delete callback: unbinds the program in this context and
// destroys it unless another binding holds it (then it is delete pending).
bool __glDeleteProgramARBObject(GLContext* gc, void* program);
