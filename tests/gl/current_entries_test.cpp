// The colour, secondary-colour, fog-coordinate and edge-flag commands outside
// glBegin/glEnd, through the real loader: conversions into the current
// values, the deferred colour with colour material, and the drawing of
// pending vertices before a value they consume changes.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "../support/egl_support.h"
#include "gl/context.h"
#include "gl_gen/entries.h"
#include "gl/immediate.h"

namespace {

// Gives each test a current desktop context, whose internal state the tests compare with what the
// commands and queries do. Some tests also write that state directly to reach conditions that
// would otherwise need real draws.
class CurrentEntries : public qmtest::EglTest {
 protected:
  void SetUp() override {
    EglTest::SetUp();
    gc = makeCurrent(qmtest::EglApi::Compat);
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests use gc
    // and getFloatv without checking them again.
    ASSERT_NE(gc, nullptr);
    getFloatv = proc<void (*)(GLenum, GLfloat*)>("glGetFloatv");
    ASSERT_NE(getFloatv, nullptr);
  }

  // Fixes the attributes the pipeline consumes, as a state change would.
  void consume(uint32_t mask) {
    // With the stale mark cleared, the mask set next counts as current and is not worked out again
    // from the GL state by the following command.
    gc->imm.immNeededStale = 0;
    gc->imm.immNeededMask = mask;
  }

  // Attribute n is bit n of the 32-bit masks, so attrib must be below 32.
  static uint32_t bit(uint32_t attrib) { return 1u << attrib; }

  GLContext* gc = nullptr;
  void (*getFloatv)(GLenum, GLfloat*) = nullptr;
};

// Stricter than ==: it tells -0.0 from +0.0 and notices a difference in the last bit, which is how
// a conversion done in another order of operations would show.
bool sameBits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

TEST_F(CurrentEntries, CommandsSetTheCurrentValuesAsConverted) {
  auto c3b = proc<void (*)(GLbyte, GLbyte, GLbyte)>("glColor3b");
  auto c3ub = proc<void (*)(GLubyte, GLubyte, GLubyte)>("glColor3ub");
  auto c4ub = proc<void (*)(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub");
  auto c3s = proc<void (*)(GLshort, GLshort, GLshort)>("glColor3s");
  auto c3i = proc<void (*)(GLint, GLint, GLint)>("glColor3i");
  auto c3ui = proc<void (*)(GLuint, GLuint, GLuint)>("glColor3ui");
  auto c4us = proc<void (*)(GLushort, GLushort, GLushort, GLushort)>("glColor4us");
  auto c4f = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  auto c4dv = proc<void (*)(const GLdouble*)>("glColor4dv");
  auto s3b = proc<void (*)(GLbyte, GLbyte, GLbyte)>("glSecondaryColor3b");
  auto s3f = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glSecondaryColor3f");
  auto s3usv = proc<void (*)(const GLushort*)>("glSecondaryColor3usv");
  auto s3i = proc<void (*)(GLint, GLint, GLint)>("glSecondaryColor3i");
  auto fogf = proc<void (*)(GLfloat)>("glFogCoordf");
  auto fogdv = proc<void (*)(const GLdouble*)>("glFogCoorddv");
  auto fogd = proc<void (*)(GLdouble)>("glFogCoordd");
  ASSERT_TRUE(c3b && c3ub && c4ub && c3s && c3i && c3ui && c4us && c4f && c4dv && s3b && s3f &&
              s3usv && s3i && fogf && fogdv && fogd);

  // Entry 1 of the module's byte table: 1 times the float nearest to 1/255.
  const float e1 = 1.0f / 255.0f;
  // Saved before any command runs, because the fog commands may write only component 0 of the
  // four.
  float fogRest[3];
  memcpy(fogRest, gc->state.current.fogCoord + 1, sizeof fogRest);
  // Picked for the narrowing to float: 0.1 has to be rounded, and 1e40 is beyond the float range
  // and becomes infinity. Element 3 also serves as the input of glFogCoorddv.
  const double d4[4] = {0.1, -2.0, 1e40, 0.5};
  const GLushort us3[3] = {65535, 0, 32768};
  struct Case {
    const char* what;
    std::function<void()> call;
    GLenum query;
    // The number of components compared: 4 for the colours, 1 for the fog coordinate.
    int n;
    std::vector<float> want;
  };
  // Primary signed bytes map as (2c + 1) / 255, so 0 gives 1/255 and 127 gives 255/255 = 1. Signed
  // shorts and the secondary signed bytes are simply scaled, so 0 stays 0 and -128 gives -128/127,
  // a little below -1 and not clamped. The expected values multiply by a rounded reciprocal
  // because a direct division can differ in the last bit. Three-component commands set the fourth
  // to 1.
  const Case cases[] = {
      {"Color3ub white", [&] { c3ub(255, 255, 255); }, GL_CURRENT_COLOR, 4, {1, 1, 1, 1}},
      {"Color4ub zero", [&] { c4ub(0, 0, 0, 0); }, GL_CURRENT_COLOR, 4, {0, 0, 0, 0}},
      {"Color3b zero is not black", [&] { c3b(0, 0, 0); }, GL_CURRENT_COLOR, 4, {e1, e1, e1, 1}},
      {"Color3b 127", [&] { c3b(127, 127, 127); }, GL_CURRENT_COLOR, 4, {1, 1, 1, 1}},
      {"Color3s unclamped", [&] { c3s(-32768, 0, 0); }, GL_CURRENT_COLOR, 4,
       {-32768.0f * (1.0f / 32767.0f), 0, 0, 1}},
      {"Color3i extremes", [&] { c3i(INT_MAX, 0, INT_MIN); }, GL_CURRENT_COLOR, 4, {1, 0, -1, 1}},
      {"Color3ui max", [&] { c3ui(UINT_MAX, 0, 0); }, GL_CURRENT_COLOR, 4, {1, 0, 0, 1}},
      {"Color4us", [&] { c4us(65535, 0, 0, 65535); }, GL_CURRENT_COLOR, 4, {1, 0, 0, 1}},
      {"Color4f", [&] { c4f(0.25f, -3.0f, 2.0f, 0.5f); }, GL_CURRENT_COLOR, 4,
       {0.25f, -3.0f, 2.0f, 0.5f}},
      {"Color4dv", [&] { c4dv(d4); }, GL_CURRENT_COLOR, 4, {float(0.1), -2, INFINITY, 0.5f}},
      {"SecondaryColor3b unclamped", [&] { s3b(-128, 0, 127); }, GL_CURRENT_SECONDARY_COLOR, 4,
       {-128.0f * (1.0f / 127.0f), 0, 1, 1}},
      {"SecondaryColor3f", [&] { s3f(0.25f, 0.5f, 0.75f); }, GL_CURRENT_SECONDARY_COLOR, 4,
       {0.25f, 0.5f, 0.75f, 1}},
      {"SecondaryColor3usv", [&] { s3usv(us3); }, GL_CURRENT_SECONDARY_COLOR, 4,
       {1, 0, 32768.0f * (1.0f / 65535.0f), 1}},
      {"SecondaryColor3i", [&] { s3i(INT_MIN, INT_MAX, 0); }, GL_CURRENT_SECONDARY_COLOR, 4,
       {-1, 1, 0, 1}},
      {"FogCoordf", [&] { fogf(-7.5f); }, GL_CURRENT_FOG_COORD, 1, {-7.5f}},
      {"FogCoordd rounds", [&] { fogd(0.1); }, GL_CURRENT_FOG_COORD, 1, {float(0.1)}},
      {"FogCoorddv", [&] { fogdv(d4 + 3); }, GL_CURRENT_FOG_COORD, 1, {0.5f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.call();
    float got[4] = {};
    // The query has to come before the record is compared: a primary colour may still be waiting,
    // and reading it is what moves it into the current state.
    getFloatv(c.query, got);
    // The stored record is checked beside the query result, so a conversion made only on the way
    // out would be noticed.
    const float* record = c.query == GL_CURRENT_COLOR             ? gc->state.current.color
                          : c.query == GL_CURRENT_SECONDARY_COLOR ? gc->state.current.secondaryColor
                                                                  : gc->state.current.fogCoord;
    for (int i = 0; i < c.n; ++i) {
      EXPECT_TRUE(sameBits(got[i], c.want[i])) << i << ": " << got[i] << " want " << c.want[i];
      EXPECT_TRUE(sameBits(record[i], c.want[i])) << i << ": " << record[i];
    }
  }
  // The fog coordinate's other components are left alone.
  EXPECT_EQ(memcmp(fogRest, gc->state.current.fogCoord + 1, sizeof fogRest), 0);
}

TEST_F(CurrentEntries, EdgeFlagByteIsStoredAsGiven) {
  auto edge = proc<void (*)(GLboolean)>("glEdgeFlag");
  auto edgev = proc<void (*)(const GLboolean*)>("glEdgeFlagv");
  auto getBooleanv = proc<void (*)(GLenum, GLboolean*)>("glGetBooleanv");
  ASSERT_TRUE(edge && edgev && getBooleanv);
  edge(GL_FALSE);
  EXPECT_EQ(gc->state.polygon.edgeFlag, 0);
  // Starts as neither boolean value, so an unchanged byte cannot pass for an answer.
  GLboolean b = 9;
  getBooleanv(GL_EDGE_FLAG, &b);
  EXPECT_EQ(b, GL_FALSE);
  // The byte is not reduced to 0 or 1. PendingVerticesAreDrawnOnlyBeforeARealChange relies on this
  // when it treats 2 and 1 as different flags.
  edge(2);
  EXPECT_EQ(gc->state.polygon.edgeFlag, 2);
  const GLboolean one = 1;
  edgev(&one);
  EXPECT_EQ(gc->state.polygon.edgeFlag, 1);
}

TEST_F(CurrentEntries, AConsumedColourWaitsUntilAReaderAppliesIt) {
  auto color = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  auto enable = proc<void (*)(GLenum)>("glEnable");
  ASSERT_TRUE(color && enable);
  // Lighting off: the fixed-function pipeline consumes the colour.
  const float waiting[4] = {0.5f, 0.25f, 0.125f, 0.75f};
  // The current colour starts as opaque white, so component 0 stays 1.0 for as long as 0.5 is only
  // waiting.
  color(waiting[0], waiting[1], waiting[2], waiting[3]);
  EXPECT_EQ(gc->state.current.color[0], 1.0f) << "the current colour waits";
  // Bit 0x8 of deferredFlags marks a waiting primary colour; its value lies in deferredColor until
  // a reader applies it.
  EXPECT_EQ(gc->state.deferredFlags & 0x8, 0x8);
  EXPECT_EQ(memcmp(gc->state.deferred.deferredColor, waiting, sizeof waiting), 0);
  float got[4];
  // The query applies the waiting colour first: it copies it to the current state, clears the bit
  // and then answers.
  getFloatv(GL_CURRENT_COLOR, got);
  EXPECT_EQ(memcmp(got, waiting, sizeof waiting), 0);
  EXPECT_EQ(memcmp(gc->state.current.color, waiting, sizeof waiting), 0);
  EXPECT_EQ(gc->state.deferredFlags & 0x8, 0);

  // Lit without colour material the colour is not consumed: current at once,
  // and a colour still waiting is dropped.
  color(0.0f, 0.0f, 1.0f, 1.0f);
  enable(GL_LIGHTING);
  // Enabling lighting must leave the blue colour waiting, or the next command would have nothing
  // to drop.
  ASSERT_EQ(gc->state.deferredFlags & 0x8, 0x8);
  color(0.75f, 0.0f, 0.0f, 0.5f);
  EXPECT_EQ(gc->state.deferredFlags & 0x8, 0);
  EXPECT_EQ(gc->state.current.color[0], 0.75f);
  EXPECT_EQ(gc->state.current.color[3], 0.5f);
  EXPECT_EQ(gc->state.deferred.deferredColor[0], 0.75f) << "the deferred copy follows";
  getFloatv(GL_CURRENT_COLOR, got);
  // Blue would be 1 if the dropped colour had been applied after all; the red one has 0 there.
  EXPECT_EQ(got[2], 0.0f);
}

TEST_F(CurrentEntries, ColourMaterialFollowsTheCurrentColour) {
  auto color = proc<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f");
  auto enable = proc<void (*)(GLenum)>("glEnable");
  auto colorMaterial = proc<void (*)(GLenum, GLenum)>("glColorMaterial");
  ASSERT_TRUE(color && enable && colorMaterial);
  // The face and mode are chosen before GL_COLOR_MATERIAL is enabled, since the defaults would
  // make the ambient colour and the back face follow as well.
  colorMaterial(GL_FRONT, GL_DIFFUSE);
  enable(GL_LIGHTING);
  enable(GL_COLOR_MATERIAL);
  // Index 0 is the front material and index 1 the back one.
  const float* front = gc->state.lighting.material[0].diffuse;
  const float* back = gc->state.lighting.material[1].diffuse;
  // Taken after the enables, so the comparison at the end covers only what the colour commands do.
  const float backBefore = back[0];

  // Consumed (lit with colour material): the material changes when the
  // waiting colour is applied.
  color(0.5f, 0.5f, 0.5f, 1.0f);
  EXPECT_NE(front[0], 0.5f);
  float got[4];
  // Applying the waiting colour also carries it into the material, so one query brings both up to
  // date.
  getFloatv(GL_CURRENT_COLOR, got);
  EXPECT_EQ(front[0], 0.5f);
  EXPECT_EQ(front[3], 1.0f);

  // Not consumed: the material changes at once, on the chosen face only.
  consume(0);
  // With an empty mask nothing consumes the colour, so no query is needed before the material is
  // read.
  color(0.25f, 0.0f, 1.0f, 0.5f);
  EXPECT_EQ(front[0], 0.25f);
  EXPECT_EQ(front[2], 1.0f);
  EXPECT_EQ(front[3], 0.5f);
  EXPECT_EQ(back[0], backBefore);
}

// What the flush-on-change commands do while vertices are pending.
TEST_F(CurrentEntries, PendingVerticesAreDrawnOnlyBeforeARealChange) {
  auto secondary = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glSecondaryColor3f");
  auto fog = proc<void (*)(GLfloat)>("glFogCoordf");
  auto edge = proc<void (*)(GLboolean)>("glEdgeFlag");
  ASSERT_TRUE(secondary && fog && edge);
  // These point into the live state, so the lambdas in the table see the values as they are after
  // each command.
  float* sc = gc->state.current.secondaryColor;
  float* fc = gc->state.current.fogCoord;
  // NaN differs even from itself, so storing it counts as a change every time.
  const float nan = std::nanf("");

  struct Case {
    const char* what;
    uint32_t consumed;
    // Attributes marked as present in the previous layout. A command for one of them draws and
    // stores even when the value is the same.
    uint32_t inResetLayout;
    std::function<void()> call;
    // Whether the pending state must have been left by the time the command returns.
    bool drawn;
    std::function<bool()> stored;
  };
  const uint32_t kSec = bit(kGLAttribSecondaryColor), kFog = bit(kGLAttribFogCoord),
                 kEdge = bit(kGLAttribEdgeFlag);
  // Each case starts from secondary (0, 0.5, 0.5, 7), fog 0.5 and edge flag 2. An equal value for
  // a consumed attribute is skipped entirely, so the 7 survives; a store would make it 1. The
  // comparison is by value, so -0.0 is skipped and the +0.0 stays. An attribute that is not
  // consumed is stored without drawing.
  const Case cases[] = {
      {"secondary unchanged", kSec, 0, [&] { secondary(0.0f, 0.5f, 0.5f); }, false,
       [&] { return sc[3] == 7.0f; }},
      {"secondary -0.0 equals +0.0", kSec, 0, [&] { secondary(-0.0f, 0.5f, 0.5f); }, false,
       [&] { return !std::signbit(sc[0]) && sc[3] == 7.0f; }},
      {"secondary changed", kSec, 0, [&] { secondary(0.5f, 0.5f, 0.25f); }, true,
       [&] { return sc[2] == 0.25f && sc[3] == 1.0f; }},
      {"secondary NaN", kSec, 0, [&] { secondary(nan, 0.5f, 0.5f); }, true,
       [&] { return std::isnan(sc[0]); }},
      {"secondary in the reset layout", kSec, kSec, [&] { secondary(0.0f, 0.5f, 0.5f); }, true,
       [&] { return sc[3] == 1.0f; }},
      {"secondary not consumed", kFog, 0, [&] { secondary(0.0f, 1.0f, 0.0f); }, false,
       [&] { return sc[1] == 1.0f; }},
      {"fog unchanged", kFog, 0, [&] { fog(0.5f); }, false, [&] { return fc[0] == 0.5f; }},
      {"fog changed", kFog, 0, [&] { fog(3.0f); }, true, [&] { return fc[0] == 3.0f; }},
      {"fog in the reset layout", kFog, kFog, [&] { fog(0.5f); }, true,
       [&] { return fc[0] == 0.5f; }},
      {"fog not consumed", kSec | kEdge, 0, [&] { fog(4.0f); }, false,
       [&] { return fc[0] == 4.0f; }},
      {"edge flag unchanged", kEdge, 0, [&] { edge(2); }, false,
       [&] { return gc->state.polygon.edgeFlag == 2; }},
      {"edge flag 2 then 1 is a change", kEdge, 0, [&] { edge(1); }, true,
       [&] { return gc->state.polygon.edgeFlag == 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written straight into the state, since the commands under test could draw or skip the store.
    // This also keeps the cases independent of their order.
    sc[0] = 0.0f;
    sc[1] = sc[2] = 0.5f;
    sc[3] = 7.0f;  // shows whether a store happened
    fc[0] = 0.5f;
    gc->state.polygon.edgeFlag = 2;
    // Set for every case before the pending state, so that the command sees exactly the mask of
    // its row.
    consume(c.consumed);
    gc->imm.immPrevPresentMask = c.inResetLayout;
    // Only the state is set and no vertices are issued; leaving this state is the sign that the
    // command went to draw. AHeldBatchIsDrawnBeforeTheChange covers real vertices.
    gc->beginEndState = kGLVerticesPending;
    c.call();
    EXPECT_EQ(gc->beginEndState, c.drawn ? kGLOutsideBeginEnd : kGLVerticesPending);
    EXPECT_TRUE(c.stored());
  }
  gc->beginEndState = kGLOutsideBeginEnd;

  // Deferred list geometry is drawn first by every command, changed or not;
  // the colour commands never draw pending vertices.
  auto color = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glColor3f");
  ASSERT_NE(color, nullptr);
  // With nothing consumed, no attribute change can be the reason for drawing; only the pending
  // list geometry can.
  consume(0);
  const std::function<void()> all[] = {[&] { secondary(0.5f, 0.5f, 0.5f); },
                                       [&] { fog(0.5f); }, [&] { edge(2); },
                                       [&] { color(1, 1, 1); }};
  for (const auto& call : all) {
    // Set again for each command, because the one before has already left this state.
    gc->beginEndState = kGLListGeometryPending;
    call();
    EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  }
  // Even a consumed and changed colour leaves the vertices pending: it is deferred, as in
  // AConsumedColourWaitsUntilAReaderAppliesIt, so the batch does not lose the colour it was issued
  // with.
  consume(bit(kGLAttribColor));
  gc->beginEndState = kGLVerticesPending;
  color(0.0f, 1.0f, 0.0f);
  EXPECT_EQ(gc->beginEndState, kGLVerticesPending);
  // Put back by hand so that the test does not end with vertices marked as pending that were never
  // issued.
  gc->beginEndState = kGLOutsideBeginEnd;
}

// A batch of real vertices held back is drawn before a changed secondary
// colour becomes current.
TEST_F(CurrentEntries, AHeldBatchIsDrawnBeforeTheChange) {
  auto begin = proc<void (*)(GLenum)>("glBegin");
  auto vertex = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glVertex3f");
  auto secondary = proc<void (*)(GLfloat, GLfloat, GLfloat)>("glSecondaryColor3f");
  ASSERT_TRUE(begin && vertex && secondary);
  begin(GL_POINTS);
  vertex(0, 0, 0);
  vertex(1, 0, 0);
  // Confirms that both vertices were collected and not drawn at once; without them the batch count
  // below would prove nothing.
  ASSERT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 2u);
  // Hold the batch back as a kept glEnd would.
  gc->imm.immLayoutBits = gc->imm.immBatchFormat;
  gc->imm.immBatchFormat = 0;
  gc->beginEndState = kGLVerticesPending;
  // The offset and the block pointer change together. Both must select the outside entries, or the
  // next command would run as if still between glBegin and glEnd.
  gc->dispatchOffset = GL_BLOCK_OFFSET(outsideBlock);
  gc->currentExecBlock = &gc->outsideBlock;
  // Position is in the mask because the held vertices carry it, and the secondary colour so that
  // its change forces the draw.
  consume(bit(kGLAttribPosition) | bit(kGLAttribSecondaryColor));
  // Read right before the command, so the increase of one belongs to the held batch alone.
  const uint32_t batches = gc->draw.batchCount;
  secondary(0.0f, 0.0f, 1.0f);
  EXPECT_EQ(gc->draw.batchCount, batches + 1);
  // An empty position slot shows that the vertices were used up and cannot be drawn a second time.
  EXPECT_EQ(gc->imm.immSlots[kGLAttribPosition].count, 0u);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  EXPECT_EQ(gc->state.current.secondaryColor[2], 1.0f);
}

}  // namespace
