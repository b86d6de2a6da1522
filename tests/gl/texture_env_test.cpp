// glTexEnv and glTexGen through the real loader in desktop compatibility,
// core 3.2 and GL ES 1 contexts: what each accepted call stores and marks,
// the refusals and their order, the conversions of every form, eye planes
// taken through the modelview matrix, and a draw after a change.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"

namespace {

using qmtest::EglApi;

// Fixture that holds the current context and the entry points under test. The pointers are null
// until bind has run, so each test calls bind first and then compares the context's records with
// what the calls return.
class TextureEnvTest : public qmtest::EglTest {
 protected:
  // Makes a context of the wanted kind current and resolves the entry points from it. It ends by
  // reading away any pending error and clearing the dirty record, so a test sees only what its own
  // calls cause.
  void bind(EglApi api = EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    texEnvf = proc<decltype(texEnvf)>("glTexEnvf");
    texEnvfv = proc<decltype(texEnvfv)>("glTexEnvfv");
    texEnvi = proc<decltype(texEnvi)>("glTexEnvi");
    texEnviv = proc<decltype(texEnviv)>("glTexEnviv");
    getTexEnvfv = proc<decltype(getTexEnvfv)>("glGetTexEnvfv");
    getTexEnviv = proc<decltype(getTexEnviv)>("glGetTexEnviv");
    texGeni = proc<decltype(texGeni)>("glTexGeni");
    texGenfv = proc<decltype(texGenfv)>("glTexGenfv");
    getTexGenfv = proc<decltype(getTexGenfv)>("glGetTexGenfv");
    getTexGeniv = proc<decltype(getTexGeniv)>("glGetTexGeniv");
    getError();
    clearDirty();
  }
  // Drops the pending marks without validating them. The stored state stays as it is, which lets a
  // test tie the next marks to a single call.
  void clearDirty() { std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }
  GLTextureUnit& unit(int u) { return gc->textures.units[u]; }
  uint64_t word(int u) const { return gc->state.pendingDirty.unitWords[u]; }

  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
  void (*texEnvf)(GLenum, GLenum, GLfloat) = nullptr;
  void (*texEnvfv)(GLenum, GLenum, const GLfloat*) = nullptr;
  void (*texEnvi)(GLenum, GLenum, GLint) = nullptr;
  void (*texEnviv)(GLenum, GLenum, const GLint*) = nullptr;
  void (*getTexEnvfv)(GLenum, GLenum, GLfloat*) = nullptr;
  void (*getTexEnviv)(GLenum, GLenum, GLint*) = nullptr;
  void (*texGeni)(GLenum, GLenum, GLint) = nullptr;
  void (*texGenfv)(GLenum, GLenum, const GLfloat*) = nullptr;
  void (*getTexGenfv)(GLenum, GLenum, GLfloat*) = nullptr;
  void (*getTexGeniv)(GLenum, GLenum, GLint*) = nullptr;
};

TEST_F(TextureEnvTest, EveryUnitStartsWithTheInitialEnvironmentAndGeneration) {
  bind();
  // A sample of units, including high ones, shows that the defaults are not confined to unit 0.
  for (int u : {0, 7, 47}) {
    SCOPED_TRACE(u);
    const GLTexEnvState& e = unit(u).env;
    EXPECT_EQ(e.mode, GLenum(GL_MODULATE));
    EXPECT_EQ(e.combineRGB, GLenum(GL_MODULATE));
    EXPECT_EQ(e.combineAlpha, GLenum(GL_MODULATE));
    const GLenum sources[3] = {GL_TEXTURE, GL_PREVIOUS, GL_CONSTANT};
    // The third colour operand starts as GL_SRC_ALPHA, unlike the first two; the alpha operands
    // are the same for all three arguments.
    const GLenum operands[3] = {GL_SRC_COLOR, GL_SRC_COLOR, GL_SRC_ALPHA};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(e.sourceRGB[i], sources[i]);
      EXPECT_EQ(e.sourceAlpha[i], sources[i]);
      EXPECT_EQ(e.operandRGB[i], operands[i]);
      EXPECT_EQ(e.operandAlpha[i], GLenum(GL_SRC_ALPHA));
    }
    EXPECT_EQ(e.rgbScale, 1.0f);
    EXPECT_EQ(e.alphaScale, 1.0f);
    for (int c = 0; c < 4; ++c) {
      const GLTexGenCoord& g = unit(u).texGen[c];
      EXPECT_EQ(g.mode, GLenum(GL_EYE_LINEAR));
      for (int i = 0; i < 4; ++i) {
        // S starts with the plane (1,0,0,0) and T with (0,1,0,0). R and Q start with all zeros,
        // hence the c < 2 test.
        const float want = (i == c && c < 2) ? 1.0f : 0.0f;
        EXPECT_EQ(g.eyePlane[i], want);
        EXPECT_EQ(g.objectPlane[i], want);
      }
    }
  }
}

// Each accepted value is stored in the active unit with its own bit, and
// read back; a refused one stores and marks nothing.
TEST_F(TextureEnvTest, ValuesAreCheckedStoredAndMarkedInTheActiveUnitOnly) {
  bind();
  // The bit is a position in the unit's 64-bit dirty word and is read only for rows without an
  // error. A pname belongs to its target: GL_TEXTURE_LOD_BIAS is refused under GL_TEXTURE_ENV and
  // taken under GL_TEXTURE_FILTER_CONTROL.
  struct Case {
    GLenum target, pname;
    GLint value;
    GLenum error;
    int bit;
  } cases[] = {
      {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE, 0, 13},
      {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_SUBTRACT, GL_INVALID_ENUM, 0},
      {GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGBA_EXT, 0, 16},
      {GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE_SUBTRACT_ATI, 0, 15},
      {GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_DOT3_RGB, GL_INVALID_ENUM, 0},
      {GL_TEXTURE_ENV, GL_SRC2_ALPHA, GL_TEXTURE7, 0, 22},
      {GL_TEXTURE_ENV, GL_SRC0_RGB, GL_TEXTURE8, GL_INVALID_ENUM, 0},
      {GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_ONE_MINUS_SRC_COLOR, 0, 24},
      {GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, GL_SRC_COLOR, GL_INVALID_ENUM, 0},
      {GL_TEXTURE_ENV, GL_RGB_SCALE, 3, 0, 29},
      {GL_TEXTURE_ENV, GL_ALPHA_SCALE, 4, 0, 30},
      {GL_TEXTURE_ENV, GL_TEXTURE_LOD_BIAS, 1, GL_INVALID_ENUM, 0},
      {GL_POINT_SPRITE, GL_COORD_REPLACE, 257, 0, 31},  // the low byte: 1
      {GL_POINT_SPRITE, GL_TEXTURE_ENV_MODE, GL_ADD, GL_INVALID_ENUM, 0},
      {GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, -2, 0, 4},
      {GL_TEXTURE_FILTER_CONTROL, GL_COORD_REPLACE, 1, GL_INVALID_ENUM, 0},
      {GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, GL_ADD, GL_INVALID_ENUM, 0},
  };
  // A unit other than 0 tells the active unit apart from a fixed one: the unit mask must come out
  // as 8 and the bits must land in word 3.
  gc->activeTextureUnit = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pname << " " << c.value);
    // Taken before every call so that a refused one can be compared over the whole record, not
    // just the field it names.
    const GLTexEnvState before = unit(3).env;
    clearDirty();
    texEnvi(c.target, c.pname, c.value);
    EXPECT_EQ(getError(), c.error);
    // One mark has two parts, the unit in unitMask and the field in that unit's word. For the mode
    // row these are 1 << 3 and 1 << 13.
    EXPECT_EQ(gc->state.pendingDirty.unitMask, c.error ? 0u : 1ull << 3);
    EXPECT_EQ(word(3), c.error ? 0u : uint64_t{1} << c.bit);
    if (c.error) {
      EXPECT_EQ(0, std::memcmp(&before, &unit(3).env, sizeof before));
      continue;
    }
    GLint got = -1;
    getTexEnviv(c.target, c.pname, &got);
    // 257 is 0x101, whose low byte is 1, so coordinate replacement reads back as 1. The other
    // accepted values return as they were passed.
    EXPECT_EQ(got, c.pname == GL_COORD_REPLACE ? 1 : c.value);
  }
  // The scale of 3 is kept as given, so the check does not limit scales to 1, 2 and 4.
  EXPECT_EQ(unit(3).env.rgbScale, 3.0f);
  EXPECT_EQ(unit(3).env.lodBias, -2.0f);
  EXPECT_EQ(unit(0).env.mode, GLenum(GL_MODULATE));

  // Between glBegin and glEnd nothing is stored.
  gc->beginEndState = kGLInsideBeginEnd;
  texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
  // Restored before the error is read, because glGetError is itself an invalid operation between
  // glBegin and glEnd.
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(unit(3).env.mode, GLenum(GL_COMBINE));
}

TEST_F(TextureEnvTest, TheColourIsStoredUnclampedAndConvertedBothWays) {
  bind();
  // A scalar form carries one value and the colour needs four, so both scalar calls are refused
  // and leave the unit unmarked.
  texEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1.0f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(word(0), 0u);

  // 2 and -1 lie outside the range 0 to 1, so clamping on the way in would show in the byte
  // comparison.
  const GLfloat colour[4] = {2.0f, -1.0f, 0.5f, 1.0f};
  texEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(0, std::memcmp(unit(0).env.color, colour, sizeof colour));
  EXPECT_EQ(word(0), kGLUnitEnvColor);

  // Integers map 1.0 to INT_MAX, so 0.5 becomes 1073741823.5, rounded to 1073741824. Unclamped,
  // 2.0 survives as a float but saturates as an integer, and -1.0 gives -INT_MAX, not INT_MIN.
  // Clamped, -1.0 reads as 0 in both forms.
  struct Read {
    GLenum clamp;
    GLfloat f[4];
    GLint i[4];
  } reads[] = {
      {GL_TRUE, {1.0f, 0.0f, 0.5f, 1.0f}, {INT_MAX, 0, 1073741824, INT_MAX}},
      {GL_FALSE, {2.0f, -1.0f, 0.5f, 1.0f}, {INT_MAX, -INT_MAX, 1073741824, INT_MAX}},
  };
  for (const Read& r : reads) {
    SCOPED_TRACE(r.clamp);
    // Both clamp settings change together; the stored colour is not touched, so the two rows read
    // the same four floats in different ways.
    gc->state.colorBuffer.clampFragmentColor = gc->state.colorBuffer.clampReadColor = r.clamp;
    GLfloat f[4];
    GLint i[4];
    getTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, f);
    getTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, i);
    EXPECT_EQ(0, std::memcmp(f, r.f, sizeof f));
    EXPECT_EQ(0, std::memcmp(i, r.i, sizeof i));
  }

  const GLint ints[4] = {INT_MAX, 0, 0, INT_MAX};
  // The integer form scales the other way, INT_MAX to 1.0, so the extremes come back unchanged.
  // The clamps are still off from the last row of the loop.
  texEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, ints);
  const GLfloat want[4] = {1.0f, 0.0f, 0.0f, 1.0f};
  EXPECT_EQ(0, std::memcmp(unit(0).env.color, want, sizeof want));
  GLint back[4];
  getTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, back);
  EXPECT_EQ(0, std::memcmp(back, ints, sizeof back));

  // Unknown query targets and pnames write nothing.
  GLfloat untouched = 7.0f;
  // The first query names a target that has no environment, the second a pname of another target.
  // Both must leave the 7 in place.
  getTexEnvfv(GL_TEXTURE_2D, GL_TEXTURE_ENV_MODE, &untouched);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  getTexEnvfv(GL_POINT_SPRITE, GL_TEXTURE_LOD_BIAS, &untouched);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(untouched, 7.0f);
}

// A core context here has GL_ARB_compatibility on a nonzero hardware
// generation and keeps the environment; made forward-compatible it refuses
// it.
TEST_F(TextureEnvTest, ACoreContextRefusesTheLegacyEnvironmentOnly) {
  bind(EglApi::Core32);
  texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).env.mode, GLenum(GL_BLEND));
  clearDirty();
  // Set straight in the live context, so the same objects and entry points are tested under both
  // rules. The GL_BLEND stored before must survive the refusals.
  gc->version.forwardCompatible = 1;
  texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  const GLfloat colour[4] = {1, 1, 1, 1};
  texEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  // Point sprite replacement is not part of the refused environment and is still stored and
  // marked.
  texEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).env.coordReplace, 1u);
  // The scalar and vector forms differ here: the scalar bias is refused and the field stays 0,
  // while the vector call below stores the same 1.0.
  texEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 1.0f);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_OPERATION));
  EXPECT_EQ(unit(0).env.lodBias, 0.0f);
  const GLfloat bias = 1.0f;
  texEnvfv(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, &bias);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).env.lodBias, 1.0f);
  // Exactly the two accepted calls since clearDirty have left marks, so the refused mode, colour
  // and scalar bias added none.
  EXPECT_EQ(word(0), kGLUnitCoordReplace | kGLUnitLodBias);
  // The queries make no such check.
  GLint mode = 0;
  getTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &mode);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(mode, GL_BLEND);
  // Put back so that the context is torn down under the version state it was created with.
  gc->version.forwardCompatible = 0;
}

TEST_F(TextureEnvTest, ACompatibilityContextTakesTheScalarBias) {
  bind();
  // Counterpart of the refusal in a forward-compatible core context: here the scalar form stores
  // the bias, fraction included.
  texEnvf(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, 1.5f);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).env.lodBias, 1.5f);
  GLint bias = 0;
  getTexEnviv(GL_TEXTURE_FILTER_CONTROL, GL_TEXTURE_LOD_BIAS, &bias);
  EXPECT_EQ(bias, 1);  // truncated
}

// The vector forms refuse the modes a coordinate cannot generate; the
// scalar forms take every mode for every coordinate.
TEST_F(TextureEnvTest, CoordinateModesByFormAndCoordinate) {
  bind();
  auto texGenf = proc<void (*)(GLenum, GLenum, GLfloat)>("glTexGenf");
  // The vector flag picks glTexGenfv or glTexGenf. GL_SPHERE_MAP on GL_Q appears with both,
  // refused by the first and stored by the second.
  struct Case {
    bool vector;
    GLenum coord;
    GLenum mode;
    GLenum error;
  } cases[] = {
      {true, GL_Q, GL_SPHERE_MAP, GL_INVALID_ENUM},
      {false, GL_Q, GL_SPHERE_MAP, 0},
      {true, GL_Q, GL_NORMAL_MAP, GL_INVALID_ENUM},
      {true, GL_Q, GL_REFLECTION_MAP, GL_INVALID_ENUM},
      {true, GL_Q, GL_OBJECT_LINEAR, 0},
      {true, GL_R, GL_SPHERE_MAP, GL_INVALID_ENUM},
      {true, GL_R, GL_NORMAL_MAP, 0},
      {false, GL_R, GL_SPHERE_MAP, 0},
      {true, GL_S, GL_SPHERE_MAP, 0},
      {false, GL_T, GL_REFLECTION_MAP, 0},
      {false, GL_T, GL_LINEAR, GL_INVALID_ENUM},
      {true, GL_S, GL_FLAT, GL_INVALID_ENUM},
      {false, GL_S + 4, GL_EYE_LINEAR, GL_INVALID_ENUM},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.vector << " " << std::hex << c.coord << " " << c.mode);
    // GL_S to GL_Q are consecutive enums, so the difference is the index 0 to 3 into texGen. GL_S
    // + 4 gives 4, past the array, and is kept away from it here and after the call.
    const int k = static_cast<int>(c.coord - GL_S);
    const GLenum before = k < 4 ? unit(0).texGen[k].mode : 0;
    clearDirty();
    if (c.vector) {
      // Enum values of this size are exact in a float, so the conversion loses nothing.
      const GLfloat v = static_cast<GLfloat>(c.mode);
      texGenfv(c.coord, GL_TEXTURE_GEN_MODE, &v);
    } else {
      texGenf(c.coord, GL_TEXTURE_GEN_MODE, static_cast<GLfloat>(c.mode));
    }
    EXPECT_EQ(getError(), c.error);
    if (k >= 4) {
      EXPECT_EQ(word(0), 0u);
      continue;
    }
    // A refused call leaves the mode found before it, whichever form was used.
    EXPECT_EQ(unit(0).texGen[k].mode, c.error ? before : c.mode);
    GLint got = 0;
    getTexGeniv(c.coord, GL_TEXTURE_GEN_MODE, &got);
    EXPECT_EQ(GLenum(got), unit(0).texGen[k].mode);
    // A refused vector mode marks nothing; otherwise the coordinate's bit.
    const bool vectorRefused = c.vector && c.error && c.mode != GL_FLAT;
    EXPECT_EQ(word(0), vectorRefused ? 0u : kGLUnitTexGenS << k);
  }
  // GL_EYE_LINEAR would be a valid mode, so the error comes from the plane pname.
  texGeni(GL_S, GL_EYE_PLANE, GL_EYE_LINEAR);  // the scalar forms set the mode only
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
}

// S, T and R make the vertex commands recompute the attributes the pipeline
// needs; Q does not.
TEST_F(TextureEnvTest, SAndTAndRSwitchTheVertexCommandsToTheirDeferredUpdate) {
  bind();
  for (GLenum coord : {GL_S, GL_T, GL_R, GL_Q}) {
    SCOPED_TRACE(coord);
    // Reset on each pass, otherwise the mark left by S, T or R would hide that Q sets none.
    gc->imm.immNeededStale = 0;
    texGeni(coord, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
    EXPECT_EQ(gc->imm.immNeededStale, coord == GL_Q ? 0 : 1);
  }
  gc->imm.immNeededStale = 0;
  // A coordinate that does not exist must be refused before the flag is touched.
  texGeni(GL_S + 9, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  EXPECT_EQ(gc->imm.immNeededStale, 0);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
}

TEST_F(TextureEnvTest, EyePlanesAreTakenThroughTheModelviewCurrentAtTheCall) {
  bind();
  auto translatef = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef");
  auto scalef = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glScalef");
  auto loadIdentity = proc<void (*)()>("glLoadIdentity");
  auto texGendv = proc<void (*)(GLenum, GLenum, const GLdouble*)>("glTexGendv");
  auto texGeniv = proc<void (*)(GLenum, GLenum, const GLint*)>("glTexGeniv");
  auto getTexGendv = proc<void (*)(GLenum, GLenum, GLdouble*)>("glGetTexGendv");
  // The matrix becomes translate times scale, so its inverse takes x to (x - 1) / 2, y to (y - 2)
  // / 4 and z to (z - 3) / 8.
  translatef(1, 2, 3);
  scalef(2, 4, 8);
  const GLfloat plane[4] = {1, 1, 1, 1};
  texGenfv(GL_S, GL_EYE_PLANE, plane);
  // Loaded after the plane was given, to show that the stored plane does not follow later matrix
  // changes.
  loadIdentity();
  // The plane (1,1,1,1) times the inverse matrix gives 1/2, 1/4 and 1/8, and for the last term 1 -
  // 1/2 - 2/4 - 3/8 = -0.375. All are exact in binary, which allows a byte comparison.
  const GLfloat want[4] = {0.5f, 0.25f, 0.125f, -0.375f};
  EXPECT_EQ(0, std::memcmp(unit(0).texGen[0].eyePlane, want, sizeof want));
  GLfloat got[4];
  getTexGenfv(GL_S, GL_EYE_PLANE, got);
  EXPECT_EQ(0, std::memcmp(got, want, sizeof got));
  // The object plane is kept as given.
  EXPECT_EQ(unit(0).texGen[0].objectPlane[1], 0.0f);

  const GLint ints[4] = {1, -2, 3, 4};
  // Integer planes are converted by value, so -2 becomes -2.0; they are not scaled by INT_MAX as
  // integer colours are.
  texGeniv(GL_T, GL_OBJECT_PLANE, ints);
  const GLfloat intPlane[4] = {1, -2, 3, 4};
  EXPECT_EQ(0, std::memcmp(unit(0).texGen[1].objectPlane, intPlane, sizeof intPlane));
  // The planes are stored as floats, so 0.1 is compared as 0.1f. 1.75 is exact in both types and
  // returns unchanged as a double.
  const GLdouble doubles[4] = {1.75, -2.5, 0.1, 0};
  texGendv(GL_R, GL_OBJECT_PLANE, doubles);
  EXPECT_EQ(unit(0).texGen[2].objectPlane[2], 0.1f);
  GLint truncated[4];
  getTexGeniv(GL_R, GL_OBJECT_PLANE, truncated);
  // Reading as integers drops the fraction towards zero: 1.75 gives 1, -2.5 gives -2 and 0.1 gives
  // 0.
  const GLint wantInts[4] = {1, -2, 0, 0};
  EXPECT_EQ(0, std::memcmp(truncated, wantInts, sizeof truncated));
  GLdouble d[4];
  getTexGendv(GL_R, GL_OBJECT_PLANE, d);
  EXPECT_EQ(d[0], 1.75);
  EXPECT_EQ(getError(), 0u);

  GLfloat untouched[4] = {9, 9, 9, 9};
  // A pname of the environment and a coordinate past GL_Q are both refused, and the caller's array
  // keeps its nines.
  getTexGenfv(GL_S, GL_TEXTURE_ENV_MODE, untouched);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  getTexGenfv(GL_Q + 1, GL_EYE_PLANE, untouched);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(untouched[0], 9.0f);
}

TEST_F(TextureEnvTest, TexturePushAndPopBringBackEnvironmentAndGeneration) {
  bind();
  auto pushAttrib = proc<void (*)(GLbitfield)>("glPushAttrib");
  auto popAttrib = proc<void (*)()>("glPopAttrib");
  // Everything changed from here to the pop belongs to the texture group: environment mode,
  // coordinate replacement, a plane and a generation mode. Each must be back at its initial value
  // afterwards.
  pushAttrib(GL_TEXTURE_BIT);
  texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  texEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
  const GLfloat plane[4] = {0, 0, 2, 0};
  texGenfv(GL_Q, GL_OBJECT_PLANE, plane);
  // Needs the scalar form, since the vector form refuses GL_SPHERE_MAP for GL_R.
  texGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  popAttrib();
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).env.mode, GLenum(GL_MODULATE));
  EXPECT_EQ(unit(0).env.coordReplace, 0u);
  EXPECT_EQ(unit(0).texGen[3].objectPlane[2], 0.0f);
  EXPECT_EQ(unit(0).texGen[2].mode, GLenum(GL_EYE_LINEAR));
}

TEST_F(TextureEnvTest, FixedPointFormsOfGLES1) {
  bind(EglApi::ES1);
  auto texEnvx = proc<void (*)(GLenum, GLenum, GLfixed)>("glTexEnvx");
  auto texEnvxv = proc<void (*)(GLenum, GLenum, const GLfixed*)>("glTexEnvxv");
  auto getTexEnvxv = proc<void (*)(GLenum, GLenum, GLfixed*)>("glGetTexEnvxv");
  auto texGenx = proc<void (*)(GLenum, GLenum, GLfixed)>("glTexGenx");
  auto texGenxv = proc<void (*)(GLenum, GLenum, const GLfixed*)>("glTexGenxv");
  auto getTexGenxv = proc<void (*)(GLenum, GLenum, GLfixed*)>("glGetTexGenxv");
  // Checked together before the first call through any of these pointers.
  ASSERT_TRUE(texEnvx && texEnvxv && getTexEnvxv && texGenx && texGenxv && getTexGenxv);

  // Fixed-point values have 16 fraction bits, so 0x20000 is 2.0.
  texEnvx(GL_TEXTURE_ENV, GL_RGB_SCALE, 0x20000);
  EXPECT_EQ(unit(0).env.rgbScale, 2.0f);
  texEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD << 16);
  EXPECT_EQ(unit(0).env.mode, GLenum(GL_ADD));
  // These are 1.0, 0.5, -1.0 and 0.25, all exact as floats, so the query further down can return
  // the same bits.
  const GLfixed colour[4] = {0x10000, 0x8000, -0x10000, 0x4000};
  texEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  EXPECT_EQ(unit(0).env.color[1], 0.5f);
  EXPECT_EQ(unit(0).env.color[2], -1.0f);
  EXPECT_EQ(getError(), 0u);
  texEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 0x10000);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // With clamping off the negative component can come back as it was stored instead of as 0.
  gc->state.colorBuffer.clampFragmentColor = gc->state.colorBuffer.clampReadColor = GL_FALSE;
  GLfixed got[4];
  getTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, got);
  EXPECT_EQ(0, std::memcmp(got, colour, sizeof got));
  getTexEnvxv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, got);
  EXPECT_EQ(got[0], GL_ADD << 16);

  // An enumerated value is the enum itself, or its 16.16 form; enums of
  // 0x8000 and up have only the wrapped 32-bit shift as a 16.16 form.
  const auto shifted = [](GLenum e) { return static_cast<GLfixed>(e << 16); };
  const struct {
    GLenum pname;
    GLfixed value;
    GLenum want;
    uint32_t GLTexEnvState::*field;
  } envRows[] = {
      {GL_TEXTURE_ENV_MODE, GL_DECAL, GL_DECAL, &GLTexEnvState::mode},
      {GL_TEXTURE_ENV_MODE, GL_COMBINE, GL_COMBINE, &GLTexEnvState::mode},
      {GL_TEXTURE_ENV_MODE, GL_ADD, GL_ADD, &GLTexEnvState::mode},
      {GL_TEXTURE_ENV_MODE, shifted(GL_COMBINE), GL_COMBINE, &GLTexEnvState::mode},
      {GL_COMBINE_RGB, GL_DOT3_RGB, GL_DOT3_RGB, &GLTexEnvState::combineRGB},
      {GL_COMBINE_RGB, GL_MODULATE, GL_MODULATE, &GLTexEnvState::combineRGB},
      {GL_COMBINE_RGB, shifted(GL_DOT3_RGB), GL_DOT3_RGB, &GLTexEnvState::combineRGB},
      {GL_COMBINE_ALPHA, GL_INTERPOLATE, GL_INTERPOLATE, &GLTexEnvState::combineAlpha},
  };
  for (const auto& r : envRows) {
    const std::string what = std::to_string(&r - envRows);
    // No row expects GL_REPLACE, so a call that stores nothing is caught. It is written again
    // before the vector form, which would otherwise pass on the scalar form's result.
    unit(0).env.*r.field = GL_REPLACE;
    texEnvx(GL_TEXTURE_ENV, r.pname, r.value);
    EXPECT_EQ(getError(), 0u) << what;
    EXPECT_EQ(unit(0).env.*r.field, r.want) << what;
    unit(0).env.*r.field = GL_REPLACE;
    texEnvxv(GL_TEXTURE_ENV, r.pname, &r.value);
    EXPECT_EQ(getError(), 0u) << what;
    EXPECT_EQ(unit(0).env.*r.field, r.want) << what;
  }
  // The sources too, with their ES 1 refusals judged on the enum.
  texEnvx(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_CONSTANT);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).env.sourceRGB[1], GLenum(GL_CONSTANT));
  // ES 1 refuses another unit's texture as a source, and below it the EXT dot product, although
  // GL_DOT3_RGB itself was accepted in the rows above.
  texEnvx(GL_TEXTURE_ENV, GL_SRC1_RGB, GL_TEXTURE1);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  texEnvx(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_DOT3_RGB_EXT);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // A value that is neither form names no enum.
  texEnvx(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD + 0x10000);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  // GL_COMBINE is left from the last mode row of the table; the later rows wrote other fields.
  EXPECT_EQ(unit(0).env.mode, GLenum(GL_COMBINE));

  // The mode is the enum itself or its 16.16 form.
  texGenx(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).texGen[0].mode, GLenum(GL_OBJECT_LINEAR));
  texGenx(GL_S, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).texGen[0].mode, GLenum(GL_REFLECTION_MAP));
  // The vector form reads its value through a pointer, so the plain enum needs a variable of its
  // own.
  const GLfixed normalMap = GL_NORMAL_MAP;
  texGenxv(GL_T, GL_TEXTURE_GEN_MODE, &normalMap);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).texGen[1].mode, GLenum(GL_NORMAL_MAP));
  texGenx(GL_T, GL_TEXTURE_GEN_MODE, shifted(GL_REFLECTION_MAP));
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).texGen[1].mode, GLenum(GL_REFLECTION_MAP));
  // GL_OBJECT_LINEAR is 0x2401, so its shifted form fits a positive GLfixed. The queries below
  // rely on S keeping this mode.
  texGenx(GL_S, GL_TEXTURE_GEN_MODE, GL_OBJECT_LINEAR << 16);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(unit(0).texGen[0].mode, GLenum(GL_OBJECT_LINEAR));
  const GLfixed plane[4] = {0x10000, -0x8000, 0x30000, 0x20000};
  texGenxv(GL_T, GL_OBJECT_PLANE, plane);
  const GLfloat wantPlane[4] = {1.0f, -0.5f, 3.0f, 2.0f};
  EXPECT_EQ(0, std::memcmp(unit(0).texGen[1].objectPlane, wantPlane, sizeof wantPlane));

  // The integer and fixed-point queries answer the mode only.
  GLint ints[4] = {5, 5, 5, 5};
  // The plane query raises no error but writes nothing, which the fives in the array show.
  getTexGeniv(GL_T, GL_OBJECT_PLANE, ints);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(ints[0], 5);
  GLfixed fixed[4] = {5, 5, 5, 5};
  getTexGenxv(GL_S, GL_EYE_PLANE, fixed);
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(fixed[0], 5);
  // Each query answers in its own form: the fixed-point one returns the mode shifted by 16 bits,
  // the integer one the plain enum.
  getTexGenxv(GL_S, GL_TEXTURE_GEN_MODE, fixed);
  EXPECT_EQ(fixed[0], GL_OBJECT_LINEAR << 16);
  getTexGeniv(GL_S, GL_TEXTURE_GEN_MODE, ints);
  EXPECT_EQ(ints[0], GL_OBJECT_LINEAR);
  // A refused coordinate still answers 0 as the mode.
  getTexGeniv(GL_Q + 1, GL_TEXTURE_GEN_MODE, ints);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(ints[0], 0);
  // Element 1 is checked because the mode query above has already overwritten element 0.
  getTexGenxv(GL_Q + 1, GL_OBJECT_PLANE, fixed);
  EXPECT_EQ(getError(), GLenum(GL_INVALID_ENUM));
  EXPECT_EQ(fixed[1], 5);
  // glGetTexGenfv answers planes as on the desktop.
  GLfloat planeBack[4];
  getTexGenfv(GL_T, GL_OBJECT_PLANE, planeBack);
  EXPECT_EQ(0, std::memcmp(planeBack, wantPlane, sizeof planeBack));
}

// The moved environment reaches the device: a draw after a change
// validates it, and the mirror takes the new values.
TEST(TextureEnvDraw, ADrawAfterAnEnvironmentChangeValidatesIt) {
  // This test uses a real window surface and no fixture, so it resolves its entry points itself.
  qmtest::EglWindow window(64, 0, 0);
  ASSERT_TRUE(window.current());
  GLContext* gc = qmtest::eglCurrentGLContext();
  ASSERT_NE(gc, nullptr);
  auto proc = [](const char* n) { return eglGetProcAddress(n); };
  auto texEnvi = reinterpret_cast<void (*)(GLenum, GLenum, GLint)>(proc("glTexEnvi"));
  auto texEnvfv = reinterpret_cast<void (*)(GLenum, GLenum, const GLfloat*)>(proc("glTexEnvfv"));
  auto texGeni = reinterpret_cast<void (*)(GLenum, GLenum, GLint)>(proc("glTexGeni"));
  auto enableClientState = reinterpret_cast<void (*)(GLenum)>(proc("glEnableClientState"));
  auto vertexPointer =
      reinterpret_cast<void (*)(GLint, GLenum, GLsizei, const void*)>(proc("glVertexPointer"));
  auto drawArrays = reinterpret_cast<void (*)(GLenum, GLint, GLsizei)>(proc("glDrawArrays"));
  auto finish = reinterpret_cast<void (*)()>(proc("glFinish"));
  auto getError = reinterpret_cast<GLenum (*)()>(proc("glGetError"));

  // A client vertex array is read at draw time, so this array has to outlive both draws.
  const GLfloat tri[6] = {-1, -1, 1, -1, 0, 1};
  enableClientState(GL_VERTEX_ARRAY);
  vertexPointer(2, GL_FLOAT, 0, tri);
  // The first draw validates the state of the new context, so what the second one finds pending
  // comes from the calls in between.
  drawArrays(GL_TRIANGLES, 0, 3);
  finish();

  texEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_DECAL);
  const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  texEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
  texGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
  // Shows that the changes are pending before the draw; without it, the cleared bit afterwards
  // would prove nothing.
  EXPECT_NE(gc->state.pendingDirty.unitMask & 1, 0u);
  drawArrays(GL_TRIANGLES, 0, 3);
  finish();
  EXPECT_EQ(getError(), 0u);
  EXPECT_EQ(gc->state.pendingDirty.unitMask & 1, 0u);
  // The shadow is the validated copy. It must hold the new mode and colour, and for generation the
  // indices are unit 0 and coordinate 1, which is T.
  EXPECT_EQ(gc->state.shadow.unitEnv[0].mode, GLenum(GL_DECAL));
  EXPECT_EQ(0, std::memcmp(gc->state.shadow.unitEnv[0].color, colour, sizeof colour));
  EXPECT_EQ(gc->state.shadow.unitTexGen[0][1].mode, GLenum(GL_SPHERE_MAP));
}

}  // namespace
