// The linkage of shaders of different models: the newer side's signature
// rows take the fixed semantics of the older register layout while the
// varying linkage is built, and are restored afterwards.
#pragma once

#include <cstdint>

struct HwContext;
struct ScCompiledShader;
struct CilLinkageRequest;

// Saves the vertex shader's output rows (vertexNewer set) or the pixel
// shader's input rows into hwc->savedLinkageSignature and rewrites the used
// entries of the first 16 rows. Returns 1 when rewritten; 0, changing
// nothing, when the copy cannot be allocated or a shader is missing.
uint32_t __glQ7ExcAllocLinkageTable(HwContext* hwc, ScCompiledShader* vertex,
                                    ScCompiledShader* pixel, uint32_t vertexNewer,
                                    uint32_t ignored);
// Copies the saved rows back into the same shader, frees the copy and
// clears the pointer; nothing when no copy is held.
void __glQ7ExcStoreLinkageTable(HwContext* hwc, ScCompiledShader* vertex,
                                ScCompiledShader* pixel, uint32_t vertexNewer);

// Builds the request's record, bracketed by the two calls above when exactly
// one of the vertex and pixel shaders is of model 4 or later.
void __glQ7ExcBuildLinkageRecord(HwContext* hwc, const CilLinkageRequest* request);
