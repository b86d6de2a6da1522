// The array draw commands' shared steps: the mode check, the stream reuse
// test and the index-list rewrite for primitive restart.
#pragma once

#include <cstdint>

struct GLContext;
struct GLBufferObject;

// Attribute codes of the element fetch that glArrayElement walks.
inline constexpr uint32_t kGLFetchVertex2 = 1024;  // 1024-1026: 2 to 4 components
inline constexpr uint32_t kGLFetchColor3 = 1027;
inline constexpr uint32_t kGLFetchColor4 = 1028;
inline constexpr uint32_t kGLFetchColor4ub = 1029;
inline constexpr uint32_t kGLFetchNormal = 1030;
inline constexpr uint32_t kGLFetchTexCoord2 = 1031;  // + unit
inline constexpr uint32_t kGLFetchTexCoord3 = 1039;  // + unit
inline constexpr uint32_t kGLFetchTexCoord4 = 1047;  // + unit
inline constexpr uint32_t kGLFetchEdgeFlag = 1055;
inline constexpr uint32_t kGLFetchSecondaryColor = 1056;
inline constexpr uint32_t kGLFetchFogCoord = 1057;
inline constexpr uint32_t kGLFetchGeneric = 1058;  // + index
inline constexpr uint32_t kGLFetchLast = 1073;

// True when the mode is valid for the API kind; else records GL_INVALID_ENUM.
bool __glCheckDrawMode(uint32_t mode, uint32_t apiKind);
void __glCheckArrayStreams(GLContext* gc);

bool __glNeedsRestartRewrite(GLContext* gc, uint32_t mode, uint32_t type);
// Rewrites a restart-separated line loop or triangle fan into GL_LINES or
// GL_TRIANGLES. Returns the new list (malloc callback) with its count and
// mode, or null when the mode and count are drawn unchanged (*outCount 0
// and a null list with *drawn false) or nothing is left to draw.
uint32_t* __glRewriteRestartPrimitive(GLContext* gc, uint32_t mode, uint32_t count, uint32_t type,
                                      const void* indices, uint32_t* outCount, uint32_t* outMode);

// The element buffer the draw reads its indices from (the bound vertex
// array object's, else the context's), and its name.
GLBufferObject* __glCurrentElementBuffer(GLContext* gc, uint32_t* name);
// Reads up to count indices of the type into out (as unsigned 32-bit
// values): from the buffer, mapped through the device, when one is given
// (indices is then the offset), else from client memory. Reads from a buffer
// stop at its size. Returns the number read.
uint32_t __glReadIndices(GLContext* gc, GLBufferObject* buffer, uint32_t count, uint32_t type,
                         const void* indices, uint32_t* out);

// The bodies of the array draws.
void __glim_DrawArrays(uint32_t mode, int32_t first, int32_t count);
void __glim_DrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances);
void __glim_DrawElements(uint32_t mode, int32_t count, uint32_t type, const void* indices);
void __glim_DrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type,
                                   const void* indices, int32_t base);
void __glim_DrawElementsInstanced(uint32_t mode, int32_t count, uint32_t type,
                                  const void* indices, int32_t instances);
void __glim_DrawElementsInstancedBaseVertex(uint32_t mode, int32_t count, uint32_t type,
                                            const void* indices, int32_t instances, int32_t base);
void __glim_DrawRangeElements(uint32_t mode, uint32_t start, uint32_t end, int32_t count,
                              uint32_t type, const void* indices);
void __glim_DrawRangeElementsBaseVertex(uint32_t mode, uint32_t start, uint32_t end, int32_t count,
                                        uint32_t type, const void* indices, int32_t base);
void __glim_MultiDrawArrays(uint32_t mode, const int32_t* firsts, const int32_t* counts, int32_t n);
void __glim_MultiDrawElements(uint32_t mode, const int32_t* counts, uint32_t type,
                              const void* const* indices, int32_t n);
void __glim_MultiDrawElementsBaseVertex(uint32_t mode, const int32_t* counts, uint32_t type,
                                        const void* const* indices, int32_t n,
                                        const int32_t* bases);
