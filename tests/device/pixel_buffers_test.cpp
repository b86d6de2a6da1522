// The pixel-buffer transfers: the format chooser and export classes, the
// program tables and the words each transfer sets in its program copy, the
// blit scratch made at make-current, the upload and read-back commands as
// the stand-in receives them (the template copy decoded field by field at
// its byte offsets, its relocations, the program upload into the scratch),
// and what slots 7 and 8 refuse so that the caller falls back.
#include "device/pixel_buffers.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "control.h"
#include "cs_decoder.h"
#include "device/buffers.h"
#include "device/hooks.h"
#include "device/hwcontext.h"
#include "device/pixel_programs.h"
#include "device/resource_views.h"
#include "device/tex_image.h"
#include "device_gen/device_slot_functions.h"
#include "driver/hwcontext.h"
#include "egl_support.h"
#include "gl/context.h"
#include "gl/nametable.h"
#include "hwlayer/blit_templates.h"
#include "hwlayer/hazards.h"
#include "hwlayer/resource.h"
#include "hwlayer/views.h"
#include "platform/cm.h"
#include "platform/mm.h"

namespace {

// Template and program words carry floats as raw 32-bit patterns; memcpy reads the pattern back
// without breaking the aliasing rules. Comparing as floats also lets a word that holds -0 match
// 0.0f, which a comparison of the bits would not.
float floatOf(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// ---- the chooser, the export classes and the programs ---------------------------

TEST(PixelPrograms, TheChooserGivesTheCodeAndViewFormatOfEachPair) {
  // One pair of GL format and type with the program code and view format expected for it. The code
  // picks the conversion program, while the view is the format code the template reads or writes
  // the buffer as.
  struct Case {
    uint32_t format, type;
    bool ok;
    uint32_t code, view;
  };
  const Case cases[] = {
      // Single channels share one format per type; RGB and BGR of 8 and 16
      // bits read three single-channel texels.
      {GL_RED, GL_UNSIGNED_BYTE, true, 0, 61},
      {GL_GREEN, GL_BYTE, true, 3, 63},
      {GL_BLUE, GL_SHORT, true, 4, 58},
      {GL_ALPHA, GL_UNSIGNED_SHORT, true, 5, 56},
      {GL_LUMINANCE, GL_FLOAT, true, 6, 41},
      {GL_RGB, GL_UNSIGNED_BYTE, true, 1, 61},
      {GL_BGR, GL_UNSIGNED_SHORT, true, 2, 56},
      // 32-bit RGB and BGR take the three-channel formats.
      {GL_RGB, GL_FLOAT, true, 0, 6},
      {GL_BGR, GL_INT, true, 10, 8},
      {GL_RGB, GL_UNSIGNED_INT, true, 0, 7},
      {GL_RGBA, GL_UNSIGNED_BYTE, true, 0, 28},
      {GL_RGBA, GL_FLOAT, true, 0, 2},
      {GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, true, 7, 49},
      {GL_LUMINANCE_ALPHA, GL_INT, true, 7, 18},
      {GL_BGRA, GL_UNSIGNED_BYTE, true, 0, 80},
      {GL_BGRA, GL_SHORT, true, 10, 13},
      {GL_ABGR_EXT, GL_UNSIGNED_BYTE, true, 8, 28},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, true, 12, 42},
      {GL_DEPTH_COMPONENT, GL_FLOAT, true, 13, 41},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, true, 14, 57},
      // Packed types.
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4, true, 11, 85},
      {GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4, true, 9, 85},
      {GL_RGBA, GL_UNSIGNED_BYTE_3_3_2, true, 11, 25},
      {GL_BGRA_INTEGER, GL_UNSIGNED_INT_10_10_10_2, true, 0, 25},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1, true, 0, 84},
      {GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1, true, 10, 84},
      {GL_RGBA, GL_UNSIGNED_INT_8_8_8_8, true, 8, 28},
      {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8, true, 9, 80},
      {GL_RGB, GL_UNSIGNED_SHORT_5_6_5, true, 0, 82},
      {GL_BGR, GL_UNSIGNED_SHORT_5_6_5_REV, true, 9, 82},
      {GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4_REV, true, 10, 85},
      {GL_RGBA, GL_UNSIGNED_SHORT_1_5_5_5_REV, true, 10, 84},
      {GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, true, 0, 80},
      {GL_BGRA, GL_UNSIGNED_INT_2_10_10_10_REV, true, 0, 88},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, true, 15, 42},
      // Pairs no program converts.
      {GL_RGB, GL_UNSIGNED_SHORT_4_4_4_4, false, 0, 0},
      {GL_RGBA, GL_UNSIGNED_SHORT_5_6_5, false, 0, 0},
      {GL_ABGR_EXT, GL_FLOAT, false, 0, 0},
      {GL_DEPTH_COMPONENT, GL_BYTE, false, 0, 0},
      {GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, false, 0, 0},
      {GL_RGBA, GL_HALF_FLOAT, false, 0, 0},
      {GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, false, 0, 0},
      {GL_DEPTH_COMPONENT, GL_UNSIGNED_INT_24_8, false, 0, 0},
  };
  for (const Case& c : cases) {
    // Both outputs start at 77, a value no row expects, so a refused pair passes when the chooser
    // has written 0 to both rather than left them alone.
    uint32_t code = 77, view = 77;
    EXPECT_EQ(__glQ7ExcChooseTexFormat(nullptr, c.format, c.type, &code, &view), c.ok ? 1u : 0u)
        << std::hex << c.format << " " << c.type;
    EXPECT_EQ(code, c.code) << std::hex << c.format << " " << c.type;
    EXPECT_EQ(view, c.view) << std::hex << c.format << " " << c.type;
  }
}

TEST(PixelPrograms, ExportClassesByFormatCode) {
  // Indexed by format code, ten to a row: format 28 is the ninth entry of the row 20-29, class 1,
  // and format 42 the third entry of the row 40-49, class 4. The transfer tests below expect the
  // same 1 in bits 4-6 of template word 1256 for the formats 28 and 80.
  const uint32_t expected[90] = {
      0, 0, 0, 4, 2, 0, 0, 0, 0, 1,  // 0-9
      1, 0, 5, 0, 3, 0, 0, 4, 2, 0,  // 10-19
      2, 0, 2, 1, 1, 5, 1, 1, 1, 1,  // 20-29
      5, 1, 3, 1, 1, 0, 5, 0, 3, 0,  // 30-39
      0, 0, 4, 2, 0, 2, 0, 2, 1, 1,  // 40-49
      5, 1, 3, 0, 1, 0, 0, 5, 0, 3,  // 50-59
      0, 1, 5, 1, 3, 1, 1, 1, 1, 1,  // 60-69
      1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 70-79
      1, 1, 1, 1, 1, 1, 1, 1, 1, 1,  // 80-89
  };
  for (uint32_t f = 0; f < 90; ++f) EXPECT_EQ(__glQ7ExcExportClass(f), expected[f]) << f;
}

TEST(PixelPrograms, TheTablesHoldEveryProgramAtItsSize) {
  // Sizes in bytes, indexed by the chooser's code. Code 1 has the largest program here, 224 bytes
  // or 56 words, which is also the length of the word vector in the next test.
  const uint32_t upload[] = {144, 224, 224, 168, 176, 192, 168, 168, 200, 152, 176, 152};
  const uint32_t readback[] = {128, 176, 176, 152, 152, 168, 144, 152,
                               176, 128, 152, 128, 136, 152, 160, 152};
  // The two tables differ in length: read-back has the codes 0-15, upload the codes 0-11. The
  // codes 12-15 come from the chooser's depth and depth-stencil rows, so an upload of those pairs
  // has to find null here and refuse.
  for (uint32_t c = 0; c < 16; ++c) {
    const HwPixelProgram* r = __glQ7ExcReadbackProgram(c);
    ASSERT_NE(r, nullptr) << c;
    EXPECT_EQ(r->bytes, readback[c]) << c;
    EXPECT_LE(r->bytes, kHwPixelProgramMaxBytes);
    const HwPixelProgram* u = __glQ7ExcUploadProgram(c);
    if (c < 12) {
      ASSERT_NE(u, nullptr) << c;
      EXPECT_EQ(u->bytes, upload[c]) << c;
      EXPECT_LE(u->bytes, kHwPixelProgramMaxBytes);
    } else {
      EXPECT_EQ(u, nullptr) << "no upload program for depth code " << c;
    }
  }
  // One past the last code gives null instead of an entry from behind the table.
  EXPECT_EQ(__glQ7ExcReadbackProgram(16), nullptr);
}

TEST(PixelPrograms, TheTransfersSetTheirWordsAndKeepTheRest) {
  std::vector<uint32_t> w(56);
  // Each word holds its own index under a fixed mark, so a word that was overwritten, or moved
  // from another place, shows up in the comparisons.
  const auto fill = [&] {
    for (uint32_t i = 0; i < w.size(); ++i) w[i] = 0xC0DE0000u | i;
  };
  // A top-down rectangle: the y step's operand modifier is replaced.
  fill();
  // Corners (10, 20) and (74, 52) with byte offset 4096. The program gets the negated first
  // corner, so that target column 10 becomes buffer column 0 and row 20 becomes row 0, then the
  // width 74 - 10 = 64 and the offset.
  __glQ7ExcPatchUploadProgram(w.data(), 10, 20, 74, 52, 4096);
  EXPECT_EQ(floatOf(w[2]), -10.0f);
  EXPECT_EQ(floatOf(w[14]), 64.0f);
  EXPECT_EQ(floatOf(w[20]), 4096.0f);
  EXPECT_EQ(floatOf(w[10]), -20.0f);
  // This word selects the direction of the y step. The upload test further down finds it again as
  // kHwUploadYModeTopDown.
  EXPECT_EQ(w[11], 0x007C0100u);
  for (uint32_t i : {0u, 1u, 3u, 9u, 12u, 13u, 15u, 19u, 21u}) EXPECT_EQ(w[i], 0xC0DE0000u | i) << i;
  // Bottom-up: rows count down from y0 - 1 with the stored modifier.
  fill();
  // y0 = 100 lies above y1 = 60, which is what marks a rectangle as bottom-up. Buffer row 0 lands
  // on target row 99 and buffer row 39 on row 60.
  __glQ7ExcPatchUploadProgram(w.data(), 0, 100, 8, 60, 0);
  EXPECT_EQ(floatOf(w[10]), 99.0f);
  EXPECT_EQ(w[11], 0xC0DE000Bu);
  EXPECT_EQ(floatOf(w[2]), 0.0f);  // -0
  EXPECT_EQ(floatOf(w[14]), 8.0f);

  // The read-back: the width, the first column in bits 12-27 and the row
  // counted from the bottom.
  fill();
  // With all bits set beforehand, the result shows exactly which ones the patch owns: 0xF0005FFF
  // keeps the low twelve and the top four and has 5 in the sixteen between.
  w[16] = 0xFFFFFFFFu;
  // Columns 5 to 37 give the width 32. The row word is height - y0 - 1 = 128 - 3 - 1 = 124.
  __glQ7ExcPatchReadbackProgram(w.data(), 5, 37, 3, 128);
  EXPECT_EQ(floatOf(w[4]), 32.0f);
  EXPECT_EQ(w[16], 0xF0005FFFu);
  EXPECT_EQ(w[20], 124u);
  for (uint32_t i : {3u, 5u, 15u, 17u, 19u, 21u}) EXPECT_EQ(w[i], 0xC0DE0000u | i) << i;
  // A first row past the source's height wraps within 16 bits.
  __glQ7ExcPatchReadbackProgram(w.data(), 0, 1, 10, 4);
  // 4 - 10 - 1 = -7, which is 0xFFF9 in 16 bits; the upper half of the word stays clear.
  EXPECT_EQ(w[20], 0xFFF9u);
}

// ---- the transfers on a current context ------------------------------------------

constexpr uint32_t kTemplateMark = 0xA5000000u;
// Indices into the context's bufferBindings: the read-pixels tests bind their buffer at 2, the
// draw-pixels tests at 3.
constexpr uint32_t kPackPoint = 2, kUnpackPoint = 3;

// A two-dimensional surface of one sub-resource in another buffer's
// allocation, so that its address words get real relocations.
struct Surface {
  CilResource r{};
  CilSubresource sub{};
  CilSliceLayout slice{};
  CilAllocationRecord rec{};
  CilResourceFences fences{};
  CilBindingMasks masks{};
  HwResourceView view{};

  // Links the members into one resource record. The pointers set here lead back into this same
  // struct, so a Surface must stay where it is after make(); a copy would still point at the
  // members of the first one. The allocation is borrowed and has to outlive the surface.
  void make(__SvcAllocation* a, uint32_t format, uint32_t bits, uint32_t width, uint32_t height) {
    r.kind = kCilKind2D;
    r.format = format;
    r.bitsPerElement = bits;
    r.width = width;
    r.height = height;
    r.depth = r.levelCount = r.arraySize = r.subresourceCount = 1;
    r.usage = 2;
    r.subresources = &sub;
    rec.allocation = a;
    rec.gpuAddress = 0x10000;
    // The size comes back in the read-back test, as the patch offset 0x4000 + 255 on template byte
    // 840.
    rec.size = 0x4000;
    r.allocations = &rec;
    r.allocationCount = 1;
    // The resource reaches its masks through two steps, the fences block and then the masks
    // pointer in it, so both have to be linked.
    r.bindingBlock = &fences;
    fences.masks = &masks;
    sub.width = sub.paddedWidth = width;
    sub.height = sub.paddedHeight = height;
    sub.pitch = width;
    sub.tileMode = 5;
    sub.tileInfo = 8;
    sub.sliceCount = 1;
    sub.slices = &slice;
    // A non-zero slice offset makes the address patches checkable: wherever a transfer addresses
    // this surface, the patch has to carry 0x200.
    slice.offset = 0x200;
    view.resource = &r;
  }
};

class PixelBuffers : public qmtest::EglTest {
 protected:
  // The order matters: making the context current creates the scratch and builds the template, and
  // then the template is saved and overwritten with marks. Transfers copy the template from the
  // context, so the marks appear in whatever they send.
  void SetUp() override {
    EglTest::SetUp();
    if (HasFatalFailure()) return;
    gc = makeCurrent(qmtest::EglApi::Compat);
    ASSERT_NE(gc, nullptr);
    hwc = __glQ7ExcHwContext(gc);
    ASSERT_NE(hwc, nullptr);
    ASSERT_NE(hwc->blitScratch.allocation, nullptr);
    savedTemplate.assign(hwc->blitTemplate, hwc->blitTemplate + kCilBlitTemplateBytes / 4);
    // A template whose words tell where they are, so that its copy is found
    // in the commands and the kept bits are known.
    for (uint32_t i = 0; i < kCilBlitTemplateBytes / 4; ++i) hwc->blitTemplate[i] = kTemplateMark | i;
    // The slot tests point the colour, depth and stencil targets at surfaces that live in the
    // test, so tear-down needs the context's own targets to put back.
    savedTargets = hwc->targets;
    pack = buffer(31, 4096);
    unpack = buffer(32, 4096);
    holder = buffer(33, 4096);
    // The surface sits in a third buffer's allocation, apart from pack and unpack. Its kernel
    // handle therefore tells source from target when the relocations are checked.
    surface.make(resourceOf(holder)->allocations[0].allocation, 28, 32, 64, 32);
  }
  void TearDown() override {
    if (hwc) {
      std::memcpy(hwc->blitTemplate, savedTemplate.data(), kCilBlitTemplateBytes);
      hwc->targets = savedTargets;
      // The bindings go first, so that none still names a buffer while the buffers are deleted
      // below.
      gc->objects.bufferBindings[kPackPoint] = {};
      gc->objects.bufferBindings[kUnpackPoint] = {};
      gc->state.enables = {};
      for (uint32_t i = 0; i < used; ++i) {
        // The name's entry is set to null before the object is deleted, because the objects are
        // members of this fixture and the name table must not keep pointers to them. All of this
        // needs the context, so the base class tears down last.
        __glStoreObject(gc, gc->objects.bufferNames, buffers[i].name, nullptr);
        __glQ7ExcDeleteBufferObject(gc, &buffers[i]);
      }
    }
    EglTest::TearDown();
  }

  // Hands out the next of the four fixture buffers, gives it storage without initial data and
  // enters it in the name table, where the slot functions look it up. Set-up takes three of them.
  // The checks are EXPECT, since ASSERT cannot be used in a function that returns a value.
  GLBufferObject* buffer(uint32_t name, uint32_t size) {
    GLBufferObject& b = buffers[used++];
    b.name = name;
    b.size = size;
    b.usage = GL_STREAM_READ;
    EXPECT_EQ(__glQ7ExcBufferData(gc, &b, 0, nullptr), 1u);
    EXPECT_TRUE(__glStoreObject(gc, gc->objects.bufferNames, name, &b));
    return &b;
  }
  static CilResource* resourceOf(GLBufferObject* b) {
    return __glQ7ExcBufferResource(b->hw);
  }
  static uint32_t handleOf(const __SvcAllocation* a) { return a ? a->kernelHandle : 0; }

  // The submission of what was written since the count was `first`: the
  // template copy's dword index in it (or -1).
  struct Sent {
    QmStandinSubmission s{};
    int at = -1;
    // Offsets are bytes from the start of the template copy and must be multiples of four here.
    // The index `at` must not be -1, which is why the tests assert it before they read any field.
    uint32_t word(uint32_t byte) const { return s.dwords[at + byte / 4]; }
    // Reads sixteen bits at an even byte offset. On a little-endian machine half(1134) is the
    // upper half of word(1132), and byte(1213) is bits 8-15 of word(1212).
    uint16_t half(uint32_t byte) const {
      uint16_t h;
      std::memcpy(&h, reinterpret_cast<const uint8_t*>(s.dwords + at) + byte, 2);
      return h;
    }
    uint8_t byte(uint32_t byte) const { return reinterpret_cast<const uint8_t*>(s.dwords + at)[byte]; }
    // The patch on the template's byte `byte`, or null.
    const PatchLocation* patchAt(uint32_t byte) const {
      // Patch offsets count from the start of the submission, not of the template. With the copy
      // at dword 100, template byte 280 is looked up as 100 * 4 + 280 = 680.
      for (uint32_t i = 0; i < s.patchCount; ++i)
        if (s.patches[i].byteOffset == uint32_t(at) * 4 + byte) return &s.patches[i];
      return nullptr;
    }
    uint32_t handleAt(uint32_t byte) const {
      // The patch holds an index into the submission's allocation list, and the list gives the
      // handle. No patch, or an index past the list, gives 0.
      const PatchLocation* p = patchAt(byte);
      return p && p->allocationIndex < s.allocationCount ? s.allocations[p->allocationIndex].handle : 0;
    }
    bool writtenAt(uint32_t byte) const {
      const PatchLocation* p = patchAt(byte);
      // Bit 0 of the allocation's flags stands for a write; the transfers must set it for the
      // memory they draw into.
      return p && p->allocationIndex < s.allocationCount && (s.allocations[p->allocationIndex].flags & 1);
    }
  };
  Sent flushAndFind() {
    // The commands only become a submission with this flush. The search then covers the newest
    // submission alone, so a test calls this directly after the transfer it checks.
    cmFlush(hwc->head.commandManager, 0);
    Sent out;
    const int n = qmStandinSubmissionCount();
    // Without a submission the result keeps at = -1. The search below stops where a whole template
    // no longer fits, so a copy it finds can be read at all its offsets without leaving the
    // submission.
    if (n <= 0 || !qmStandinGetSubmission(n - 1, &out.s)) return out;
    // The template's first words are left as the marks (the vertices start
    // at byte 88).
    for (uint32_t i = 0; i + kCilBlitTemplateBytes / 4 <= out.s.dwordCount; ++i)
      if (out.s.dwords[i] == kTemplateMark && out.s.dwords[i + 1] == (kTemplateMark | 1)) {
        out.at = int(i);
        break;
      }
    return out;
  }
  // The program words of the inline upload into the scratch in the
  // submissions since `first`.
  std::vector<uint32_t> programSent(int first) {
    // Unlike flushAndFind this decodes every submission from `first` on, and it does not flush
    // itself, so it has to run after a flush. It returns the first inline upload whose destination
    // is the scratch, or an empty vector.
    const std::vector<CsPacket> packets = csDecodeAll(first);
    for (const Cs2d* w : csFind<Cs2d>(packets))
      if (w->kind == Cs2dKind::Inline && w->destination.patch &&
          w->destination.patch->handle == handleOf(hwc->blitScratch.allocation))
        return w->data;
    return {};
  }
  // The word the marked template holds at a byte offset: mark(280) is 0xA5000046, because 280 / 4
  // = 70 = 0x46. Tests use it to compute the bits a transfer has to leave alone.
  static uint32_t mark(uint32_t byte) { return kTemplateMark | byte / 4; }

  GLContext* gc = nullptr;
  HwContext* hwc = nullptr;
  std::vector<uint32_t> savedTemplate;
  HwTargetState savedTargets{};
  GLBufferObject buffers[4]{};
  uint32_t used = 0;
  GLBufferObject* pack = nullptr;
  GLBufferObject* unpack = nullptr;
  GLBufferObject* holder = nullptr;
  Surface surface;
};

TEST_F(PixelBuffers, TheScratchIsMadeOnceWithTheAdapterBlockAndRetriedAfterAFailedEscape) {
  // The shift binds tighter than the or, so word k is the fixed pattern with k in bits 8 and up;
  // word 5 is 0xB1700500.
  for (uint32_t k = 0; k < kCilBlitAdapterBytes / 4; ++k)
    EXPECT_EQ(hwc->blitAdapterBlock[k], 0xB1700000u | k << 8) << k;
  EXPECT_EQ(hwc->blitScratch.size >= 8192, true);
  // Every further make-current keeps the scratch it has.
  __SvcAllocation* first = hwc->blitScratch.allocation;
  // Building the template again would overwrite this value. That it survives the call shows that
  // an existing scratch ends the function early.
  hwc->blitTemplate[0] = 0x12345678u;
  __glQ7ExcCreateBlitScratch(hwc);
  EXPECT_EQ(hwc->blitScratch.allocation, first);
  EXPECT_EQ(hwc->blitTemplate[0], 0x12345678u);

  // Without the adapter block no scratch is kept (no transfer can use a
  // template never built); the next make-current builds both.
  HwDevice* d = &hwc->head.device;
  mmFreeResource(d, &hwc->blitScratch);
  // With the fields cleared the next call finds no scratch and has to start over, which lets it
  // run into the failing escape set up below.
  hwc->blitScratch = MmMemoryFields{};
  qmStandinFailNext("qmCIL2Misc", 1);
  __glQ7ExcCreateBlitScratch(hwc);
  EXPECT_EQ(hwc->blitScratch.allocation, nullptr);
  const uint32_t offset = 0;
  // The size, offset and format of this upload are all acceptable, so the missing scratch is what
  // makes it refuse.
  EXPECT_FALSE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, resourceOf(unpack), &surface.r, 0, 0, 4, 4,
                                               offset, 0, GL_RGBA, GL_UNSIGNED_BYTE));
  // The hit-test option trims the template's byte 996 and reaches the
  // device's record.
  CilHitTestRecord hit{7};
  d->hw.hitTestRecord = &hit;
  d->options.Q7GDW_ForceHittestSizeZero = 1;
  __glQ7ExcCreateBlitScratch(hwc);
  // The record is a local of this test, so the device must let go of it before the test returns.
  d->hw.hitTestRecord = nullptr;
  ASSERT_NE(hwc->blitScratch.allocation, nullptr);
  EXPECT_EQ(hit.hitTestSizeZero, 1u);
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(hwc->blitTemplate)[996] & 0xF0, 0);
  EXPECT_EQ(hwc->blitAdapterBlock[5], 0xB1700500u);
}

TEST_F(PixelBuffers, AnUploadSendsThePatchedProgramAndTemplate) {
  HwDevice* d = &hwc->head.device;
  // The override is applied to template word 988 as (word & ~clear) | set. The mark there is
  // 0xA50000F7, so the copy should hold 0xA50003F7.
  d->hw.blitOverrideClear = 0x0000FF00u;
  d->hw.blitOverrideSet = 0x00000300u;
  CilResource* b = resourceOf(unpack);
  // GL_RGB of bytes: three single-channel texels per pixel.
  const int first = qmStandinSubmissionCount();
  // A target of 32 by 16 pixels at three bytes each needs 1536 bytes; from offset 768 it ends at
  // 2304, inside the buffer.
  ASSERT_TRUE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, b, &surface.r, 10, 4, 42, 20, 768, 0, GL_RGB,
                                              GL_UNSIGNED_BYTE));
  const Sent t = flushAndFind();
  d->hw.blitOverrideClear = d->hw.blitOverrideSet = 0;
  ASSERT_GE(t.at, 0) << "no template copy in the submission";
  EXPECT_EQ(t.s.reason, uint32_t(QM_STANDIN_ACCEPTED));

  // The covering triangle.
  const float v[3][2] = {{10, 4}, {74, 4}, {10, 36}};
  // One triangle covers the whole rectangle: its legs are twice the width and height, 64 and 32,
  // so the far corner (42, 20) lies exactly on the long side. Each vertex takes 28 bytes, so the
  // three fill bytes 88 to 171, and word 172 is checked below as untouched.
  for (int k = 0; k < 3; ++k) {
    const uint32_t at = 88 + 28 * k;
    EXPECT_EQ(floatOf(t.word(at)), v[k][0]) << k;
    EXPECT_EQ(floatOf(t.word(at + 4)), v[k][1]) << k;
    EXPECT_EQ(floatOf(t.word(at + 8)), 0.0f);
    EXPECT_EQ(floatOf(t.word(at + 12)), 1.0f);
    for (uint32_t z = 16; z < 28; z += 4) EXPECT_EQ(t.word(at + z), 0u);
  }
  // The buffer view: address, format 61 and three times the buffer's bytes.
  const uint32_t elements = 3 * b->width;
  EXPECT_EQ(t.word(280) >> 24 & 0x7F, 61u);
  EXPECT_EQ(t.word(280) & 0x80000000u, mark(280) & 0x80000000u);
  EXPECT_EQ(t.handleAt(280), handleOf(b->allocations[0].allocation));
  EXPECT_EQ(t.patchAt(280)->type, 62u);
  // The element count is split over two fields, its low 15 bits here and the next 8 bits from bit
  // 16 on. A count of 40000 would be stored as 7232 and 1.
  EXPECT_EQ(t.word(284) & 0x7FFF, elements & 0x7FFF);
  EXPECT_EQ(t.word(284) >> 16 & 0xFF, elements >> 15 & 0xFF);
  EXPECT_EQ(t.word(284) & 0x8000, mark(284) & 0x8000);
  EXPECT_EQ(t.half(288), uint16_t((mark(288) & 0x7000) | 1));
  EXPECT_EQ(t.word(288) >> 15 & 0xF, 0u);
  EXPECT_EQ(t.word(292), 0u);
  // The low six bits are replaced and the top two kept. The mark's byte here is 0x5E, so 0x40
  // stays and the result is 0x65.
  EXPECT_EQ(t.byte(376), uint8_t((mark(376) >> ((376 % 4) * 8) & 0xC0) | 0x25));
  EXPECT_EQ(t.byte(383) & 0x30, 0x30);
  EXPECT_EQ(t.patchAt(836)->type, 66u);
  EXPECT_EQ(t.patchAt(840)->type, 67u);
  EXPECT_EQ(t.patchAt(840)->offset, elements + 255);
  EXPECT_EQ(t.word(928) >> 14 & 0x3F, 12u);
  EXPECT_EQ(t.word(988), (mark(988) & ~0x0000FF00u) | 0x300u);
  // One sample: sample code 0, mask 1; a top-down rectangle.
  EXPECT_EQ(t.byte(1109) & 6, 0);
  EXPECT_EQ(t.half(1110), 1u);
  EXPECT_EQ(t.half(1280), 1u);
  // Bit 4 of this byte is set for a top-down rectangle; the clipping test below expects it clear
  // for a bottom-up one.
  EXPECT_EQ(t.byte(1117) & 0x10, 0x10);
  // The write bounds are inclusive: the corners 10 and 42 become columns 10 to 41, and 4 and 20
  // become rows 4 to 19.
  EXPECT_EQ(t.half(1132), 10u);
  EXPECT_EQ(t.half(1134), 41u);
  EXPECT_EQ(t.half(1140), 4u);
  EXPECT_EQ(t.half(1142), 19u);
  EXPECT_EQ(t.byte(1207) & 0x10, 0x10);
  EXPECT_EQ(t.word(1212) & 0x20, 0x20u);
  EXPECT_EQ(t.word(1212) >> 7 & 7, 0u);
  EXPECT_EQ(t.word(1212) >> 15 & 0x7F, 2u);
  EXPECT_EQ(t.byte(1213) & 0x10, 0x10);
  EXPECT_EQ(t.half(1214) >> 6 & 0xF, 1u);
  EXPECT_EQ(t.word(1216), 0x30004808u);
  EXPECT_EQ(t.handleAt(1220), handleOf(hwc->blitScratch.allocation));
  EXPECT_EQ(t.patchAt(1220)->type, 36u);
  EXPECT_EQ(t.word(1256) >> 4 & 7, 1u);  // format 28
  EXPECT_EQ(t.byte(1296) & 1, 1);
  EXPECT_EQ(t.byte(1299) & 0x30, 0x30);
  EXPECT_EQ(t.byte(1344), 28);
  EXPECT_EQ(t.byte(1345) & 0x8F, 0x0D);  // tile mode 5, width bit, not compressed
  EXPECT_EQ(t.byte(1346) & 0x0F, 0x05);
  EXPECT_EQ(t.word(1500), 0x30002428u);
  // Two 15-bit fields hold the size of the whole target surface, 64 by 32, not that of the
  // rectangle.
  EXPECT_EQ(t.word(1504) & 0x7FFF, 64u);
  EXPECT_EQ(t.word(1504) >> 15 & 0x7FFF, 32u);
  EXPECT_EQ(t.word(1508), 0x3000242Cu);
  EXPECT_EQ(t.word(1512) & 0xFF, mark(1512) & 0xFF);
  EXPECT_EQ(t.handleAt(1512), handleOf(surface.rec.allocation));
  EXPECT_EQ(t.patchAt(1512)->type, 63u);
  EXPECT_EQ(t.patchAt(1512)->offset, 0x200u);
  EXPECT_TRUE(t.writtenAt(1512));
  EXPECT_EQ(t.word(1572), 0x64441C00u);
  // Words the upload leaves are the template's.
  for (uint32_t byte : {0u, 84u, 172u, 600u, 1100u, 1400u, 1600u}) EXPECT_EQ(t.word(byte), mark(byte)) << byte;
  // Null patches of the five address types follow the template.
  uint32_t nulls = 0;
  for (uint32_t i = 0; i < t.s.patchCount; ++i) {
    const PatchLocation& p = t.s.patches[i];
    // A null patch is recognised by allocation index 0 and a place behind the template copy. One
    // is expected for each of the five types, hence the sum of 5.
    if (p.allocationIndex == 0 && p.byteOffset >= uint32_t(t.at) * 4 + kCilBlitTemplateBytes)
      for (uint32_t type : {62u, 63u, 66u, 67u, 36u}) nulls += p.type == type;
  }
  EXPECT_EQ(nulls, 5u);

  // The program of code 1 went into the scratch with its words set.
  const std::vector<uint32_t> program = programSent(first);
  ASSERT_EQ(program.size(), 224u / 4);
  // The words follow from the rectangle: -10 and -4 for its first corner, 42 - 10 = 32 for the
  // width, and the byte offset 768 unchanged.
  EXPECT_EQ(floatOf(program[2]), -10.0f);
  EXPECT_EQ(floatOf(program[14]), 32.0f);
  EXPECT_EQ(floatOf(program[20]), 768.0f);
  EXPECT_EQ(floatOf(program[10]), -4.0f);
  EXPECT_EQ(program[11], kHwUploadYModeTopDown);
}

TEST_F(PixelBuffers, AnUploadClipsItsWritesToTheSurfaceAndSkipsWhatMisses) {
  CilResource* b = resourceOf(unpack);
  // A shift of 2 means four samples per pixel, so the sample masks below are (1 << 4) - 1 = 15 and
  // the sample code is 2.
  surface.r.sampleShift = 2;
  // A bottom-up rectangle reaching past the left and top edges: the writes
  // are clipped, the program still maps from the full rectangle.
  ASSERT_TRUE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, b, &surface.r, -6, 40, 10, 24, 0, 0,
                                              GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4));
  const Sent t = flushAndFind();
  ASSERT_GE(t.at, 0);
  // The rectangle spans columns -6 to 9 and rows 24 to 39. Cut to the 64 by 32 surface, that
  // leaves columns 0 to 9 and rows 24 to 31.
  EXPECT_EQ(t.half(1132), 0u);
  EXPECT_EQ(t.half(1134), 9u);
  EXPECT_EQ(t.half(1140), 24u);
  EXPECT_EQ(t.half(1142), 31u);
  EXPECT_EQ(t.byte(1117) & 0x10, 0);
  EXPECT_EQ(t.word(280) >> 24 & 0x7F, 85u);
  EXPECT_EQ(t.byte(1109) >> 1 & 3, 2);
  EXPECT_EQ(t.half(1110), 15u);
  EXPECT_EQ(t.half(1280), 15u);
  EXPECT_EQ(t.word(1212) >> 7 & 7, 2u);
  // This format reads one texel per pixel, so the count is the buffer's width itself and not three
  // times it.
  EXPECT_EQ(t.word(284) & 0x7FFF, b->width & 0x7FFF);

  // A rectangle wholly off the surface sends nothing and is done.
  cmFlush(hwc->head.commandManager, 0);
  // Counted right after a flush, so that leftovers of the upload above cannot raise the number
  // later.
  const int flushed = qmStandinSubmissionCount();
  // Column 70 is already past the width of 64. The result is still true, because nothing is left
  // for the caller to draw in software.
  EXPECT_TRUE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, b, &surface.r, 70, 0, 90, 8, 0, 0, GL_RGBA,
                                              GL_UNSIGNED_BYTE));
  cmFlush(hwc->head.commandManager, 0);
  EXPECT_EQ(qmStandinSubmissionCount(), flushed);
  // The rectangle's bytes from the offset on must lie in the buffer's storage.
  const uint64_t bytes = b->width;
  // Four by four pixels of four bytes need 64 bytes. From bytes - 63 the last one falls outside;
  // from bytes - 64, tried below with a bottom-up rectangle, they fit exactly.
  EXPECT_FALSE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, b, &surface.r, 0, 0, 4, 4, bytes - 63, 0,
                                               GL_RGBA, GL_UNSIGNED_BYTE));
  // The low 32 bits of this offset are all zero, so a check that cut the offset to 32 bits would
  // take it for 0 and accept it.
  EXPECT_FALSE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, b, &surface.r, 0, 0, 4, 4, uint64_t(1) << 40,
                                               0, GL_RGBA, GL_UNSIGNED_BYTE));
  EXPECT_TRUE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, b, &surface.r, 0, 4, 4, 0, bytes - 64, 0,
                                              GL_RGBA, GL_UNSIGNED_BYTE));
  // No program for the depth codes, none for an unknown pair.
  EXPECT_FALSE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, b, &surface.r, 0, 0, 4, 4, 0, 0,
                                               GL_DEPTH_COMPONENT, GL_FLOAT));
  EXPECT_FALSE(__glQ7ExcUploadPixelsFromBuffer(gc, hwc, b, &surface.r, 0, 0, 4, 4, 0, 0, GL_RGBA,
                                               GL_HALF_FLOAT));
}

TEST_F(PixelBuffers, AReadbackSendsThePatchedProgramAndTemplate) {
  CilResource* b = resourceOf(pack);
  const int first = qmStandinSubmissionCount();
  const HwTexRect rect{5, 3, 37, 19};
  // The pair selects program code 0 and view format 80. The 32 by 16 pixels take 2048 bytes, and
  // from offset 512 they end at 2560, inside the buffer.
  ASSERT_TRUE(__glQ7ExcReadbackToBuffer(gc, hwc, b, &surface.r, 0, &rect, 512, GL_BGRA,
                                        GL_UNSIGNED_INT_8_8_8_8_REV));
  const Sent t = flushAndFind();
  ASSERT_GE(t.at, 0);
  EXPECT_EQ(t.s.reason, uint32_t(QM_STANDIN_ACCEPTED));
  const float v[3][2] = {{0, 0}, {64, 0}, {0, 32}};
  // The triangle starts at the origin because the buffer is drawn as an image of just the
  // rectangle, 32 by 16. Where the pixels come from in the source, column 5 and row 3, is set in
  // the program instead.
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(floatOf(t.word(88 + 28 * k)), v[k][0]) << k;
    EXPECT_EQ(floatOf(t.word(92 + 28 * k)), v[k][1]) << k;
  }
  // The source as texture.
  EXPECT_EQ(t.word(280) >> 24 & 0x7F, 28u);
  EXPECT_EQ(t.handleAt(280), handleOf(surface.rec.allocation));
  EXPECT_EQ(t.patchAt(280)->type, 62u);
  EXPECT_EQ(t.patchAt(280)->offset, 0x200u);
  EXPECT_EQ(t.half(284) & 0x7FFF, 64u);
  EXPECT_EQ(t.half(284) & 0x8000, mark(284) & 0x8000);
  EXPECT_EQ(t.half(286), 32u);
  EXPECT_EQ(t.word(288) >> 15 & 0xF, 2u);
  EXPECT_EQ(t.half(288) & 0x8FFF, 1u);
  EXPECT_EQ(t.byte(289) >> 4 & 3, 0);
  EXPECT_EQ(t.byte(292), 16);
  EXPECT_EQ(t.word(292) >> 8 & 0x7FF, 0u);
  EXPECT_EQ(t.half(294) & 0xBFF8, 0x8u);
  EXPECT_EQ(t.patchAt(836)->type, 66u);
  EXPECT_EQ(t.patchAt(840)->offset, 0x4000u + 255);
  // The buffer as linear target.
  EXPECT_EQ(t.half(1132), 0u);
  EXPECT_EQ(t.half(1134), 31u);
  EXPECT_EQ(t.half(1140), 0u);
  EXPECT_EQ(t.half(1142), 15u);
  EXPECT_EQ(t.word(1212) & 0x20, 0x20u);
  EXPECT_EQ(t.word(1212) >> 15 & 0x7F, 2u);
  // The upload sets this bit and the field checked next; the read-back has to leave both as the
  // template has them, so the expected values are computed from the mark.
  EXPECT_EQ(t.byte(1213) & 0x10, uint8_t(mark(1212) >> 8) & 0x10);
  EXPECT_EQ(t.half(1214) >> 6 & 0xF, (mark(1212) >> 22) & 0xF);
  EXPECT_EQ(t.word(1256) >> 4 & 7, 1u);  // view format 80
  EXPECT_EQ(t.byte(1344), 80);
  EXPECT_EQ(t.byte(1346) & 0xF9, 0x91);
  EXPECT_EQ(t.byte(1347) & 0x40, 0x40);
  // The length of the linear target in 32-bit texels: a buffer 4096 bytes long would give 1024.
  EXPECT_EQ(t.word(1388) & 0x3FFFFFFF, b->width * 8 / 32);
  EXPECT_EQ(t.word(1396) & 0x3FFFFFFF, 0u);
  EXPECT_EQ(t.handleAt(1512), handleOf(b->allocations[0].allocation));
  EXPECT_EQ(t.patchAt(1512)->type, 43u);
  // The caller's byte offset travels in the relocation, not in the command word. The patch type is
  // 43 for the linear buffer, where the upload into the tiled surface has 63.
  EXPECT_EQ(t.patchAt(1512)->offset, 512u);
  EXPECT_TRUE(t.writtenAt(1512));
  EXPECT_EQ(t.handleAt(1220), handleOf(hwc->blitScratch.allocation));
  EXPECT_EQ(t.word(1572), 0x64441C00u);

  // The program of code 0.
  const std::vector<uint32_t> program = programSent(first);
  ASSERT_EQ(program.size(), 128u / 4);
  EXPECT_EQ(floatOf(program[4]), 32.0f);
  EXPECT_EQ(program[16] >> 12 & 0xFFFF, 5u);
  // The source is 32 rows high, so row 3 from the top is row 28 counted from the bottom.
  EXPECT_EQ(program[20], 32u - 3 - 1);
}

TEST_F(PixelBuffers, ReadbacksRefuseWhatTheyCannotPlace) {
  CilResource* b = resourceOf(pack);
  const HwTexRect rect{0, 0, 4, 4};
  // The buffer's address word holds no byte offset below 256.
  EXPECT_FALSE(__glQ7ExcReadbackToBuffer(gc, hwc, b, &surface.r, 0, &rect, 100, GL_RGBA, GL_UNSIGNED_BYTE));
  EXPECT_FALSE(__glQ7ExcReadbackToBuffer(gc, hwc, b, &surface.r, 0, &rect, 0, GL_RGBA, GL_HALF_FLOAT));
  // The surface has one sub-resource, index 0, so index 3 is out of range.
  EXPECT_FALSE(__glQ7ExcReadbackToBuffer(gc, hwc, b, &surface.r, 3, &rect, 0, GL_RGBA, GL_UNSIGNED_BYTE));
  const HwTexRect empty{4, 0, 4, 4};
  EXPECT_FALSE(__glQ7ExcReadbackToBuffer(gc, hwc, b, &surface.r, 0, &empty, 0, GL_RGBA, GL_UNSIGNED_BYTE));
  // The rows must fit the buffer from the offset on.
  const HwTexRect tall{0, 0, 64, 32};
  // 64 by 32 pixels of sixteen bytes are 32768 bytes, far more than the buffer holds.
  EXPECT_FALSE(__glQ7ExcReadbackToBuffer(gc, hwc, b, &surface.r, 0, &tall, 0, GL_RGBA, GL_FLOAT));
  // The depth-stencil form reads format 42 and needs its stencil surface.
  Surface stencil;
  stencil.make(surface.rec.allocation, 89, 8, 64, 32);
  // The surface itself now has format 45, yet the template below must read it as 42: the
  // depth-stencil form picks its own view format.
  surface.r.format = 45;
  EXPECT_FALSE(__glQ7ExcReadbackDepthStencilToBuffer(gc, hwc, b, &surface.r, nullptr, 0, &rect, 0,
                                                     GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8));
  ASSERT_TRUE(__glQ7ExcReadbackDepthStencilToBuffer(gc, hwc, b, &surface.r, &stencil.r, 0, &rect, 0,
                                                    GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8));
  const Sent t = flushAndFind();
  ASSERT_GE(t.at, 0);
  EXPECT_EQ(t.word(280) >> 24 & 0x7F, 42u);
  EXPECT_EQ(t.byte(1344), 42);
}

// ---- slots 7 and 8 --------------------------------------------------------------

TEST_F(PixelBuffers, DrawPixelsFromABufferTakesTheGpuOnlyForAPlainDraw) {
  hwc->targets.colour[0] = &surface.view;
  gc->state.raster.position[0] = 2.0f;
  gc->state.raster.position[1] = 3.0f;
  // With a buffer bound for unpacking, the pixel pointer is a byte offset into it, so the tests
  // pass plain integers and cast them.
  const auto draw = [&](int32_t w, int32_t h, uint32_t format, uint32_t type, uintptr_t offset) {
    return __glQ7ExcDrawPixelsFromBuffer(gc, w, h, format, type, reinterpret_cast<const void*>(offset));
  };
  // No buffer bound, a name that resolves to nothing.
  EXPECT_EQ(draw(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
  gc->objects.bufferBindings[kUnpackPoint].name = 99;
  EXPECT_EQ(draw(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
  gc->objects.bufferBindings[kUnpackPoint].name = unpack->name;

  const int first = qmStandinSubmissionCount();
  EXPECT_EQ(draw(8, 4, GL_RGBA, GL_UNSIGNED_BYTE, 64), 1u);
  const Sent t = flushAndFind();
  ASSERT_GE(t.at, 0);
  // Eight by four pixels from raster position (2, 3) cover columns 2 to 9 and rows 3 to 6, again
  // as inclusive bounds.
  EXPECT_EQ(t.half(1132), 2u);
  EXPECT_EQ(t.half(1134), 9u);
  EXPECT_EQ(t.half(1140), 3u);
  EXPECT_EQ(t.half(1142), 6u);
  const std::vector<uint32_t> program = programSent(first);
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(floatOf(program[20]), 64.0f);

  struct Case {
    const char* what;
    void (*set)(GLContext*);
    int32_t w, h;
    uint32_t format, type;
    uintptr_t offset;
  };
  const Case cases[] = {
      {"an unsupported pair", [](GLContext*) {}, 4, 4, GL_RGBA, GL_HALF_FLOAT, 0},
      {"a depth format", [](GLContext*) {}, 4, 4, GL_DEPTH_COMPONENT, GL_FLOAT, 0},
      {"a stencil format", [](GLContext*) {}, 4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, 0},
      {"bytes past the buffer", [](GLContext*) {}, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, 4},
      {"an offset past the buffer", [](GLContext*) {}, 1, 1, GL_RED, GL_UNSIGNED_BYTE, 4096},
      {"a huge offset", [](GLContext*) {}, 1, 1, GL_RED, GL_UNSIGNED_BYTE, ~uintptr_t(0)},
      {"a red scale", [](GLContext* g) { g->pixel.transfer.redScale = 2.0f; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"a NaN bias", [](GLContext* g) { g->pixel.transfer.blueBias = __builtin_nanf(""); }, 4, 4, GL_RGB, GL_FLOAT, 0},
      {"the colour map", [](GLContext* g) { g->pixel.transfer.mapColor = 1; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"a zoom", [](GLContext* g) { g->pixel.transfer.zoomY = -1.0f; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"blending", [](GLContext* g) { g->state.enables.blend[0] = 1; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"the alpha test", [](GLContext* g) { g->state.enables.alphaTest = 1; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"the depth test", [](GLContext* g) { g->state.enables.depthTest = 1; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"the stencil test", [](GLContext* g) { g->state.enables.stencilTest = 1; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"a logic op", [](GLContext* g) { g->state.enables.colorLogicOp = 1; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
      {"the histogram", [](GLContext* g) { g->state.enables.histogram = 1; }, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0},
  };
  // Each case spoils one thing. Restoring both states after it makes sure that the next refusal
  // has its own cause.
  const GLPixelTransferState transfer = gc->pixel.transfer;
  const GLEnableState enables = gc->state.enables;
  for (const Case& c : cases) {
    c.set(gc);
    EXPECT_EQ(draw(c.w, c.h, c.format, c.type, c.offset), 0u) << c.what;
    gc->pixel.transfer = transfer;
    gc->state.enables = enables;
  }
  // A raster position far outside any surface, or NaN, is left to software
  // before any rectangle is formed from it.
  static int uploads = 0;
  const HwPixelUploadObserver observer = gHwPixelUploadObserver;
  // The hook is a plain function pointer, so the lambda cannot capture; the counter has to be
  // static for it to reach it.
  gHwPixelUploadObserver = [](const HwPixelUploadRecord*) { ++uploads; };
  // A draw that must succeed comes first. It shows that the state is plain again and that the
  // observer counts, without which the zeros expected below would prove nothing.
  EXPECT_EQ(draw(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0), 1u);
  EXPECT_EQ(uploads, 1);
  struct Position {
    const char* what;
    float x, y;
  };
  // 3e9 is above the largest 32-bit integer, 2147483647. Converting such a float, an infinity or a
  // NaN to an integer is undefined in C++, so the position has to be tested while it is still a
  // float.
  const Position positions[] = {
      {"past the integer range", 3e9f, 3},
      {"huge and negative", 2, -1e30f},
      {"infinite", __builtin_inff(), 3},
      {"NaN", 2, __builtin_nanf("")},
  };
  for (const Position& c : positions) {
    gc->state.raster.position[0] = c.x;
    gc->state.raster.position[1] = c.y;
    uploads = 0;
    EXPECT_EQ(draw(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u) << c.what;
    EXPECT_EQ(uploads, 0) << c.what;
  }
  gHwPixelUploadObserver = observer;
  gc->state.raster.position[0] = 2.0f;
  gc->state.raster.position[1] = 3.0f;
  // Any transfer that is not the identity, a depth scale too, leaves the
  // draw to software.
  gc->pixel.transfer.depthScale = 2.0f;
  EXPECT_EQ(draw(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
  gc->pixel.transfer = transfer;
  // A buffer whose storage has no resource.
  HwBuffer* hw = unpack->hw;
  HwResourceRecord* holder = hw->holder;
  // The holder is taken away just for this draw and put back right after it, because tear-down
  // still has to release the buffer's storage through it.
  hw->holder = nullptr;
  EXPECT_EQ(draw(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
  hw->holder = holder;
  // No colour target.
  hwc->targets.colour[0] = nullptr;
  EXPECT_EQ(draw(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
}

TEST_F(PixelBuffers, ReadPixelsToABufferReadsTheSurfaceOfTheFormat) {
  Surface depth, stencil;
  // All three surfaces share one allocation, so the relocations cannot tell which one was read.
  // Their different formats can, and the cases below check that code.
  depth.make(surface.rec.allocation, 40, 32, 64, 32);
  stencil.make(surface.rec.allocation, 89, 8, 64, 32);
  hwc->targets.readColour = &surface.view;
  hwc->targets.readDepth = &depth.view;
  hwc->targets.readStencil = &stencil.view;
  // Marks the stencil as a surface of its own, so the depth-stencil read has to use readStencil;
  // the last check sets that to null and expects a refusal.
  hwc->targets.readStencilInDepth = 0;
  const auto read = [&](uint32_t format, uint32_t type, uintptr_t offset) {
    return __glQ7ExcReadPixelsToBuffer(gc, 0, 0, 4, 4, format, type, reinterpret_cast<void*>(offset));
  };
  // Nothing bound, a name of no buffer, a buffer whose storage is empty:
  // nothing is read, and the caller hears of it.
  EXPECT_EQ(read(GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
  gc->objects.bufferBindings[kPackPoint].name = 98;
  EXPECT_EQ(read(GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
  gc->objects.bufferBindings[kPackPoint].name = pack->name;
  HwBuffer* hw = pack->hw;
  HwResourceRecord* holder = hw->holder;
  hw->holder = nullptr;
  EXPECT_EQ(read(GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
  hw->holder = holder;
  // The rectangle's bytes must lie in the buffer.
  EXPECT_EQ(read(GL_RGBA, GL_UNSIGNED_BYTE, 4096 - 63), 0u);

  struct Case {
    uint32_t format, type;
    uint32_t sourceFormat;  // the format code the template reads as
  };
  const Case cases[] = {
      {GL_RGBA, GL_UNSIGNED_BYTE, 28},
      {GL_DEPTH_COMPONENT, GL_FLOAT, 40},
      {GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 42},  // with the separate stencil
  };
  for (const Case& c : cases) {
    // Set before each read, so that the 0 expected afterwards comes from that read. The GPU writes
    // the buffer behind the CPU copy, and a copy still marked current would hand out old bytes.
    pack->shadowCurrent = 1;
    EXPECT_EQ(read(c.format, c.type, 256), 1u) << std::hex << c.format;
    EXPECT_EQ(pack->shadowCurrent, 0u) << "the CPU copy is stale";
    const Sent t = flushAndFind();
    ASSERT_GE(t.at, 0);
    // For depth-stencil the template holds 42 although the depth surface has format 40.
    EXPECT_EQ(t.word(280) >> 24 & 0x7F, c.sourceFormat) << std::hex << c.format;
    EXPECT_EQ(t.patchAt(1512)->offset, 256u);
  }
  // A missing source surface.
  hwc->targets.readColour = nullptr;
  EXPECT_EQ(read(GL_RGBA, GL_UNSIGNED_BYTE, 0), 0u);
  hwc->targets.readStencil = nullptr;
  EXPECT_EQ(read(GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, 0), 0u);
}

}  // namespace
