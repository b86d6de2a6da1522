// Vertex array state, vertex array objects and the array-path choice: the
// shared pointer setter, the object bind and delete steps, and the lazy
// re-arming of the array commands' dispatch slots.
#pragma once

#include <cstdint>

#include "gl/state.h"

struct GLContext;

// arrayPathFlags bits.
inline constexpr uint32_t kGLArrayUsedChanged = 0x1;     // usedMask changed
inline constexpr uint32_t kGLArrayFormatChanged = 0x2;   // layout or client/buffer move
inline constexpr uint32_t kGLArrayBufferChanged = 0x4;   // buffer object changed
inline constexpr uint32_t kGLArrayPointerChanged = 0x8;  // pointer or offset changed
inline constexpr uint32_t kGLArrayForceChoice = 0x10;    // re-choice forced
inline constexpr uint32_t kGLArrayDivisorChanged = 0x20;
// The bits that make the chooser run.
inline constexpr uint32_t kGLArrayChoiceBits = 0x13;

// Array slots with a fixed meaning.
inline constexpr int kGLArrayPosition = 0;
inline constexpr int kGLArrayNormal = 2;
inline constexpr int kGLArrayColor = 3;
inline constexpr int kGLArraySecondaryColor = 4;
inline constexpr int kGLArrayFogCoord = 5;
inline constexpr int kGLArrayEdgeFlag = 6;
inline constexpr int kGLArrayIndex = 7;
inline constexpr int kGLArrayTexCoord0 = 8;
inline constexpr int kGLArrayGeneric0 = 16;

// Internal type codes of the BGRA forms.
inline constexpr uint32_t kGLTypeBGRAUnsignedByte = 0x140F;
inline constexpr uint32_t kGLTypeBGRAUIntRev = 0x1410;
inline constexpr uint32_t kGLTypeBGRAIntRev = 0x1411;

// Bytes of one element of `size` components of `type`.
uint32_t __glArrayElementBytes(int32_t size, uint32_t type);

// Stores one array's layout, pointer and buffer; no argument check. Reports
// what changed in arrayPathFlags.
GLVertexArrayRecord* __glSetArrayPointer(GLContext* gc, int slot, int32_t size, uint32_t type,
                                         uint8_t normalized, uint8_t integer, int32_t stride,
                                         const void* pointer);

// EXT_vertex_shader variants (kept by the shading API): the component count
// and normalised flag of a variant's data.
uint32_t __glVariantComponents(GLContext* gc, uint32_t variant);
uint8_t __glVariantNormalized(GLContext* gc, uint32_t variant);

// ---- vertex array objects ----
void __glInitVertexArrayObject(GLContext* gc, GLVertexArrayObject* object, uint32_t name);
void __glBindVertexArrayObject(GLContext* gc, uint32_t name);
bool __glDeleteVertexArrayObject(GLContext* gc, void* object);
// Drops one vertex-array reference on a buffer: unlinks the object from the
// buffer's users and frees the buffer when the application deleted it and
// this was its last reference.
void __glReleaseArrayBuffer(GLContext* gc, GLVertexArrayObject* object, GLBufferObject* buffer);

// ---- array paths ----
enum GLArrayInvalidation : uint32_t {
  kGLInvalidateAttribs = 0,  // the consumed attributes may have changed
  kGLInvalidateLayout = 1,   // the enabled arrays or their layout changed
};
void __glInvalidateArrayPaths(GLContext* gc, GLArrayInvalidation form);
void __glChooseArrayPaths(GLContext* gc);
// The default routines, as the table holds them at creation.
void __glResetArrayPaths(GLContext* gc);
// Forms the used-array mask from the consumed attributes restricted to the
// primitive mode, runs the chooser when needed and hands the change word to
// the draw code.
void __glPrepareArrayPaths(GLContext* gc, uint32_t mode);
// The same from an attribute mask already restricted (or not) by the caller.
void __glUpdateUsedArrays(GLContext* gc, uint32_t active);

// The lazy array entries.
void __glLazyArrayElement(int32_t i);
void __glLazyDrawArrays(uint32_t mode, int32_t first, int32_t count);
void __glLazyDrawElements(uint32_t mode, int32_t count, uint32_t type, const void* indices);
void __glLazyDrawArraysInstanced(uint32_t mode, int32_t first, int32_t count, int32_t instances);
void __glLazyDrawElementsInstanced(uint32_t mode, int32_t count, uint32_t type,
                                   const void* indices, int32_t instances);
void __glLazyDrawElementsBaseVertex(uint32_t mode, int32_t count, uint32_t type,
                                    const void* indices, int32_t base);
void __glLazyDrawElementsInstancedBaseVertex(uint32_t mode, int32_t count, uint32_t type,
                                             const void* indices, int32_t instances, int32_t base);

// The specialised glArrayElement routines.
void __glArrayElement_V2F(int32_t i);
void __glArrayElement_V3F(int32_t i);
void __glArrayElement_C4UB_V2F(int32_t i);
void __glArrayElement_C4UB_V3F(int32_t i);
void __glArrayElement_C3F_V3F(int32_t i);
void __glArrayElement_N3F_V3F(int32_t i);
void __glArrayElement_C4F_N3F_V3F(int32_t i);
void __glArrayElement_T2F_V3F(int32_t i);
void __glArrayElement_T4F_V4F(int32_t i);
void __glArrayElement_T2F_C4UB_V3F(int32_t i);
void __glArrayElement_T2F_C3F_V3F(int32_t i);
void __glArrayElement_T2F_N3F_V3F(int32_t i);
void __glArrayElement_T2F_C4F_N3F_V3F(int32_t i);
void __glArrayElement_T4F_C4F_N3F_V4F(int32_t i);
// The general glArrayElement behind the same refusal of a negative index.
void __glArrayElement_Generic(int32_t i);

// ---- GL command bodies (the exec dispatchers are declared with the images) ----
void __glim_VertexPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void __glim_NormalPointer(uint32_t type, int32_t stride, const void* pointer);
void __glim_ColorPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void __glim_TexCoordPointer(int32_t size, uint32_t type, int32_t stride, const void* pointer);
void __glim_VertexAttribPointer(uint32_t index, int32_t size, uint32_t type, uint8_t normalized,
                                int32_t stride, const void* pointer);
void __glim_VertexAttribIPointer(uint32_t index, int32_t size, uint32_t type, int32_t stride,
                                 const void* pointer);
void __glim_VertexAttribDivisor(uint32_t index, uint32_t divisor);
void __glim_BindVertexArray(uint32_t name);
void __glim_DeleteVertexArrays(int32_t n, const uint32_t* names);
void __glim_GenVertexArrays(int32_t n, uint32_t* names);
uint8_t __glim_IsVertexArray(uint32_t name);
