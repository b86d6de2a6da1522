// Aliased lines: the diamond-exit pixels of x- and y-major lines, wide
// lines, line stipple across segments and its restart, runs longer than
// the 2048-pixel arrays, lines reaching far outside the buffers, depth
// tested overlaps, both colour buffers, and the 16-bit stores' clamping
// and dither.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "softrender/sw_fragment.h"
#include "softrender/sw_primitives.h"
#include "softrender/sw_span.h"
#include "softrender/sw_vertex.h"
#include "sw_fixture.h"
#include "sw_reference.h"

namespace {

using swtest::Layout;
using swtest::SwFixture;
using Pixels = std::set<std::pair<int, int>>;

// Sets up a software context, draws single lines through the chosen line function and reads back
// the pixels they leave. A test hands its state to begin(), sends vertices through line() and
// compares drawn() with an expected set. begin() must come before line(), because it attaches the
// drawable, picks the stages and maps the buffers; the destructor unmaps them. Drawn pixels stay
// in the buffers, so cases that must not see each other's pixels use an object each.
class Lines {
 public:
  explicit Lines(const Layout& l = Layout{16, 16}) : f(l), w(l.width), h(l.height) {}
  // This is a function and not part of the constructor because ASSERT_TRUE returns on failure,
  // which gtest does not allow in a constructor. The defaults are written before setup runs, so a
  // test overrides just what it needs, and validateAll() follows so that what it derives reflects
  // the test's state.
  template <class Setup>
  void begin(Setup&& setup) {
    ASSERT_TRUE(f.attach());
    f.drawable()->windowFlag = 0;
    f.gc()->state.line.lineWidthInt = 1;
    f.gc()->state.line.lineWidth = 1.0f;
    f.gc()->state.line.lineStipplePattern = 0xFFFF;
    f.gc()->state.line.lineStippleRepeat = 1;
    setup(f.gc()->state);
    f.validateAll();
    f.mapDraw();
    // The line lists were chosen before the draw buffer was selected.
    __glSwChooseLineStages(f.gc());
    __glSwMapBuffer(f.gc(), GL_DEPTH_STENCIL, 0);
  }
  // Unmaps in the reverse order of begin(): depth and stencil first, then the draw buffer.
  ~Lines() {
    __glSwUnmapBuffer(f.gc(), GL_DEPTH_STENCIL, 0);
    f.unmapDraw();
  }
  // Green and blue stay zero, so tests can judge a pixel by its red byte. w, rhw and each q are 1,
  // so dividing by them changes nothing.
  static SwVertex vertex(float x, float y, float r = 1.0f, float z = 0.5f) {
    SwVertex v{};
    v.x = x, v.y = y, v.z = z, v.w = v.rhw = 1.0f;
    v.frontColor[0] = r, v.frontColor[3] = 1.0f;
    v.color = v.frontColor;
    v.secondary = v.frontSecondary;
    for (auto& t : v.texCoords) t[3] = 1.0f;
    return v;
  }
  void line(SwVertex a, SwVertex b) {
    // a and b are copies whose colour pointers still refer to the vertices they were copied from,
    // so they are pointed at their own arrays before drawing.
    a.color = a.frontColor, a.secondary = a.frontSecondary;
    b.color = b.frontColor, b.secondary = b.frontSecondary;
    f.rs()->lineFunction(f.gc(), &a, &b);
  }
  // A pixel counts as drawn when any red, green or blue bit is set; alpha is ignored. A line with
  // red 0 would go unnoticed, hence the default red of 1 in vertex().
  Pixels drawn(swtest::Surface& s) {
    Pixels out;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        if (f.pixel32(s, x, y) & 0xFFFFFF) out.insert({x, y});
    return out;
  }
  Pixels drawn() { return drawn(f.back()); }
  SwFixture f;
  int w, h;
};

void noState(GLCoreState&) {}

// Both ends are included: rows(1, 4, 4, 4) is the four pixels 1 to 4 of row 4.
Pixels rows(int x0, int x1, int y0, int y1) {
  Pixels p;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) p.insert({x, y});
  return p;
}

// A whole coordinate belongs to the pixel below it, and the pixel holding the end vertex is left
// out. From x 2 to 6 the start lies in pixel 1 and the end in pixel 5, so 1 to 4 are drawn; the
// reverse direction draws 5 down to 2. In the same way y 5 gives row 4, and width 3 adds one row
// or column on each side of it.
TEST(SwLines, PixelsFollowTheDiamondExitRule) {
  struct Case {
    const char* what;
    float x0, y0, x1, y1;
    int width;
    Pixels expected;
  } cases[] = {
      {"horizontal, +x", 2.0f, 5.0f, 6.0f, 5.0f, 1, rows(1, 4, 4, 4)},
      {"horizontal, -x", 6.0f, 5.0f, 2.0f, 5.0f, 1, rows(2, 5, 4, 4)},
      {"vertical, +y", 5.0f, 2.0f, 5.0f, 6.0f, 1, rows(4, 4, 1, 4)},
      {"|dx| = |dy| is y-major and diagonal", 1.0f, 1.0f, 5.0f, 5.0f, 1,
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      {"equal vertices", 4.0f, 4.0f, 4.0f, 4.0f, 1, {}},
      {"width 3, x-major: one row above", 2.0f, 5.0f, 6.0f, 5.0f, 3, rows(1, 4, 3, 5)},
      {"width 3, y-major: three columns", 5.0f, 2.0f, 5.0f, 6.0f, 3, rows(3, 5, 1, 4)},
  };
  for (const Case& c : cases) {
    Lines t;
    t.begin([&](GLCoreState& s) { s.line.lineWidthInt = c.width; });
    t.line(Lines::vertex(c.x0, c.y0), Lines::vertex(c.x1, c.y1));
    EXPECT_EQ(t.drawn(), c.expected) << c.what;
  }
}

TEST(SwLines, RandomLinesMatchTheDiamondExitReference) {
  std::mt19937 rng(121);
  // Endpoints reach three pixels beyond each side of the 16 by 16 buffer, so lines that are partly
  // or wholly outside are compared too.
  std::uniform_real_distribution<float> pos(-3.0f, 19.0f);
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    const float x0 = pos(rng), y0 = pos(rng), x1 = pos(rng), y1 = pos(rng);
    bool ambiguous = false;
    const Pixels want = swref::diamondExit(x0, y0, x1, y1, 16, 16, &ambiguous);
    if (ambiguous) continue;
    Lines t;
    t.begin(noState);
    t.line(Lines::vertex(x0, y0), Lines::vertex(x1, y1));
    ASSERT_EQ(t.drawn(), want) << x0 << "," << y0 << " - " << x1 << "," << y1;
    ++compared;
  }
  // Keeps the test from passing because too many rounds were skipped as ambiguous: at least 301 of
  // the 400 must have been compared.
  EXPECT_GT(compared, 300);
}

TEST(SwLines, StippleContinuesAcrossSegmentsAndRestarts) {
  Lines t(Layout{48, 4});
  t.begin([](GLCoreState& s) {
    s.enables.lineStipple = 1;
    s.line.lineStipplePattern = 0x00FF;
    s.line.lineStippleRepeat = 2;
  });
  // Two segments of one strip: 20 pixels, then 20 more.
  t.f.rs()->lineReset = 0;
  t.line(Lines::vertex(1.0f, 2.0f), Lines::vertex(21.0f, 2.0f));
  t.line(Lines::vertex(21.0f, 2.0f), Lines::vertex(41.0f, 2.0f));
  // Repeat 2 stretches 0x00FF to 16 pixels on and 16 off. The first segment covers pixels 0 to 19,
  // of which 0 to 15 are on. The second carries the count on from 20, so 20 to 31 stay off and 32
  // to 39 are on. A restart between the segments would have drawn 20 to 35 instead.
  Pixels expected = rows(0, 15, 1, 1);
  for (const auto& p : rows(32, 39, 1, 1)) expected.insert(p);
  EXPECT_EQ(t.drawn(), expected);
  // A new primitive starts the pattern again.
  t.f.rs()->lineReset = 0;
  t.line(Lines::vertex(1.0f, 3.0f), Lines::vertex(21.0f, 3.0f));
  Pixels second = t.drawn();
  // The restarted pattern is on for pixels 0 to 15. Had the count gone on from 40, only the first
  // 8 pixels would have been on.
  for (int x = 0; x < 20; ++x) EXPECT_EQ(second.count({x, 2}), x < 16 ? 1u : 0u) << x;
}

TEST(SwLines, RunsLongerThanTheArraysContinue) {
  constexpr int kWidth = 4200;
  Lines t(Layout{kWidth, 4});
  t.begin([](GLCoreState& s) {
    s.enables.lineStipple = 1;
    s.line.lineStipplePattern = 0x0F0F;
    s.line.lineStippleRepeat = 1;
  });
  // The line covers 4200 pixels, so with arrays of 2048 it takes at least three runs, such as
  // 2048, 2048 and 104. Interpolation that started over in a new run would show as a sudden drop
  // in red.
  SwVertex a = Lines::vertex(1.0f, 2.0f, 0.0f), b = Lines::vertex(4201.0f, 2.0f, 1.0f);
  t.line(a, b);
  swtest::Surface& s = t.f.back();
  for (int x = 0; x < kWidth; ++x) {
    const uint32_t p = t.f.pixel32(s, x, 1);
    // Pixel x takes bit x mod 16, lowest bit first, so 0 to 3 and 8 to 11 of each sixteen pixels
    // are on.
    const bool on = (0x0F0F >> (x & 15)) & 1;
    if (!on) {
      ASSERT_EQ(p & 0xFFFFFF, 0u) << x;
      continue;
    }
    // Smooth red from 0 to 255 along the line, continuing across runs.
    const int red = int((p >> 16) & 0xFF);
    const int want = int(x * 255.0 / 4200.0 + 0.5);
    ASSERT_NEAR(red, want, 1) << x;
  }
  for (int y : {0, 2, 3})
    for (int x = 0; x < kWidth; ++x) ASSERT_EQ(t.f.pixel32(s, x, y), 0u) << x << "," << y;
}

TEST(SwLines, PixelsOutsideTheBuffersAreKilled) {
  // Lines from far outside across the window, with depth and stencil: only
  // the window's pixels are touched (the sanitizers see any other access).
  struct Case {
    float x0, y0, x1, y1;
    int width;
  } cases[] = {
      {-300.0f, 3.0f, 300.0f, 3.0f, 1},   {3.5f, -500.0f, 3.5f, 500.0f, 1},
      {-40.0f, -40.0f, 60.0f, 60.0f, 1},  {-8.0f, 0.25f, 30.0f, 0.75f, 5},
      {15.5f, -9.0f, 15.75f, 30.0f, 7},   {1e9f, 3.0f, -1e9f, 3.0f, 1},
  };
  for (const Case& c : cases) {
    // Round 0 runs without tests, round 1 adds the depth test, and round 2 adds stencil and
    // stipple on top of depth.
    for (int tests = 0; tests < 3; ++tests) {
      Lines t;
      t.begin([&](GLCoreState& s) {
        s.line.lineWidthInt = c.width;
        s.enables.depthTest = tests >= 1;
        s.depth.depthFunc = GL_ALWAYS;
        s.enables.stencilTest = tests == 2;
        s.enables.lineStipple = tests == 2;
        s.line.lineStipplePattern = 0xF0F0;
      });
      t.line(Lines::vertex(c.x0, c.y0), Lines::vertex(c.x1, c.y1));
      // No pixels are compared in these loops; getting here without a bad access is the result.
      // The pixels of one such line are checked below.
      SUCCEED();
    }
  }
  Lines t;
  t.begin(noState);
  t.line(Lines::vertex(-300.0f, 3.0f), Lines::vertex(300.0f, 3.0f));
  EXPECT_EQ(t.drawn(), rows(0, 15, 2, 2));
}

TEST(SwLines, StencilFailureAndPassReplacementsOverTwoMaskWords) {
  // 40 pixels on row 1: two mask words. Stencil 1 on every third pixel;
  // GL_EQUAL 1 passes those only.
  for (bool depth : {false, true}) {
    Lines t(Layout{48, 4});
    t.begin([&](GLCoreState& s) {
      s.enables.stencilTest = 1;
      s.enables.depthTest = depth;
      s.depth.depthFunc = GL_ALWAYS;
      GLStencilFace& f = s.stencil.stencilEffective[0];
      // A failing pixel inverts its stencil from 0 to 255 and a passing one goes from 1 to 2, so
      // the final value tells which operation ran. depthPassOp applies with the depth test off as
      // well, because GL then treats the depth test as passed.
      f.func = GL_EQUAL, f.ref = 1, f.failOp = GL_INVERT, f.depthPassOp = GL_INCR;
    });
    swtest::Surface& st = t.f.surface(&t.f.records()->stencil);
    auto stencil = [&](int x, int y) -> uint8_t& { return st.bytes[size_t(y) * st.pitch + x]; };
    for (int x = 0; x < 48; ++x) stencil(x, 1) = x % 3 == 0 ? 1 : 0;
    t.line(Lines::vertex(1.0f, 2.0f), Lines::vertex(41.0f, 2.0f));
    for (int x = 0; x < 40; ++x) {
      const bool pass = x % 3 == 0;
      EXPECT_EQ(t.f.pixel32(t.f.back(), x, 1) != 0, pass) << x << " depth " << depth;
      EXPECT_EQ(stencil(x, 1), pass ? 2 : 255) << x << " depth " << depth;
    }
    // These pixels lie just past the end of the line and must keep their initial stencil, although
    // they would fall into the same second mask word.
    for (int x = 40; x < 48; ++x) EXPECT_EQ(stencil(x, 1), x % 3 == 0 ? 1 : 0) << x;
  }
}

TEST(SwLines, MaskedAndUnmaskedDepthTestsAgreeOnTheClipRectanglesLastRow) {
  // The scissor ends at row 8: a line on row 7 is drawn and one on row 8 is
  // not, whether the depth stage runs unmasked or (after the stipple
  // killed a pixel) masked.
  for (uint16_t pattern : {uint16_t(0xFFFF), uint16_t(0xFFFE)}) {
    Lines t;
    t.begin([&](GLCoreState& s) {
      s.enables.depthTest = 1;
      s.depth.depthFunc = GL_ALWAYS;
      s.enables.scissorTest = 1;
      s.viewport.scissor[0] = s.viewport.scissor[1] = 0;
      s.viewport.scissor[2] = 16, s.viewport.scissor[3] = 8;
      s.enables.lineStipple = 1;
      // 0xFFFF kills nothing, while 0xFFFE has bit 0 clear and kills pixel 0. The lines are 14
      // pixels long, so the pattern does not come round to bit 0 again.
      s.line.lineStipplePattern = pattern;
    });
    t.line(Lines::vertex(1.0f, 8.0f), Lines::vertex(15.0f, 8.0f));
    t.f.rs()->lineReset = 0;
    t.line(Lines::vertex(1.0f, 9.0f), Lines::vertex(15.0f, 9.0f));
    Pixels expected = rows(pattern & 1 ? 0 : 1, 13, 7, 7);
    EXPECT_EQ(t.drawn(), expected) << std::hex << pattern;
  }
}

TEST(SwLines, DepthTestedOverlapKeepsTheNearLine) {
  Lines t;
  t.begin([](GLCoreState& s) {
    s.enables.depthTest = 1;
    s.depth.depthFunc = GL_LESS;
  });
  swtest::Surface& depth = t.f.surface(&t.f.records()->depth);
  // All ones is the farthest depth, so under GL_LESS the first line to reach a pixel passes.
  std::fill(depth.bytes.begin(), depth.bytes.end(), 0xFF);
  t.line(Lines::vertex(1.0f, 5.0f, 1.0f, 0.25f), Lines::vertex(15.0f, 5.0f, 1.0f, 0.25f));
  // This lies behind the first line on row 4 and must leave its red at 1.0. The next line has the
  // same depth but an untouched row, which shows that it is the nearer line that rejects this one.
  t.line(Lines::vertex(1.0f, 5.0f, 0.5f, 0.75f), Lines::vertex(15.0f, 5.0f, 0.5f, 0.75f));
  t.line(Lines::vertex(1.0f, 6.0f, 0.5f, 0.75f), Lines::vertex(15.0f, 6.0f, 0.5f, 0.75f));
  for (int x = 0; x < 14; ++x) {
    EXPECT_EQ((t.f.pixel32(t.f.back(), x, 4) >> 16) & 0xFF, 0xFFu) << x;
    const uint32_t far = (t.f.pixel32(t.f.back(), x, 5) >> 16) & 0xFF;
    EXPECT_TRUE(far == 0x7F || far == 0x80) << x << " " << far;
  }
}

TEST(SwLines, VerticesAreGivenBackUnchanged) {
  Lines t;
  t.begin([](GLCoreState& s) {
    s.enables.depthTest = 1;
    s.depth.depthFunc = GL_ALWAYS;
  });
  SwVertex a = Lines::vertex(1.0f, 5.0f, 0.5f, 0.25f), b = Lines::vertex(15.0f, 9.0f, 0.75f, 0.5f);
  b.color = a.color;  // one colour storage for both ends
  const SwVertex before[2] = {a, b};
  // Called directly because line() draws copies and would hide a change to the vertices. The
  // second call passes one vertex as both ends, so the function must also cope with a and b being
  // the same object.
  t.f.rs()->lineFunction(t.f.gc(), &a, &b);
  t.f.rs()->lineFunction(t.f.gc(), &a, &a);
  EXPECT_FALSE(t.drawn().empty());
  EXPECT_EQ(std::memcmp(&a, &before[0], sizeof(SwVertex)), 0);
  EXPECT_EQ(std::memcmp(&b, &before[1], sizeof(SwVertex)), 0);
}

// The colours the wrapped line saw.
float gSeen[2][4];
// Stands in for the wrapped line function and copies the colours during the call, since the fog
// wrappers put the vertices' colour pointers back before they return.
void recordLine(GLContext*, SwVertex* a, SwVertex* b) {
  std::memcpy(gSeen[0], a->color, sizeof(gSeen[0]));
  std::memcpy(gSeen[1], b->color, sizeof(gSeen[1]));
}

// scale is 1 / (end - start) = 1/4, written by hand to match start and end. With black fog a
// colour is just multiplied by (4 - distance) / 4: by 0.75 at distance 1 and by 0.5 at 2.
void linearFog(GLCoreState& s) {
  s.enables.fog = 1;
  s.fog.mode = GL_LINEAR;
  s.fog.start = 0.0f;
  s.fog.end = 4.0f;
  s.fog.scale = 0.25f;
  s.fog.color[0] = s.fog.color[1] = s.fog.color[2] = s.fog.color[3] = 0.0f;
}

TEST(SwLines, FogWrappersFogTheVerticesAndFoggedLinesDraw) {
  for (bool own : {true, false}) {
    Lines t;
    t.begin(linearFog);
    SwVertex v[2] = {Lines::vertex(1.0f, 5.0f, 0.8f), Lines::vertex(15.0f, 5.0f, 0.4f)};
    for (int i = 0; i < 2; ++i) v[i].fog = float(i + 1), v[i].color = v[i].frontColor;
    t.f.rs()->provoking = &v[1];
    t.f.rs()->wrappedLine = recordLine;
    (own ? __glSwFogSmoothLine : __glSwFogFlatLine)(t.f.gc(), &v[0], &v[1]);
    for (int i = 0; i < 2; ++i) {
      float want[4];
      // The smooth wrapper fogs each end's own colour, the flat one the provoking vertex's colour
      // at each end's distance. Red is thus 0.8 x 0.75 = 0.6 and 0.4 x 0.5 = 0.2 when smooth, but
      // 0.4 x 0.75 = 0.3 and 0.2 when flat.
      __glSwFogColor(t.f.gc(), want, own ? v[i].frontColor : v[1].frontColor, v[i].fog);
      for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(gSeen[i][k], want[k]) << own << i << k;
      EXPECT_EQ(v[i].color, v[i].frontColor);
    }
  }
  // Through the chosen line function: a flat line fogged at distance 2 of 4.
  Lines t;
  t.begin([](GLCoreState& s) {
    linearFog(s);
    s.lighting.shadeModel = GL_FLAT;
  });
  ASSERT_EQ(t.f.rs()->lineFunction, &__glSwFogFlatLine);
  SwVertex a = Lines::vertex(1.0f, 5.0f), b = Lines::vertex(15.0f, 5.0f);
  a.fog = b.fog = 2.0f;
  // Both ends have the same colour and fog, so the expected red of 0.5 does not depend on which
  // end supplies the flat colour.
  t.f.rs()->provoking = nullptr;
  t.line(a, b);
  EXPECT_EQ(t.drawn(), rows(0, 13, 4, 4));
  const uint32_t red = (t.f.pixel32(t.f.back(), 5, 4) >> 16) & 0xFF;
  EXPECT_NEAR(int(red), 128, 1);
}

TEST(SwSmoothLines, CoverageOfRowsEndsAndEqualVertices) {
  struct Case {
    const char* what;
    float y;
    int rowA, rowB;
    int alpha;  // of interior pixels
  } cases[] = {
      {"through the row's pixel centres", 5.5f, 5, 5, 255},
      {"between two rows", 5.0f, 4, 5, 128},
  };
  for (const Case& c : cases) {
    Lines t;
    t.begin([](GLCoreState& s) {
      s.enables.lineSmooth = 1;
      s.line.lineWidth = 1.0f;
    });
    ASSERT_EQ(t.f.rs()->lineFunction, &__glSwDrawSmoothLine);
    t.line(Lines::vertex(2.5f, c.y), Lines::vertex(12.5f, c.y));
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t p = t.f.pixel32(t.f.back(), x, y);
        const bool row = y == c.rowA || y == c.rowB;
        if (!row || x < 2 || x > 12) {
          EXPECT_EQ(p, 0u) << c.what << " " << x << "," << y;
        } else if (x > 2 && x < 12) {
          // Blending is left off, so the stored alpha is the coverage itself while red stays full.
          // At y 5.0 the centres of rows 4 and 5 are each half a pixel away, giving 0.5 x 255,
          // about 128.
          EXPECT_NEAR(int(p >> 24), c.alpha, 1) << c.what << " " << x << "," << y;
          EXPECT_EQ((p >> 16) & 0xFF, 0xFFu) << c.what;
        } else {
          // The end pixels' centres lie on the vertices: half covered.
          EXPECT_NEAR(int(p >> 24), c.alpha / 2, 1) << c.what << " " << x << "," << y;
        }
      }
    }
  }
  Lines t;
  t.begin([](GLCoreState& s) { s.enables.lineSmooth = 1; });
  t.line(Lines::vertex(4.5f, 4.5f), Lines::vertex(4.5f, 4.5f));
  EXPECT_TRUE(t.drawn().empty());
}

TEST(SwSmoothLines, CoverageStageWeighsByDistance) {
  // A pixel at perpendicular distance 0.25 keeps 0.75 of its alpha, one at
  // 1.0 is killed, and one more than half a pixel before the start too.
  Lines t;
  t.begin([](GLCoreState& s) { s.enables.lineSmooth = 1; });
  SwRasterStateRecord* rs = t.f.rs();
  SwLineSetup& l = rs->line;
  l = SwLineSetup{};
  // The Little and Big steps are set alike throughout, so the values per pixel do not depend on
  // which step the stage takes.
  l.x = 0, l.y = 0, l.xLittle = l.xBig = 1;
  l.length = 10.0f;
  l.count = 3;
  l.along = 2.0f, l.perp = 0.25f;
  l.alongLittle = l.alongBig = 0.0f;
  l.perpLittle = l.perpBig = 0.75f;  // 0.25, 1.0, 1.75
  rs->span.length = 3;
  for (int i = 0; i < 3; ++i) rs->span.colors[4 * i + 3] = 1.0f;
  EXPECT_EQ(__glSwLineCoverage(t.f.gc()), 1);
  EXPECT_EQ(rs->span.mask[0] & 7u, 1u);
  EXPECT_FLOAT_EQ(rs->span.colors[3], 0.75f);
  l.along = -0.75f, l.perp = 0.0f;
  l.perpLittle = l.perpBig = 0.0f;
  l.alongLittle = l.alongBig = 1.0f;  // -0.75, 0.25, 1.25
  // The first call scaled or killed these alphas, so they are filled again. At -0.75 the pixel is
  // killed, 0.25 gives 0.25 + 0.5 = 0.75, and 1.25 is full, leaving mask bits 1 and 2, which is 6.
  for (int i = 0; i < 3; ++i) rs->span.colors[4 * i + 3] = 1.0f;
  EXPECT_EQ(__glSwLineCoverage(t.f.gc()), 1);
  EXPECT_EQ(rs->span.mask[0] & 7u, 6u);
  EXPECT_FLOAT_EQ(rs->span.colors[7], 0.75f);
  EXPECT_FLOAT_EQ(rs->span.colors[11], 1.0f);
}

TEST(SwLines, FrontAndBackReceiveIdenticalPixels) {
  Lines t;
  t.begin([](GLCoreState& s) {
    s.colorBuffer.drawBuffers[0] = GL_FRONT_AND_BACK;
    for (auto& e : s.enables.blend) e = 1;
    s.colorBuffer.blendSrcRGB = s.colorBuffer.blendSrcAlpha = GL_ONE;
    s.colorBuffer.blendDstRGB = s.colorBuffer.blendDstAlpha = GL_ONE;
  });
  EXPECT_EQ(t.f.rs()->lineFirst[t.f.rs()->lineWithStore], &__glSwRunLineStagesFrontBack);
  t.line(Lines::vertex(1.0f, 5.0f, 0.5f), Lines::vertex(15.0f, 9.0f, 0.5f));
  t.line(Lines::vertex(1.0f, 5.0f, 0.25f), Lines::vertex(15.0f, 9.0f, 0.25f));
  EXPECT_FALSE(t.drawn(t.f.back()).empty());
  EXPECT_EQ(t.f.secondFront().bytes, t.f.back().bytes);
  const auto p = *t.drawn(t.f.back()).begin();
  const uint32_t red = (t.f.pixel32(t.f.back(), p.first, p.second) >> 16) & 0xFF;
  // The two lines add up to 0.5 + 0.25 = 0.75, or 191.25 of 255. Comparing the buffers above also
  // shows that blending into one did not feed into the other.
  EXPECT_NEAR(int(red), 191, 1);
}

TEST(SwLines, SixteenBitStoresClampEachChannel) {
  // Red 2.0 would be 62 in a 5-bit field and spill into green; with dither
  // the +15/32 offset on 31.0 and -15/32 on 0.0 stay 31 and 0.
  for (bool dither : {false, true}) {
    for (bool smooth : {false, true}) {
      Lines t(swtest::rgb565());
      t.begin([&](GLCoreState& s) {
        s.enables.dither = dither;
        s.lighting.shadeModel = smooth ? GL_SMOOTH : GL_FLAT;
      });
      const SwRasterStateRecord* rs = t.f.rs();
      // lineWithStore counts the stages up to and including the store, so the store sits one entry
      // before it. Dither decides the store ahead of the shade model.
      const SwSpanStageFn store = rs->lineFirst[rs->lineWithStore - 1];
      EXPECT_EQ(store, dither   ? &__glSwLineStore16Dither
                       : smooth ? &__glSwLineStore16
                                : &__glSwLineStore16Flat);
      for (int y = 0; y < 4; ++y) {
        // Starting at x 0 puts the first pixel at column -1, so columns 0 to 7 are all covered.
        // Only row 0 gets the red of 2.0; the others check that 1.0 stays at 31, or 0xF800.
        SwVertex a = Lines::vertex(0.0f, y + 1.0f, y == 0 ? 2.0f : 1.0f);
        SwVertex b = Lines::vertex(9.0f, y + 1.0f, y == 0 ? 2.0f : 1.0f);
        t.line(a, b);
      }
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
          EXPECT_EQ(t.f.pixel16(t.f.back(), x, y), 0xF800) << x << "," << y << " dither "
                                                           << dither << " smooth " << smooth;
    }
  }
}

}  // namespace
