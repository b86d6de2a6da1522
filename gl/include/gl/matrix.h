// Matrix and vector math of the fixed-function transform state, and the
// matrix stacks of a context: records, the matrix-operation table and the
// internal operations other modules call.
#pragma once

#include <cstdint>

struct GLContext;

// ---- matrix classes ----
inline constexpr uint32_t kGLMatrixGeneral = 0;
inline constexpr uint32_t kGLMatrixAffine = 1;
inline constexpr uint32_t kGLMatrixPlanarAffine = 2;
inline constexpr uint32_t kGLMatrixAxisAligned = 3;
inline constexpr uint32_t kGLMatrixIdentity = 4;
inline constexpr uint32_t kGLMatrixWindowOrtho = 5;

// A 4x4 matrix, column-major (row r, column c is element 4c + r), with the
// class of transform it holds.
struct GLMatrixValue {
  float m[16];
  uint32_t matrixClass;
};

// One stack entry: the matrix and the matrices derived from it.
struct GLMatrix {
  GLMatrixValue matrix;
  GLMatrixValue inverseTranspose;  // valid while inverseStale is 0
  GLMatrixValue combined;          // modelview only: projection times modelview
  GLMatrixValue inverse;           // room for the fixed-function code
  GLMatrixValue transpose;         // likewise
  uint32_t projectionSerial;
  uint8_t inverseStale;
};

struct GLMatrixStack {
  GLMatrix* records;  // depth entries, allocated at context creation
  GLMatrix* top;      // the entry in use
  int32_t depth;
};

// The context's matrix-operation table, in slot order.
struct GLMatrixOps {
  void (*copy)(GLMatrixValue* dst, const GLMatrixValue* src);
  void (*invert)(GLMatrixValue* dst, const GLMatrixValue* src);
  void (*identity)(GLMatrixValue* m);
  void (*multiply)(GLMatrixValue* dst, const GLMatrixValue* a, const GLMatrixValue* b);
  void (*push)(GLContext* gc);
  void (*pop)(GLContext* gc);
  void (*loadIdentity)(GLContext* gc);
};
static_assert(sizeof(GLMatrixOps) == 7 * sizeof(void*));

inline constexpr int kGLMatrixTextureStacks = 8;
inline constexpr int kGLMatrixProgramStacks = 16;

struct GLMatrixState {
  uint32_t matrixMode;
  GLMatrixStack modelviewStack;
  GLMatrixStack projectionStack;
  GLMatrixStack textureStacks[kGLMatrixTextureStacks];
  GLMatrixStack colorStack;
  GLMatrixStack programMatrixStacks[kGLMatrixProgramStacks];
  uint32_t projectionSerialCounter;
  uint32_t programMatrixDirtyMask;  // bit i: program matrix i changed
  GLMatrixOps ops;
};

// ---- matrix and vector math ----
void __glCopyMatrix(GLMatrixValue* dst, const GLMatrixValue* src);
void __glMakeIdentity(GLMatrixValue* m);
// dst = b times a (a applied first); dst may be b, never a. The class is not written.
void __glMultMatrices(GLMatrixValue* dst, const GLMatrixValue* a, const GLMatrixValue* b);
// dst = the transpose of the inverse of src; dst keeps its elements when the
// determinant is exactly 0.
void __glInvertMatrix(GLMatrixValue* dst, const GLMatrixValue* src);
void __glInvertNearSingular(GLMatrixValue* dst, const GLMatrixValue* src);
void __glCopyMatrixSnapped(GLMatrixValue* dst, const GLMatrixValue* src);
void __glTransposeMatrix(float dst[16], const float src[16]);
void __glTransformPoint4(float out[4], const float v[4], const GLMatrixValue* m);
void __glTransformByInverse(GLContext* gc, float out[4], const float v[4], GLMatrix* rec,
                            bool normalise);
void __glNormalizeVector(float dst[3], const float src[3]);
void __glNormalize3(const float v[3], float n[3], float h[3]);
void __glMultMatrixInPlace(GLContext* gc, GLMatrixValue* m, const GLMatrixValue* f);
void __glScaleMatrixInPlace(GLContext* gc, GLMatrixValue* m, const float s[3]);
void __glTranslateMatrixInPlace(GLContext* gc, GLMatrixValue* m, const float t[3]);
void __glCombineMatrixClass(GLMatrixValue* dst, const GLMatrixValue* f, const GLMatrixValue* c);
// The two-step Newton-Raphson reciprocal square root both normalisers use.
float __glFastInvSqrt(float q);

// ---- matrix stacks ----
void __glLoadCurrentMatrix(GLContext* gc, const GLMatrixValue* value);
void __glRenumberProjectionSerials(GLContext* gc);
void __glGetCurrentMatrix(GLContext* gc, float out[16]);
void __glGetTransposeCurrentMatrix(GLContext* gc, float out[16]);
int32_t __glGetCurrentMatrixStackDepth(GLContext* gc);

void __glPushModelview(GLContext* gc);
void __glPopModelview(GLContext* gc);
void __glLoadIdentityModelview(GLContext* gc);
void __glPushProjection(GLContext* gc);
void __glPopProjection(GLContext* gc);
void __glLoadIdentityProjection(GLContext* gc);
void __glPushTexture(GLContext* gc);
void __glPopTexture(GLContext* gc);
void __glLoadIdentityTexture(GLContext* gc);
void __glPushColor(GLContext* gc);
void __glPopColor(GLContext* gc);
void __glLoadIdentityColor(GLContext* gc);
void __glPushProgramMatrix(GLContext* gc);
void __glPopProgramMatrix(GLContext* gc);
void __glLoadIdentityProgramMatrix(GLContext* gc);

// GL command bodies of the matrix module that other modules call.
void __glim_MatrixMode(uint32_t mode);
void __glexec_MatrixMode(uint32_t mode);
void __glim_LoadIdentity();
void __glim_PushMatrix();
void __glim_PopMatrix();
void __glim_LoadMatrixf(const float* m);
void __glim_MultMatrixf(const float* m);
void __glim_Rotatef(float angle, float x, float y, float z);
void __glim_Scalef(float x, float y, float z);
void __glim_Translatef(float x, float y, float z);
