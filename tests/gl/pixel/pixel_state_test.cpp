// Pixel-store, pixel-transfer, zoom and pixel-map state through the real
// loader: conversions and range rules, map sizes and value conversions both
// ways, the errors that change nothing, the notifications and dirty bits of
// accepted calls, the state queries, the component scale tables and a map
// whose new values cannot be allocated.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../../support/egl_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "pixel/pixel.h"
#include "pixel/pixel_state.h"

namespace {

std::vector<uint32_t> gNotified;  // device slot of each pixel-state notification
void notePopped(GLContext*) { gNotified.push_back(kDevClientAttribPopped); }
void noteTransfer(GLContext*) { gNotified.push_back(kDevPixelTransferChanged); }
void noteMap(GLContext*) { gNotified.push_back(kDevPixelMapChanged); }
void noteZoom(GLContext*) { gNotified.push_back(kDevPixelZoomChanged); }

constexpr uint32_t kSlots[] = {kDevClientAttribPopped, kDevPixelTransferChanged, kDevPixelMapChanged,
                               kDevPixelZoomChanged};

struct Gl {
  void (*pixelStorei)(GLenum, GLint);
  void (*pixelStoref)(GLenum, GLfloat);
  void (*pixelTransferf)(GLenum, GLfloat);
  void (*pixelTransferi)(GLenum, GLint);
  void (*pixelZoom)(GLfloat, GLfloat);
  void (*pixelMapfv)(GLenum, GLsizei, const GLfloat*);
  void (*pixelMapuiv)(GLenum, GLsizei, const GLuint*);
  void (*pixelMapusv)(GLenum, GLsizei, const GLushort*);
  void (*getPixelMapfv)(GLenum, GLfloat*);
  void (*getPixelMapuiv)(GLenum, GLuint*);
  void (*getPixelMapusv)(GLenum, GLushort*);
  void (*getIntegerv)(GLenum, GLint*);
  void (*getFloatv)(GLenum, GLfloat*);
  void (*getBooleanv)(GLenum, GLboolean*);
  GLenum (*getError)();
};
Gl gl;

class PixelStateTest : public qmtest::EglTest {
 protected:
  void bind(qmtest::EglApi api = qmtest::EglApi::Compat) {
    gc = makeCurrent(api);
    ASSERT_NE(gc, nullptr);
    for (uint32_t s : kSlots) saved[s - kSlots[0]] = gc->deviceTable.slots[s];
    __glDeviceStore<kDevClientAttribPopped>(gc->deviceTable, &notePopped);
    __glDeviceStore<kDevPixelTransferChanged>(gc->deviceTable, &noteTransfer);
    __glDeviceStore<kDevPixelMapChanged>(gc->deviceTable, &noteMap);
    __glDeviceStore<kDevPixelZoomChanged>(gc->deviceTable, &noteZoom);
    gNotified.clear();
    gl = Gl{proc<decltype(gl.pixelStorei)>("glPixelStorei"),
            proc<decltype(gl.pixelStoref)>("glPixelStoref"),
            proc<decltype(gl.pixelTransferf)>("glPixelTransferf"),
            proc<decltype(gl.pixelTransferi)>("glPixelTransferi"),
            proc<decltype(gl.pixelZoom)>("glPixelZoom"),
            proc<decltype(gl.pixelMapfv)>("glPixelMapfv"),
            proc<decltype(gl.pixelMapuiv)>("glPixelMapuiv"),
            proc<decltype(gl.pixelMapusv)>("glPixelMapusv"),
            proc<decltype(gl.getPixelMapfv)>("glGetPixelMapfv"),
            proc<decltype(gl.getPixelMapuiv)>("glGetPixelMapuiv"),
            proc<decltype(gl.getPixelMapusv)>("glGetPixelMapusv"),
            proc<decltype(gl.getIntegerv)>("glGetIntegerv"),
            proc<decltype(gl.getFloatv)>("glGetFloatv"),
            proc<decltype(gl.getBooleanv)>("glGetBooleanv"),
            proc<decltype(gl.getError)>("glGetError")};
    gl.getError();
  }
  void TearDown() override {
    if (gc)
      for (uint32_t s : kSlots) gc->deviceTable.slots[s] = saved[s - kSlots[0]];
    EglTest::TearDown();
  }
  void clearDirty() { std::memset(&gc->state.accumulatedDirty, 0, sizeof gc->state.accumulatedDirty); }
  uint32_t word39() const { return gc->state.accumulatedDirty.words[kGLDirtyPixel]; }
  uint32_t summary() const { return gc->state.accumulatedDirty.words[kGLDirtySummaryWord]; }
  const GLPixelMap& map(GLenum m) const { return gc->pixel.maps[m - GL_PIXEL_MAP_I_TO_I]; }

  GLContext* gc = nullptr;
  GLDeviceFn saved[4] = {};
};

TEST_F(PixelStateTest, DefaultsOfAFreshContext) {
  bind();
  const GLPixelState& p = gc->pixel;
  for (const GLPixelStoreState* s : {&p.pack, &p.unpack}) {
    const GLPixelStoreState expected{4, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(s, &expected, sizeof expected));
  }
  const GLPixelTransferState& t = p.transfer;
  for (float v : {t.redScale, t.greenScale, t.blueScale, t.alphaScale, t.depthScale, t.zoomX,
                  t.zoomY, t.postConvolutionScale[3], t.postColorMatrixScale[0]})
    EXPECT_EQ(v, 1.0f);
  for (float v : {t.redBias, t.depthBias, t.postConvolutionBias[0], t.postColorMatrixBias[3]})
    EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(t.indexShift | t.indexOffset | t.mapColor | t.mapStencil, 0);
  for (GLenum m = GL_PIXEL_MAP_I_TO_I; m <= GL_PIXEL_MAP_A_TO_A; ++m) {
    SCOPED_TRACE(m);
    ASSERT_EQ(map(m).size, 1);
    ASSERT_NE(map(m).values.color, nullptr);
    GLuint v = 7;
    gl.getPixelMapuiv(m, &v);
    EXPECT_EQ(v, 0u);
  }
  EXPECT_NE(p.byteTables.redScale, nullptr);
  EXPECT_NE(p.byteTables.indexScale, nullptr);
}

// The scalar commands' conversions and range rules. A rejected call leaves
// the field as it was.
TEST_F(PixelStateTest, ScalarCommandsConvertAndCheck) {
  bind();
  enum Cmd { Storei, Storef, Transferf, Transferi };
  struct Case {
    Cmd cmd;
    GLenum pname;
    double param;
    GLenum error;
    double stored;  // the field afterwards
  } cases[] = {
      {Storei, GL_UNPACK_ALIGNMENT, 3, GL_INVALID_VALUE, 4},
      {Storei, GL_UNPACK_ALIGNMENT, 8, GL_NO_ERROR, 8},
      {Storei, GL_UNPACK_ALIGNMENT, 16, GL_INVALID_VALUE, 8},
      {Storef, GL_PACK_ALIGNMENT, 1.6, GL_NO_ERROR, 2},
      {Storef, GL_UNPACK_SWAP_BYTES, 0.5, GL_NO_ERROR, 1},
      {Storei, GL_PACK_LSB_FIRST, -7, GL_NO_ERROR, 1},
      {Storef, GL_PACK_LSB_FIRST, 0.0, GL_NO_ERROR, 0},
      {Storef, GL_UNPACK_ROW_LENGTH, 2.5, GL_NO_ERROR, 3},
      {Storef, GL_UNPACK_ROW_LENGTH, -2.5, GL_INVALID_VALUE, 3},
      {Storef, GL_UNPACK_ROW_LENGTH, -0.4, GL_NO_ERROR, 0},
      {Storef, GL_PACK_SKIP_PIXELS, 3e9, GL_INVALID_VALUE, 0},  // out of range: negative
      {Storei, GL_PACK_SKIP_IMAGES, -1, GL_INVALID_VALUE, 0},
      {Storef, GL_PACK_IMAGE_HEIGHT, 2.9, GL_NO_ERROR, 2},      // truncated
      {Storef, GL_UNPACK_SKIP_IMAGES, -0.9, GL_NO_ERROR, 0},    // truncates to 0
      {Storei, GL_UNPACK_SKIP_ROWS, 2147483647, GL_NO_ERROR, 2147483647},
      {Transferf, GL_INDEX_SHIFT, -1.5, GL_NO_ERROR, -2},
      {Transferf, GL_INDEX_OFFSET, 2.5, GL_NO_ERROR, 3},
      {Transferf, GL_INDEX_OFFSET, 1e20, GL_NO_ERROR, 2147483647},
      {Transferi, GL_MAP_COLOR, 5, GL_NO_ERROR, 1},
      {Transferf, GL_MAP_STENCIL, 0.25, GL_NO_ERROR, 1},
      {Transferf, GL_RED_SCALE, -3.0, GL_NO_ERROR, -3.0},  // no range limit
      {Transferi, GL_DEPTH_BIAS, 2, GL_NO_ERROR, 2.0},
      {Transferf, GL_POST_CONVOLUTION_BLUE_BIAS, 0.75, GL_NO_ERROR, 0.75},
      {Transferf, GL_POST_COLOR_MATRIX_ALPHA_SCALE, 0.5, GL_NO_ERROR, 0.5},
  };
  GLPixelState& p = gc->pixel;
  GLPixelTransferState& t = p.transfer;
  auto field = [&](GLenum pname) -> double {
    switch (pname) {
      case GL_UNPACK_ALIGNMENT: return p.unpack.alignment;
      case GL_PACK_ALIGNMENT: return p.pack.alignment;
      case GL_UNPACK_SWAP_BYTES: return p.unpack.swapBytes;
      case GL_PACK_LSB_FIRST: return p.pack.lsbFirst;
      case GL_UNPACK_ROW_LENGTH: return p.unpack.rowLength;
      case GL_PACK_SKIP_PIXELS: return p.pack.skipPixels;
      case GL_PACK_SKIP_IMAGES: return p.pack.skipImages;
      case GL_PACK_IMAGE_HEIGHT: return p.pack.imageHeight;
      case GL_UNPACK_SKIP_IMAGES: return p.unpack.skipImages;
      case GL_UNPACK_SKIP_ROWS: return p.unpack.skipRows;
      case GL_INDEX_SHIFT: return t.indexShift;
      case GL_INDEX_OFFSET: return t.indexOffset;
      case GL_MAP_COLOR: return t.mapColor;
      case GL_MAP_STENCIL: return t.mapStencil;
      case GL_RED_SCALE: return t.redScale;
      case GL_DEPTH_BIAS: return t.depthBias;
      case GL_POST_CONVOLUTION_BLUE_BIAS: return t.postConvolutionBias[2];
      case GL_POST_COLOR_MATRIX_ALPHA_SCALE: return t.postColorMatrixScale[3];
      default: ADD_FAILURE() << "no field for " << pname; return 0;
    }
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "cmd " << c.cmd << " pname 0x" << std::hex << c.pname
                                      << " param " << c.param);
    switch (c.cmd) {
      case Storei: gl.pixelStorei(c.pname, static_cast<GLint>(c.param)); break;
      case Storef: gl.pixelStoref(c.pname, static_cast<GLfloat>(c.param)); break;
      case Transferf: gl.pixelTransferf(c.pname, static_cast<GLfloat>(c.param)); break;
      case Transferi: gl.pixelTransferi(c.pname, static_cast<GLint>(c.param)); break;
    }
    EXPECT_EQ(gl.getError(), c.error);
    EXPECT_EQ(field(c.pname), c.stored);
  }
}

// Map sizes and the conversions into and out of the maps, for the index
// maps (integers) and the colour maps (floats in [0, 1]).
TEST_F(PixelStateTest, MapSizesAndConversions) {
  bind();
  // An index-to-colour map needs a power of two; a rejected size keeps the map.
  const GLfloat three[3] = {0.1f, 0.2f, 0.3f};
  gl.pixelMapfv(GL_PIXEL_MAP_I_TO_R, 3, three);
  EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE));
  EXPECT_EQ(map(GL_PIXEL_MAP_I_TO_R).size, 1);
  for (GLenum m : {GL_PIXEL_MAP_I_TO_I, GL_PIXEL_MAP_S_TO_S, GL_PIXEL_MAP_I_TO_A}) {
    gl.pixelMapfv(m, 0, three);
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE)) << m;
  }
  gl.pixelMapfv(GL_PIXEL_MAP_R_TO_R, -1, three);
  EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE));
  // No map is larger than GL_MAX_PIXEL_MAP_TABLE, whatever its kind.
  GLint most = 0;
  gl.getIntegerv(GL_MAX_PIXEL_MAP_TABLE, &most);
  ASSERT_GT(most, 0);
  std::vector<GLfloat> many(size_t(most) * 2, 0.5f);
  for (GLenum m : {GL_PIXEL_MAP_R_TO_R, GL_PIXEL_MAP_I_TO_I}) {
    gl.pixelMapfv(m, most * 2, many.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE)) << m;
    EXPECT_EQ(map(m).size, 1) << m;
    gl.pixelMapfv(m, most, many.data());
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR)) << m;
    EXPECT_EQ(map(m).size, most) << m;
    gl.pixelMapfv(m, m == GL_PIXEL_MAP_I_TO_I ? 1 : 0, many.data());
  }
  gl.pixelMapfv(GL_PIXEL_MAP_G_TO_G, 3, three);  // any size for colour-to-colour
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  EXPECT_EQ(map(GL_PIXEL_MAP_G_TO_G).size, 3);
  GLint size = 0;
  gl.getIntegerv(GL_PIXEL_MAP_G_TO_G_SIZE, &size);
  EXPECT_EQ(size, 3);

  // Size 0 gives a colour-to-colour map back its one-entry default.
  gl.pixelMapfv(GL_PIXEL_MAP_G_TO_G, 0, nullptr);
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  ASSERT_EQ(map(GL_PIXEL_MAP_G_TO_G).size, 1);
  EXPECT_EQ(map(GL_PIXEL_MAP_G_TO_G).values.color[0], 0.0f);

  // Colour map: clamped floats; the largest unsigned int is 1.0 and comes
  // back whole through uiv and as 65535 through usv.
  const GLfloat colors[4] = {-1.0f, 0.5f, 2.0f, std::nanf("")};
  gl.pixelMapfv(GL_PIXEL_MAP_B_TO_B, 4, colors);
  GLfloat f[4];
  gl.getPixelMapfv(GL_PIXEL_MAP_B_TO_B, f);
  EXPECT_EQ(f[0], 0.0f);
  EXPECT_EQ(f[1], 0.5f);
  EXPECT_EQ(f[2], 1.0f);
  EXPECT_EQ(f[3], 0.0f);
  const GLuint ui[2] = {4294967295u, 0u};
  gl.pixelMapuiv(GL_PIXEL_MAP_R_TO_R, 2, ui);
  EXPECT_EQ(map(GL_PIXEL_MAP_R_TO_R).values.color[0], 1.0f);
  GLuint uiBack[2] = {1, 1};
  gl.getPixelMapuiv(GL_PIXEL_MAP_R_TO_R, uiBack);
  EXPECT_EQ(uiBack[0], 4294967295u);
  EXPECT_EQ(uiBack[1], 0u);
  GLushort usBack[2] = {1, 1};
  gl.getPixelMapusv(GL_PIXEL_MAP_R_TO_R, usBack);
  EXPECT_EQ(usBack[0], 65535);
  EXPECT_EQ(usBack[1], 0);
  const GLushort us[2] = {65535, 32768};
  gl.pixelMapusv(GL_PIXEL_MAP_A_TO_A, 2, us);
  EXPECT_EQ(map(GL_PIXEL_MAP_A_TO_A).values.color[0], 1.0f);
  EXPECT_FLOAT_EQ(map(GL_PIXEL_MAP_A_TO_A).values.color[1], 32768.0f / 65535.0f);

  // Index map: rounded halves away from zero; unsigned values kept bit for
  // bit; usv answers the low 16 bits.
  const GLfloat indices[4] = {2.5f, -2.5f, 3.49f, 70000.0f};
  gl.pixelMapfv(GL_PIXEL_MAP_I_TO_I, 4, indices);
  ASSERT_EQ(map(GL_PIXEL_MAP_I_TO_I).size, 4);
  const int32_t* ix = map(GL_PIXEL_MAP_I_TO_I).values.index;
  EXPECT_EQ(ix[0], 3);
  EXPECT_EQ(ix[1], -3);
  EXPECT_EQ(ix[2], 3);
  EXPECT_EQ(ix[3], 70000);
  gl.getPixelMapfv(GL_PIXEL_MAP_I_TO_I, f);
  EXPECT_EQ(f[1], -3.0f);
  GLushort low[4];
  gl.getPixelMapusv(GL_PIXEL_MAP_I_TO_I, low);
  EXPECT_EQ(low[1], 0xFFFD);
  EXPECT_EQ(low[3], 70000 & 0xFFFF);
  const GLuint big[1] = {4294967295u};
  gl.pixelMapuiv(GL_PIXEL_MAP_S_TO_S, 1, big);
  gl.getPixelMapuiv(GL_PIXEL_MAP_S_TO_S, uiBack);
  EXPECT_EQ(uiBack[0], 4294967295u);
  const GLushort sixteen[2] = {65535, 7};
  gl.pixelMapusv(GL_PIXEL_MAP_S_TO_S, 2, sixteen);
  EXPECT_EQ(map(GL_PIXEL_MAP_S_TO_S).values.index[0], 65535);  // zero-extended
  EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
}

// Every command inside glBegin/glEnd, and the bad names: the error, no
// change, no notification and no dirty bit.
TEST_F(PixelStateTest, RefusedCallsChangeNothing) {
  bind();
  const GLfloat fv[2] = {0.5f, 0.5f};
  const GLuint uiv[2] = {1, 2};
  const GLushort usv[2] = {1, 2};
  GLfloat fout[2];
  GLuint uiout[2];
  GLushort usout[2];
  struct Case {
    const char* what;
    bool insideBeginEnd;
    GLenum error;
    void (*call)(const GLfloat*, const GLuint*, const GLushort*, GLfloat*, GLuint*, GLushort*);
  } cases[] = {
      {"PixelStorei", true, GL_INVALID_OPERATION,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelStorei(GL_UNPACK_ALIGNMENT, 1); }},
      {"PixelStoref", true, GL_INVALID_OPERATION,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelStoref(GL_PACK_ROW_LENGTH, 3.0f); }},
      {"PixelTransferf", true, GL_INVALID_OPERATION,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelTransferf(GL_RED_SCALE, 2.0f); }},
      {"PixelTransferi", true, GL_INVALID_OPERATION,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelTransferi(GL_INDEX_SHIFT, 2); }},
      {"PixelZoom", true, GL_INVALID_OPERATION,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelZoom(2.0f, 3.0f); }},
      {"PixelMapfv", true, GL_INVALID_OPERATION,
       [](auto f, auto, auto, auto, auto, auto) { gl.pixelMapfv(GL_PIXEL_MAP_I_TO_I, 2, f); }},
      {"PixelMapuiv", true, GL_INVALID_OPERATION,
       [](auto, auto u, auto, auto, auto, auto) { gl.pixelMapuiv(GL_PIXEL_MAP_R_TO_R, 2, u); }},
      {"PixelMapusv", true, GL_INVALID_OPERATION,
       [](auto, auto, auto s, auto, auto, auto) { gl.pixelMapusv(GL_PIXEL_MAP_I_TO_A, 2, s); }},
      {"GetPixelMapfv", true, GL_INVALID_OPERATION,
       [](auto, auto, auto, auto f, auto, auto) { gl.getPixelMapfv(GL_PIXEL_MAP_I_TO_I, f); }},
      {"GetPixelMapuiv", true, GL_INVALID_OPERATION,
       [](auto, auto, auto, auto, auto u, auto) { gl.getPixelMapuiv(GL_PIXEL_MAP_I_TO_I, u); }},
      {"GetPixelMapusv", true, GL_INVALID_OPERATION,
       [](auto, auto, auto, auto, auto, auto s) { gl.getPixelMapusv(GL_PIXEL_MAP_I_TO_I, s); }},
      {"PixelStorei bad name", false, GL_INVALID_ENUM,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelStorei(GL_RED_SCALE, 1); }},
      {"PixelStoref bad name", false, GL_INVALID_ENUM,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelStoref(GL_ZOOM_X, 1.0f); }},
      {"PixelTransferf bad name", false, GL_INVALID_ENUM,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelTransferf(GL_UNPACK_ALIGNMENT, 1.0f); }},
      {"PixelTransferf past the post-convolution names", false, GL_INVALID_ENUM,
       [](auto, auto, auto, auto, auto, auto) { gl.pixelTransferf(0x8024, 1.0f); }},
      {"PixelMapfv past A_TO_A", false, GL_INVALID_ENUM,
       [](auto f, auto, auto, auto, auto, auto) { gl.pixelMapfv(0x0C7A, 2, f); }},
      {"PixelMapuiv before I_TO_I", false, GL_INVALID_ENUM,
       [](auto, auto u, auto, auto, auto, auto) { gl.pixelMapuiv(0x0C6F, 2, u); }},
      {"GetPixelMapfv bad map", false, GL_INVALID_ENUM,
       [](auto, auto, auto, auto f, auto, auto) { gl.getPixelMapfv(0x0C7A, f); }},
      {"PixelMapusv size 6 for an index map", false, GL_INVALID_VALUE,
       [](auto, auto, auto s, auto, auto, auto) { gl.pixelMapusv(GL_PIXEL_MAP_S_TO_S, 6, s); }},
  };
  std::vector<uint8_t> before(sizeof(GLPixelState));
  std::memcpy(before.data(), &gc->pixel, sizeof(GLPixelState));
  std::vector<int32_t> entries;
  for (const GLPixelMap& m : gc->pixel.maps) entries.push_back(m.values.index[0]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDirty();
    gNotified.clear();
    fout[0] = 9.0f;
    uiout[0] = 9;
    usout[0] = 9;
    if (c.insideBeginEnd) gc->beginEndState = kGLInsideBeginEnd;
    c.call(fv, uiv, usv, fout, uiout, usout);
    gc->beginEndState = kGLOutsideBeginEnd;
    EXPECT_EQ(gl.getError(), c.error);
    EXPECT_EQ(0, std::memcmp(before.data(), &gc->pixel, sizeof(GLPixelState)));
    EXPECT_EQ(word39(), 0u);
    EXPECT_TRUE(gNotified.empty());
    EXPECT_EQ(fout[0], 9.0f);
    EXPECT_EQ(uiout[0], 9u);
    EXPECT_EQ(usout[0], 9);
  }
  for (int k = 0; k < kGLPixelMapCount; ++k) EXPECT_EQ(gc->pixel.maps[k].values.index[0], entries[k]);
}

// Accepted calls flush pending vertices, notify the device and mark their
// bit of word 39 with the pixel summary bit.
TEST_F(PixelStateTest, AcceptedCallsFlushNotifyAndMark) {
  bind();
  const GLfloat two[2] = {0.25f, 0.75f};
  struct Case {
    const char* what;
    void (*call)(const GLfloat*);
    uint32_t slot;
    uint32_t bit;
  } cases[] = {
      {"PixelStorei", [](const GLfloat*) { gl.pixelStorei(GL_PACK_ROW_LENGTH, 9); },
       kDevClientAttribPopped, kGLDirtyPixelStore},
      {"PixelStoref", [](const GLfloat*) { gl.pixelStoref(GL_UNPACK_LSB_FIRST, 1.0f); },
       kDevClientAttribPopped, kGLDirtyPixelStore},
      {"PixelTransferf", [](const GLfloat*) { gl.pixelTransferf(GL_GREEN_BIAS, 0.5f); },
       kDevPixelTransferChanged, kGLDirtyPixelTransfer},
      {"PixelTransferi", [](const GLfloat*) { gl.pixelTransferi(GL_INDEX_OFFSET, 4); },
       kDevPixelTransferChanged, kGLDirtyPixelTransfer},
      {"PixelZoom", [](const GLfloat*) { gl.pixelZoom(-1.0f, 2.0f); }, kDevPixelZoomChanged,
       kGLDirtyPixelZoom},
      {"PixelMapfv", [](const GLfloat* v) { gl.pixelMapfv(GL_PIXEL_MAP_I_TO_G, 2, v); },
       kDevPixelMapChanged, kGLDirtyPixelTransfer},
      {"PixelMapfv default", [](const GLfloat* v) { gl.pixelMapfv(GL_PIXEL_MAP_R_TO_R, 0, v); },
       kDevPixelMapChanged, kGLDirtyPixelTransfer},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clearDirty();
    gNotified.clear();
    gc->beginEndState = kGLVerticesPending;
    c.call(two);
    EXPECT_EQ(gc->beginEndState, kGLOutsideBeginEnd);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
    EXPECT_EQ(gNotified, std::vector<uint32_t>{c.slot});
    EXPECT_EQ(word39(), c.bit);
    EXPECT_EQ(summary(), kGLSummaryPixel);
  }
  EXPECT_EQ(gc->pixel.transfer.zoomX, -1.0f);
  EXPECT_EQ(gc->pixel.transfer.zoomY, 2.0f);
  EXPECT_EQ(map(GL_PIXEL_MAP_I_TO_G).values.color[1], 0.75f);
}

// The state as glGetIntegerv, glGetFloatv and glGetBooleanv answer it.
TEST_F(PixelStateTest, QueriesAnswerTheState) {
  bind();
  gl.pixelStorei(GL_PACK_SKIP_IMAGES, 5);
  gl.pixelStorei(GL_UNPACK_IMAGE_HEIGHT, 12);
  gl.pixelStorei(GL_UNPACK_ALIGNMENT, 2);
  gl.pixelStorei(GL_PACK_SWAP_BYTES, 1);
  gl.pixelTransferf(GL_INDEX_SHIFT, -1.5f);
  gl.pixelTransferi(GL_MAP_STENCIL, 1);
  gl.pixelTransferf(GL_ALPHA_SCALE, 0.25f);
  gl.pixelTransferf(GL_POST_CONVOLUTION_GREEN_BIAS, -0.5f);
  gl.pixelTransferf(GL_POST_COLOR_MATRIX_RED_SCALE, 3.0f);
  gl.pixelZoom(0.5f, -2.0f);
  const GLuint eight[8] = {};
  gl.pixelMapuiv(GL_PIXEL_MAP_I_TO_B, 8, eight);
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  struct Case {
    GLenum pname;
    float value;
  } cases[] = {
      {GL_PACK_SKIP_IMAGES, 5},      {GL_UNPACK_IMAGE_HEIGHT, 12},
      {GL_UNPACK_ALIGNMENT, 2},      {GL_PACK_ALIGNMENT, 4},
      {GL_PACK_SWAP_BYTES, 1},       {GL_UNPACK_SWAP_BYTES, 0},
      {GL_INDEX_SHIFT, -2},          {GL_MAP_STENCIL, 1},
      {GL_ALPHA_SCALE, 0.25f},       {GL_RED_SCALE, 1},
      {GL_POST_CONVOLUTION_GREEN_BIAS, -0.5f},
      {GL_POST_COLOR_MATRIX_RED_SCALE, 3},
      {GL_ZOOM_X, 0.5f},             {GL_ZOOM_Y, -2},
      {GL_PIXEL_MAP_I_TO_B_SIZE, 8}, {GL_PIXEL_MAP_I_TO_A_SIZE, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::hex << c.pname);
    GLfloat f = -99.0f;
    gl.getFloatv(c.pname, &f);
    EXPECT_EQ(f, c.value);
    GLboolean b = 7;
    gl.getBooleanv(c.pname, &b);
    EXPECT_EQ(b, c.value != 0.0f ? GL_TRUE : GL_FALSE);
    EXPECT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  }
  GLint i = 0;
  gl.getIntegerv(GL_INDEX_SHIFT, &i);
  EXPECT_EQ(i, -2);
}

// GL ES has glPixelStorei with the same rules, and its query.
TEST_F(PixelStateTest, PixelStoreOfGLES) {
  for (qmtest::EglApi api : {qmtest::EglApi::ES1, qmtest::EglApi::ES2}) {
    bind(api);
    gl.pixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.pixelStorei(GL_UNPACK_ALIGNMENT, 5);
    EXPECT_EQ(gl.getError(), GLenum(GL_INVALID_VALUE));
    GLint v[2] = {};
    gl.getIntegerv(GL_PACK_ALIGNMENT, &v[0]);
    gl.getIntegerv(GL_UNPACK_ALIGNMENT, &v[1]);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[1], 4);
  }
}

// The 8-bit scale tables follow the visual's channel masks.
TEST_F(PixelStateTest, ComponentScaleTablesFollowTheMasks) {
  bind();
  const DriConfig saved = gc->config;
  const GLPixelByteTables& b = gc->pixel.byteTables;
  const float* tables = b.redScale;
  gc->config.redMask = 0xF800;
  gc->config.greenMask = 0x07E0;
  gc->config.blueMask = 0x001F;
  gc->config.alphaMask = 0;
  gc->pixel.byteTables.colorTablesStale = 0;
  __glInitComponentScaleTables(gc);
  EXPECT_EQ(b.redScale, tables);  // filled in place, not allocated again
  EXPECT_EQ(b.colorTablesStale, 1);
  for (int i : {0, 1, 8, 128, 254, 255}) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(b.redScale[i], i * 31.0f / 255.0f);
    EXPECT_FLOAT_EQ(b.greenScale[i], i * 63.0f / 255.0f);
    EXPECT_FLOAT_EQ(b.blueScale[i], i * 31.0f / 255.0f);
    EXPECT_EQ(b.alphaScale[i], static_cast<float>(i));  // no alpha bits: factor 1
    EXPECT_EQ(b.indexScale[i], static_cast<float>(i & 31));
  }
  gc->config = saved;
  __glInitComponentScaleTables(gc);
  EXPECT_FLOAT_EQ(b.redScale[255], static_cast<float>(saved.redMask >> __builtin_ctz(saved.redMask)));
}

// A map whose new values cannot be allocated keeps its old ones, and the
// call records GL_OUT_OF_MEMORY without a notification or dirty bit.
void* refuseMalloc(void*, size_t) { return nullptr; }

TEST_F(PixelStateTest, MapKeepsItsValuesWhenTheNewOnesCannotBeAllocated) {
  bind();
  const GLfloat four[4] = {0.125f, 0.25f, 0.5f, 1.0f};
  gl.pixelMapfv(GL_PIXEL_MAP_R_TO_R, 4, four);
  ASSERT_EQ(gl.getError(), GLenum(GL_NO_ERROR));
  const GLfloat eight[8] = {};
  auto* const working = gc->imports.malloc;
  for (GLsizei size : {8, 0}) {
    SCOPED_TRACE(size);
    clearDirty();
    gNotified.clear();
    gc->imports.malloc = refuseMalloc;
    gl.pixelMapfv(GL_PIXEL_MAP_R_TO_R, size, eight);
    gc->imports.malloc = working;
    EXPECT_EQ(gl.getError(), GLenum(GL_OUT_OF_MEMORY));
    EXPECT_EQ(map(GL_PIXEL_MAP_R_TO_R).size, 4);
    GLfloat back[4] = {};
    gl.getPixelMapfv(GL_PIXEL_MAP_R_TO_R, back);
    EXPECT_EQ(0, std::memcmp(back, four, sizeof four));
    EXPECT_EQ(word39(), 0u);
    EXPECT_TRUE(gNotified.empty());
  }
}

}  // namespace
