// What program selection uses of the fixed-function emulation and the ARB,
// ATI_fragment_shader and EXT_vertex_shader program support: the vertex
// emulation block's life cycle and validation, its program cache and
// generator, the ARB program binders and the legacy shader validations.
#pragma once

#include <atomic>
#include <cstdint>

struct GLContext;
struct GLProgramARB;
struct GLProgramObject;
struct HwContext;
struct FfArbProgram;
struct FfVertexState;
struct FfFragmentState;
struct FfFragmentCacheEntry;
struct FfVertexCacheEntry;

// ---- the vertex emulation block ----
// 1 on success; 0 when its buffers cannot be allocated (nothing is left).
uint32_t __glQ7ExcInitFfVertexState(GLContext* gc, HwContext* hwc);
void __glQ7ExcFreeFfVertexState(GLContext* gc, HwContext* hwc);
// 0 and the entry on a hit; 1 and a fresh linked zeroed entry on a miss.
uint32_t __glQ7ExcFfCacheLookup(HwContext* hwc, FfVertexState* vs, FfVertexCacheEntry** entry);
void __glQ7ExcFfCacheEvict(HwContext* hwc, FfVertexState* vs);
// Finds or generates the program of the key and makes it current: 1 when the
// stage has a shader, 0 when its compile gave none (the draw is skipped).
uint32_t __glQ7ExcValidateFfVertexProgram(GLContext* gc, HwContext* hwc);

// ---- program generation ----
// Writes the program of the block's key (or internal code) into its work
// buffer, records key, input map, output layout and token copy in the entry
// and compiles the program into entry->shader. The program's length in
// bytes; 0 when there is no work buffer, no program of the internal code, or
// the program does not fit (the entry then holds its key and no shader).
uint32_t __glQ7ExcGenerateFfVertexProgram(GLContext* gc, HwContext* hwc, FfVertexCacheEntry* entry);
// Writes the internal program of the block's code into its work buffer; the
// length in bytes goes to *length (0 for a code without a program), the
// input map to the entry (when given) and the layout to vs->outputLayout.
void __glQ7ExcGenerateFfInternalVertexProgram(GLContext* gc, FfVertexState* vs, uint32_t* length,
                                              FfVertexCacheEntry* entry);
// Appends the lighting code at *write, which points into the block's work
// buffer, and advances it: 1; 0 when the code does not fit before the end of
// the buffer (*write is left as it was).
uint32_t __glQ7ExcEmitFfLighting(HwContext* hwc, uint32_t** write);
using FfLightingEmitterFn = uint32_t (*)(HwContext* hwc, uint32_t** write);
// Stored by every context creation, called by the generator; contexts are
// created on several threads, so the pointer is atomic.
extern std::atomic<FfLightingEmitterFn> __glQ7FfLightingEmitter;

// The current fixed-function program of a stage (0 vertex, 1 fragment) and
// the token copy its cache entry keeps: false when the entry keeps none.
bool __glQ7ExcGetFfProgramCopy(HwContext* hwc, uint32_t stage, uint32_t* identifier,
                               const void** tokens, uint32_t* bytes);

// ---- fragment side ----
// 1 on success; 0 when its buffers cannot be allocated (nothing is left).
uint32_t __glQ7ExcInitFfFragmentState(GLContext* gc, HwContext* hwc);
void __glQ7ExcFreeFfFragmentState(GLContext* gc, HwContext* hwc);
// The work buffer and the program cache of the block: 1, or 0 when they
// cannot be allocated (nothing is kept); the free destroys every entry's
// shader and token copy.
uint32_t __glQ7ExcInitFfFragmentCache(HwContext* hwc);
void __glQ7ExcFreeFfFragmentCache(HwContext* hwc);
// Makes the program of the current key (or accumulation code) current: 1,
// or 0 when it has no shader (its compile failed) and the draw is skipped.
uint32_t __glQ7ExcValidateFfFragmentProgram(HwContext* hwc);
// 1 and the entry in *entry on a hit; 0 and a fresh entry holding the key
// (null without a pool) on a miss.
uint32_t __glQ7ExcFfFragmentCacheLookup(HwContext* hwc, FfFragmentState* f,
                                        FfFragmentCacheEntry** entry);
// Evicts the least recently used entry; nothing when the cache is empty.
void __glQ7ExcFfFragmentCacheEvict(HwContext* hwc, FfFragmentState* f);
// The whole accumulation program of the current code at `start`; 0 bytes
// for an unknown code.
void __glQ7ExcGenerateAccumProgram(HwContext* hwc, FfFragmentState* f, uint32_t* start,
                                   uint32_t* bytes);
// Appends the declarations, samples and combiner stages of the key's
// enabled units at *cursor inside the work buffer, advances it and stores
// the bytes written.
void __glQ7ExcGenerateFfFragmentProgram(HwContext* hwc, uint32_t** cursor, uint32_t* bytes);
// Appends the fog blend of the current colour (a register type and number),
// adds its bytes and makes r8 the current colour.
void __glQ7ExcEmitFfFogCode(HwContext* hwc, uint32_t** cursor, uint32_t* bytes,
                            uint32_t* colourKind, uint32_t* colourNumber);
// The fragment half of __glQ7ExcGetFfProgramCopy.
bool __glQ7ExcGetFfFragmentProgramCopy(HwContext* hwc, uint32_t* identifier, const void** tokens,
                                       uint32_t* bytes);
void __glQ7ExcSetFragmentTexTargetsKey(GLContext* gc, FfFragmentState* key, uint32_t targets);
void __glQ7ExcResetFragmentTexTargetsKey(GLContext* gc, FfFragmentState* key);

// ---- ARB programs ----
// Current shader and input map of the stage from the program, while its
// GL_*_PROGRAM_ARB enable is on.
void __glQ7ExcBindVertexProgramARB(GLContext* gc, HwContext* hwc, FfArbProgram* program);
void __glQ7ExcBindFragmentProgramARB(GLContext* gc, HwContext* hwc, FfArbProgram* program);
void __glQ7ExcMapVertexProgramInputsARB(GLContext* gc, HwContext* hwc, FfArbProgram* program);
void __glQ7ExcMapFragmentProgramInputsARB(GLContext* gc, HwContext* hwc, FfArbProgram* program);
void __glQ7ExcInitDefaultProgramsARB(GLContext* gc, HwContext* hwc);
// At hardware-context destruction: the records and shaders of the default
// programs.
void __glQ7ExcFreeProgramsARB(GLContext* gc, HwContext* hwc);

// ---- EXT_vertex_shader and ATI_fragment_shader ----
void __glQ7ExcValidateVertexShaderStateEXT(GLContext* gc, uint32_t programDirty);
void __glQ7ExcValidateFragmentShaderStateATI(GLContext* gc, uint32_t programDirty);
void __glQ7ExcInitDefaultVertexShaderEXT(GLContext* gc);
void __glQ7ExcInitDefaultFragmentShaderATI(GLContext* gc);
// At hardware-context destruction: the default ATI shader's writer and shader.
void __glQ7ExcFreeDefaultFragmentShaderATI(GLContext* gc);
