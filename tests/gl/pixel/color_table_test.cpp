// Colour tables on an in-process context: the argument errors of the define,
// update, copy and query commands, proxies, parameters, the stored entries
// read back, sub-table updates, the copy from a known framebuffer row, the
// device notifications and dirty bits, a failed allocation keeping the old
// table, and the lookup: the stages at each of the three points directly,
// and the GL_COLOR_TABLE point through a memory-to-memory store.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "../../driver/context_test_support.h"
#include "gl/context.h"
#include "gl/dirty.h"
#include "gl/nametable.h"
#include "gl_gen/entries.h"
#include "pixel/color_tables.h"
#include "pixel/imaging_records.h"
#include "pixel/imaging_steps.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/pixel_run.h"
#include "pixel/stage_builder.h"

namespace {

// Device callbacks receive just the context, so what they record sits at file scope. SetUp empties
// it after the context has been created, which keeps notifications from creation out of the
// checks.
std::vector<int> gSlots;  // notification slots in call order
// The slot number is a template argument because the callback gets no hint of which slot it was
// called through. One instance per slot lets the recorded number tell them apart.
template <int S>
void noteSlot(GLContext*) {
  gSlots.push_back(S);
}
// The fold over the comma operator stores one recorder for each number in the sequence. With the 0
// to 15 that SetUp passes, slots 50 to 65 are covered, which is the span of slots the notification
// test expects.
template <int... S>
void storeNotes(GLDeviceTable& t, std::integer_sequence<int, S...>) {
  (__glDeviceStore<GLDeviceSlot(50 + S)>(t, &noteSlot<50 + S>), ...);
}

// The pixel buffer objects' storage while mapped, by buffer.
std::vector<std::vector<uint8_t>> gBufferBytes;
// While set, mapBuffer returns null, which is how a test reaches the GL_OUT_OF_MEMORY path of a
// bound pixel buffer without touching the allocator.
bool gMapFails = false;
// Names start at 1 because bindBuffer takes the vector's size after its push, so name 1 is element
// 0. A buffer named 0 would index outside the vector.
void* mapBuffer(GLContext*, GLBufferObject* b) {
  return gMapFails ? nullptr : gBufferBytes[b->name - 1].data();
}
uint32_t unmapBuffer(GLContext*, GLBufferObject*) { return 1; }

// Stands for the outcome of the completeness check; the callback turns it into 1 or 0. The copy
// tests clear it to provoke GL_INVALID_FRAMEBUFFER_OPERATION and must set it again.
bool gReadFramebufferComplete = true;
uint32_t checkReadFramebuffer(GLContext*, GLFramebufferObject*) {
  return gReadFramebufferComplete;
}

// With 2, two allocations succeed and the third fails. A failure does not move the counter, so
// once it is 0 allocations keep failing until a test writes -1 or another count.
int gCallocsLeft = -1;  // callocs fail once this many more have succeeded (-1: never)
void* limitedCalloc(void* gc, size_t n, size_t size) {
  if (gCallocsLeft == 0) return nullptr;
  if (gCallocsLeft > 0) --gCallocsLeft;
  return qmctx::countedCalloc(gc, n, size);
}

// The framebuffer the copies read: 16 x 16 pixels, pixel (x, y) of storage
// row y holds (x / 16, y / 16, 0.5, 1 - x / 16).
void fbPixel(int32_t x, int32_t y, float* out) {
  // Inside the image the values are exact sixteenths, so tests can compare floats for equality.
  // Outside it the result is -1, which no pixel holds, so a copy that stored such a read would be
  // noticed.
  const bool inside = x >= 0 && y >= 0 && x < 16 && y < 16;
  out[0] = inside ? float(x) / 16.0f : -1.0f;
  out[1] = inside ? float(y) / 16.0f : -1.0f;
  out[2] = inside ? 0.5f : -1.0f;
  out[3] = inside ? 1.0f - float(x) / 16.0f : -1.0f;
}
void fbReadPixel(GLContext*, const SwReadColorAccessor*, int32_t x, int32_t y, float* out) {
  fbPixel(x, y, out);
}
// Writes 4 * n floats for n neighbouring pixels of one row, through the same fbPixel as the single
// read, so both access paths agree on every pixel.
void fbReadSpan(GLContext*, const SwReadColorAccessor*, int32_t x, int32_t y, float* out,
                int32_t n) {
  for (int32_t i = 0; i < n; ++i) fbPixel(x + i, y, out + 4 * i);
}

DriConfig rgbaConfig() {
  DriConfig c{};
  c.rgbMode = 1;
  c.redBits = c.greenBits = c.blueBits = c.alphaBits = 8;
  return c;
}

// Gives each test a fresh desktop context whose device callbacks, framebuffer reads and allocator
// are the fakes above. Tests issue commands on the current context, then look at the error code,
// the recorded slots, the dirty word or the tables themselves. Since the fakes' switches are
// globals, SetUp resets them and a test that changes one restores it when its later steps depend
// on it.
class ColorTableTest : public qmctx::ContextEnv {
 protected:
  void SetUp() override {
    ContextEnv::SetUp();
    // The allocator goes in before the context is created from these imports, and its counter must
    // read -1 by then, or a count left by an earlier test could make the creation itself fail.
    imports_.calloc = limitedCalloc;
    gCallocsLeft = -1;
    config_ = rgbaConfig();
    gc = createCurrent(kGLApiDesktop, &config_);
    ASSERT_NE(gc, nullptr);
    // Drawing and reading share one 16 x 16 drawable, the same size as the image fbPixel
    // describes, so window coordinates and fake pixels line up.
    gc->drawDrawable = gc->readDrawable = &drawable_.d;
    gc->state.colorBuffer.readBuffer = GL_BACK_LEFT;
    storeNotes(gc->deviceTable, std::make_integer_sequence<int, 16>{});
    __glDeviceStore<kDevCheckReadFramebuffer>(gc->deviceTable, &checkReadFramebuffer);
    SwReadColorAccessor& read = gc->swRaster.readColor;
    // A scale of 1 keeps the values as fbPixel wrote them, which the copy tests rely on when they
    // compare for equality.
    for (float& s : read.inverseScale) s = 1.0f;
    read.readPixel = fbReadPixel;
    read.readSpan = fbReadSpan;
    __glDeviceStore<kDevMapBufferObject>(gc->deviceTable, &mapBuffer);
    __glDeviceStore<kDevUnmapBufferObject>(gc->deviceTable, &unmapBuffer);
    gBufferBytes.clear();
    gMapFails = false;
    gSlots.clear();
    gReadFramebufferComplete = true;
    gc->errorCode = 0;
    gc->state.accumulatedDirty.words[kGLDirtyPixel] = 0;  // creation marks everything
  }
  // The drawable is a member of the fixture and a read framebuffer may be a test's local, so both
  // are detached before the context is destroyed. The block count afterwards must be 0, so a table
  // image or buffer object that is not freed fails the test.
  void TearDown() override {
    gCallocsLeft = -1;
    gc->drawDrawable = gc->readDrawable = nullptr;
    gc->readFramebuffer = nullptr;
    __glDestroyContext(gc);
    EXPECT_EQ(qmctx::gLiveBlocks, 0);
    ContextEnv::TearDown();
  }
  // Reading also clears, so a check sees just what was raised since the previous call. A command
  // whose error is not collected would show up in the next check instead.
  uint32_t error() {
    const uint32_t e = gc->errorCode;
    gc->errorCode = 0;
    return e;
  }
  // Indices 0, 1 and 2 are the colour, post-convolution and post-colour-matrix tables; their
  // proxies follow in the same order, so 3 is the proxy of 0 and 4 the proxy of 1.
  GLColorTable& table(int i = 0) { return gc->pixel.imaging.colorTables[i]; }
  // Entries read back as RGBA floats.
  std::vector<float> readBack(GLenum target, int32_t width) {
    // Four extra floats follow the requested entries and hold -9, a value the tests do not store.
    // If the first of them changes, the read wrote more than width entries.
    std::vector<float> v(size_t(width) * 4 + 4, -9.0f);
    __glim_GetColorTable(target, GL_RGBA, GL_FLOAT, v.data());
    EXPECT_EQ(v[size_t(width) * 4], -9.0f) << "written past the entries";
    v.resize(size_t(width) * 4);
    return v;
  }
  // A buffer object holding `bytes`, named by its index + 1
  // and bound to the pack (point 2) or unpack (point 3) binding.
  void bindBuffer(int point, std::vector<uint8_t> bytes) {
    // The bytes are pushed first, since the object's name and size are both taken from the vector
    // afterwards.
    gBufferBytes.push_back(std::move(bytes));
    // The object comes from the context's counted allocator and is handed over to the name table.
    // The test does not free it; the block count in TearDown depends on the context doing so.
    auto* b = static_cast<GLBufferObject*>(gc->imports.calloc(nullptr, 1, sizeof(GLBufferObject)));
    b->name = uint32_t(gBufferBytes.size());
    b->size = gBufferBytes.back().size();
    ASSERT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, b->name, b));
    gc->objects.bufferBindings[point] = {b->name, b};
  }
  uint32_t dirtyWord() const { return gc->state.accumulatedDirty.words[kGLDirtyPixel]; }

  DriConfig config_{};
  // The size has to match the bounds in fbPixel and the row arithmetic of the copy test.
  qmctx::TestDrawable drawable_{16, 16};
  GLContext* gc = nullptr;
};

// Eight RGBA float entries, entry i = (i, 10 + i, 20 + i, 30 + i) / 64.
std::vector<float> rampEntries(int n = 8) {
  std::vector<float> v;
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < 4; ++c) v.push_back(float(10 * c + i) / 64.0f);
  return v;
}

// ---- errors of glColorTable ----

struct DefineCase {
  const char* what;
  GLenum target, internalFormat;
  GLsizei width;
  GLenum format, type;
  GLenum error;
};

TEST_F(ColorTableTest, DefineErrorsAndProxies) {
  // Entries are stored as floats, so 8192 RGBA entries take 131072 bytes and pass, while 16384
  // take 262144 and are refused although their client data is just 65536 bytes. The client data
  // has a limit of its own: 65536 pixels of 4 bytes are 262144 bytes, refused for the proxy too.
  // Width 0 is a valid define, whereas 3 fails as it is no power of two.
  const DefineCase cases[] = {
      {"8192 RGBA entries fit", GL_COLOR_TABLE, GL_RGBA, 8192, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"16384 RGBA floats are too many", GL_COLOR_TABLE, GL_RGBA, 16384, GL_RGBA, GL_UNSIGNED_BYTE,
       GL_TABLE_TOO_LARGE},
      {"65536 client bytes are too many", GL_COLOR_TABLE, GL_RGBA, 65536, GL_RGBA,
       GL_UNSIGNED_BYTE, GL_TABLE_TOO_LARGE},
      {"proxy of 65536 fails the client size", GL_PROXY_COLOR_TABLE, GL_RGBA, 65536, GL_RGBA,
       GL_UNSIGNED_BYTE, GL_TABLE_TOO_LARGE},
      {"width 3", GL_COLOR_TABLE, GL_RGBA, 3, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"width -1", GL_COLOR_TABLE, GL_RGBA, -1, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_VALUE},
      {"texture target", GL_TEXTURE_2D, GL_RGBA, 8, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {"shared palette target", GL_SHARED_TEXTURE_PALETTE_EXT, GL_RGBA, 8, GL_RGBA,
       GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {"histogram target", GL_HISTOGRAM, GL_RGBA, 8, GL_RGBA, GL_UNSIGNED_BYTE, GL_INVALID_ENUM},
      {"internal format 0x804E", GL_COLOR_TABLE, 0x804E, 8, GL_RGBA, GL_UNSIGNED_BYTE,
       GL_INVALID_ENUM},
      {"depth internal format", GL_COLOR_TABLE, GL_DEPTH_COMPONENT, 8, GL_RGBA, GL_UNSIGNED_BYTE,
       GL_INVALID_ENUM},
      {"type without a size", GL_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, 0x1234, GL_INVALID_ENUM},
      {"colour-index format", GL_COLOR_TABLE, GL_RGBA, 8, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
       GL_INVALID_ENUM},
      {"packed 5_6_5 type", GL_COLOR_TABLE, GL_RGB, 8, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
       GL_INVALID_ENUM},
      {"packed 8_8_8_8 type", GL_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, GL_UNSIGNED_INT_8_8_8_8,
       GL_INVALID_ENUM},
      {"GL_BGRA with floats", GL_COLOR_TABLE, GL_RGBA, 8, GL_BGRA, GL_FLOAT, 0},
      {"GL_INTENSITY8 table", GL_COLOR_TABLE, GL_INTENSITY8, 16, GL_LUMINANCE, GL_UNSIGNED_BYTE, 0},
      {"width 0", GL_COLOR_TABLE, GL_RGBA, 0, GL_RGBA, GL_UNSIGNED_BYTE, 0},
  };
  // Sized for the widest case, 65536 pixels of four bytes, so that no case could read beyond it.
  std::vector<uint8_t> data(65536 * 4, 0x80);
  for (const DefineCase& c : cases) {
    SCOPED_TRACE(c.what);
    __glInitImagingState(gc);  // frees nothing: the earlier case's image is freed below
    __glim_ColorTable(c.target, c.internalFormat, c.width, c.format, c.type, data.data());
    EXPECT_EQ(error(), c.error);
    // The next __glInitImagingState overwrites the image pointers without freeing them, so the
    // images are released here; otherwise TearDown would count them as live blocks.
    for (GLColorTable& t : gc->pixel.imaging.colorTables) {
      if (t.image) gc->imports.free(gc, t.image);
      t.image = nullptr;
    }
  }

  // The float-size refusal empties the table.
  __glInitImagingState(gc);
  // A valid table of width 8 comes first, so that the 0 read afterwards can be told from a table
  // that was never defined. This refusal differs from a failed allocation, which leaves the old
  // table in place.
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 16384, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  EXPECT_EQ(error(), uint32_t(GL_TABLE_TOO_LARGE));
  GLint v = -1;
  __glim_GetColorTableParameteriv(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH, &v);
  EXPECT_EQ(v, 0);
  __glim_GetColorTableParameteriv(GL_COLOR_TABLE, GL_COLOR_TABLE_FORMAT, &v);
  EXPECT_EQ(v, 0);

  // A proxy too large for floats records nothing and reads width 0; one that
  // fits takes the sizes and no storage.
  __glim_ColorTable(GL_PROXY_COLOR_TABLE, GL_RGBA, 16384, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  // The same width raises GL_TABLE_TOO_LARGE on the real target. A proxy reports the float-size
  // limit through a width of 0 and no error; just the client-size limit raises an error for it.
  EXPECT_EQ(error(), 0u);
  __glim_GetColorTableParameteriv(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_WIDTH, &v);
  EXPECT_EQ(v, 0);
  __glim_ColorTable(GL_PROXY_POST_CONVOLUTION_COLOR_TABLE, GL_LUMINANCE8_ALPHA8, 64,
                    GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  EXPECT_EQ(error(), 0u);
  __glim_GetColorTableParameteriv(GL_PROXY_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_WIDTH, &v);
  EXPECT_EQ(v, 64);
  EXPECT_EQ(table(4).image, nullptr);
  // Index 1 is the real table behind the proxy just defined, which must not change when its proxy
  // does.
  EXPECT_EQ(table(1).width, 0);

  // Inside glBegin/glEnd nothing changes.
  gc->beginEndState = kGLInsideBeginEnd;
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
  gc->beginEndState = 0;
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  EXPECT_EQ(table().width, 0);
}

// ---- stored entries and their sizes ----

struct FormatCase {
  GLenum internalFormat;
  GLenum clientFormat;  // entries given and read back in this format, as floats
  int components;
  int sizes[6];         // red, green, blue, alpha, luminance, intensity
};

TEST_F(ColorTableTest, EntriesRoundTripInEveryBaseFormat) {
  // A stored component reports 8 bits whatever the internal format asked for, so GL_ALPHA12 gives
  // 8 rather than 12, and a missing component gives 0. Intensity entries travel as GL_LUMINANCE,
  // one value per entry.
  const FormatCase cases[] = {
      {GL_RGBA8, GL_RGBA, 4, {8, 8, 8, 8, 0, 0}},
      {GL_RGB, GL_RGB, 3, {8, 8, 8, 0, 0, 0}},
      {GL_ALPHA12, GL_ALPHA, 1, {0, 0, 0, 8, 0, 0}},
      {GL_LUMINANCE, GL_LUMINANCE, 1, {0, 0, 0, 0, 8, 0}},
      {GL_LUMINANCE8_ALPHA8, GL_LUMINANCE_ALPHA, 2, {0, 0, 0, 8, 8, 0}},
      {GL_INTENSITY8, GL_LUMINANCE, 1, {0, 0, 0, 0, 0, 8}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.internalFormat);
    std::vector<float> entries;
    // Four entries of up to four components give at most 16 values, 0 to 15/16. They are exact in
    // a float and lie within 0 to 1, so the round trip can be compared for equality.
    for (int i = 0; i < 4 * c.components; ++i) entries.push_back(float(i) / 16.0f);
    __glim_ColorTable(GL_POST_COLOR_MATRIX_COLOR_TABLE, c.internalFormat, 4, c.clientFormat,
                      GL_FLOAT, entries.data());
    ASSERT_EQ(error(), 0u);
    std::vector<float> back(entries.size() + 1, -9.0f);
    __glim_GetColorTable(GL_POST_COLOR_MATRIX_COLOR_TABLE, c.clientFormat, GL_FLOAT, back.data());
    EXPECT_EQ(error(), 0u);
    EXPECT_EQ(back.back(), -9.0f);
    back.pop_back();
    EXPECT_EQ(back, entries);
    GLint sizes[6];
    for (int k = 0; k < 6; ++k)
      __glim_GetColorTableParameteriv(GL_POST_COLOR_MATRIX_COLOR_TABLE,
                                      GL_COLOR_TABLE_RED_SIZE + k, &sizes[k]);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(sizes[k], c.sizes[k]) << "size " << k;
    GLfloat format = 0;
    __glim_GetColorTableParameterfv(GL_POST_COLOR_MATRIX_COLOR_TABLE, GL_COLOR_TABLE_FORMAT,
                                    &format);
    // The query returns the internal format as it was given, GL_ALPHA12 and not its base format
    // GL_ALPHA. Enumerants this small convert to float without loss.
    EXPECT_EQ(format, float(c.internalFormat));
  }

  // Unsigned bytes are normalised; glGetColorTable of a proxy is refused.
  const uint8_t bytes[8] = {0, 255, 51, 102, 255, 0, 204, 153};
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 2, GL_RGBA, GL_UNSIGNED_BYTE, bytes);
  const std::vector<float> back = readBack(GL_COLOR_TABLE, 2);
  // Bytes become c / 255, for example 51 gives 0.2. Such quotients are not exact in binary, hence
  // a tolerance here instead of the equality used for floats.
  for (int i = 0; i < 8; ++i) EXPECT_NEAR(back[size_t(i)], bytes[i] / 255.0f, 1e-6f) << i;
  float sink[4];
  __glim_GetColorTable(GL_PROXY_COLOR_TABLE, GL_RGBA, GL_FLOAT, sink);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_ENUM));
  __glim_GetColorTable(GL_COLOR_TABLE, GL_COLOR_INDEX, GL_FLOAT, sink);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_ENUM));
}

// ---- glColorSubTable ----

TEST_F(ColorTableTest, SubTableUpdatesOnlyItsRange) {
  const std::vector<float> ramp = rampEntries();
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, GL_FLOAT, ramp.data());
  ASSERT_EQ(error(), 0u);
  // The ramp stays below 1 (its largest value is 37 / 64), so an entry wrongly overwritten with
  // ones cannot pass for an original one.
  const std::vector<float> ones(8 * 4, 1.0f);

  // The range rule is start + count <= width, here 8: 4 + 8 = 12 fails, while 8 + 0 is an empty
  // range at the end and passes. INT_MAX + 1 does not fit an int, so the rule has to be tested
  // without forming that sum in one. An undefined table has width 0, so even one entry is past its
  // end.
  struct SubCase {
    const char* what;
    GLenum target;
    GLsizei start, count;
    GLenum error;
  } cases[] = {
      {"range past the end", GL_COLOR_TABLE, 4, 8, GL_INVALID_VALUE},
      {"start + count overflowing", GL_COLOR_TABLE, INT_MAX, 1, GL_INVALID_VALUE},
      {"negative start", GL_COLOR_TABLE, -1, 2, GL_INVALID_VALUE},
      {"negative count", GL_COLOR_TABLE, 0, -2, GL_INVALID_VALUE},
      {"proxy target", GL_PROXY_COLOR_TABLE, 0, 2, GL_INVALID_ENUM},
      {"other table undefined", GL_POST_CONVOLUTION_COLOR_TABLE, 0, 1, GL_INVALID_VALUE},
      {"count 0 at the end", GL_COLOR_TABLE, 8, 0, 0},
  };
  for (const SubCase& c : cases) {
    SCOPED_TRACE(c.what);
    __glim_ColorSubTable(c.target, c.start, c.count, GL_RGBA, GL_FLOAT, ones.data());
    EXPECT_EQ(error(), c.error);
    // The whole table is compared after every case, including those aimed at another target, so a
    // partial write before the refusal would be seen too.
    EXPECT_EQ(readBack(GL_COLOR_TABLE, 8), ramp);
  }

  __glim_ColorSubTable(GL_COLOR_TABLE, 2, 3, GL_RGBA, GL_FLOAT, ones.data());
  EXPECT_EQ(error(), 0u);
  std::vector<float> expected = ramp;
  // Start 2 and count 3 replace entries 2, 3 and 4, which are floats 8 to 19; the entries on both
  // sides keep the ramp.
  for (size_t i = 2 * 4; i < 5 * 4; ++i) expected[i] = 1.0f;
  EXPECT_EQ(readBack(GL_COLOR_TABLE, 8), expected);

  __glim_ColorSubTable(GL_COLOR_TABLE, 0, 8, GL_RGBA, GL_FLOAT, ones.data());
  EXPECT_EQ(readBack(GL_COLOR_TABLE, 8), ones);
}

// ---- pixel buffer objects ----

TEST_F(ColorTableTest, EntriesComeFromAndGoToBoundPixelBuffers) {
  // Unpack buffer: 4 RGBA byte entries at offset 8 of a 24-byte buffer.
  std::vector<uint8_t> bytes(24);
  // The product wraps at 256, but as 17 is odd the 24 bytes are still all different, so reading
  // from a wrong offset gives wrong colours.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(17 * i);
  bindBuffer(3, bytes);
  // With a buffer bound, the pointer argument is a byte offset into it. Four entries of four bytes
  // from offset 8 end at byte 24, exactly the buffer's size.
  const void* offset8 = reinterpret_cast<const void*>(uintptr_t(8));
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 4, GL_RGBA, GL_UNSIGNED_BYTE, offset8);
  ASSERT_EQ(error(), 0u);
  gc->objects.bufferBindings[3] = {};
  std::vector<float> back = readBack(GL_COLOR_TABLE, 4);
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(back[size_t(i)], bytes[size_t(8 + i)] / 255.0f, 1e-6f);

  // Reads past the buffer's end, and a failed map, change nothing.
  gc->objects.bufferBindings[3] = {1, nullptr};
  const void* offset12 = reinterpret_cast<const void*>(uintptr_t(12));
  // Sixteen client pixels of four bytes from offset 12 would end at byte 76 of 24. The amount read
  // follows the client format, not the one-component table. The sub-table update below fails more
  // narrowly, at 12 + 16 = 28.
  __glim_ColorTable(GL_COLOR_TABLE, GL_LUMINANCE, 16, GL_RGBA, GL_UNSIGNED_BYTE, offset12);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  __glim_ColorSubTable(GL_COLOR_TABLE, 0, 4, GL_RGBA, GL_UNSIGNED_BYTE, offset12);
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  gMapFails = true;
  // Two entries from offset 8 end at byte 16, so the range check passes and the error comes from
  // the failed map.
  __glim_ColorSubTable(GL_COLOR_TABLE, 0, 2, GL_RGBA, GL_UNSIGNED_BYTE, offset8);
  EXPECT_EQ(error(), uint32_t(GL_OUT_OF_MEMORY));
  gMapFails = false;
  EXPECT_EQ(table().width, 4);
  // A sub-table update from the buffer's start.
  __glim_ColorSubTable(GL_COLOR_TABLE, 3, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  EXPECT_EQ(error(), 0u);
  gc->objects.bufferBindings[3] = {};
  back = readBack(GL_COLOR_TABLE, 4);
  // Offset 0 is a null pointer and still valid while a buffer is bound. Entry 3 starts at float 12
  // and takes the buffer's first four bytes: 0, 17, 34 and 51.
  for (int c = 0; c < 4; ++c) EXPECT_NEAR(back[size_t(12 + c)], bytes[size_t(c)] / 255.0f, 1e-6f);

  // Pack buffer: the entries as floats at offset 4 of a buffer just large
  // enough; one byte short is refused.
  bindBuffer(2, std::vector<uint8_t>(4 + 4 * 16, 0));
  __glim_GetColorTable(GL_COLOR_TABLE, GL_RGBA, GL_FLOAT, reinterpret_cast<void*>(uintptr_t(4)));
  EXPECT_EQ(error(), 0u);
  std::vector<float> packed(16);
  // This is the second buffer bound in the test, so its name is 2 and its bytes are element 1.
  std::memcpy(packed.data(), gBufferBytes[1].data() + 4, 64);
  EXPECT_EQ(packed, back);
  __glim_GetColorTable(GL_COLOR_TABLE, GL_RGBA, GL_FLOAT, reinterpret_cast<void*>(uintptr_t(5)));
  EXPECT_EQ(error(), uint32_t(GL_INVALID_OPERATION));
  gc->objects.bufferBindings[2] = {};
}

// ---- parameters ----

TEST_F(ColorTableTest, ScaleBiasAndQueries) {
  GLfloat f[4] = {};
  GLint iv[4] = {};
  __glim_GetColorTableParameterfv(GL_COLOR_TABLE, GL_COLOR_TABLE_SCALE, f);
  EXPECT_EQ(std::vector<float>(f, f + 4), std::vector<float>(4, 1.0f));
  // A table that has not been defined reports GL_RGBA as its format, unlike one emptied by a
  // refused define, which reports 0.
  __glim_GetColorTableParameteriv(GL_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_FORMAT, iv);
  EXPECT_EQ(iv[0], GL_RGBA);

  const GLfloat scale[4] = {2.75f, -1.5f, 0.25f, 3e10f};
  __glim_ColorTableParameterfv(GL_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_SCALE, scale);
  const GLint bias[4] = {-3, 0, 7, 1};
  __glim_ColorTableParameteriv(GL_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_BIAS, bias);
  EXPECT_EQ(error(), 0u);
  __glim_GetColorTableParameterfv(GL_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_SCALE, f);
  EXPECT_EQ(std::vector<float>(f, f + 4), std::vector<float>(scale, scale + 4));
  __glim_GetColorTableParameteriv(GL_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_SCALE, iv);
  // Integer queries cut the fraction off towards zero, 2.75 to 2 and -1.5 to -1, and clamp what an
  // int cannot hold: 3e10 becomes INT_MAX.
  EXPECT_EQ(std::vector<GLint>(iv, iv + 4), (std::vector<GLint>{2, -1, 0, INT_MAX}));
  __glim_GetColorTableParameterfv(GL_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_BIAS, f);
  // Integer parameters are converted by value, not normalised as colours would be, so -3 is stored
  // as -3.0.
  EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{-3, 0, 7, 1}));
  EXPECT_EQ(dirtyWord() & kGLDirtyPostConvolutionColorTable, 0u) << "parameters mark nothing";

  // The values survive a redefinition; the other tables keep theirs.
  const std::vector<float> ramp = rampEntries();
  __glim_ColorTable(GL_POST_CONVOLUTION_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, GL_FLOAT, ramp.data());
  __glim_GetColorTableParameterfv(GL_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_SCALE, f);
  EXPECT_EQ(f[0], 2.75f);
  __glim_GetColorTableParameterfv(GL_COLOR_TABLE, GL_COLOR_TABLE_BIAS, f);
  EXPECT_EQ(std::vector<float>(f, f + 4), std::vector<float>(4, 0.0f));
  __glim_GetColorTableParameterfv(GL_POST_CONVOLUTION_COLOR_TABLE, GL_COLOR_TABLE_WIDTH, f);
  EXPECT_EQ(f[0], 8.0f);

  // The actions are lambdas without captures, which convert to plain function pointers. They can
  // do without the fixture because the commands work on the current context.
  struct ErrorCase {
    const char* what;
    void (*act)();
    GLenum error;
  } cases[] = {
      {"set on a proxy",
       [] { const GLfloat v[4] = {}; __glim_ColorTableParameterfv(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_SCALE, v); },
       GL_INVALID_ENUM},
      {"set of the width",
       [] { const GLint v[4] = {}; __glim_ColorTableParameteriv(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH, v); },
       GL_INVALID_ENUM},
      {"set with null params",
       [] { __glim_ColorTableParameterfv(GL_COLOR_TABLE, GL_COLOR_TABLE_SCALE, nullptr); },
       GL_INVALID_VALUE},
      {"set on a texture target",
       [] { const GLfloat v[4] = {}; __glim_ColorTableParameterfv(GL_TEXTURE_2D, GL_COLOR_TABLE_SCALE, v); },
       GL_INVALID_ENUM},
      {"proxy scale query",
       [] { GLfloat v[4]; __glim_GetColorTableParameterfv(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_SCALE, v); },
       GL_INVALID_ENUM},
      {"proxy bias query",
       [] { GLint v[4]; __glim_GetColorTableParameteriv(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_BIAS, v); },
       GL_INVALID_ENUM},
      {"proxy width query",
       [] { GLint v; __glim_GetColorTableParameteriv(GL_PROXY_COLOR_TABLE, GL_COLOR_TABLE_WIDTH, &v); },
       0},
      {"unknown pname",
       [] { GLint v[4]; __glim_GetColorTableParameteriv(GL_COLOR_TABLE, GL_COLOR_TABLE_SCALE + 20, v); },
       GL_INVALID_ENUM},
      {"query with null params",
       [] { __glim_GetColorTableParameteriv(GL_COLOR_TABLE, GL_COLOR_TABLE_WIDTH, nullptr); },
       GL_INVALID_VALUE},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.act();
    EXPECT_EQ(error(), c.error);
  }
  // Index 3 is the proxy on which the first case tried to set a scale of zeros; its initial 1
  // shows that the refused call stored nothing.
  EXPECT_EQ(table(3).scale[0], 1.0f);
}

// ---- notifications and dirty bits ----

TEST_F(ColorTableTest, CommandsNotifyTheirSlotAndMarkTheirTable) {
  const std::vector<float> ramp = rampEntries();
  // The slots are not consecutive across the tables: index 1 uses 52, not 51. Slots 51, 55, 59 and
  // 63 belong to no row but have recorders too, so a notification sent there by mistake would fail
  // the comparison.
  struct NotifyCase {
    int table;
    int define, update, copy, copyUpdate;
    uint32_t dirty;
  } cases[] = {
      {0, 50, 54, 58, 62, kGLDirtyColorTable},
      {1, 52, 56, 60, 64, kGLDirtyPostConvolutionColorTable},
      {2, 53, 57, 61, 65, kGLDirtyPostColorMatrixColorTable},
  };
  for (const NotifyCase& c : cases) {
    SCOPED_TRACE(c.table);
    // The three table targets are consecutive enumerants, so the index can be added to the first.
    const GLenum target = GLenum(GL_COLOR_TABLE + c.table);
    // Compares the full slot list and the exact dirty word, so an extra notification or another
    // table's bit fails as well. It then clears both, which lets the next command be judged on its
    // own.
    auto expectMarked = [&](std::vector<int> slots) {
      EXPECT_EQ(gSlots, slots);
      EXPECT_EQ(dirtyWord(), c.dirty);
      EXPECT_NE(gc->state.accumulatedDirty.words[kGLDirtySummaryWord] & kGLSummaryPixel, 0u);
      gSlots.clear();
      gc->state.accumulatedDirty.words[kGLDirtyPixel] = 0;
    };
    __glim_ColorTable(target, GL_RGBA, 8, GL_RGBA, GL_FLOAT, ramp.data());
    expectMarked({c.define});
    __glim_ColorSubTable(target, 1, 2, GL_RGBA, GL_FLOAT, ramp.data());
    expectMarked({c.update});
    // The order of the four commands matters. The update needs the table defined before it, and
    // this copy redefines the table with width 4, which the range 1 + 2 of the last command still
    // fits.
    __glim_CopyColorTable(target, GL_RGB, 0, 0, 4);
    expectMarked({c.copy});
    __glim_CopyColorSubTable(target, 1, 0, 0, 2);
    expectMarked({c.copyUpdate});
    EXPECT_EQ(error(), 0u);
  }
  // Proxies and refused commands notify nothing.
  __glim_ColorTable(GL_PROXY_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, GL_FLOAT, ramp.data());
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 3, GL_RGBA, GL_FLOAT, ramp.data());
  __glim_CopyColorTable(GL_PROXY_COLOR_TABLE, GL_RGBA, 0, 0, 4);
  EXPECT_TRUE(gSlots.empty());
  EXPECT_EQ(dirtyWord(), 0u);
}

// ---- the copies ----

TEST_F(ColorTableTest, CopiesReadTheFramebufferRow) {
  // Window row y = 5 is storage row 16 - 1 - 5 = 10 of the drawable stored
  // top-down; the copy starts at x = 3.
  __glim_CopyColorTable(GL_COLOR_TABLE, GL_RGBA8, 3, 5, 8);
  ASSERT_EQ(error(), 0u);
  std::vector<float> expected;
  for (int i = 0; i < 8; ++i) {
    float p[4];
    // The copy covers x = 3 to 10 of that storage row, well inside the image, so all eight entries
    // have known values.
    fbPixel(3 + i, 10, p);
    expected.insert(expected.end(), p, p + 4);
  }
  EXPECT_EQ(readBack(GL_COLOR_TABLE, 8), expected);

  // A GL_LUMINANCE table keeps red; a sub-range copy replaces only its range.
  __glim_CopyColorTable(GL_POST_CONVOLUTION_COLOR_TABLE, GL_LUMINANCE, 0, 0, 4);
  // Red is x / 16, so the first copy stores 0, 1, 2 and 3 sixteenths. This one replaces entries 2
  // and 3 with the pixels at x = 8 and 9 and leaves the first two.
  __glim_CopyColorSubTable(GL_POST_CONVOLUTION_COLOR_TABLE, 2, 8, 0, 2);
  EXPECT_EQ(error(), 0u);
  std::vector<float> lum(4 + 1, -9.0f);
  __glim_GetColorTable(GL_POST_CONVOLUTION_COLOR_TABLE, GL_LUMINANCE, GL_FLOAT, lum.data());
  EXPECT_EQ(lum, (std::vector<float>{0.0f, 1 / 16.0f, 8 / 16.0f, 9 / 16.0f, -9.0f}));

  // Pixels outside the read buffer leave zeros.
  __glim_CopyColorTable(GL_POST_COLOR_MATRIX_COLOR_TABLE, GL_ALPHA, 14, 0, 4);
  std::vector<float> alpha(4, -9.0f);
  __glim_GetColorTable(GL_POST_COLOR_MATRIX_COLOR_TABLE, GL_ALPHA, GL_FLOAT, alpha.data());
  EXPECT_EQ(alpha, (std::vector<float>{2 / 16.0f, 1 / 16.0f, 0.0f, 0.0f}));

  GLFramebufferObject fbo{};
  // In OpenGL name 0 means the default framebuffer, so the object gets a nonzero name; the number
  // itself has no meaning.
  fbo.name = 7;
  // The arrange step changes the read framebuffer's state before the act step issues the command.
  // Both are captureless lambdas, so the context and the object are passed in where they are
  // needed.
  struct CopyCase {
    const char* what;
    void (*arrange)(GLContext*, GLFramebufferObject*);
    void (*act)();
    GLenum error;
  } cases[] = {
      {"sub-range past the end", [](GLContext*, GLFramebufferObject*) {},
       [] { __glim_CopyColorSubTable(GL_COLOR_TABLE, 6, 0, 0, 4); }, GL_INVALID_VALUE},
      {"sub-range overflowing", [](GLContext*, GLFramebufferObject*) {},
       [] { __glim_CopyColorSubTable(GL_COLOR_TABLE, INT_MAX, 0, 0, 2); }, GL_INVALID_VALUE},
      {"proxy copy", [](GLContext*, GLFramebufferObject*) {},
       [] { __glim_CopyColorTable(GL_PROXY_COLOR_TABLE, GL_RGBA, 0, 0, 4); }, GL_INVALID_ENUM},
      {"proxy sub-range copy", [](GLContext*, GLFramebufferObject*) {},
       [] { __glim_CopyColorSubTable(GL_PROXY_COLOR_TABLE, 0, 0, 0, 4); }, GL_INVALID_ENUM},
      {"width 5", [](GLContext*, GLFramebufferObject*) {},
       [] { __glim_CopyColorTable(GL_COLOR_TABLE, GL_RGBA, 0, 0, 5); }, GL_INVALID_VALUE},
      {"multisampled read framebuffer",
       [](GLContext* gc, GLFramebufferObject* f) { f->samples = 4; gc->readFramebuffer = f; },
       [] { __glim_CopyColorTable(GL_COLOR_TABLE, GL_RGBA, 0, 0, 4); },
       GL_INVALID_FRAMEBUFFER_OPERATION},
      {"incomplete read framebuffer",
       [](GLContext* gc, GLFramebufferObject* f) { gReadFramebufferComplete = false; gc->readFramebuffer = f; },
       [] { __glim_CopyColorSubTable(GL_COLOR_TABLE, 0, 0, 0, 4); },
       GL_INVALID_FRAMEBUFFER_OPERATION},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange(gc, &fbo);
    c.act();
    EXPECT_EQ(error(), c.error);
    EXPECT_EQ(readBack(GL_COLOR_TABLE, 8), expected);
    // Undoes whatever an arrange step may have changed, so that the next case fails for its own
    // reason. It also keeps the context from holding a pointer to the local object after the test.
    gc->readFramebuffer = nullptr;
    fbo.samples = 0;
    gReadFramebufferComplete = true;
  }
}

// ---- a failed allocation ----

TEST_F(ColorTableTest, FailedAllocationKeepsThePreviousTable) {
  const std::vector<float> ramp = rampEntries();
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 8, GL_RGBA, GL_FLOAT, ramp.data());
  ASSERT_EQ(error(), 0u);
  const float* image = table().image;
  // The successful define above has notified its slot and marked the table. Both records are
  // cleared so that the checks in the loop speak for the failing commands alone.
  gSlots.clear();
  gc->state.accumulatedDirty.words[kGLDirtyPixel] = 0;

  // Sixteen luminance-alpha entries of two floats each. Width and format both differ from the
  // existing table, so a field updated before the allocation failed would be visible.
  const std::vector<float> other(16 * 2, 0.5f);
  for (int copy = 0; copy < 2; ++copy) {
    SCOPED_TRACE(copy ? "glCopyColorTable" : "glColorTable");
    gCallocsLeft = 0;
    if (copy)
      __glim_CopyColorTable(GL_COLOR_TABLE, GL_LUMINANCE_ALPHA, 0, 0, 16);
    else
      __glim_ColorTable(GL_COLOR_TABLE, GL_LUMINANCE_ALPHA, 16, GL_LUMINANCE_ALPHA, GL_FLOAT,
                        other.data());
    // Lifted straight after the command, so that just the command runs without memory and the
    // checks are not affected.
    gCallocsLeft = -1;
    EXPECT_EQ(error(), uint32_t(GL_OUT_OF_MEMORY));
    EXPECT_EQ(table().image, image);
    EXPECT_EQ(table().width, 8);
    EXPECT_EQ(table().internalFormat, uint32_t(GL_RGBA));
    EXPECT_EQ(table().lookupFormat, uint32_t(GL_RGBA));
    EXPECT_EQ(table().alphaSize, 8);
    // A luminance-alpha table would report 8 here, so the 0 shows that the sizes were not replaced
    // ahead of the allocation.
    EXPECT_EQ(table().luminanceSize, 0);
    EXPECT_EQ(readBack(GL_COLOR_TABLE, 8), ramp);
    EXPECT_TRUE(gSlots.empty());
    EXPECT_EQ(dirtyWord(), 0u);
  }
}

// ---- the lookup ----

struct LookupCase {
  const char* what;
  uint32_t format;
  std::vector<float> entries;  // width entries of the format's components
  std::vector<float> in, out;  // RGBA pixels
};

// The table borrows the vector's storage: the vector must outlive it, and the context must not be
// left owning the pointer. Width is floats divided by components, so nine floats of GL_RGB make
// three entries.
GLColorTable tableOf(uint32_t format, std::vector<float>& entries) {
  GLColorTable t{};
  t.target = GL_COLOR_TABLE;
  t.internalFormat = t.imageFormat = t.lookupFormat = format;
  t.storageType = GL_FLOAT;
  t.image = entries.data();
  t.width = int32_t(entries.size()) / __glImagingComponents(format);
  return t;
}

TEST_F(ColorTableTest, LookupReplacesTheComponentsOfTheFormat) {
  const float nan = std::nanf("");
  // A component c selects entry c * (width - 1) + 0.5, truncated and held within the table. In the
  // intensity case 0.74 * 2 + 0.5 = 1.98 selects entry 1, which is 0.2. NaN selects entry 0.
  // Components the format lacks pass through, such as alpha for luminance or rgb for alpha.
  const std::vector<LookupCase> cases = {
      {"luminance of two entries", GL_LUMINANCE, {0.0f, 1.0f},
       {0.25f, 0.75f, 0.5f, 0.3f, -2.0f, 7.0f, nan, 0.9f},
       {0.0f, 1.0f, 1.0f, 0.3f, 0.0f, 1.0f, 0.0f, 0.9f}},
      // Values beyond any integer index still select an end of the table.
      {"values no index holds", GL_LUMINANCE, {0.0f, 0.5f, 1.0f},
       {3e9f, INFINITY, -INFINITY, 0.1f, -3e9f, 1e38f, 2.5f, 0.2f},
       {1.0f, 1.0f, 0.0f, 0.1f, 0.0f, 1.0f, 1.0f, 0.2f}},
      {"alpha only", GL_ALPHA, {0.1f, 0.2f, 0.3f, 0.4f},
       {0.9f, 0.8f, 0.7f, 0.0f, 0.9f, 0.8f, 0.7f, 0.5f},
       {0.9f, 0.8f, 0.7f, 0.1f, 0.9f, 0.8f, 0.7f, 0.3f}},
      {"rgb: each component its own entry and column", GL_RGB,
       {0.0f, 0.1f, 0.2f, 1.0f, 1.1f, 1.2f, 2.0f, 2.1f, 2.2f},
       {0.0f, 0.5f, 1.0f, 0.6f}, {0.0f, 1.1f, 2.2f, 0.6f}},
      {"rgba", GL_RGBA, {0.0f, 0.1f, 0.2f, 0.3f, 1.0f, 1.1f, 1.2f, 1.3f},
       {1.0f, 0.0f, 0.6f, 0.4f}, {1.0f, 0.1f, 1.2f, 0.3f}},
      {"luminance alpha", GL_LUMINANCE_ALPHA, {0.1f, 0.2f, 0.3f, 0.4f},
       {0.0f, 1.0f, 0.0f, 1.0f}, {0.1f, 0.3f, 0.1f, 0.4f}},
      {"intensity", GL_INTENSITY, {0.1f, 0.2f, 0.3f},
       {0.0f, 0.5f, 1.0f, 0.74f}, {0.1f, 0.2f, 0.3f, 0.2f}},
  };
  GLPixelPipeline* pipe = gc->pixelPipeline;
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> entries = c.entries;
    const GLColorTable t = tableOf(c.format, entries);
    // The lookup takes its length from the pipeline, in pixels of four floats, so this has to be
    // set before each call as the cases differ in length.
    pipe->spanPixels = int32_t(c.in.size() / 4);
    std::vector<float> out(c.in.size(), -5.0f);
    __glColorTableLookup(gc, pipe, &t, c.in.data(), out.data());
    EXPECT_EQ(out, c.out);
    // In place too.
    std::vector<float> inPlace = c.in;
    // With source and destination the same, a component has to be read before its result is
    // written over it.
    __glColorTableLookup(gc, pipe, &t, inPlace.data(), inPlace.data());
    EXPECT_EQ(inPlace, c.out);
  }
}

TEST_F(ColorTableTest, EachStageLooksUpInItsOwnTable) {
  using Stage = void (*)(GLContext*, GLPixelPipeline*, const void*, void*);
  const Stage stages[3] = {__glStageColorTable, __glStagePostConvolutionColorTable,
                           __glStagePostColorMatrixColorTable};
  std::vector<float> entries[3] = {{0.1f, 0.9f}, {0.2f, 0.8f}, {0.3f, 0.7f}};
  GLPixelPipeline* pipe = gc->pixelPipeline;
  pipe->spanPixels = 2;
  const std::vector<float> in = {0.0f, 1.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f, 0.25f};
  // All three tables are filled before the first stage runs, each with different values, so a
  // stage that used a neighbour's table would return the wrong pair.
  for (int i = 0; i < 3; ++i) table(i) = tableOf(GL_LUMINANCE, entries[i]);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const float lo = entries[i][0], hi = entries[i][1];
    std::vector<float> out(8, -5.0f);
    stages[i](gc, pipe, in.data(), out.data());
    EXPECT_EQ(out, (std::vector<float>{lo, hi, lo, 0.5f, hi, hi, lo, 0.25f}));
  }
  // A table without entries (width 0, or no storage) passes pixels on.
  table(1).width = 0;
  table(2).image = nullptr;
  for (int i = 1; i < 3; ++i) {
    std::vector<float> out(8, -5.0f);
    stages[i](gc, pipe, in.data(), out.data());
    // The output starts as -5, so equality with the input shows that a stage without a usable
    // table still copies its pixels instead of leaving the destination untouched.
    EXPECT_EQ(out, in);
  }
  // The images point into local vectors, so the tables are reset before TearDown destroys the
  // context, which must not release storage it did not allocate.
  for (GLColorTable& t : gc->pixel.imaging.colorTables) t = GLColorTable{};
}

TEST_F(ColorTableTest, BuilderStepAddsTheLookupOnlyForAUsableTable) {
  std::vector<float> entries = {0.0f, 1.0f};
  GLPixelPipeline* pipe = gc->pixelPipeline;
  // The stage is added when its own bit is set in the imaging word, the width is not 0 and there
  // is storage. The second case sets another table's bit, so a word that is merely nonzero is not
  // enough.
  struct StepCase {
    const char* what;
    uint32_t word;
    int32_t width;
    bool storage;
    bool added;
  } cases[] = {
      {"bit set, table usable", kGLImagingColorTable, 2, true, true},
      {"bit clear", kGLImagingPostConvolutionColorTable, 2, true, false},
      {"empty table", kGLImagingColorTable, 0, true, false},
      {"no storage", kGLImagingColorTable, 2, false, false},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    table() = tableOf(GL_LUMINANCE, entries);
    table().width = c.width;
    if (!c.storage) table().image = nullptr;
    gc->pixel.transferSummary.imagingWord = c.word;
    // Emptied for each case, since stages are appended and a count left from the previous one
    // would spoil the comparison with 0 or 1.
    pipe->stageCount = 0;
    __glAddColorTableStage(gc, pipe);
    // This one asserts, because stages[0] below has meaning only if the count is right.
    ASSERT_EQ(pipe->stageCount, c.added ? 1 : 0);
    if (c.added) {
      EXPECT_EQ(pipe->stages[0], &__glStageColorTable);
    }
  }
  // The last image still points into the local vector or is null; resetting the table keeps the
  // context from holding borrowed storage at teardown.
  table() = GLColorTable{};
}

// A memory-to-memory store of RGBA floats with the pixel transfer applied:
// the GL_COLOR_TABLE lookup runs while its enable is on and its table is
// defined.
TEST_F(ColorTableTest, StoreLooksUpThroughTheColorTable) {
  const float table4[4 * 4] = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f,
                               0.1f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 4, GL_RGBA, GL_FLOAT, table4);
  ASSERT_EQ(error(), 0u);
  // The four components of a pixel pick their entries independently. Pixel 0 takes red from entry
  // 0, green from entry 3, blue from entry 1 and alpha from entry 2, giving (0.9, 0.4, 0.3, 0.2).
  // The third pixel goes outside 0 to 1 on purpose.
  const float in[3 * 4] = {0.0f, 1.0f, 0.4f, 0.6f, 1.0f, 0.0f, 0.2f, 0.1f,
                           -1.0f, 2.0f, 0.5f, 0.5f};
  // Builds the pipeline from scratch for each store: the reset drops the earlier setup, then
  // source and destination are described, and the run comes last. A change to the enable or the
  // table between stores therefore takes effect.
  auto store = [&] {
    std::vector<float> out(3 * 4, -5.0f);
    GLPixelPipeline* pipe = gc->pixelPipeline;
    __glPixelResetPipeline(pipe);
    EXPECT_TRUE(__glPixelSetupClientSource(gc, pipe, 3, 1, 1, GL_RGBA, GL_FLOAT, in));
    EXPECT_TRUE(__glPixelSetupInternalDest(gc, pipe, GL_RGBA, GL_FLOAT, out.data()));
    __glPixelRunTexImage(gc, pipe, 1);
    return out;
  };
  // With the enable off the output must equal the input, including the -1 and 2 of the third
  // pixel, so a float store does not clamp by itself.
  struct StoreCase {
    const char* what;
    bool enabled;
    std::vector<float> out;
  } cases[] = {
      {"enable off", false, std::vector<float>(in, in + 12)},
      // index = c * 3 + 0.5 truncated: 0 -> 0, 1 -> 3, 0.4 -> 1, 0.6 -> 2
      // (0.2 -> 1, 0.1 -> 0, below 0 -> 0, above 1 -> 3, 0.5 -> 2).
      {"enable on", true,
       {0.9f, 0.4f, 0.3f, 0.2f, 0.3f, 0.8f, 0.3f, 0.6f, 0.9f, 0.4f, 0.1f, 0.2f}},
  };
  for (const StoreCase& c : cases) {
    SCOPED_TRACE(c.what);
    gc->state.enables.colorTable = c.enabled;
    EXPECT_EQ(store(), c.out);
  }
  // An empty table takes no part.
  __glim_ColorTable(GL_COLOR_TABLE, GL_RGBA, 0, GL_RGBA, GL_FLOAT, table4);
  // The enable is still on from the last case, so the unchanged pixels are due to the table's
  // width of 0 and not to a disabled lookup.
  EXPECT_EQ(store(), std::vector<float>(in, in + 12));
  gc->state.enables.colorTable = 0;
}

}  // namespace
