// The value kinds of state queries and the one conversion every getter uses.
#pragma once

#include <cstdint>

struct GLContext;

// The kind a value is held in, or the kind a caller asks for.
enum GLValueKind : uint32_t {
  kGLValueFloat = 0,         // source only: a plain float
  kGLValueResultFloat = 1,   // result only: GLfloat
  kGLValueDouble = 2,        // result only: GLdouble
  kGLValueInt = 3,           // GLint
  kGLValueBoolean = 4,       // one byte, 0 or not 0
  kGLValueNormalized = 5,    // source only: colour, normal or depth float
  kGLValueInt64 = 7,         // GLint64
};

// Converts count values of srcKind at src into dstKind at dst. A kind that
// is not valid on its side writes nothing. Float-to-integer conversions
// round half away from zero and saturate at the integer range; NaN gives 0.
void __glConvertStateValues(const void* src, uint32_t srcKind, void* dst, uint32_t dstKind,
                            uint32_t count);

// The rounding of a float to GLint that the conversion uses.
int32_t __glRoundFloatToInt(float v);

// ---- the generic state queries ----

// Where a parameter name's values come from.
enum GLQuerySourceTag : uint8_t {
  kGLQueryFromCapability = 0,  // glIsEnabled of the same name
  kGLQueryFromField = 1,       // a context member, read by __glQueryReadField
  kGLQueryConstant = 2,        // values of the constant pool
  kGLQueryInitialOnly = 3,     // state no record holds yet: its initial values
  kGLQueryComputed = 4,        // a computed or conditional answer
};

// One row of the parameter-name table (gl/data/query_names.tsv).
struct GLQueryRow {
  uint32_t pname;
  GLValueKind kind;  // the kind the values are held in
  uint8_t count;     // values answered; 0 when the state decides
  GLQuerySourceTag source;
  uint8_t listed;    // 1 for a row of the plain per-kind lists
  uint16_t index;    // field number, constant-pool offset or GLQueryComputedId
};

// The row of a parameter name, or null.
const GLQueryRow* __glFindQueryRow(uint32_t pname);

// The central query: gathers the named state and writes it to out in
// resultKind. Unknown names record GL_INVALID_ENUM and write nothing.
void __glGetParameter(uint32_t pname, void* out, uint32_t resultKind);

// The effective fragment-colour clamp, 0 or 1.
uint32_t __glGetClampReadColor(GLContext* gc);
void __glClampToUnit4(float v[4]);

// Copies into the effective stencil words the two-sided configuration when
// two-sided stenciling is on, else the separate configuration.
void __glRefreshStencilState(GLContext* gc);

// A float as 16.16 fixed point: times 65536, truncated toward zero,
// saturated at the GLfixed range; NaN gives 0.
int32_t __glFloatToFixed(float v);

// Command bodies other modules call.
void __glim_GetBooleanv(uint32_t pname, uint8_t* params);
void __glim_GetIntegerv(uint32_t pname, int32_t* params);
void __glim_GetInteger64v(uint32_t pname, int64_t* params);
void __glim_GetFloatv(uint32_t pname, float* params);
void __glim_GetDoublev(uint32_t pname, double* params);
uint32_t __glim_GetError();
