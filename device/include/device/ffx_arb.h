// ARB program objects on the hardware side and the built-in state constants
// that ARB programs (and EXT vertex shaders) read: the full and delta
// writers, the parameter uploads, the binding walk and the assembler request.
#pragma once

#include <cstdint>

#include "arbasm/arb_assembler.h"

struct GLContext;
struct GLProgramARB;
struct HwContext;
struct FfArbProgram;
struct FfConstantFile;
struct FfStateBindings;

// ---- built-in state constants ----
// Full update of a program's parameters and bound state items.
void __glQ7ExcUpdateProgramStateConstants(GLContext* gc, HwContext* hwc, FfArbProgram* program);
// Delta update of the bound items whose GL state changed, then the pending products.
void __glQ7ExcUpdateStateConstants(GLContext* gc, HwContext* hwc, FfArbProgram* program);
void __glQ7ExcUploadProgramEnvParametersARB(GLContext* gc, HwContext* hwc, FfArbProgram* program);
void __glQ7ExcUploadProgramLocalParametersARB(GLContext* gc, HwContext* hwc,
                                              FfArbProgram* program);
// The two writer groups, shared with the EXT vertex shaders: they write into
// `file`, set *written when they store a slot, and write every bound item
// (full) or those the context's pending dirty words name.
void __glQ7ExcWriteBoundStateConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                       FfConstantFile* file, uint8_t* written, bool full);
void __glQ7ExcWriteFogPointDepthConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                          FfConstantFile* file, uint8_t* written, bool full);
// Every slot -1, every flag word, count and mask 0.
void __glQ7ExcResetStateBindings(FfStateBindings* b);
// The per-item writers: each writes the items its flag bits select (of
// light n, unit u or matrix m where it takes an index) that have a slot.
void __glQ7ExcWriteMaterialConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                     uint32_t bits, FfConstantFile* file, uint8_t* written);
void __glQ7ExcWriteLightConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                  uint32_t bits, FfConstantFile* file, uint8_t* written,
                                  uint32_t light);
// Also keeps the products in the hardware context's scratch.
void __glQ7ExcWriteLightProductConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                         uint32_t bits, FfConstantFile* file, uint8_t* written,
                                         uint32_t light);
void __glQ7ExcWriteClipPlaneConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                      uint32_t bits, FfConstantFile* file, uint8_t* written);
void __glQ7ExcWriteTexUnitConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                    uint64_t bits, FfConstantFile* file, uint8_t* written,
                                    uint32_t unit);
// The matrix writers take the whole matrix word (modelview bits 0-3,
// projection 16-19, modelview-projection 20-23) or the matrix's own nibble.
void __glQ7ExcWriteModelviewMatrixConstants(GLContext* gc, HwContext* hwc,
                                            const FfStateBindings* b, uint32_t bits,
                                            FfConstantFile* file, uint8_t* written);
void __glQ7ExcWriteProjectionMatrixConstants(GLContext* gc, HwContext* hwc,
                                             const FfStateBindings* b, uint32_t bits,
                                             FfConstantFile* file, uint8_t* written);
void __glQ7ExcWriteMvpMatrixConstants(GLContext* gc, HwContext* hwc, const FfStateBindings* b,
                                      uint32_t bits, FfConstantFile* file, uint8_t* written);
void __glQ7ExcWriteTextureMatrixConstants(GLContext* gc, HwContext* hwc,
                                          const FfStateBindings* b, uint32_t bits,
                                          FfConstantFile* file, uint8_t* written, uint32_t unit);
void __glQ7ExcWriteProgramMatrixConstants(GLContext* gc, HwContext* hwc,
                                          const FfStateBindings* b, uint32_t bits,
                                          FfConstantFile* file, uint8_t* written,
                                          uint32_t matrix);

// ---- ARB programs ----
// Device-table slots 137-139.
uint32_t __glQ7ExcProgramStringARB(GLContext* gc, GLProgramARB* object);
uint32_t __glQ7ExcCreateProgramARB(GLContext* gc, GLProgramARB* object);
uint32_t __glQ7ExcDeleteProgramARB(GLContext* gc, FfArbProgram** record);
uint32_t __glQ7ExcAssembleProgramARB(GLContext* gc, FfArbProgram* program, GLProgramARB* object);
void __glQ7ExcMapProgramInputsARB(FfArbProgram* program, uint32_t* attributeMask, int32_t* map);
// The bindings of the program from its parameter records.
void __glQ7ExcBindParametersARB(FfArbProgram* program);
void __glQ7ExcCompileVertexProgramARB(GLContext* gc, HwContext* hwc, FfArbProgram* program);
void __glQ7ExcCompileFragmentProgramARB(GLContext* gc, HwContext* hwc, FfArbProgram* program);
void __glQ7ExcFreeProgramCodeARB(GLContext* gc, FfArbProgram* program);
// Steps after the assembler ran (result 0: success): the record takes the
// request's buffers, the GL object its summaries, error text and code, and
// the bindings are built; 1 when the load succeeded.
uint32_t __glQ7ExcTakeAssemblyARB(GLContext* gc, FfArbProgram* program, GLProgramARB* object,
                                  ArbAssemblyRequest* request, int32_t result);
// Called at each string load when the device option byte asks for it; empty.
void __glQ7ExcProgramStringHook();
