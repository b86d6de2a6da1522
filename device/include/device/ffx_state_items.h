// The fixed numbering of the built-in state items that ARB programs and EXT
// vertex shaders read: one item is one four-float constant, and each row of a
// matrix is an item of its own.
#pragma once

#include <cstdint>

// Program parameters of the program's target.
inline constexpr uint32_t kFfItemEnv = 0;      // + i, i = 0-255
inline constexpr uint32_t kFfItemLocal = 256;  // + i
// Materials: ambient, diffuse, specular, emission, shininess; front then back.
inline constexpr uint32_t kFfItemMaterialFront = 512;
inline constexpr uint32_t kFfItemMaterialBack = 517;
inline constexpr uint32_t kFfItemMaterialAmbient = 0, kFfItemMaterialDiffuse = 1,
                          kFfItemMaterialSpecular = 2, kFfItemMaterialEmission = 3,
                          kFfItemMaterialShininess = 4;
// Lights 0-31: + 7n + k.
inline constexpr uint32_t kFfItemLight = 522;
inline constexpr uint32_t kFfItemLightStride = 7;
inline constexpr uint32_t kFfItemLightAmbient = 0, kFfItemLightDiffuse = 1,
                          kFfItemLightSpecular = 2, kFfItemLightPosition = 3,
                          kFfItemLightAttenuation = 4, kFfItemLightSpotDirection = 5,
                          kFfItemLightHalf = 6;
inline constexpr uint32_t kFfItemLights = 32;
inline constexpr uint32_t kFfItemLightModelAmbient = 746;
inline constexpr uint32_t kFfItemSceneColorFront = 747, kFfItemSceneColorBack = 748;
// Light products 0-31: + 6n + k, front ambient, diffuse, specular, back ambient,
// diffuse, specular.
inline constexpr uint32_t kFfItemLightProduct = 749;
inline constexpr uint32_t kFfItemLightProductStride = 6;
inline constexpr uint32_t kFfItemTexEnvColor = 941;  // + u, u = 0-47
inline constexpr uint32_t kFfItemTexEnvUnits = 48;
inline constexpr uint32_t kFfItemFogColor = 989;
inline constexpr uint32_t kFfItemFogParams = 990;
inline constexpr uint32_t kFfItemDepthRange = 991;
// Matrix blocks of 16 items: rows of M, of its inverse, of its transpose and
// of its inverse transpose.
inline constexpr uint32_t kFfItemMatrixBlock = 16;
inline constexpr uint32_t kFfItemMatrixRows = 0, kFfItemMatrixInverse = 4,
                          kFfItemMatrixTranspose = 8, kFfItemMatrixInverseTranspose = 12;
inline constexpr uint32_t kFfItemModelview = 992;
inline constexpr uint32_t kFfItemProjection = 1008;
inline constexpr uint32_t kFfItemMvp = 1024;
inline constexpr uint32_t kFfItemTextureMatrix = 1040;  // + 16u, u = 0-7
inline constexpr uint32_t kFfItemPalette = 1168;        // recorded, never written
inline constexpr uint32_t kFfItemProgramMatrix = 1184;  // + 16m, m = 0-15
// Texture generation planes: + 8u + k, eye s, t, r, q then object s, t, r, q.
inline constexpr uint32_t kFfItemTexGen = 1440;
inline constexpr uint32_t kFfItemTexGenUnits = 8;
inline constexpr uint32_t kFfItemClipPlane = 1504;  // + p, p = 0-5
inline constexpr uint32_t kFfItemPointSize = 1510;
inline constexpr uint32_t kFfItemPointAttenuation = 1511;
inline constexpr uint32_t kFfItemCount = 1512;

constexpr uint32_t __glQ7ExcLightItem(uint32_t n, uint32_t k) {
  return kFfItemLight + kFfItemLightStride * n + k;
}
constexpr uint32_t __glQ7ExcLightProductItem(uint32_t n, uint32_t k) {
  return kFfItemLightProduct + kFfItemLightProductStride * n + k;
}
constexpr uint32_t __glQ7ExcTexGenItem(uint32_t unit, uint32_t k) {
  return kFfItemTexGen + 8 * unit + k;
}

static_assert(__glQ7ExcLightItem(31, 6) + 1 == kFfItemLightModelAmbient);
static_assert(__glQ7ExcLightProductItem(31, 5) + 1 == kFfItemTexEnvColor);
static_assert(kFfItemTexEnvColor + kFfItemTexEnvUnits == kFfItemFogColor);
static_assert(kFfItemTextureMatrix + 8 * kFfItemMatrixBlock == kFfItemPalette);
static_assert(kFfItemProgramMatrix + 16 * kFfItemMatrixBlock == kFfItemTexGen);
static_assert(__glQ7ExcTexGenItem(7, 7) + 1 == kFfItemClipPlane);
