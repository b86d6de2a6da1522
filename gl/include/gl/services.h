// Operations of the GL state machine that the context layer calls: module
// initialisers, free and share functions, and the state services used at
// creation, make-current, lose-current and destruction.
#pragma once

#include <cstdint>

#include "gl/nametable.h"
#include "gl/state.h"

struct GLContext;
struct GLDrawable;
struct GLLimits;

// ---- core state ----
void __glCopyContext(GLContext* dst, GLContext* src, uint32_t mask);
void __glSetViewportUnchecked(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height);
void __glSetScissorUnchecked(GLContext* gc, int32_t x, int32_t y, int32_t width, int32_t height);
void __glMarkAllDirty(GLContext* gc);
void __glDeltaUpdate(GLContext* gc);
void __glApplyDeferredCurrent(GLContext* gc);
void __glInitDeferredState(GLContext* gc);
void __glUpdateScissorClip(GLContext* gc);
float __glClampLineWidth(const GLLimits* limits, float width);
void __glBuildExtensionString(GLContext* gc);
void __glInitAttribStacks(GLContext* gc);
void __glFreeAttribStacks(GLContext* gc);
void __glInitMatrixStacks(GLContext* gc);
void __glFreeMatrixStacks(GLContext* gc);
void __glInitFeedback(GLContext* gc);
void __glInitSelection(GLContext* gc);
void __glFreeSelection(GLContext* gc);
void __glInitFog(GLContext* gc);
void __glInitLighting(GLContext* gc);
void __glInitEvaluators(GLContext* gc);
void __glFreeEvaluators(GLContext* gc);

// ---- immediate mode and vertex arrays ----
void __glFlushPendingVertices(GLContext* gc);
uint32_t __glImmVertexStoreCreate(GLContext* gc, int32_t slot);
uint32_t __glImmVertexStoreAttach(GLContext* gc, int32_t slot);
uint32_t __glImmVertexStoreFree(int32_t slot, void (*release)(void* block));
void __glInitTransformFeedbackBuffers(GLContext* gc);
void __glFreeTransformFeedbackBuffers(GLContext* gc);
void __glVertexCacheDisable(GLContext* gc);
void __glVertexCacheInvalidate(GLContext* gc);
void __glVertexCacheDestroy(GLContext* gc);
void __glResetVertexBatch(GLContext* gc, uint8_t record);
void __glInitVertexArrayState(GLContext* gc);
void __glFreeVertexArrayState(GLContext* gc);
// The vertex cache's page table; null while the cache is off.
extern void* __glVertexCachePageTable;

// ---- pixel path ----
void __glInitPixelState(GLContext* gc);
void __glFreePixelState(GLContext* gc);
void __glAllocPixelPipeline(GLContext* gc);
void __glFreePixelPipeline(GLContext* gc);
void __glInitComponentScaleTables(GLContext* gc);
// Packs a width x height image of format and type from src into the client
// destination with the context's pack pixel-store state.
void __glPackImage(GLContext* gc, int32_t width, int32_t height, uint32_t format, uint32_t type,
                   const void* src, void* dst);

// ---- GL objects ----
void __glBindTexImage(GLContext* gc, GLDrawable* drawable, uint32_t buffer, uint32_t kind);
void __glReleaseTexImage(GLContext* gc, GLDrawable* drawable, uint32_t kind);
void __glInitTextureDefaults(GLContext* gc);
void __glInitBufferDefaults(GLContext* gc);
void __glInitSamplerDefaults(GLContext* gc);
void __glInitTextureState(GLContext* gc);
void __glInitBufferObjectState(GLContext* gc);
void __glInitQueryState(GLContext* gc);
void __glInitFramebufferState(GLContext* gc);
void __glInitCounterState(GLContext* gc);
void __glInitSamplerState(GLContext* gc);
void __glInitSyncState(GLContext* gc);
void __glInitVdpauState(GLContext* gc);
void __glFreeTextureState(GLContext* gc);
void __glFreeBufferObjectState(GLContext* gc);
void __glFreeQueryState(GLContext* gc);
void __glFreeFramebufferState(GLContext* gc);
void __glFreeCounterState(GLContext* gc);
void __glFreeSamplerState(GLContext* gc);
void __glFreeSyncState(GLContext* gc);
void __glFreeVdpauState(GLContext* gc);
void __glShareTextures(GLContext* gc, GLContext* share);
void __glShareBufferObjects(GLContext* gc, GLContext* share);
void __glShareFramebufferObjects(GLContext* gc, GLContext* share);
void __glShareSyncObjects(GLContext* gc, GLContext* share);
void __glCheckFramebufferComplete(GLContext* gc);
// Binds name to a target index (0-11) of a texture unit, creating the
// texture on first use.
void __glBindTextureObject(GLContext* gc, uint32_t unit, uint32_t target, uint32_t name);
// Binds name to a buffer binding point (0 array, 1 element array, 2 pixel
// pack, 3 pixel unpack, 5 texture buffer), creating the buffer on first use;
// name 0 unbinds. The buffer bound afterwards, null for none.
GLBufferObject* __glBindBufferObject(GLContext* gc, uint32_t point, uint32_t name);

// ---- programmable shading ----
void __glInitShaderCompiler(GLContext* gc);
void __glInitProgramARBState(GLContext* gc);
void __glInitShaderProgramState(GLContext* gc);
void __glInitATIFragmentShaderState(GLContext* gc);
void __glInitVertexShaderEXTState(GLContext* gc);
void __glFreeProgramARBState(GLContext* gc);
void __glFreeShaderProgramState(GLContext* gc);
void __glFreeATIFragmentShaderState(GLContext* gc);
void __glFreeVertexShaderEXTState(GLContext* gc);
void __glShareProgramsARB(GLContext* gc, GLContext* share);
void __glShareShaderPrograms(GLContext* gc, GLContext* share);
void __glShareATIFragmentShaders(GLContext* gc, GLContext* share);
void __glShareVertexShadersEXT(GLContext* gc, GLContext* share);

// ---- the GLSL compiler's entry table ----
inline constexpr int kOglCompilerEntries = 29;
struct OGL_CompilerInterface {
  void (*entries[kOglCompilerEntries])();
};
extern OGL_CompilerInterface __glCompilerInterface;
extern "C" {
void OGL_Compiler_Reserved0();
void OGL_Compiler_GetGeometryExecutable();
void OGL_Compiler_GetFragmentExecutable();
void OGL_Compiler_GetVertexExecutable();
void OGL_Compiler_BindFragDataLocation();
void OGL_Compiler_BindAttribLocation();
void OGL_Compiler_TransformFeedbackVaryings();
void OGL_Compiler_GetStatus();
void OGL_Compiler_GetInfoLog();
void OGL_Compiler_AppendInfoLog();
void OGL_Compiler_Reserved10();
void OGL_Compiler_ProgramParameter();
void OGL_Compiler_IsLinked();
void OGL_Compiler_BuildBindingTables();
void OGL_Compiler_LinkProgram();
void OGL_Compiler_GetAttachedShaders();
void OGL_Compiler_GetAttachedShaderCount();
void OGL_Compiler_DetachShader();
void OGL_Compiler_AttachShader();
void OGL_Compiler_ReleaseProgram();
void OGL_Compiler_CreateProgram();
void OGL_Compiler_CompileShader();
void OGL_Compiler_GetSourceLength();
void OGL_Compiler_GetSource();
void OGL_Compiler_ShaderSource();
void OGL_Compiler_ReleaseShader();
void OGL_Compiler_CreateShader();
void OGL_Compiler_Release();
void OGL_Compiler_Initialize();
}

// ---- display lists ----
void __glFlushDeferredListGeometry(GLContext* gc);
// Fetches element `index` of every enabled array as floats at *data (which
// it advances), its edge flag, and the attribute codes (1024-1073) of what it
// wrote, ended by a code outside that range. 0, or a GL error with nothing
// fetched.
uint32_t __glFetchArrayVertices(GLContext* gc, int32_t index, void* unused, float** data,
                                uint8_t* edgeFlag, uint32_t* codes);
void __glInitListState(GLContext* gc);
void __glFreeListState(GLContext* gc);
void __glShareListState(GLContext* gc, GLContext* share);
void __glReleaseListBuffers(GLContext* gc);
void __glFreeListGeometryCache(GLContext* gc);

// ---- software rasteriser ----
void __glSwCreateRasterizer(GLContext* gc);
void __glSwCreateClipState(GLContext* gc, void** state);
void __glSwFreeClipState(GLContext* gc, void** state);
// Software slot 11: one raster position through the software vertex
// pipeline, filling GLRasterState.
void __glSwProcessRasterPos(GLContext* gc, float x, float y, float z, float w);
// A selection hit at the raster position's window z (GL_SELECT mode).
void __glSwSelectPoint(GLContext* gc, const GLRasterState* raster);
