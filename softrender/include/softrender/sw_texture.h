// Fixed-function texturing of the software rasteriser: the per-unit set-up,
// the level-of-detail hooks, the per-fragment entries, the filters and
// samplers with their wrap modes, and the texture environments.
#pragma once

#include <cstdint>

#include "gl/sw_raster_state.h"
#include "softrender/sw_state.h"

struct GLContext;
struct GLTextureImage;
struct GLTextureObject;

void __glSwSetupTextureUnits(GLContext* gc);

// ---- level-of-detail hooks ----
// gradients: ds/dx, dt/dx, dr/dx, dq/dx, ds/dy, dt/dy, dr/dy, dq/dy;
// coords: the vertex's s, t, r, q.
float __glSwTriangleLod(GLContext* gc, const float* gradients, const float* coords, uint32_t unit);
float __glSwTriangleLodNone(GLContext* gc, const float* gradients, const float* coords,
                            uint32_t unit);
float __glSwLineLod(GLContext* gc, const SwVertex* p, const SwVertex* q, const float* coords,
                    uint32_t unit);
float __glSwLineLodNone(GLContext* gc, const SwVertex* p, const SwVertex* q, const float* coords,
                        uint32_t unit);

// ---- per-fragment entries ----
void __glSwSampleUnitNoLod(GLContext* gc, float* color, const float* primary, const float* coords,
                           uint32_t unit, float lod);
void __glSwSampleUnit(GLContext* gc, float* color, const float* primary, const float* coords,
                      uint32_t unit, float lod);
void __glSwSampleUnitMipmapped(GLContext* gc, float* color, const float* primary,
                               const float* coords, uint32_t unit, float lod);
// The pixel path's per-unit texture slot: the unit's per-fragment entry at
// the raster position's divided coordinates.
void __glSwTexturePixelFragment(float lodScale, GLContext* gc, SwFragment* fragment,
                                const float incoming[4], const float coords[3], uint32_t unit);
// Projects every enabled unit's raster-position coordinates into the span's
// unit blocks and empties their texel caches (one fragment at the raster
// position: pixel rectangles and bitmaps).
void __glSwPrepareRasterUnits(GLContext* gc);
// The piecewise linear log2 of a squared scale above 1.
float __glSwLog2Approx(float t);

// ---- filters ----
void __glSwFilterNearest(GLContext* gc, GLTextureObject* texture, float* coords, uint8_t* texel,
                         uint32_t unit, float lambda);
void __glSwFilterLinear(GLContext* gc, GLTextureObject* texture, float* coords, uint8_t* texel,
                        uint32_t unit, float lambda);
void __glSwFilterNearestMipmapNearest(GLContext* gc, GLTextureObject* texture, float* coords,
                                      uint8_t* texel, uint32_t unit, float lambda);
void __glSwFilterLinearMipmapNearest(GLContext* gc, GLTextureObject* texture, float* coords,
                                     uint8_t* texel, uint32_t unit, float lambda);
void __glSwFilterNearestMipmapLinear(GLContext* gc, GLTextureObject* texture, float* coords,
                                     uint8_t* texel, uint32_t unit, float lambda);
void __glSwFilterLinearMipmapLinear(GLContext* gc, GLTextureObject* texture, float* coords,
                                    uint8_t* texel, uint32_t unit, float lambda);
// The level a mipmapped filter samples: clamped to base level .. level clamp.
int32_t __glSwNearestMipmapLevel(const GLTextureObject* texture, float lambda);

// ---- samplers ----
void __glSwNearest1D(const GLTextureObject* t, const GLTextureImage* image, const float* coords,
                     uint8_t* texel);
void __glSwNearest2D(const GLTextureObject* t, const GLTextureImage* image, const float* coords,
                     uint8_t* texel);
void __glSwNearest3D(const GLTextureObject* t, const GLTextureImage* image, const float* coords,
                     uint8_t* texel);
void __glSwLinear1D(const GLTextureObject* t, const GLTextureImage* image, const float* coords,
                    uint8_t* texel);
void __glSwLinear2D(const GLTextureObject* t, const GLTextureImage* image, const float* coords,
                    uint8_t* texel);
void __glSwLinear3D(const GLTextureObject* t, const GLTextureImage* image, const float* coords,
                    uint8_t* texel);
// The texel index along one axis of n texels for the nearest samplers, and
// the two indices and the weight of the second for the linear ones.
int32_t __glSwNearestIndex(float c, int32_t n, uint32_t wrap);
void __glSwLinearIndices(float c, int32_t n, uint32_t wrap, int32_t* i0, int32_t* i1,
                         float* weight);
// Selects the cube-map face of (s, t, r) by its major axis and rewrites s
// and t to that face's coordinates; returns the face 0..5 (+X, -X, +Y, -Y,
// +Z, -Z).
uint32_t __glSwSelectCubeFace(float* coords);

// ---- texture environments ----
#define QM_SW_TEXENV_FUNCTIONS(X)                                                        \
  X(ModulateL) X(ModulateLA) X(ModulateRGB) X(ModulateRGBA) X(ModulateR) X(ModulateRG)   \
  X(ModulateA) X(ModulateI) X(DecalRGBA) X(DecalR) X(BlendL) X(BlendLA) X(BlendRGB)      \
  X(BlendRGBA) X(BlendR) X(BlendRG) X(BlendA) X(BlendI) X(ReplaceL) X(ReplaceLA)         \
  X(ReplaceRGB) X(ReplaceRGBA) X(ReplaceR) X(ReplaceRG) X(ReplaceA) X(ReplaceI) X(AddL)  \
  X(AddLA) X(AddRGB) X(AddRGBA) X(AddR) X(AddRG) X(AddA) X(AddI) X(None) X(Combine)
#define QM_SW_TEXENV_DECLARE(name)                                                 \
  void __glSwTexEnv##name(GLContext* gc, float* color, const float* primary,       \
                          const uint8_t* texel, uint32_t unit);
QM_SW_TEXENV_FUNCTIONS(QM_SW_TEXENV_DECLARE)
#undef QM_SW_TEXENV_DECLARE

// The environment function of a mode and base format (__glSwTexEnvNone for
// the pairs that leave the colour unchanged).
SwTexEnvFn __glSwTexEnvFor(uint32_t mode, uint32_t baseFormat);
