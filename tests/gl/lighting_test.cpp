// Lights, light model, material and colour material through the real
// loader: range checks, eye-space positions and directions, integer and
// fixed-point conversions, colour-material tracking, the queries, and the
// material batch split inside glBegin/glEnd against a recording draw slot.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "../support/egl_support.h"
#include "api_gen/slot_numbers.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/lighting.h"

namespace {

// What one call of the recording draw slot saw. The values are copied at the time of the call
// because the test changes the material afterwards.
struct PartCall {
  uint32_t final;
  uint32_t firstVertex;
  float diffuseRed;  // front diffuse red when the part was drawn
};
std::vector<PartCall> gParts;

// Stands in the device table in place of the immediate draw. It records and draws nothing, and
// reads firstVertex and the material from the context at that moment, which is what shows the
// order of drawing and material change.
uint32_t recordPart(GLContext* gc, uint32_t final) {
  gParts.push_back({final, gc->draw.drawRecord.firstVertex, gc->state.lighting.material[0].diffuse[0]});
  return 1;
}

// Fixture that calls the entry points obtained by name from the loader and then looks directly
// into the context for the result. Tests call bind() first, since the pointers and gc are null
// until then.
class LightingTest : public qmtest::EglTest {
 protected:
  void bind(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    getError = proc<GLenum (*)()>("glGetError");
    lightf = proc<void (*)(GLenum, GLenum, GLfloat)>("glLightf");
    lightfv = proc<void (*)(GLenum, GLenum, const GLfloat*)>("glLightfv");
    getLightfv = proc<void (*)(GLenum, GLenum, GLfloat*)>("glGetLightfv");
    materialf = proc<void (*)(GLenum, GLenum, GLfloat)>("glMaterialf");
    materialfv = proc<void (*)(GLenum, GLenum, const GLfloat*)>("glMaterialfv");
    // Clears an error left from setting up, so the first check in a test sees only its own calls.
    getError();
  }
  // Empties the pending dirty bits, so that a following check sees just the bits of the next call.
  void clearDirty() { std::memset(&gc->state.pendingDirty, 0, sizeof gc->state.pendingDirty); }

  GLContext* gc = nullptr;
  GLenum (*getError)() = nullptr;
  void (*lightf)(GLenum, GLenum, GLfloat) = nullptr;
  void (*lightfv)(GLenum, GLenum, const GLfloat*) = nullptr;
  void (*getLightfv)(GLenum, GLenum, GLfloat*) = nullptr;
  void (*materialf)(GLenum, GLenum, GLfloat) = nullptr;
  void (*materialfv)(GLenum, GLenum, const GLfloat*) = nullptr;
};

TEST_F(LightingTest, LightRangesAndErrors) {
  bind();
  // A reference into the context, so the checks after the table see the values the calls left.
  const GLLightSource& l0 = gc->state.lights[0];
  EXPECT_EQ(l0.diffuse[0], 1.0f);
  EXPECT_EQ(gc->state.lights[1].diffuse[0], 0.0f);
  EXPECT_EQ(l0.spotCutoff, 180.0f);
  // The cutoff accepts up to 90 and the special value 180, so 90.5 is refused although it is below
  // 180. The exponent ends at 128 inclusive, and attenuation may be 0 but not negative.
  struct Case {
    GLenum pname;
    float value;
    bool accepted;
  } cases[] = {
      {GL_SPOT_CUTOFF, 180.0f, true},  {GL_SPOT_CUTOFF, 90.0f, true},
      {GL_SPOT_CUTOFF, 90.5f, false},  {GL_SPOT_CUTOFF, -1.0f, false},
      {GL_SPOT_EXPONENT, 128.0f, true}, {GL_SPOT_EXPONENT, 128.5f, false},
      {GL_LINEAR_ATTENUATION, 0.0f, true}, {GL_QUADRATIC_ATTENUATION, -0.1f, false},
  };
  for (const Case& c : cases) {
    clearDirty();
    lightf(GL_LIGHT0, c.pname, c.value);
    EXPECT_EQ(getError(), c.accepted ? 0u : static_cast<GLenum>(GL_INVALID_VALUE))
        << std::hex << c.pname << " " << c.value;
    // Word kGLDirtyLightIndex has one bit for light 0. A refused value must mark nothing, or state
    // would be sent to the device again without a change.
    EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtyLightIndex], c.accepted ? 1u : 0u);
  }
  // 90 is the last accepted cutoff in the table, so the two refused values after it left the state
  // alone.
  EXPECT_EQ(l0.spotCutoff, 90.0f);
  EXPECT_EQ(l0.spotExponent, 128.0f);

  // Lights are numbered from 0 to maxLights - 1, so this is the first name out of range.
  lightf(GL_LIGHT0 + gc->limits.maxLights, GL_SPOT_EXPONENT, 1.0f);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  lightf(GL_LIGHT0, GL_POSITION, 1.0f);  // not a scalar parameter
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  auto lightModelf = proc<void (*)(GLenum, GLfloat)>("glLightModelf");
  lightModelf(GL_LIGHT_MODEL_AMBIENT, 1.0f);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  lightModelf(GL_LIGHT_MODEL_COLOR_CONTROL, 5.0f);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  // 0.5 counts as true because it is not zero. Converting it to an integer first would give 0 and
  // turn two-sided lighting off.
  lightModelf(GL_LIGHT_MODEL_TWO_SIDE, 0.5f);
  EXPECT_EQ(gc->state.lighting.twoSide, 1);

  auto lightiv = proc<void (*)(GLenum, GLenum, const GLint*)>("glLightiv");
  // Integer colours map the largest integer to 1 and its negative to -1.
  const GLint diffuse[4] = {2147483647, 0, -2147483647, 2147483647};
  lightiv(GL_LIGHT1, GL_DIFFUSE, diffuse);
  const float expect[4] = {1, 0, -1, 1};
  EXPECT_EQ(0, std::memcmp(gc->state.lights[1].diffuse, expect, sizeof expect));
  GLint back[4];
  proc<void (*)(GLenum, GLenum, GLint*)>("glGetLightiv")(GL_LIGHT1, GL_DIFFUSE, back);
  // 2147483647 has no exact float, so the way back from 1.0 must not go through a rounded float
  // product, which would be 2147483648 and outside GLint.
  EXPECT_EQ(back[0], 2147483647);
  EXPECT_EQ(back[2], -2147483647);

  // The state is set directly to test the check alone. It is set back before the error is read,
  // because glGetError is itself not allowed between glBegin and glEnd.
  gc->beginEndState = kGLInsideBeginEnd;
  lightf(GL_LIGHT0, GL_SPOT_EXPONENT, 2.0f);
  gc->beginEndState = kGLOutsideBeginEnd;
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(LightingTest, PositionsAndDirectionsGoToEyeSpace) {
  bind();
  const GLfloat zero[4] = {0, 0, 0, 0};
  proc<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef")(1, 2, 3);
  // A position of four zeros gives neither a point nor a direction. Afterwards the eye position
  // reads (0, 0, 1, 0), which is also the default.
  lightfv(GL_LIGHT0, GL_POSITION, zero);
  const float dflt[4] = {0, 0, 1, 0};
  EXPECT_EQ(0, std::memcmp(gc->state.lights[0].positionEye, dflt, sizeof dflt));

  // w decides what the translation by (1, 2, 3) does: with w = 0 the direction is unchanged, with
  // w = 1 the origin moves to (1, 2, 3, 1).
  const GLfloat dir[4] = {0, 0, 1, 0}, point[4] = {0, 0, 0, 1};
  lightfv(GL_LIGHT0, GL_POSITION, dir);
  EXPECT_EQ(0, std::memcmp(gc->state.lights[0].positionEye, dflt, sizeof dflt));
  lightfv(GL_LIGHT1, GL_POSITION, point);
  const float eye[4] = {1, 2, 3, 1};
  EXPECT_EQ(0, std::memcmp(gc->state.lights[1].positionEye, eye, sizeof eye));
  GLfloat got[4];
  // The query returns the eye-space position as stored, not the object-space one given.
  getLightfv(GL_LIGHT1, GL_POSITION, got);
  EXPECT_EQ(0, std::memcmp(got, eye, sizeof eye));

  // The spot direction is transformed by the modelview and kept unnormalised.
  proc<void (*)(GLfloat, GLfloat, GLfloat)>("glScalef")(2, 2, 2);
  // Scaled by 2, the direction becomes (0, 0, -2), which the query returns. A unit copy is held
  // beside it, and the earlier translation does not touch a direction.
  const GLfloat spot[3] = {0, 0, -1};
  lightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spot);
  getLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, got);
  EXPECT_EQ(got[2], -2.0f);
  EXPECT_NEAR(gc->state.lights[0].spotDirectionUnit[2], -1.0f, 1e-5);  // fast reciprocal root
  EXPECT_EQ(getError(), 0u);
}

TEST_F(LightingTest, MaterialAndColorMaterial) {
  bind();
  const GLMaterialFace* m = gc->state.lighting.material;
  // Shininess out of range is clamped to 0 to 128 without an error, unlike the spot exponent,
  // which is refused.
  materialf(GL_FRONT, GL_SHININESS, 200.0f);
  EXPECT_EQ(m[0].shininess, 128.0f);
  materialf(GL_FRONT, GL_SHININESS, -5.0f);
  EXPECT_EQ(m[0].shininess, 0.0f);
  EXPECT_EQ(m[1].shininess, 0.0f);
  EXPECT_EQ(getError(), 0u);
  materialf(GL_FRONT, GL_DIFFUSE, 1.0f);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  clearDirty();
  const GLfloat red[4] = {1, 0, 0, 1};
  materialfv(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE, red);
  // Four bits are set, as many as two faces times the two parameters, ambient and diffuse.
  EXPECT_EQ(gc->state.pendingDirty.words[kGLDirtyLighting], 0x30C00u);

  auto colorMaterial = proc<void (*)(GLenum, GLenum)>("glColorMaterial");
  colorMaterial(GL_FRONT, GL_SHININESS);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  gc->state.enables.colorMaterial = 1;
  const float current[4] = {0.25f, 0.5f, 0.75f, 1.0f};
  std::memcpy(gc->state.current.color, current, sizeof current);
  // Tracking starts with the colour that is current now, so the diffuse value changes without a
  // new glColor call.
  colorMaterial(GL_FRONT, GL_DIFFUSE);  // applies the current colour at once
  EXPECT_EQ(0, std::memcmp(m[0].diffuse, current, sizeof current));
  const GLfloat green[4] = {0, 1, 0, 1};
  materialfv(GL_FRONT, GL_DIFFUSE, green);  // tracked: ignored
  // 0.5 is the green of the tracked current colour. The 1 given through glMaterialfv did not
  // replace it.
  EXPECT_EQ(m[0].diffuse[1], 0.5f);
  // Only the front face is tracked, so the back takes the value as usual.
  materialfv(GL_BACK, GL_DIFFUSE, green);
  EXPECT_EQ(m[1].diffuse[1], 1.0f);
  materialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, green);
  EXPECT_EQ(m[0].diffuse[1], 1.0f);
  EXPECT_EQ(getError(), 0u);
  gc->state.enables.colorMaterial = 0;

  auto getMaterialfv = proc<void (*)(GLenum, GLenum, GLfloat*)>("glGetMaterialfv");
  // The nines show whether a failing query writes: both refused queries below must leave them in
  // place.
  GLfloat out[4] = {9, 9, 9, 9};
  getMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, out);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  getMaterialfv(GL_FRONT, GL_AMBIENT_AND_DIFFUSE, out);
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(out[0], 9.0f);
  getMaterialfv(GL_BACK, GL_DIFFUSE, out);
  EXPECT_EQ(out[1], 1.0f);
}

TEST_F(LightingTest, FixedPointFormsOfGLES1) {
  bind(qmtest::EglApi::ES1);
  auto lightx = proc<void (*)(GLenum, GLenum, GLfixed)>("glLightx");
  auto getLightxv = proc<void (*)(GLenum, GLenum, GLfixed*)>("glGetLightxv");
  // GLfixed has 16 fraction bits, so 0x20000 is 131072 / 65536 = 2.0, and the query has to convert
  // back to the same integer.
  lightx(GL_LIGHT0, GL_SPOT_EXPONENT, 0x20000);
  EXPECT_EQ(gc->state.lights[0].spotExponent, 2.0f);
  GLfixed out[4] = {};
  getLightxv(GL_LIGHT0, GL_SPOT_EXPONENT, out);
  EXPECT_EQ(out[0], 0x20000);
  out[0] = 5;
  getLightxv(GL_LIGHT0, GL_EMISSION, out);  // not a light parameter: nothing stored
  EXPECT_EQ(getError(), static_cast<GLenum>(GL_INVALID_ENUM));
  EXPECT_EQ(out[0], 5);
  auto lightModelx = proc<void (*)(GLenum, GLfixed)>("glLightModelx");
  // As a fixed-point number 1 is only 1/65536, but any value other than zero turns the flag on.
  lightModelx(GL_LIGHT_MODEL_TWO_SIDE, 1);
  EXPECT_EQ(gc->state.lighting.twoSide, 1);
}

// A material change between vertices must not affect those already given. With lighting on, the
// stored vertices are drawn first with the old material, and the rest of the batch follows as
// another part.
TEST_F(LightingTest, MaterialInsideBeginEndDrawsTheBatchInParts) {
  bind();
  // Kept so the real draw function can be put back at the end, before the fixture tears the
  // context down.
  GLDeviceFn saved = gc->deviceTable.slots[6];
  __glDeviceStore<kDevDrawImmediate>(gc->deviceTable, &recordPart);
  gParts.clear();
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto end = proc<void (*)()>("glEnd");
  auto vertex = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  const GLfloat red[4] = {1, 0, 0, 1}, blue[4] = {0, 0, 1, 1};
  gc->state.enables.lighting = 1;

  begin(GL_TRIANGLES);
  // The glEnd entry used inside a batch, taken before any split. Comparing with it later shows
  // that a split leaves no other entry behind once the batch is over.
  const GLEntryPoint plainEnd = gc->insideBlock.slots[kSlotEnd];
  materialfv(GL_FRONT, GL_DIFFUSE, red);  // no vertex yet: nothing drawn
  EXPECT_TRUE(gParts.empty());
  for (int i = 0; i < 3; ++i) vertex(float(i), 0, 0);
  materialfv(GL_FRONT, GL_DIFFUSE, blue);
  ASSERT_EQ(gParts.size(), 1u);
  // final is 0 because the batch goes on. The part covers vertices 0 to 2, one whole triangle.
  EXPECT_EQ(gParts[0].final, 0u);
  EXPECT_EQ(gParts[0].firstVertex, 0u);
  EXPECT_EQ(gParts[0].diffuseRed, 1.0f);  // drawn with the old material
  // The next part begins at vertex 3, after those already drawn, so no vertex is drawn twice.
  EXPECT_EQ(gc->materialSplit.immSplitStart, 3u);
  for (int i = 0; i < 3; ++i) vertex(float(i), 1, 0);
  end();
  EXPECT_EQ(getError(), 0u);
  ASSERT_EQ(gParts.size(), 2u);
  EXPECT_EQ(gParts[1].final, 1u);
  EXPECT_EQ(gParts[1].firstVertex, 3u);
  // The second part sees the blue material, whose red is 0, so the change took effect between the
  // two draws.
  EXPECT_EQ(gParts[1].diffuseRed, 0.0f);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  // Back to 0, or the next batch would start its first part in the middle.
  EXPECT_EQ(gc->materialSplit.immSplitStart, 0u);
  EXPECT_EQ(gc->insideBlock.slots[kSlotEnd], plainEnd);

  // With lighting off the material changes for the whole batch, no part drawn.
  gParts.clear();
  // Without lighting the material does not affect the colour of vertices, so there is no reason to
  // split.
  gc->state.enables.lighting = 0;
  begin(GL_TRIANGLES);
  for (int i = 0; i < 3; ++i) vertex(float(i), 0, 0);
  materialfv(GL_FRONT, GL_DIFFUSE, red);
  EXPECT_TRUE(gParts.empty());
  EXPECT_EQ(gc->insideBlock.slots[kSlotEnd], plainEnd);
  end();
  EXPECT_EQ(gc->state.lighting.material[0].diffuse[0], 1.0f);
  gc->deviceTable.slots[6] = saved;
}

}  // namespace
