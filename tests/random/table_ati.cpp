// Rows: the ATI fragment shaders and ATI object buffers.
#include "rows.h"

namespace qmrandom {
namespace {

// ---- fragment shaders ----

GLuint shaderName(Call& c) { return c.flag(95) ? GLuint(c.small(0, 8)) : GLuint(c.r.next()); }
void genShaders(Call& c) {
  const GLuint range = c.flag(90) ? GLuint(c.small(0, 4)) : GLuint(c.r.next());
  c.note("-> %u", QMR_CALL(c, GLuint(GLuint), range));
}
void shaderCommand(Call& c) { QMR_CALL(c, void(GLuint), shaderName(c)); }

// Registers mostly GL_REG_0_ATI to GL_REG_7_ATI, sometimes past them.
GLuint reg(Call& c) { return c.flag(92) ? GLuint(GL_REG_0_ATI + c.r.below(8)) : c.pick({GL_REG_0_ATI + 8, GL_REG_31_ATI, 0}); }
GLuint routingSource(Call& c) {
  const uint32_t k = c.r.below(10);
  if (k < 6) return GL_TEXTURE0 + c.r.below(8);
  if (k < 9) return reg(c);
  return c.pick({GL_TEXTURE8, GL_PRIMARY_COLOR_ARB});
}
En swizzle(Call& c) {
  return c.e({GL_SWIZZLE_STR_ATI, GL_SWIZZLE_STQ_ATI, GL_SWIZZLE_STR_DR_ATI, GL_SWIZZLE_STQ_DQ_ATI,
              GL_SWIZZLE_STRQ_ATI, GL_SWIZZLE_STRQ_DQ_ATI});
}
void routing(Call& c) { QMR_CALL(c, void(GLuint, GLuint, GLenum), reg(c), routingSource(c), swizzle(c)); }

GLuint dstMask(Call& c) { return c.flag(95) ? c.r.below(8) : c.r.below(32); }
GLuint dstMod(Call& c) {
  static constexpr GLuint kMods[] = {0, GL_2X_BIT_ATI, GL_4X_BIT_ATI, GL_8X_BIT_ATI, GL_HALF_BIT_ATI,
                                     GL_QUARTER_BIT_ATI, GL_EIGHTH_BIT_ATI};
  if (c.flag(5)) return c.r.below(256);
  return kMods[c.r.below(7)] | (c.flag(30) ? GL_SATURATE_BIT_ATI : 0);
}
GLuint argValue(Call& c) {
  const uint32_t k = c.r.below(20);
  if (k < 8) return reg(c);
  if (k < 12) return GL_CON_0_ATI + c.r.below(c.flag(95) ? 8 : 10);
  if (k < 14) return c.r.below(2);  // GL_ZERO, GL_ONE
  if (k < 16) return GL_PRIMARY_COLOR_ARB;
  if (k < 18) return GL_SECONDARY_INTERPOLATOR_ATI;
  return GLuint(c.r.next());
}
GLuint argRep(Call& c) { return c.flag(40) ? GLuint(GL_NONE) : c.pick({GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}); }
GLuint argMod(Call& c) { return c.flag(60) ? 0 : c.r.below(c.flag(95) ? 16 : 64); }

template <int N>
En fragmentOp(Call& c) {
  if (N == 1) return c.e({GL_MOV_ATI});
  if (N == 2) return c.e({GL_ADD_ATI, GL_MUL_ATI, GL_SUB_ATI, GL_DOT3_ATI, GL_DOT4_ATI});
  return c.e({GL_MAD_ATI, GL_LERP_ATI, GL_CND_ATI, GL_CND0_ATI, GL_DOT2_ADD_ATI});
}
void colorOp1(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint), fragmentOp<1>(c), reg(c), dstMask(c),
           dstMod(c), argValue(c), argRep(c), argMod(c));
}
void colorOp2(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint), fragmentOp<2>(c),
           reg(c), dstMask(c), dstMod(c), argValue(c), argRep(c), argMod(c), argValue(c), argRep(c), argMod(c));
}
void colorOp3(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint),
           fragmentOp<3>(c), reg(c), dstMask(c), dstMod(c), argValue(c), argRep(c), argMod(c), argValue(c), argRep(c),
           argMod(c), argValue(c), argRep(c), argMod(c));
}
void alphaOp1(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint), fragmentOp<1>(c), reg(c), dstMod(c), argValue(c),
           argRep(c), argMod(c));
}
void alphaOp2(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint), fragmentOp<2>(c), reg(c),
           dstMod(c), argValue(c), argRep(c), argMod(c), argValue(c), argRep(c), argMod(c));
}
void alphaOp3(Call& c) {
  QMR_CALL(c, void(GLenum, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint, GLuint),
           fragmentOp<3>(c), reg(c), dstMod(c), argValue(c), argRep(c), argMod(c), argValue(c), argRep(c), argMod(c),
           argValue(c), argRep(c), argMod(c));
}
void shaderConstant(Call& c) {
  const GLuint dst = c.flag(90) ? GLuint(GL_CON_0_ATI + c.r.below(10)) : GLuint(c.r.next());
  QMR_CALL(c, void(GLuint, const GLfloat*), dst, c.in<GLfloat>(4));
}

const Row kRows[] = {
    {"glGenFragmentShadersATI", kDesk, 1, genShaders},
    {"glBindFragmentShaderATI", kDesk, 3, shaderCommand},
    {"glDeleteFragmentShaderATI", kDesk, 1, shaderCommand},
    {"glBeginFragmentShaderATI", kDesk, 3, noArgs<void>},
    {"glEndFragmentShaderATI", kDesk, 3, noArgs<void>},
    {"glPassTexCoordATI", kDesk, 2, routing},
    {"glSampleMapATI", kDesk, 2, routing},
    {"glColorFragmentOp1ATI", kDesk, 2, colorOp1},
    {"glColorFragmentOp2ATI", kDesk, 2, colorOp2},
    {"glColorFragmentOp3ATI", kDesk, 2, colorOp3},
    {"glAlphaFragmentOp1ATI", kDesk, 2, alphaOp1},
    {"glAlphaFragmentOp2ATI", kDesk, 2, alphaOp2},
    {"glAlphaFragmentOp3ATI", kDesk, 2, alphaOp3},
    {"glSetFragmentShaderConstantATI", kDesk, 2, shaderConstant},
};

}  // namespace

std::span<const Row> atiRows() { return kRows; }

}  // namespace qmrandom
