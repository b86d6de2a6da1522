// NV_vdpau_interop on the GL side: the record of a registered VDPAU output
// surface in the context's own surface table, the interop library's private
// function, and the two texture operations that make level 0 of a texture
// show one plane of a mapped surface. The module hooks and the interop
// query are declared with the other object services in gl/objects.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct GLContext;
struct GLNameTable;
struct GLTextureObject;

// The interop library's private function (identifier 0xFFE): operation 0
// describes a surface, operation 1 asks for it before a map; the block holds
// the surface handle in its first word (kGLVdpauBlockWords words, zeroed).
// Answers 0 on success.
using GLVdpauPrivateFn = uint32_t (*)(void* device, uint32_t operation, void* block);
inline constexpr uint32_t kGLVdpauPrivateFunction = 0xFFE;
inline constexpr uint32_t kGLVdpauMapOperation = 1;
inline constexpr int kGLVdpauBlockWords = 25;

inline constexpr int kGLVdpauPlanes = 4;
inline constexpr int kGLVdpauTextures = 4;

// One plane of a surface as the import described it.
struct GLVdpauPlaneLayout {
  uint32_t offset;  // bytes into the imported buffer
  uint32_t pitch;   // bytes per row
  uint32_t width;   // texels
  uint32_t height;
};

// The surface words: the imported buffer's size and pitch in bytes (as the
// import sized the kernel buffer), the surface's layout word and its tiled
// flag.
enum GLVdpauSurfaceWord : int {
  kGLVdpauBufferSize = 0,
  kGLVdpauBufferPitch = 1,
  kGLVdpauLayoutWord = 2,
  kGLVdpauTiledWord = 3,
};

struct GLVdpauSurface {
  uint32_t name;          // also the GLvdpauSurfaceNV value the application holds
  uint32_t bufferHandle;  // the imported kernel buffer; 0 when none
  uint64_t vdpauSurface;  // low 32 bits: the VdpOutputSurface handle
  uint32_t state;         // GL_SURFACE_REGISTERED_NV or GL_SURFACE_MAPPED_NV
  uint32_t access;        // the last glVDPAUSurfaceAccessNV value, 0 until then
  uint32_t formatCode;    // reported by the import
  uint32_t glFormat;      // the format the import derived from the format code
  uint32_t colourLayout;  // 0 or 2
  uint32_t outputSurface;  // 1 for an output surface
  uint32_t surfaceWords[4];  // GLVdpauSurfaceWord
  GLVdpauPlaneLayout planes[kGLVdpauPlanes];
  uint32_t textureCount;
  // The textures of the surface (only the first is used), each holding one
  // reference while the surface has it, and the texture table they live in,
  // held for as long.
  GLTextureObject* textures[kGLVdpauTextures];
  GLNameTable* textureNames;
};
// The import's release reads the buffer handle as the record's second word.
static_assert(offsetof(GLVdpauSurface, bufferHandle) == 4);
static_assert(offsetof(GLVdpauSurface, vdpauSurface) == 8);
static_assert(offsetof(GLVdpauSurface, state) == 16);
static_assert(offsetof(GLVdpauSurface, surfaceWords) == 40);
static_assert(offsetof(GLVdpauSurface, planes) == 56);
static_assert(offsetof(GLVdpauSurface, textureCount) == 120);
static_assert(offsetof(GLVdpauSurface, textures) == 128);

// The surface table's delete callback: gives back what the surface still
// holds of its textures, releases its name and its imported buffer, and
// frees the record; always true.
bool __glDeleteVdpauSurface(GLContext* gc, void* surface);

// Makes level 0 of texture show plane `plane` of the surface: the level is
// defined over the plane's size in the plane's format, the texture records
// the plane's description, and every unit binding the texture marks its
// images. False when the plane does not lie inside the imported buffer
// (nothing changed, no error), when the level's check fails (its error
// recorded) or when the level or the description cannot be allocated
// (GL_OUT_OF_MEMORY); the texture then has no images and no plane.
bool __glBindVdpauPlane(GLContext* gc, GLVdpauSurface* surface, GLTextureObject* texture,
                        uint32_t plane);
// Empties every level of the texture and frees its plane description.
void __glUnbindVdpauPlane(GLContext* gc, GLVdpauSurface* surface, GLTextureObject* texture,
                          uint32_t plane);
