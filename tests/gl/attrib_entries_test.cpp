// The colour, secondary-colour, normal, fog, edge-flag and texture-coordinate
// entry points inside glBegin/glEnd: the conversion of every argument type,
// the layout the first vertex builds, widening when a later vertex brings a
// new attribute, the switch to the full layout, values that go straight to
// the current state, the ES entries and the colour-index commands.
#include "attrib_entries_test.h"

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

#include "api_gen/slot_numbers.h"
#include "gl/attrib_entries.h"

namespace {

using immtest::expectFloats;
using immtest::kAll;
using immtest::kColor;
using immtest::kEdge;
using immtest::kNormal;
using immtest::kSecondary;
using immtest::kTex0;

// Each test opens a primitive with begin(), which sets the consumed-attribute masks by hand after
// __glim_Begin, then calls entry points directly and reads slots or vertex words before
// __glim_End. A test that needs other state, such as current values or lighting, sets it on gc
// itself.
class AttribEntries : public immtest::ImmFixture {};

// One command given before the first vertex of a primitive, and the words it
// leaves in that vertex.
struct ConversionRow {
  const char* name;
  std::function<void()> call;
  // Index into immSlots, so a row for texture unit 1 uses kGLAttribTexCoord0 + 1.
  uint32_t attribute;
  // The length matters as well as the values: it must equal the slot's size in words. A
  // one-component texture coordinate therefore lists two words, {-3, 0}.
  std::vector<float> want;
  // Zero asks for exact equality. The rows that expect infinity need it, because infinity minus
  // infinity is NaN and a difference test says nothing about them.
  float tolerance;
};

// Signed colour and normal arguments are divided by the type's largest positive value, so the most
// negative one lands just below -1: -128 / 127 = -1.007874 and -32768 / 32767 = -1.0000305.
// Texture coordinates are converted without scaling.
TEST_F(AttribEntries, EveryArgumentTypeConvertsWithoutClamping) {
  const float inf = std::numeric_limits<float>::infinity();
  // The value 16777217 is 2^24 + 1, which a float cannot hold. As a texture coordinate it becomes
  // 16777216, and as a colour or normal it gives 2^24 / 2^31 = 0.0078125 exactly. Likewise 1e40
  // exceeds the float range and becomes infinity.
  const std::vector<ConversionRow> rows = {
      {"Color3s", [] { __glim_Color3s(32767, -32768, 0); }, kGLAttribColor, {1.0f, -1.0000305f, 0.0f}, 1e-6f},
      {"Color3us", [] { __glim_Color3us(65535, 0, 65535); }, kGLAttribColor, {1.0f, 0.0f, 1.0f}, 0.0f},
      {"Color3i", [] { __glim_Color3i(2147483647, -2147483647 - 1, 16777217); }, kGLAttribColor,
       {1.0f, -1.0f, 0.0078125f}, 0.0f},
      {"Color3ui", [] { __glim_Color3ui(4294967295u, 0, 0); }, kGLAttribColor, {1.0f, 0.0f, 0.0f}, 0.0f},
      {"Color3dv", [] { const GLdouble v[3] = {0.1, 2.5, -3.0}; __glim_Color3dv(v); }, kGLAttribColor,
       {0.1f, 2.5f, -3.0f}, 0.0f},
      {"Color4sv", [] { const GLshort v[4] = {0, 32767, 0, -32767}; __glim_Color4sv(v); }, kGLAttribColor,
       {0.0f, 1.0f, 0.0f, -1.0f}, 0.0f},
      {"Color4d", [] { __glim_Color4d(1e40, 0.5, 0, 1); }, kGLAttribColor, {inf, 0.5f, 0.0f, 1.0f}, 0.0f},
      {"SecondaryColor3b", [] { __glim_SecondaryColor3b(-128, 0, 127); }, kGLAttribSecondaryColor,
       {-1.007874f, 0.0f, 1.0f}, 1e-6f},
      {"SecondaryColor3ubv", [] { const GLubyte v[3] = {255, 0, 51}; __glim_SecondaryColor3ubv(v); },
       kGLAttribSecondaryColor, {1.0f, 0.0f, 0.2f}, 1e-6f},
      {"SecondaryColor3uiv", [] { const GLuint v[3] = {4294967295u, 0, 0}; __glim_SecondaryColor3uiv(v); },
       kGLAttribSecondaryColor, {1.0f, 0.0f, 0.0f}, 0.0f},
      {"Normal3b", [] { __glim_Normal3b(-128, 127, 0); }, kGLAttribNormal, {-1.007874f, 1.0f, 0.0f}, 1e-6f},
      {"Normal3sv", [] { const GLshort v[3] = {-32768, 32767, 0}; __glim_Normal3sv(v); }, kGLAttribNormal,
       {-1.0000305f, 1.0f, 0.0f}, 1e-6f},
      {"Normal3i", [] { __glim_Normal3i(2147483647, -2147483647 - 1, 16777217); }, kGLAttribNormal,
       {1.0f, -1.0f, 0.0078125f}, 0.0f},
      {"Normal3d", [] { __glim_Normal3d(0.1, 1e40, -1e40); }, kGLAttribNormal, {0.1f, inf, -inf}, 0.0f},
      {"FogCoorddv", [] { const GLdouble v = 0.1; __glim_FogCoorddv(&v); }, kGLAttribFogCoord, {0.1f}, 0.0f},
      {"TexCoord1s", [] { __glim_TexCoord1s(-3); }, kGLAttribTexCoord0, {-3.0f, 0.0f}, 0.0f},
      {"TexCoord3iv", [] { const GLint v[3] = {16777217, 2, -7}; __glim_TexCoord3iv(v); }, kGLAttribTexCoord0,
       {16777216.0f, 2.0f, -7.0f}, 0.0f},
      {"MultiTexCoord4d", [] { __glim_MultiTexCoord4d(GL_TEXTURE1, 0.5, 1e40, 2, 3); }, kGLAttribTexCoord0 + 1,
       {0.5f, inf, 2.0f, 3.0f}, 0.0f},
  };
  for (const ConversionRow& row : rows) {
    SCOPED_TRACE(row.name);
    begin(GL_POINTS, kAll);
    row.call();
    // The slot is read before any vertex is given, so firstSlot shows what the command alone
    // wrote.
    const ImmAttribSlot& s = im().immSlots[row.attribute];
    // A fatal check, since the loop below would otherwise read words the slot does not own.
    ASSERT_EQ(s.size, row.want.size());
    for (size_t i = 0; i < row.want.size(); ++i) {
      if (row.tolerance == 0.0f)
        EXPECT_EQ(s.firstSlot[i], row.want[i]) << "component " << i;
      else
        EXPECT_NEAR(s.firstSlot[i], row.want[i], row.tolerance) << "component " << i;
    }
    __glim_Vertex2f(0, 0);
    __glim_End();
  }
}

// A signed byte c is stored as 2c + 1, with negative results raised to 0: 0 gives 1, 64 gives
// 0x81, 127 gives 0xFF, while -1 and -128 both give 0. Red is the lowest byte and alpha the
// highest, and three-component forms get alpha 0xFF. Unsigned bytes are stored unchanged.
TEST_F(AttribEntries, ByteColoursArePackedWithTwiceCPlusOne) {
  struct Row {
    const char* name;
    std::function<void()> call;
    uint32_t want;
  } rows[] = {
      {"Color3b", [] { __glim_Color3b(0, 64, 127); }, 0xFFFF8101u},
      {"Color3b negative", [] { __glim_Color3b(-1, -128, 5); }, 0xFF0B0000u},
      {"Color4bv", [] { const GLbyte v[4] = {127, 0, 1, 63}; __glim_Color4bv(v); }, 0x7F0301FFu},
      {"Color3ubv", [] { const GLubyte v[3] = {1, 2, 3}; __glim_Color3ubv(v); }, 0xFF030201u},
      {"Color4ub", [] { __glim_Color4ub(9, 8, 7, 6); }, 0x06070809u},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    begin(GL_POINTS, kColor);
    row.call();
    EXPECT_EQ(im().immBatchFormat, __glImmBit(kImmBitColorPacked));
    // The bits are copied out and compared as an integer. Read as a float, a word such as
    // 0xFFFF8101 is a NaN and would not even equal itself.
    uint32_t got;
    memcpy(&got, im().immSlots[kGLAttribColor].firstSlot, 4);
    EXPECT_EQ(got, row.want);
    __glim_Vertex2f(0, 0);
    __glim_End();
  }
}

TEST_F(AttribEntries, FirstVertexLaysAttributesOutInArrivalOrder) {
  begin(GL_TRIANGLES, kColor | kSecondary);
  __glim_Color3f(0.1f, 0.2f, 0.3f);
  __glim_SecondaryColor3f(0.4f, 0.5f, 0.6f);
  __glim_Vertex3f(1, 2, 3);
  // Three colour words, three secondary-colour words and three position words.
  EXPECT_EQ(im().immStride, 9u);
  // The expected value is 14337, whose base-64 digits are 3, 32 and 1, one for each of the three
  // commands. The order of the digits matters, so the same attributes arriving in another order
  // would not give this number.
  EXPECT_EQ(im().immFormatCodes, (3u * 64 + 32) * 64 + 1);
  const float want[9] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 1, 2, 3};
  for (uint32_t w = 0; w < 9; ++w) EXPECT_EQ(word(0, w), want[w]) << w;
  __glim_End();
}

TEST_F(AttribEntries, ColourBeforeTheFirstVertexKeepsOnePlace) {
  // The second colour of the same format overwrites the first; one of
  // another format drops the first from the vertex.
  begin(GL_POINTS, kColor);
  __glim_Color3f(0.1f, 0.1f, 0.1f);
  __glim_Color3f(0.2f, 0.3f, 0.4f);
  __glim_Vertex2f(5, 6);
  // Three colour words plus two position words; had both colours been kept, the stride would be 8.
  EXPECT_EQ(im().immStride, 5u);
  expectFloats(attrib(0, kGLAttribColor), {0.2f, 0.3f, 0.4f});
  __glim_End();

  begin(GL_POINTS, kColor);
  __glim_Color3f(0.1f, 0.1f, 0.1f);
  __glim_Color4f(0.5f, 0.6f, 0.7f, 0.8f);
  __glim_Vertex2f(5, 6);
  EXPECT_EQ(im().immBatchFormat, __glImmBit(kImmBitColor4) | __glImmBit(kImmBitPosition2));
  // Four colour words plus two for the position. The dropped three-float colour leaves no gap in
  // front of them.
  EXPECT_EQ(im().immStride, 6u);
  expectFloats(attrib(0, kGLAttribColor), {0.5f, 0.6f, 0.7f, 0.8f});
  __glim_End();
}

// Vertices already stored need a colour when one joins late, and they get the current colour from
// before the command. Three floats are enough only if that colour's alpha is 1, the value a
// three-float colour implies. With 0.5 or NaN the colour must join as four floats, although the
// command itself is Color3f.
TEST_F(AttribEntries, ALateColourWidensTheLayoutAndKeepsTheCurrentAlpha) {
  struct Row {
    float currentAlpha;
    uint32_t bit;  // the colour format that joins
  } rows[] = {{1.0f, kImmBitColor3}, {0.5f, kImmBitColor4}, {NAN, kImmBitColor4}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.currentAlpha);
    float* cur = gc->state.current.color;
    // These values differ from the Color3f below, so the checks can tell a filled-in vertex from
    // one that received the command.
    cur[0] = 0.25f, cur[1] = 0.5f, cur[2] = 0.75f, cur[3] = row.currentAlpha;
    begin(GL_LINE_STRIP, kColor);
    __glim_Vertex3f(1, 1, 1);
    __glim_Vertex3f(2, 2, 2);
    __glim_Color3f(0.9f, 0.8f, 0.7f);
    __glim_Vertex3f(3, 3, 3);
    ASSERT_EQ(vertices(), 3u);
    EXPECT_EQ(im().immBatchFormat, __glImmBit(kImmBitPosition3) | __glImmBit(row.bit));
    // Adding a new attribute keeps the compact layout; the fixed full layout is for a change of
    // format, as a later test shows.
    EXPECT_FALSE(im().immLayoutFixed);
    // The colour is appended behind the position.
    EXPECT_EQ(im().immSlots[kGLAttribColor].offset, 3u);
    for (uint32_t k = 0; k < 2; ++k) expectFloats(attrib(k, kGLAttribColor), {0.25f, 0.5f, 0.75f});
    expectFloats(attrib(2, kGLAttribColor), {0.9f, 0.8f, 0.7f});
    if (row.bit == kImmBitColor4) {
      // NaN compares unequal to itself, so that row has to be checked with isnan.
      EXPECT_TRUE(std::isnan(row.currentAlpha) ? std::isnan(attrib(0, kGLAttribColor)[3])
                                               : attrib(0, kGLAttribColor)[3] == row.currentAlpha);
      // Color3f supplies alpha 1 for its own vertex, whatever the current alpha was.
      EXPECT_EQ(attrib(2, kGLAttribColor)[3], 1.0f);
    }
    // The position must still be read correctly after the vertices were spread out to make room
    // for the colour.
    expectFloats(attrib(2, kGLAttribPosition), {3, 3, 3});
    __glim_End();
  }
}

// Filling earlier vertices with a packed colour does clamp, unlike the float entries. The current
// colour (1, 0.5, -0.2, 2) becomes bytes FF, 80, 00 and FF, because 0.5 * 255 = 127.5 rounds up to
// 128, and with red lowest that reads 0xFF0080FF.
TEST_F(AttribEntries, ALateByteColourPacksTheCurrentColourIntoEarlierVertices) {
  float* cur = gc->state.current.color;
  cur[0] = 1.0f, cur[1] = 0.5f, cur[2] = -0.2f, cur[3] = 2.0f;
  begin(GL_LINES, kColor);
  __glim_Vertex2f(1, 1);
  __glim_Color4ub(1, 2, 3, 4);
  __glim_Vertex2f(2, 2);
  EXPECT_EQ(im().immBatchFormat, __glImmBit(kImmBitPosition2) | __glImmBit(kImmBitColorPacked));
  uint32_t w0, w1;
  memcpy(&w0, attrib(0, kGLAttribColor), 4);
  memcpy(&w1, attrib(1, kGLAttribColor), 4);
  EXPECT_EQ(w0, 0xFF0080FFu);
  EXPECT_EQ(w1, 0x04030201u);
  __glim_End();
}

// The layout holds one format per attribute, so going from three to four colour floats after a
// vertex is stored cannot be a simple append. Stored vertices are rewritten with four words for
// colour and position, the absent alpha and w being filled with 1.
TEST_F(AttribEntries, AnotherColourFormatMidPrimitiveSwitchesToTheFullLayout) {
  begin(GL_TRIANGLES, kColor);
  __glim_Color3f(0.1f, 0.2f, 0.3f);
  __glim_Vertex3f(1, 1, 1);
  __glim_Color4f(0.4f, 0.5f, 0.6f, 0.7f);
  __glim_Vertex3f(2, 2, 2);
  EXPECT_TRUE(im().immLayoutFixed);
  EXPECT_EQ(im().immSlots[kGLAttribColor].size, 4u);
  expectFloats(attrib(0, kGLAttribColor), {0.1f, 0.2f, 0.3f, 1.0f});
  expectFloats(attrib(1, kGLAttribColor), {0.4f, 0.5f, 0.6f, 0.7f});
  expectFloats(attrib(1, kGLAttribPosition), {2, 2, 2, 1});
  __glim_End();
}

TEST_F(AttribEntries, FullLayoutKeepsOneValuePerVertex) {
  // Two secondary colours for one vertex: the second stays, and the next
  // vertex's value goes to the next place.
  begin(GL_TRIANGLES, kColor | kSecondary);
  __glim_Color3f(0.1f, 0.1f, 0.1f);
  __glim_Vertex3f(1, 1, 1);
  __glim_Color4f(0.2f, 0.2f, 0.2f, 0.2f);  // the full layout
  __glim_SecondaryColor3f(0.3f, 0.3f, 0.3f);
  __glim_SecondaryColor3f(0.4f, 0.5f, 0.6f);
  __glim_Vertex3f(2, 2, 2);
  __glim_SecondaryColor3f(0.7f, 0.8f, 0.9f);
  __glim_Vertex3f(3, 3, 3);
  ASSERT_TRUE(im().immLayoutFixed);
  // One place per vertex, not per command: vertex 0 got no secondary colour and vertex 1 got two.
  // The word checks below show that the second of those replaced the first instead of moving on to
  // vertex 2.
  EXPECT_EQ(im().immSlots[kGLAttribSecondaryColor].count, 3u);
  expectFloats(attrib(1, kGLAttribSecondaryColor), {0.4f, 0.5f, 0.6f});
  expectFloats(attrib(2, kGLAttribSecondaryColor), {0.7f, 0.8f, 0.9f});
  __glim_End();
}

// With an empty needed mask no attribute belongs in the vertex, so each command writes the current
// state directly, the last value wins, and the batch format stays 0 until the vertex itself
// arrives.
TEST_F(AttribEntries, UnconsumedAttributesBecomeCurrentAtOnce) {
  begin(GL_TRIANGLES, 0);
  __glim_SecondaryColor3f(0.1f, 0.2f, 0.3f);
  __glim_SecondaryColor3f(0.4f, 0.5f, 0.6f);
  __glim_FogCoordf(7.0f);
  // Stale r and q values are planted so that the check below proves TexCoord1f resets t and r to 0
  // and q to 1, not just s.
  gc->state.current.texCoords[0][2] = 5.0f;
  gc->state.current.texCoords[0][3] = 2.0f;
  __glim_TexCoord1f(0.25f);
  __glim_Color4f(0.5f, 0.25f, 0.125f, 0.75f);
  EXPECT_EQ(im().immBatchFormat, 0u) << "an unconsumed float colour takes no place";
  expectFloats(gc->state.current.color, {0.5f, 0.25f, 0.125f, 0.75f});
  // A byte colour that is not consumed is stored as floats, not packed: 51 / 255 = 0.2.
  __glim_Color3ub(255, 0, 51);
  __glim_Normal3f(0, 0, 1);
  EXPECT_EQ(im().immBatchFormat, 0u);
  EXPECT_EQ(im().immPendingBits, 0u);
  expectFloats(gc->state.current.secondaryColor, {0.4f, 0.5f, 0.6f, 1.0f});
  EXPECT_EQ(gc->state.current.fogCoord[0], 7.0f);
  expectFloats(gc->state.current.texCoords[0], {0.25f, 0.0f, 0.0f, 1.0f});
  expectFloats(gc->state.current.color, {1.0f, 0.0f, 0.2f, 1.0f}, 1e-6f);
  expectFloats(gc->state.current.normal, {0.0f, 0.0f, 1.0f, 1.0f});
  __glim_Vertex2f(0, 0);
  // Only the two position words, so none of the commands above left anything behind in the layout.
  EXPECT_EQ(im().immStride, 2u);
  __glim_End();
}

// With lighting on, a consumed normal goes both into the vertex and into the current state,
// without waiting for the end of the primitive.
TEST_F(AttribEntries, LitNormalsAreCurrentAtOnceAndSupersedeAWaitingOne) {
  gc->state.enables.lighting = 1;
  begin(GL_TRIANGLES, kNormal);
  gc->state.deferredFlags |= 0x4;  // a normal waiting from outside glBegin/glEnd
  __glim_Normal3f(0, 1, 0);
  // The newer normal replaces the waiting one, so its flag has to go as well.
  EXPECT_EQ(gc->state.deferredFlags & 0x4, 0);
  expectFloats(gc->state.current.normal, {0, 1, 0, 1});
  __glim_Vertex3f(1, 1, 1);
  __glim_Normal3s(0, 0, 32767);
  __glim_Vertex3f(2, 2, 2);
  expectFloats(gc->state.current.normal, {0, 0, 1, 1});
  expectFloats(attrib(0, kGLAttribNormal), {0, 1, 0});
  expectFloats(attrib(1, kGLAttribNormal), {0, 0, 1});
  __glim_End();
}

TEST_F(AttribEntries, TexCoordSizesAndWidening) {
  // glTexCoord2f then glTexCoord3f before the first vertex keeps only the
  // three-component form.
  begin(GL_POINTS, kTex0);
  __glim_TexCoord2f(1, 2);
  __glim_TexCoord3f(3, 4, 5);
  __glim_Vertex2f(0, 0);
  EXPECT_EQ(im().immBatchFormat, __glImmBit(kImmBitTexCoord3) | __glImmBit(kImmBitPosition2));
  expectFloats(attrib(0, kGLAttribTexCoord0), {3, 4, 5});
  __glim_End();

  // A unit first given in the third vertex while its current q is 2 joins
  // as four words, so the first two vertices keep q = 2.
  float* cur = gc->state.current.texCoords[0];
  // Here q alone forces four words: a two- or three-component form implies q = 1 and would lose
  // the 2 for the vertices already stored.
  cur[0] = 7, cur[1] = 8, cur[2] = 0, cur[3] = 2;
  begin(GL_TRIANGLES, kTex0);
  __glim_Vertex3f(1, 1, 1);
  __glim_Vertex3f(2, 2, 2);
  __glim_TexCoord2f(0.5f, 0.25f);
  __glim_Vertex3f(3, 3, 3);
  EXPECT_EQ(im().immBatchFormat, __glImmBit(kImmBitPosition3) | __glImmBit(kImmBitTexCoord4));
  expectFloats(attrib(0, kGLAttribTexCoord0), {7, 8, 0, 2});
  expectFloats(attrib(1, kGLAttribTexCoord0), {7, 8, 0, 2});
  // TexCoord2f in a four-word place must also write r = 0 and q = 1, or the current q of 2 would
  // leak into this vertex.
  expectFloats(attrib(2, kGLAttribTexCoord0), {0.5f, 0.25f, 0, 1});
  __glim_End();

  // A (s, t) unit given (s, t, r) later switches to the full layout, where
  // the unit is four words and a second coordinate of one vertex replaces
  // the first.
  begin(GL_TRIANGLES, kTex0);
  __glim_TexCoord2f(1, 2);
  __glim_Vertex3f(1, 1, 1);
  __glim_TexCoord3f(3, 4, 5);
  __glim_TexCoord4f(6, 7, 8, 9);
  __glim_Vertex3f(2, 2, 2);
  EXPECT_TRUE(im().immLayoutFixed);
  expectFloats(attrib(0, kGLAttribTexCoord0), {1, 2, 0, 1});
  expectFloats(attrib(1, kGLAttribTexCoord0), {6, 7, 8, 9});
  __glim_End();
}

TEST_F(AttribEntries, MultiTexCoordTargetsOutsideTheEightUnitsAreRefused) {
  begin(GL_POINTS, immtest::kTex0 | immtest::kTex1);
  // The error is cleared before each call, so that an error left by an earlier one cannot satisfy
  // the check.
  gc->errorCode = 0;
  __glim_MultiTexCoord2f(GL_TEXTURE0 + 8, 1, 2);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  gc->errorCode = 0;
  // The target just below the first unit, the other end of the accepted range GL_TEXTURE0 to
  // GL_TEXTURE7.
  __glim_MultiTexCoord2f(GL_TEXTURE0 - 1, 1, 2);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));
  EXPECT_EQ(im().immBatchFormat, 0u);
  gc->errorCode = 0;
  __glim_MultiTexCoord2f(GL_TEXTURE7, 1, 2);  // accepted; unit 7 is not consumed
  EXPECT_EQ(gc->errorCode, 0u);
  expectFloats(gc->state.current.texCoords[7], {1, 2, 0, 1});
  // Integer coordinates are not scaled: 4 stays 4.0, and the single component takes two words with
  // t = 0.
  __glim_MultiTexCoord1i(GL_TEXTURE1, 4);
  __glim_Vertex2f(0, 0);
  expectFloats(attrib(0, kGLAttribTexCoord0 + 1), {4, 0});
  __glim_End();
}

// Edge flags are kept per vertex in immEdgeFlags, beside the vertex words. In a triangle strip or
// in lines the command changes only the current flag, even though the needed mask asks for edge
// flags.
TEST_F(AttribEntries, EdgeFlagsGoToTheirBufferOnlyWherePolygonEdgesExist) {
  gc->state.polygon.edgeFlag = 1;
  begin(GL_TRIANGLE_STRIP, kEdge);
  __glim_EdgeFlag(0);
  EXPECT_EQ(gc->state.polygon.edgeFlag, 0);
  EXPECT_EQ(im().immBatchFormat, 0u);
  __glim_Vertex2f(0, 0);
  __glim_End();

  // The strip left the current flag at 0. It is set to 1 again so that the zeros found below must
  // come from the EdgeFlag(0) in this primitive.
  gc->state.polygon.edgeFlag = 1;
  begin(GL_TRIANGLES, kEdge);
  __glim_EdgeFlag(0);
  __glim_Vertex2f(0, 0);
  __glim_Vertex2f(1, 0);  // repeats the previous flag
  const GLboolean on = 1;
  __glim_EdgeFlagv(&on);
  __glim_Vertex2f(1, 1);
  EXPECT_EQ(im().immEdgeFlags[0], 0);
  EXPECT_EQ(im().immEdgeFlags[1], 0);
  EXPECT_NE(im().immEdgeFlags[2], 0);
  EXPECT_EQ(im().immStride, 2u);  // the flag takes no place in the vertex
  // The flag is the byte as passed, not reduced to 0 or 1, inside as outside.
  __glim_EdgeFlag(2);
  __glim_Vertex2f(0, 1);
  // Both 2 and 0x80 have their lowest bit clear, so storing only that bit would give 0, and
  // normalising would give 1. Either would fail the checks below.
  const GLboolean odd = 0x80;
  __glim_EdgeFlagv(&odd);
  __glim_Vertex2f(0, 2);
  EXPECT_EQ(im().immEdgeFlags[3], 2);
  EXPECT_EQ(im().immEdgeFlags[4], 0x80);
  __glim_End();

  begin(GL_LINES, kEdge);
  __glim_EdgeFlag(2);  // no polygon edges: the current flag only
  EXPECT_EQ(gc->state.polygon.edgeFlag, 2);
  __glim_Vertex2f(0, 0);
  __glim_End();
}

// A byte colour meeting a four-float layout is converted to floats rather than forcing the full
// layout. The command also puts its float version into the inside-primitive dispatch table, so
// later calls through the table go straight there.
TEST_F(AttribEntries, Color4ubvTurnsIntoAFourFloatCommandInAFourFloatLayout) {
  begin(GL_TRIANGLES, kColor);
  __glim_Color4f(0.1f, 0.2f, 0.3f, 0.4f);
  __glim_Vertex2f(0, 0);
  const GLubyte bytes[4] = {255, 0, 51, 255};
  __glim_Color4ubv(bytes);
  __glim_Vertex2f(1, 1);
  EXPECT_FALSE(im().immLayoutFixed);
  expectFloats(attrib(1, kGLAttribColor), {1.0f, 0.0f, 0.2f, 1.0f}, 1e-6f);
  EXPECT_EQ(gc->insideBlock.slots[kSlotColor4ubv],
            reinterpret_cast<GLEntryPoint>(&__glimAsFloat_Color4ubv));
  __glim_End();

  // From then on the command joins a new layout as four floats.
  begin(GL_TRIANGLES, kColor);
  // Called by name because the tests bypass the dispatch table, where this function now sits.
  __glimAsFloat_Color4ubv(bytes);
  __glim_Vertex2f(0, 0);
  EXPECT_EQ(im().immBatchFormat, __glImmBit(kImmBitColor4) | __glImmBit(kImmBitPosition2));
  __glim_End();
}

TEST_F(AttribEntries, ApiKindSwitchesAndFixedPointEntries) {
  // Outside any primitive (an ES context has none) colours and normals are
  // current values at once.
  gc->apiKind = kGLApiES1;
  // Fixed-point arguments have 16 fraction bits, so 65536 is 1.0 and 32768 is 0.5. The next call
  // shows that results outside 0 to 1 are kept.
  __glimES1_Color4x(65536, 32768, 0, 65536);
  expectFloats(gc->state.current.color, {1.0f, 0.5f, 0.0f, 1.0f});
  __glimES1_Color4x(-65536, 0, 0, 131072);
  expectFloats(gc->state.current.color, {-1.0f, 0.0f, 0.0f, 2.0f});
  // 16777217 / 65536 is slightly more than 256, but the integer needs 25 bits and a float holds
  // 24, so the result is exactly 256.
  __glimES1_Color4x(16777217, 1, 0, 0);
  expectFloats(gc->state.current.color, {256.0f, 1.0f / 65536, 0.0f, 0.0f});
  __glimES1_Color4ub(255, 0, 255, 0);
  expectFloats(gc->state.current.color, {1.0f, 0.0f, 1.0f, 0.0f});
  __glimES1_Normal3x(65536, -32768, 1);
  expectFloats(gc->state.current.normal, {1.0f, -0.5f, 1.0f / 65536, 1.0f});
  __glimES1_MultiTexCoord4x(GL_TEXTURE1, 0x10000, 0x8000, 0, 0x10000);
  expectFloats(gc->state.current.texCoords[1], {1.0f, 0.5f, 0.0f, 1.0f});
  __glimES1_MultiTexCoord4f(GL_TEXTURE2, 1, 2, 3, 4);
  expectFloats(gc->state.current.texCoords[2], {1, 2, 3, 4});
  gc->errorCode = 0;
  __glimES1_MultiTexCoord4f(GL_TEXTURE0 + 8, 1, 2, 3, 4);
  EXPECT_EQ(gc->errorCode, uint32_t(GL_INVALID_ENUM));

  // An API kind none of the three: the switches do nothing.
  gc->apiKind = 7;
  __glim_Color4f(0.5f, 0.5f, 0.5f, 0.5f);
  __glim_Normal3f(0.5f, 0.5f, 0.5f);
  __glim_MultiTexCoord4f(GL_TEXTURE2, 9, 9, 9, 9);
  // The values left by the ES calls above must survive, which shows that none of the three
  // commands wrote anything.
  expectFloats(gc->state.current.color, {1.0f, 0.0f, 1.0f, 0.0f});
  expectFloats(gc->state.current.normal, {1.0f, -0.5f, 1.0f / 65536, 1.0f});
  expectFloats(gc->state.current.texCoords[2], {1, 2, 3, 4});
  // Restored before the fixture's TearDown destroys the context, which was not created with kind
  // 7.
  gc->apiKind = kGLApiDesktop;
}

// The drawable configuration's index-mapping word and the imports' service.
int32_t gMappedIndex = 0;
uint32_t mapIndex(uint32_t, void*, int32_t index) {
  gMappedIndex = index;
  return 0xAAFF8000u;  // blue 255, green 128, red 0; bits 24-31 ignored
}

TEST_F(AttribEntries, ColourIndexMapsOnlyThroughTheConfiguredService) {
  begin(GL_POINTS, kColor);
  __glim_Indexi(5);
  __glim_Indexd(5.0);
  __glim_Indexf(5.0f);
  EXPECT_EQ(im().immBatchFormat, 0u);  // no mapping word: nothing happens

  uint32_t mode = 1;
  // Written by position, 120 bytes into the configuration. The commands start to act only once
  // this word is non-zero and the service below is installed.
  memcpy(reinterpret_cast<char*>(&gc->config) + 30 * 4, &mode, 4);
  gc->imports.indexToColor = &mapIndex;
  // The pair -2.9 and 2.9 pins truncation toward zero: rounding down would give -3 for the first,
  // and rounding to nearest would give 3 for the second.
  __glim_Indexd(-2.9);
  EXPECT_EQ(gMappedIndex, -2);
  __glim_Indexd(2.9);
  EXPECT_EQ(gMappedIndex, 2);
  __glim_Indexi(7);
  EXPECT_EQ(gMappedIndex, 7);
  const GLshort s = 3;
  __glim_Indexsv(&s);  // never acts
  EXPECT_EQ(gMappedIndex, 7);
  __glim_Vertex2f(0, 0);
  // The mapped colour joins as three floats, and the several index commands before the vertex
  // share one place, like repeated Color3f calls.
  EXPECT_EQ(im().immBatchFormat, __glImmBit(kImmBitColor3) | __glImmBit(kImmBitPosition2));
  expectFloats(attrib(0, kGLAttribColor), {0.0f, 128.0f / 255.0f, 1.0f});
  __glim_End();
}

}  // namespace

namespace {

TEST_F(AttribEntries, OutsideBeginEndAConsumedNormalWaitsAndAnotherIsCurrent) {
  float* current = gc->state.current.normal;
  current[0] = 0, current[1] = 0, current[2] = 1, current[3] = 1;
  // Cleared so that the needed mask set by hand on the next line counts as up to date.
  gc->imm.immNeededStale = 0;
  gc->imm.immNeededMask = kNormal;
  __glimCurrent_Normal3b(127, 0, -127);
  // While the needed mask includes normals, the current normal must not change yet; the new value
  // is parked in deferredNormal and flag 0x4 marks it as waiting.
  expectFloats(current, {0, 0, 1, 1});
  EXPECT_EQ(gc->state.deferredFlags & 0x4, 0x4);
  expectFloats(gc->state.deferred.deferredNormal, {1, 0, -1, 1});

  gc->imm.immNeededMask = 0;
  // Geometry still pending from a list has to be drawn before the current normal changes under it,
  // so the command must bring the state back to kGLOutsideBeginEnd.
  gc->beginEndState = kGLListGeometryPending;  // drawn first
  __glimCurrent_Normal3d(0.5, 0.25, 0);
  EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
  expectFloats(current, {0.5f, 0.25f, 0, 1});
  // The flag was set by the first half of the test. Writing the current normal directly clears it
  // and also updates the deferred copy, so the old (1, 0, -1) cannot come back.
  EXPECT_EQ(gc->state.deferredFlags & 0x4, 0);
  expectFloats(gc->state.deferred.deferredNormal, {0.5f, 0.25f, 0, 1});
}

}  // namespace
