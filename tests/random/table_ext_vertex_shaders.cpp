// Rows: the EXT vertex shaders, their symbols, constants, bindings and queries.
#include "gl/context.h"
#include "gl/vertex_shader_ext.h"
#include "rows.h"

namespace qmrandom {
namespace {

// A symbol id: mostly a small index of one of the kinds or an output, now
// and then any value.
GLuint symbolId(Call& c) {
  // k runs from 0 to 19, so each value is a twentieth of the draws: 0 to 13 build an id from a
  // kind and an index, 14 to 17 name an output, 18 gives zero and 19 any number at all.
  const uint32_t k = c.r.below(20);
  // The kind is 1 to 6. For k below 12 the index stays under 6, so that separate calls often meet
  // on the same symbol; 12 and 13 widen it to 39, mostly past what a short run has generated.
  if (k < 14) return __glExtSymbolId(1 + c.r.below(6), c.r.below(k < 12 ? 6 : 40));
  if (k < 18) return GL_OUTPUT_VERTEX_EXT + c.r.below(38);
  if (k == 18) return 0;
  return GLuint(c.r.next());
}
// The 24 opcodes run without a gap from GL_OP_INDEX_EXT to GL_OP_MOV_EXT; the rest of the draws
// take the value just outside either end. The opcode is drawn without regard to how many operands
// the calling row passes.
En shaderOp(Call& c) { return En{c.flag(95) ? GLenum(GL_OP_INDEX_EXT + c.r.below(24)) : c.pick({GL_OP_MOV_EXT + 1, GL_OP_INDEX_EXT - 1})}; }
// Eleven selectors in a row: X to W, their negatives, then zero, one and minus one. The two other
// picks are the neighbours of that range.
En selector(Call& c) { return En{c.flag(97) ? GLenum(GL_X_EXT + c.r.below(11)) : c.pick({GL_X_EXT - 1, GL_NEGATIVE_ONE_EXT + 1})}; }
GLuint shaderName(Call& c) { return GLuint(c.small(0, 12)); }
En valueType(Call& c) {
  return c.e({GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT, GL_UNSIGNED_INT, GL_FLOAT, GL_DOUBLE});
}

// The number of values a symbol's setters and float queries read or write:
// 1, 4 or 16 by its data type, 1 when the id names nothing.
size_t components(Call& c, GLuint id) {
  // The lookup reads the current state of the context, so the answer holds for a call made right
  // after it with the same id, before another call can change the symbols.
  const GLVertexShaderSymbolEXT* s = __glFindVertexShaderSymbolEXT(c.gc(), id);
  if (!s) return 1;
  const uint32_t type = __glExtSymbolDataType(*s);
  return type == kGLExtMatrix ? 16 : type == kGLExtVector ? 4 : 1;
}
// The default covers the 4-byte integers and float, and also the two extra types setConstant
// draws, which get 4 bytes a value as well.
size_t typeBytes(GLenum type) {
  switch (type) {
    case GL_BYTE: case GL_UNSIGNED_BYTE: return 1;
    case GL_SHORT: case GL_UNSIGNED_SHORT: return 2;
    case GL_DOUBLE: return 8;
    default: return 4;
  }
}

// The returned id is only noted in the log. Later rows do not receive it; symbolId arrives at such
// ids by building them from a kind and a small index.
void genSymbols(Call& c) {
  const En type = c.e({GL_SCALAR_EXT, GL_VECTOR_EXT, GL_MATRIX_EXT});
  const En storage = c.e({GL_VARIANT_EXT, GL_INVARIANT_EXT, GL_LOCAL_CONSTANT_EXT, GL_LOCAL_EXT});
  const En range = c.e({GL_NORMALIZED_RANGE_EXT, GL_FULL_RANGE_EXT});
  // Mostly 0 to 4 symbols, zero being a count worth passing too; the other draws ask for a larger
  // number in one call.
  const GLuint n = c.flag(90) ? GLuint(c.small(0, 4)) : GLuint(c.count(300));
  c.note("-> 0x%X", QMR_CALL(c, GLuint(GLenum, GLenum, GLenum, GLuint), type, storage, range, n));
}
// The first id is the result and the rest are operands, here and in the two functions below. All
// come from symbolId, so a result may also be its own operand or name nothing.
void shaderOp1(Call& c) { QMR_CALL(c, void(GLenum, GLuint, GLuint), shaderOp(c), symbolId(c), symbolId(c)); }
void shaderOp2(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint), shaderOp(c), symbolId(c), symbolId(c), symbolId(c));
}
void shaderOp3(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint), shaderOp(c), symbolId(c), symbolId(c), symbolId(c),
           symbolId(c));
}
void swizzle(Call& c) {
  QMR_CALL(c, void(GLuint, GLuint, GLenum, GLenum, GLenum, GLenum), symbolId(c), symbolId(c), selector(c),
           selector(c), selector(c), selector(c));
}
void writeMask(Call& c) {
  // Mostly 0 or 1, the values of GL_FALSE and GL_TRUE; otherwise any 32-bit number, since the mask
  // parameters are GLenum and not GLboolean.
  const auto b = [&c] { return GLenum(c.flag(90) ? c.r.below(2) : c.r.next()); };
  QMR_CALL(c, void(GLuint, GLuint, GLenum, GLenum, GLenum, GLenum), symbolId(c), symbolId(c), En{b()}, En{b()},
           En{b()}, En{b()});
}
// Serves both insert and extract, which take a result, a source and a component number. 0 to 3
// exist in a vector; 4 to 9 do not.
void component(Call& c) {
  QMR_CALL(c, void(GLuint, GLuint, GLuint), symbolId(c), symbolId(c), GLuint(c.flag(90) ? c.small(0, 3) : c.small(4, 9)));
}
// glSetInvariantEXT, glSetLocalConstantEXT: exactly the values the symbol takes.
void setConstant(Call& c) {
  // The id and the type are drawn into locals first, because the size of the data depends on both
  // and the call must use the same two values.
  const GLuint id = symbolId(c);
  // GL_2_BYTES and GL_HALF_FLOAT are real enums outside the eight types valueType draws.
  const En type = c.flag(95) ? valueType(c) : c.e({GL_2_BYTES, GL_HALF_FLOAT});
  // A matrix of doubles takes 16 * 8 = 128 bytes, a vector of shorts 4 * 2 = 8, and an id that
  // names nothing one value of the type.
  const size_t bytes = components(c, id) * typeBytes(type);
  Buf<uint8_t> data = c.out<uint8_t>(bytes);
  // The setter reads this memory, so it is filled before the call.
  c.fillBytes(data.p, bytes);
  QMR_CALL(c, void(GLuint, GLenum, const void*), id, type, data);
}
// Begin and end are separate rows, so nothing here pairs them: an end may come first, or a begin
// may follow a begin.
void noArg(Call& c) { QMR_CALL(c, void()); }
void genShaders(Call& c) {
  c.note("-> %u", QMR_CALL(c, GLuint(GLuint), GLuint(c.flag(90) ? c.small(0, 3) : c.r.next())));
}
void shaderByName(Call& c) { QMR_CALL(c, void(GLuint), shaderName(c)); }

void bindLight(Call& c) {
  // The offset runs from -1 to 8, which takes in the eight named lights and one value on each side
  // of them.
  const En light = En{GLenum(GL_LIGHT0 + c.small(-1, 8))};
  c.note("-> 0x%X", QMR_CALL(c, GLuint(GLenum, GLenum), light,
                             c.e({GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_POSITION, GL_SPOT_DIRECTION, GL_SPOT_EXPONENT,
                                  GL_SPOT_CUTOFF, GL_CONSTANT_ATTENUATION, GL_LINEAR_ATTENUATION,
                                  GL_QUADRATIC_ATTENUATION, GL_SHININESS})));
}
void bindMaterial(Call& c) {
  c.note("-> 0x%X", QMR_CALL(c, GLuint(GLenum, GLenum), c.e({GL_FRONT, GL_BACK, GL_FRONT_AND_BACK}),
                             c.e({GL_AMBIENT, GL_DIFFUSE, GL_SPECULAR, GL_EMISSION, GL_SHININESS})));
}
void bindTexGen(Call& c) {
  c.note("-> 0x%X", QMR_CALL(c, GLuint(GLenum, GLenum, GLenum), texUnit(c), c.e({GL_S, GL_T, GL_R, GL_Q}),
                             c.e({GL_EYE_PLANE, GL_OBJECT_PLANE})));
}
void bindTextureUnit(Call& c) {
  c.note("-> 0x%X", QMR_CALL(c, GLuint(GLenum, GLenum), texUnit(c),
                             c.e({GL_CURRENT_TEXTURE_COORDS, GL_TEXTURE_MATRIX})));
}
void bindParameter(Call& c) {
  c.note("-> 0x%X", QMR_CALL(c, GLuint(GLenum),
                             c.e({GL_CURRENT_VERTEX_EXT, GL_CURRENT_NORMAL, GL_CURRENT_COLOR, GL_MVP_MATRIX_EXT,
                                  GL_MODELVIEW_MATRIX, GL_PROJECTION_MATRIX, GL_CLIP_PLANE0, GL_CLIP_PLANE5,
                                  GL_FOG_COLOR, GL_FOG_DENSITY, GL_FOG_START, GL_FOG_END, GL_LIGHT_MODEL_AMBIENT,
                                  GL_CURRENT_TEXTURE_COORDS})));
}

void isVariantEnabled(Call& c) {
  c.note("-> %d", QMR_CALL(c, GLboolean(GLuint, GLenum), symbolId(c), c.e({GL_VARIANT_ARRAY_EXT})));
}
// The name is drawn apart from the type of the query, so the pointer name also reaches the
// boolean, integer and float forms.
En variantValue(Call& c) {
  return c.e({GL_VARIANT_VALUE_EXT, GL_VARIANT_DATATYPE_EXT, GL_VARIANT_ARRAY_STRIDE_EXT, GL_VARIANT_ARRAY_TYPE_EXT,
              GL_VARIANT_ARRAY_POINTER_EXT});
}
template <typename T>
void getVariant(Call& c) {
  QMR_CALL(c, void(GLuint, GLenum, T*), symbolId(c), variantValue(c), c.out<T>(1));
}
// The float queries of invariants and local constants: the symbol's values.
template <typename T, GLenum Value>
void getConstant(Call& c) {
  // Kept in a local because the same id must size the buffer and go into the call.
  const GLuint id = symbolId(c);
  // Value is the name the row asks for most of the time. The other draws mix invariant and local
  // constant names, so a query can get a name that belongs to the other family.
  const En value = c.flag(80) ? En{Value} : c.e({GL_INVARIANT_VALUE_EXT, GL_INVARIANT_DATATYPE_EXT,
                                                GL_LOCAL_CONSTANT_VALUE_EXT, GL_LOCAL_CONSTANT_DATATYPE_EXT});
  // Room for every component even when a datatype is asked for: 16 values for a matrix, 4 for a
  // vector, 1 for a scalar or an unknown id.
  QMR_CALL(c, void(GLuint, GLenum, T*), id, value, c.out<T>(components(c, id)));
}

// glVariant*vEXT: a symbol id of any kind and four values.
template <typename T>
void variantValue4(Call& c) {
  QMR_CALL(c, void(GLuint, const T*), symbolId(c), c.in<T>(4));
}

// Entry points share a generator only where their prototypes agree, as the two setters do; the
// typed queries and glVariant rows instead pick the T that matches their suffix. A new row must
// keep to that, because the generator alone spells out the signature of the call.
const Row kRows[] = {
    {"glGenSymbolsEXT", kDesk, 4, genSymbols},
    {"glShaderOp1EXT", kDesk, 2, shaderOp1},
    {"glShaderOp2EXT", kDesk, 3, shaderOp2},
    {"glShaderOp3EXT", kDesk, 2, shaderOp3},
    {"glSwizzleEXT", kDesk, 2, swizzle},
    {"glWriteMaskEXT", kDesk, 2, writeMask},
    {"glInsertComponentEXT", kDesk, 1, component},
    {"glExtractComponentEXT", kDesk, 1, component},
    {"glSetInvariantEXT", kDesk, 2, setConstant},
    {"glSetLocalConstantEXT", kDesk, 2, setConstant},
    {"glBeginVertexShaderEXT", kDesk, 3, noArg},
    {"glEndVertexShaderEXT", kDesk, 3, noArg},
    {"glGenVertexShadersEXT", kDesk, 1, genShaders},
    {"glBindVertexShaderEXT", kDesk, 2, shaderByName},
    {"glDeleteVertexShaderEXT", kDesk, 1, shaderByName},
    {"glBindLightParameterEXT", kDesk, 1, bindLight},
    {"glBindMaterialParameterEXT", kDesk, 1, bindMaterial},
    {"glBindTexGenParameterEXT", kDesk, 1, bindTexGen},
    {"glBindTextureUnitParameterEXT", kDesk, 1, bindTextureUnit},
    {"glBindParameterEXT", kDesk, 1, bindParameter},
    {"glIsVariantEnabledEXT", kDesk, 1, isVariantEnabled},
    {"glGetVariantBooleanvEXT", kDesk, 1, getVariant<GLboolean>},
    {"glGetVariantIntegervEXT", kDesk, 1, getVariant<GLint>},
    {"glGetVariantFloatvEXT", kDesk, 1, getVariant<GLfloat>},
    {"glGetVariantPointervEXT", kDesk, 1, getVariant<void*>},
    {"glGetInvariantBooleanvEXT", kDesk, 1, getConstant<GLboolean, GL_INVARIANT_VALUE_EXT>},
    {"glGetInvariantIntegervEXT", kDesk, 1, getConstant<GLint, GL_INVARIANT_DATATYPE_EXT>},
    {"glGetInvariantFloatvEXT", kDesk, 1, getConstant<GLfloat, GL_INVARIANT_VALUE_EXT>},
    {"glGetLocalConstantBooleanvEXT", kDesk, 1, getConstant<GLboolean, GL_LOCAL_CONSTANT_VALUE_EXT>},
    {"glGetLocalConstantIntegervEXT", kDesk, 1, getConstant<GLint, GL_LOCAL_CONSTANT_DATATYPE_EXT>},
    {"glGetLocalConstantFloatvEXT", kDesk, 1, getConstant<GLfloat, GL_LOCAL_CONSTANT_VALUE_EXT>},
    {"glVariantbvEXT", kDesk, 1, variantValue4<GLbyte>},
    {"glVariantsvEXT", kDesk, 1, variantValue4<GLshort>},
    {"glVariantivEXT", kDesk, 1, variantValue4<GLint>},
    {"glVariantfvEXT", kDesk, 1, variantValue4<GLfloat>},
    {"glVariantdvEXT", kDesk, 1, variantValue4<GLdouble>},
    {"glVariantubvEXT", kDesk, 1, variantValue4<GLubyte>},
    {"glVariantusvEXT", kDesk, 1, variantValue4<GLushort>},
    {"glVariantuivEXT", kDesk, 1, variantValue4<GLuint>},
};

}  // namespace

// kRows has static storage, so the span stays valid after the return.
std::span<const Row> extVertexShaderRows() { return kRows; }

}  // namespace qmrandom
