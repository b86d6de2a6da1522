// Evaluator maps, grids and their evaluation.
#pragma once

#include <cstdint>

struct GLContext;

inline constexpr int kGLEvalMapSlots = 9;  // GL_MAP1_COLOR_4 ... GL_MAP1_VERTEX_4

struct GLEvalMap1 {
  int32_t components;
  int32_t order;
  float u1, u2;
};

struct GLEvalMap2 {
  int32_t components;
  int32_t uorder, vorder;
  float u1, u2, v1, v2;
};

struct GLEvalGrid1 {
  int32_t n;
  float u1, u2;
};

struct GLEvalGrid2 {
  int32_t nu, nv;
  float u1, u2, v1, v2;
};

// One evaluated vertex kept by the two-dimensional meshes.
struct GLEvalVertex {
  uint32_t flags;  // kGLEvalHas...
  float color[4];
  float normal[4];
  float texCoord[4];
  float vertex[4];
};
inline constexpr uint32_t kGLEvalHasColor = 0x1;
inline constexpr uint32_t kGLEvalHasNormal = 0x2;
inline constexpr uint32_t kGLEvalHasTexCoord = 0x4;
inline constexpr uint32_t kGLEvalHasVertex3 = 0x8;
inline constexpr uint32_t kGLEvalHasVertex4 = 0x10;
inline constexpr int kGLEvalMeshRecords = 1024;

struct GLEvaluatorState {
  GLEvalMap1 map1[kGLEvalMapSlots];
  GLEvalMap2 map2[kGLEvalMapSlots];
  float* points1[kGLEvalMapSlots];  // packed control points, k floats each
  float* points2[kGLEvalMapSlots];  // (i * vorder + j) * k
  GLEvalGrid1 grid1;
  GLEvalGrid2 grid2;
};

// Components of a one- or two-dimensional map target, -1 for any other value.
int32_t __glEvalComponents(uint32_t target);

void __glInitEvaluators(GLContext* gc);
void __glFreeEvaluators(GLContext* gc);

// Validate a map's target, orders and domain; the map record, or null after
// recording the error. Nothing changes until the caller stores the shape.
GLEvalMap1* __glSetupMap1(GLContext* gc, uint32_t target, int32_t order, float u1, float u2);
GLEvalMap2* __glSetupMap2(GLContext* gc, uint32_t target, int32_t uorder, int32_t vorder, float u1,
                          float u2, float v1, float v2);

void __glCopyMapPoints1f(float* dst, int32_t k, int32_t stride, int32_t order, const float* src);
void __glCopyMapPoints1d(float* dst, int32_t k, int32_t stride, int32_t order, const double* src);
void __glCopyMapPoints2f(float* dst, int32_t k, int32_t ustride, int32_t uorder, int32_t vstride,
                         int32_t vorder, const float* src);
void __glCopyMapPoints2d(float* dst, int32_t k, int32_t ustride, int32_t uorder, int32_t vstride,
                         int32_t vorder, const double* src);
inline int32_t __glEvalMapSize2(int32_t a, int32_t b) { return a * b; }
inline int32_t __glEvalMapSize3(int32_t a, int32_t b, int32_t c) { return a * b * c; }

// Evaluation.
void __glBernsteinBasis(int32_t order, float t, float* basis);
void __glBernsteinBasisDeriv(int32_t order, float t, float* basis, float* derivative);
void __glDoEvalCoord1(GLContext* gc, float u);
void __glDoEvalCoord2(GLContext* gc, GLEvalVertex* record, float u, float v);
void __glEvalCoord1Saved(GLContext* gc, float u);
void __glEvalCoord2Saved(GLContext* gc, float u, float v);
