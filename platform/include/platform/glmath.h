// The process-wide math table (4x4 matrix products and inverses in single,
// double and mixed precision, vector transforms, normalisation, pow and exp,
// word and vector copies) and the float-to-fixed conversions beside it.
//
// Matrices are 16 elements in one array, element (i, j) at 4i + j; vectors
// are 3 or 4 elements.
#pragma once

#include <cstddef>
#include <cstdint>

using GLMathTransform4Fn = void (*)(float* out, const float* v, const float* m);
using GLMathTransform3Fn = void (*)(float* out, const float* v, const float* m);
using GLMathExpFn = float (*)(float x);
using GLMathPowFn = float (*)(float base, float exponent);
using GLMathNormalizeFn = void (*)(float* v);
using GLMathInvertFFFn = void (*)(float* dst, const float* src);
using GLMathInvertFDFn = void (*)(float* dst, const double* src);
using GLMathInvertDDFn = void (*)(double* dst, const double* src);
using GLMathMultFFDFn = void (*)(float* dst, const float* a, const double* b);
using GLMathMultDFDFn = void (*)(double* dst, const float* a, const double* b);
using GLMathMultDFFFn = void (*)(double* dst, const float* a, const float* b);
using GLMathMultFDDFn = void (*)(float* dst, const double* a, const double* b);
using GLMathMultDDDFn = void (*)(double* dst, const double* a, const double* b);
using GLMathMultFFFFn = void (*)(float* dst, const float* a, const float* b);
using GLMathTransposeDtoFFn = float* (*)(float* dst, const double* src);
using GLMathTransposeFFn = float* (*)(float* dst, const float* src);
using GLMathCopyVec4sFn = void* (*)(void* dst, const void* src, uint32_t n);
using GLMathWordsFn = bool (*)(uint32_t* a, uint32_t* b, uint32_t n);
using GLMathUpdateWordsFn = bool (*)(uint32_t* dst, const uint32_t* src, uint32_t n);
using GLMathCopyWordsFn = uint32_t* (*)(uint32_t* dst, const uint32_t* src, uint32_t n);

// 47 slots; where one routine stands in two slots the second copy carries the
// suffix 2. Slot 41 stays null.
struct GLMathTable {
  GLMathTransform4Fn transformVector4T;   // 0
  GLMathExpFn exp;                        // 1
  GLMathPowFn pow;                        // 2
  GLMathNormalizeFn normalize3;           // 3
  GLMathTransform4Fn transformVector4;    // 4
  GLMathTransform3Fn transformPoint3;     // 5
  GLMathTransform3Fn transformDirection;  // 6
  GLMathInvertFFFn invertMatrix_ff;       // 7
  GLMathInvertFDFn invertMatrix_fd;       // 8
  GLMathInvertDDFn invertMatrix_dd;       // 9
  GLMathInvertFFFn invertMatrix_ff2;      // 10
  GLMathInvertFDFn invertMatrix_fd2;      // 11
  GLMathInvertDDFn invertMatrix_dd2;      // 12
  GLMathMultFFDFn multMatrixT_ffd;        // 13
  GLMathMultDFDFn multMatrixT_dfd;        // 14
  GLMathMultDFFFn multMatrixT_dff;        // 15
  GLMathMultFDDFn multMatrixT_fdd;        // 16
  GLMathMultDDDFn multMatrixT_ddd;        // 17
  GLMathMultFFFFn multMatrixT_fff;        // 18
  GLMathMultFFDFn multMatrixT_ffd2;       // 19
  GLMathMultDFDFn multMatrixT_dfd2;       // 20
  GLMathMultDFFFn multMatrixT_dff2;       // 21
  GLMathMultFDDFn multMatrixT_fdd2;       // 22
  GLMathMultDDDFn multMatrixT_ddd2;       // 23
  GLMathMultFFFFn multMatrixT_fff2;       // 24
  GLMathMultFFDFn multMatrix_ffd;         // 25
  GLMathMultDFDFn multMatrix_dfd;         // 26
  GLMathMultDFFFn multMatrix_dff;         // 27
  GLMathMultFDDFn multMatrix_fdd;         // 28
  GLMathMultDDDFn multMatrix_ddd;         // 29
  GLMathMultFFFFn multMatrix_fff;         // 30
  GLMathMultFFDFn multMatrix_ffd2;        // 31
  GLMathMultDFDFn multMatrix_dfd2;        // 32
  GLMathMultDFFFn multMatrix_dff2;        // 33
  GLMathMultFDDFn multMatrix_fdd2;        // 34
  GLMathMultDDDFn multMatrix_ddd2;        // 35
  GLMathMultFFFFn multMatrix_fff2;        // 36
  GLMathTransposeDtoFFn transposeMatrixDtoF;   // 37
  GLMathTransposeDtoFFn transposeMatrixDtoF2;  // 38
  GLMathTransposeFFn transposeMatrixF;         // 39
  GLMathTransposeFFn transposeMatrixF2;        // 40
  void (*unused41)();                          // 41
  GLMathCopyVec4sFn copyVec4s;            // 42
  GLMathCopyVec4sFn copyVec4s2;           // 43
  GLMathWordsFn swapWords;                // 44
  GLMathUpdateWordsFn updateWords;        // 45
  GLMathCopyWordsFn copyWords;            // 46
};
static_assert(sizeof(GLMathTable) == 47 * sizeof(void*));
static_assert(offsetof(GLMathTable, invertMatrix_ff) == 7 * sizeof(void*));
static_assert(offsetof(GLMathTable, multMatrixT_ffd) == 13 * sizeof(void*));
static_assert(offsetof(GLMathTable, multMatrix_ffd) == 25 * sizeof(void*));
static_assert(offsetof(GLMathTable, transposeMatrixDtoF) == 37 * sizeof(void*));
static_assert(offsetof(GLMathTable, unused41) == 41 * sizeof(void*));
static_assert(offsetof(GLMathTable, copyWords) == 46 * sizeof(void*));

// The process-wide table; zero until the first __glQ7InitMathTable.
extern GLMathTable __glQ7MathTable;

// Fills the table (once per process; later calls find the same values); 0.
uint32_t __glQ7InitMathTable();

// ---- matrix products: (destination, a, b), types in that order ---------------
void __glQ7MultMatrix_fff(float* dst, const float* a, const float* b);
void __glQ7MultMatrix_ddd(double* dst, const double* a, const double* b);
void __glQ7MultMatrix_fdd(float* dst, const double* a, const double* b);
void __glQ7MultMatrix_dff(double* dst, const float* a, const float* b);
void __glQ7MultMatrix_dfd(double* dst, const float* a, const double* b);
void __glQ7MultMatrix_ffd(float* dst, const float* a, const double* b);
// The same products with element (i, j) stored at 4j + i.
void __glQ7MultMatrixT_fff(float* dst, const float* a, const float* b);
void __glQ7MultMatrixT_ddd(double* dst, const double* a, const double* b);
void __glQ7MultMatrixT_fdd(float* dst, const double* a, const double* b);
void __glQ7MultMatrixT_dff(double* dst, const float* a, const float* b);
void __glQ7MultMatrixT_dfd(double* dst, const float* a, const double* b);
void __glQ7MultMatrixT_ffd(float* dst, const float* a, const double* b);

// ---- inverses (identity for a determinant of exactly 0) ----------------------
void __glQ7InvertMatrix_dd(double* dst, const double* src);
void __glQ7InvertMatrix_fd(float* dst, const double* src);
void __glQ7InvertMatrix_ff(float* dst, const float* src);

// ---- transposes: return the address behind the destination's 16 elements ----
float* __glQ7TransposeMatrixF(float* dst, const float* src);
float* __glQ7TransposeMatrixDtoF(float* dst, const double* src);

// ---- vectors -----------------------------------------------------------------
void __glQ7TransformDirection(float* out, const float* v, const float* m);
void __glQ7TransformPoint3(float* out, const float* v, const float* m);
void __glQ7TransformVector4(float* out, const float* v, const float* m);
void __glQ7TransformVector4T(float* out, const float* v, const float* m);
void __glQ7Normalize3(float* v);
float __glQ7Pow(float base, float exponent);
float __glQ7Exp(float x);

// ---- block copies --------------------------------------------------------------
uint32_t* __glQ7CopyWords(uint32_t* dst, const uint32_t* src, uint32_t n);
void* __glQ7CopyVec4s(void* dst, const void* src, uint32_t n);
// Copy / swap only the words that differ (from the last down to the first);
// true when any differed.
bool __glQ7UpdateWords(uint32_t* dst, const uint32_t* src, uint32_t n);
bool __glQ7SwapWords(uint32_t* a, uint32_t* b, uint32_t n);

// ---- float to fixed point ------------------------------------------------------
// round(x * 2^fractionBits), ties to even, as a saturated two's complement
// value of integerBits + fractionBits bits (the sign among the integer bits;
// 1 <= integerBits, integerBits + fractionBits <= 24), sign-extended.
int32_t __glQ7PackSmallFloat(uint32_t integerBits, uint32_t fractionBits, float x);
int32_t __glQ7PackFixedS8F6(float x);
uint32_t __glQ7PackFixedU4F8(float x);

// ---- bits and words ------------------------------------------------------------
uint32_t* __glQ7WordAddress(uint32_t* array, uint32_t n);
uint32_t __glQ7CountTrailingZeros(uint32_t v);
uint32_t __glQ7CountLeadingZeros(uint32_t v);

// ---- entries that call single table slots ----------------------------------------
bool __glQ7MathUpdateWords(uint32_t* dst, const uint32_t* src, uint32_t n);          // 45
bool __glQ7MathSwapWords(uint32_t* a, uint32_t* b, uint32_t n);                      // 44
float* __glQ7MathTransposeMatrixDtoF(float* dst, const double* src);                 // 37
float* __glQ7MathTransposeMatrixF(float* dst, const float* src);                     // 39
void __glQ7MathInvertMatrix_fd(float* dst, const double* src);                       // 8
void __glQ7MathInvertMatrix_dd(double* dst, const double* src);                      // 9
void __glQ7MathMultMatrix_dfd(double* dst, const float* a, const double* b);         // 26
void __glQ7MathMultMatrix_dff(double* dst, const float* a, const float* b);          // 27
void __glQ7MathMultMatrixT_ffd(float* dst, const float* a, const double* b);         // 13
void __glQ7MathTransformDirection(float* out, const float* v, const float* m);       // 6
void __glQ7MathTransformPoint3(float* out, const float* v, const float* m);          // 5
void __glQ7MathTransformVector4T(float* out, const float* v, const float* m);        // 0
void __glQ7MathNormalize3(float* v);                                                 // 3
float __glQ7MathPow(float base, float exponent);                                     // 2
void* __glQ7MathCopyVec4s(void* dst, const void* src, uint32_t n);                   // 42
