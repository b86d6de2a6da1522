// Texel fetch functions of the texture format table: each reads one texel of
// a texture image at integer coordinates (slice k, row j, column i) and writes
// the bytes R, G, B, A its layout defines into texel[0..3].
#pragma once

#include <cstdint>

struct GLTextureImage;
struct GLTextureObject;

using GLTexelFetch = void (*)(const GLTextureImage* image, const GLTextureObject* texture, int32_t k,
                              int32_t j, int32_t i, uint8_t* texel);

// Layouts with all four variants: 2D, 2D with border, 3D, 3D with border.
#define QM_TEX_FETCH_FULL_LAYOUTS(X)                                                         \
  X(A8) X(A16) X(L8) X(L16) X(I8) X(I16) X(L4A4) X(L8A8) X(L16A16) X(B5G6R5) X(BGRA4)     \
  X(BGR5A1) X(BGRA8) X(BGRX8) X(BGR10A2) X(RGBA8) X(RGBA8Signed) X(SRGBA8) X(RGB9E5)

// Block layouts: only the 2D fetch (their border slot holds __glFetchTexelNop).
#define QM_TEX_FETCH_BLOCK_LAYOUTS(X)                                                        \
  X(DXT1) X(DXT1A) X(DXT3) X(DXT5) X(SRGBDXT1) X(SRGBDXT1A) X(SRGBDXT3) X(SRGBDXT5)       \
  X(LBlock) X(LBlockSigned) X(LABlock) X(LABlockSigned) X(RBlock) X(RBlockSigned)          \
  X(RGBlock) X(RGBlockSigned)

#define QM_TEX_FETCH_DECLARE(name, L)                                                       \
  void name##_##L(const GLTextureImage*, const GLTextureObject*, int32_t, int32_t, int32_t, \
                  uint8_t*);
#define QM_TEX_FETCH_DECLARE_FULL(L)          \
  QM_TEX_FETCH_DECLARE(__glFetchTexel2D, L)   \
  QM_TEX_FETCH_DECLARE(__glFetchTexel2DBorder, L) \
  QM_TEX_FETCH_DECLARE(__glFetchTexel3D, L)   \
  QM_TEX_FETCH_DECLARE(__glFetchTexel3DBorder, L)
#define QM_TEX_FETCH_DECLARE_BLOCK(L) QM_TEX_FETCH_DECLARE(__glFetchTexel2D, L)

QM_TEX_FETCH_FULL_LAYOUTS(QM_TEX_FETCH_DECLARE_FULL)
QM_TEX_FETCH_BLOCK_LAYOUTS(QM_TEX_FETCH_DECLARE_BLOCK)

// The border slot of the block layouts: writes nothing.
void __glFetchTexelNop(const GLTextureImage*, const GLTextureObject*, int32_t, int32_t, int32_t,
                       uint8_t*);
