// The first blit template: its fixed part from the adapter block, and the
// per-blit set-up of a copy (covering triangle and texture coordinates,
// source descriptor and sampler, scissor and target, colour key, colour
// matrices, constant alpha).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "hwlayer/blit_templates.h"
#include "hwlayer/resource.h"
#include "hwlayer/resource_bind.h"

namespace {

// Checks, dword by dword and without a device, what cilFillBlitTemplate and cilSetupBlitTemplate
// write into the first blit template. The fixture fills the template from a known adapter block; a
// test then alters the surfaces or the request, runs the set-up and reads the result back by dword
// index. The set-up patches over the fixed part, so a refill goes between two blits whose words
// are compared, or words of the first could spoil the second. Much of the arithmetic rests on one
// request, a 100 x 50 box drawn to 200 x 100, where a wrong divisor or a swapped axis shows.
constexpr uint32_t kDwords = kCilBlitTemplateBytes / 4;

// Adapter word k: an address the test can tell apart.
uint32_t A(uint32_t k) { return 0x00A00000u + k * 0x1000u; }
// Word k is 0x00A00000 + k * 0x1000, so word 3 is 0x00A03000. Distinct values let a check tell
// which adapter word the template took.
struct Adapter {
  uint32_t words[33];
  Adapter() {
    for (uint32_t k = 0; k < 33; ++k) words[k] = A(k);
  }
};

// Takes a dword index, not a byte offset, and copies the bits, because reading a uint32_t through
// a float pointer would break the aliasing rules.
float fl(const uint32_t* t, uint32_t dword) {
  float f;
  std::memcpy(&f, t + dword, 4);
  return f;
}
// The inverse of fl(): 1.0f gives 0x3F800000. It lets float values stand in tables of raw words.
uint32_t u(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return v;
}
// Both ends are inclusive: bits(w, 16, 30) shifts by 16 and masks with 0x7FFF. The full 32-bit
// range has its own mask because shifting 1u by 32 is undefined.
uint32_t bits(uint32_t w, unsigned first, unsigned last) {
  return (w >> first) & (last - first == 31 ? ~0u : (1u << (last - first + 1)) - 1);
}

// The fixed part as the hardware expects it: runs of words from a first
// dword on; 'A' + k marks adapter word k.
struct Run {
  uint32_t first;
  std::vector<uint32_t> words;
};
// The upper 24 bits are the marker and the low byte is the adapter index. An ordinary expected
// word must not start with 0xADA000, or it would be taken for a marker.
constexpr uint32_t kAdapterMark = 0xADA00000u;
uint32_t a(uint32_t k) { return kAdapterMark | k; }

// Builds a sparse map from dword index to expected word; an index missing from it means zero. The
// runs must not overlap, since a later run would replace the words of an earlier one.
std::map<uint32_t, uint32_t> expectedFixedPart() {
  // A twelve-word header that precedes `count` data words. The count appears in both closing
  // words: block(10, 0, 21) ends with 0x00010015 at dword 20 and 0xC0000015 at dword 21, and its
  // data, three vertices of seven floats, starts at dword 22.
  const auto block = [](uint32_t first, uint32_t k, uint32_t count) {
    return Run{first, {0x3001044C, a(k), 0x05000100, 0x30000400, 0, 0x30000404, 0x3FFF3FFF, 0xBDCC3300, 0, 0,
                       0x00010000 | count, 0xC0000000 | count}};
  };
  // The gaps bind as much as the runs: they must be zero here. The per-blit set-up writes into
  // them later, such as the vertices from dword 22, the source descriptor from 70 and the colour
  // matrices from 118.
  const std::vector<Run> runs = {
      {0, {0x64040C00, 0x001FFFED, 0x75BFFFE1, 0x64040C00, 0x0000000D, 0x75A00001, 0x30000410, 0xFFFFFFFF,
           0x3000040C, 0}},
      block(10, 0, 21),
      block(58, 1, 4),
      block(82, 2, 4),
      {94, {0x00002480, 0, 0x0000FFF0, 0}},
      {192, {0xD0140000, 0x64040000, 0x0000002D, 0x75A00021, 0xEF000400}},
      {205, {0xDAA00000, a(0), a(3), 0xDAA00000}},
      {216, {0xD2701000, 0xD2700000, 0xD2501003, 0xD2500003, 0x30000014, 0, 0x30000000, 0, 0x30000800, 0,
             0x30033000, a(0), 0, 0x54, 0x8000001C, 0x30013200, 0x100, 0}},
      {236, {0x30013300, 1, 1}},
      {242, {0x30023380, 0, 2, 0, 0x30003400, 0xA101F71A, 0x30003408, 0x08204A20, 0x30003414, a(4), 0x3000348C, 0,
             0x30005000, 0, 0x30005400, 0, 0x30007C00, 0, 0x30003800, 0, 0x30003C00, 0x80000000, 0x30003C58, 3,
             0x30004000, 0x8221C000, 0x30004004, 0x80, 0x3000400C, 3, 0x30004010, 0x04605400, 0x30004018, a(7),
             0x30000C00, 1, 0x30000C04, 0x3000, 0x30000C08, 6, 0x30000C0C, 0, 0x30000C4C, 0, 0x30000C8C, 0,
             0x30000CCC, 0x3F800000, 0x30004400, 0x8021C000, 0x30004404, 0x81, 0x30004424, 3, 0x30004428,
             0x00104000, 0x3000442C, a(8), 0x30004800, 0xA2000000, 0x30004804, 0x04008000, 0x30004808, 0}},
      {311, {0x30004880, 0, 0x30004884, 0x02492490, 0x30004888, a(1), 0x3000488C, a(2), 0x30004890, 0,
             0x30001004, 0x0F, 0x30001008, 0xC8600002}},
      {327, {0x3000142C, 0, 0x3000182C, 0, 0x30001020, 0, 0x30001C38, 0, 0x30071C04, 0x1C, 0x1C, 0x1C, 0x1C, 0x1C,
             0x1C, 0x1C, 0x1C, 0x30001C4C, 0x3C000000, 0x30001C8C, 0, 0x30001C6C, 0, 0x30002800, 0x10200001,
             0x30002804, 0x03030303, 0x30002808, 0x00E00000, 0x3000280C, 7, 0x30002810, 7, 0x30002814, 0x001FFFF8,
             0x30002040, 0x0FFF, 0x30002044, 0x00FFF000, 0x30002048, 0x0F000000, 0x3000204C, 0xF0000000}},
      {389, {0x50300000, 3, 0xD2701000, 0xD2700000, 0, 0x0000004D, 0x75A00041, 0xD2501003, 0xD2500003}},
      {402, {0x30000014, 1}},
  };
  std::map<uint32_t, uint32_t> words;
  for (const Run& r : runs)
    for (size_t i = 0; i < r.words.size(); ++i) words[r.first + uint32_t(i)] = r.words[i];
  return words;
}

// A source or destination surface: one sub-resource in an allocation at a
// known address.
struct Surface {
  // The records point at this object's own members, so a Surface must stay where it was built; a
  // copy would still refer to the original's sub-resources and allocation.
  CilResource r{};
  CilSubresource sub[2]{};
  CilSliceLayout slices[4]{};
  CilAllocationRecord rec{};

  Surface(uint32_t width, uint32_t height, uint32_t gpuAddress) {
    r.kind = kCilKind2D;
    r.width = width;
    r.height = height;
    r.depth = r.levelCount = r.arraySize = 1;
    // One sub-resource is announced although two are filled. A test that addresses the second
    // raises this count first, because the set-up gives up on an index beyond it.
    r.subresourceCount = 1;
    r.flags = kCilFlagTiled;
    r.subresources = sub;
    rec.gpuAddress = gpuAddress;
    rec.size = 0x100000;
    r.allocations = &rec;
    r.allocationCount = 1;
    // Both sub-resources have the full size and share one slice table, so moving to sub-resource 1
    // changes neither width, height nor slice offsets.
    for (CilSubresource& s : sub) {
      s.width = s.paddedWidth = width;
      s.height = s.paddedHeight = height;
      s.pitch = width;
      s.sliceCount = 4;
      s.slices = slices;
    }
    for (uint32_t k = 0; k < 4; ++k) slices[k].offset = 0x400 * k;
  }
};

// `t` has no initialiser; the constructor's refill() gives it its first contents. The constructor
// body runs after the members are built, so the adapter words are ready by then.
class BlitSetup : public ::testing::Test {
 protected:
  BlitSetup() { refill(); }
  void refill() { cilFillBlitTemplate(adapter.words[0], t, adapter.words); }
  // The Part's example: (10, 20)-(110, 70) of a 256 x 128 source drawn to
  // (200, 300)-(400, 400).
  CilBlitRequest request() {
    CilBlitRequest q{};
    q.source = &src.r;
    q.dest = &dst.r;
    q.subresourceCount = 1;
    q.sourceBox = {10, 20, 110, 70, 0, 1};
    q.destBox = {200, 300, 400, 400, 0, 1};
    q.sourceViewFormat = 'P';
    q.destViewFormat = 42;
    return q;
  }
  // The default family 0x40000 honours a rotation field of 3, which 0x90000 and 0x20000 do not.
  void setup(const CilBlitRequest& q, uint32_t family = 0x40000) {
    cilSetupBlitTemplate(adapter.words[0], &q, t, adapter.words, family);
  }
  // Texture coordinates (s, t) of vertex i in the 7-float layout.
  std::pair<float, float> st(uint32_t i, uint32_t stride = 7) const {
    // Vertices start at dword 22 and the pair is floats 4 and 5 of a vertex. With seven floats
    // each, vertex 2 begins at dword 36 and its pair is at 40 and 41.
    return {fl(t, 22 + stride * i + 4), fl(t, 22 + stride * i + 5)};
  }

  Adapter adapter;
  uint32_t t[kDwords];
  // The low eight address bits are zero because the source descriptor stores the address shifted
  // right by eight: 0x12345600 appears there as 0x123456.
  Surface src{256, 128, 0x12345600u};
  Surface dst{1024, 768, 0x40000000u};
};

// ---- the fixed part -------------------------------------------------------------------

TEST_F(BlitSetup, TheFixedPartHoldsItsWordsAndZeroElsewhere) {
  const std::map<uint32_t, uint32_t> expected = expectedFixedPart();
  for (uint32_t i = 0; i < kDwords; ++i) {
    const auto it = expected.find(i);
    uint32_t want = it == expected.end() ? 0 : it->second;
    // Turns a marker into the address the fixture used: 0xADA00003 becomes A(3), 0x00A03000.
    if ((want & 0xFFFFFF00u) == kAdapterMark) want = A(want & 0xFF);
    EXPECT_EQ(t[i], want) << "dword " << i;
  }
  // Filling over old contents gives the same bytes again.
  std::vector<uint32_t> first(t, t + kDwords);
  // Dirties the whole template first, so a word that the fill skipped, even one meant to be zero,
  // would differ from the first result.
  std::memset(t, 0x5A, sizeof t);
  refill();
  EXPECT_EQ(std::memcmp(first.data(), t, sizeof t), 0);
}

// ---- geometry ---------------------------------------------------------------------------

TEST_F(BlitSetup, TheTriangleCoversTheDestinationAndTheCoordinatesFollowTheRotation) {
  struct Case {
    const char* name;
    uint8_t blitFlags;
    float s[3], tt[3];
  };
  // Over the source's width of 256: x0 = 10 / 256, x1 = (10 + 2 * 100) / 256, xr = 110 / 256 and
  // xm = (110 - 2 * 100) / 256 = -90 / 256. The box width counts twice because the triangle's legs
  // are twice the destination's sides.
  const float x0 = 0.0390625f, x1 = 0.8203125f, xr = 0.4296875f, xm = -0.3515625f;
  // The same over 128 rows: 20 / 128, 120 / 128, 70 / 128 and -30 / 128.
  const float y0 = 0.15625f, y2 = 0.9375f, yx = 0.546875f, ym = -0.234375f;
  // The rotation E comes from bits 3 to 5 of blitFlags, and bit 6 moves it on by one modulo eight:
  // field 2 with bit 6 acts as 3, field 7 with bit 6 wraps to 0.
  const Case cases[] = {
      {"E 0: straight", 0, {x0, x1, x0}, {y0, y0, y2}},
      {"E 1: straight", 1 << 3, {x0, x1, x0}, {y0, y0, y2}},
      {"E 2: quarter turn", 2 << 3, {xr, xr, xm}, {y0, y2, y0}},
      {"E 3: half turn", 3 << 3, {xr, xm, xr}, {yx, yx, ym}},
      {"E 3 from field 2 and bit 6", 2 << 3 | 0x40, {xr, xm, xr}, {yx, yx, ym}},
      {"E 4: three-quarter turn", 4 << 3, {x0, x0, x1}, {yx, ym, yx}},
      {"E 5: mirrored horizontally", 5 << 3, {xr, xm, xr}, {y0, y0, y2}},
      {"E 6: mirrored vertically", 6 << 3, {x0, x1, x0}, {yx, yx, ym}},
      {"E 7: straight", 7 << 3, {x0, x1, x0}, {y0, y0, y2}},
      {"E 0 from field 7 and bit 6", 7 << 3 | 0x40, {x0, x1, x0}, {y0, y0, y2}},
  };
  // One triangle covers the 200 x 100 rectangle: with legs of 400 and 200 its long side passes
  // exactly through the far corner (400, 400), and the scissor cuts off the rest. The rotation
  // changes the texture coordinates here, not these positions.
  const float x[3] = {200, 600, 200}, y[3] = {300, 300, 500};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refill();
    CilBlitRequest q = request();
    q.blitFlags = c.blitFlags;
    setup(q);
    for (uint32_t i = 0; i < 3; ++i) {
      const uint32_t v = 22 + 7 * i;
      EXPECT_EQ(fl(t, v), x[i]);
      EXPECT_EQ(fl(t, v + 1), y[i]);
      EXPECT_EQ(fl(t, v + 2), 0.0f);
      EXPECT_EQ(fl(t, v + 3), 1.0f);
      // Exact comparison works because the numerators are whole numbers and the divisors 256 and
      // 128 are powers of two.
      EXPECT_EQ(fl(t, v + 4), c.s[i]) << i;
      EXPECT_EQ(fl(t, v + 5), c.tt[i]) << i;
      EXPECT_EQ(fl(t, v + 6), 0.0f);
    }
    EXPECT_EQ(t[20], 0x00010015u);
    EXPECT_EQ(t[21], 0xC0000015u);
  }
}

// Family 0x40000 is the control that does turn. Vertex 0 has s = 10 / 256 in a plain copy and 110
// / 256 when turned; vertex 2 has t = 120 / 128 against -30 / 128, so both axes are covered.
TEST_F(BlitSetup, TwoFamiliesDrawTheHalfTurnFieldAsAPlainCopy) {
  CilBlitRequest q = request();
  q.blitFlags = 3 << 3;
  for (uint32_t family : {0x90000u, 0x20000u, 0x40000u}) {
    SCOPED_TRACE(family);
    refill();
    setup(q, family);
    const bool plain = family != 0x40000u;
    EXPECT_EQ(st(0).first, plain ? 0.0390625f : 0.4296875f);
    EXPECT_EQ(st(2).second, plain ? 0.9375f : -0.234375f);
  }
}

TEST_F(BlitSetup, RotatedSurfacesTurnTheOtherWayAndDropTheMirrors) {
  // Both sides stored turned: quarter turns exchange, mirrors copy straight.
  src.r.miscBits |= kCilMiscStoredRotated;
  dst.r.miscBits |= kCilMiscRotatedTarget;
  CilBlitRequest q = request();
  q.blitFlags = 2 << 3;
  setup(q);
  EXPECT_EQ(st(1).first, 0.0390625f);  // E 4's (x0, ym)
  EXPECT_EQ(st(1).second, -0.234375f);
  refill();
  q.blitFlags = 5 << 3;
  setup(q);
  // A mirrored copy would give -90 / 256 at this vertex; 210 / 256 shows that the mirror was
  // dropped.
  EXPECT_EQ(st(1).first, 0.8203125f);
  EXPECT_EQ(st(1).second, 0.15625f);

  // A source stored with a quarter turn exchanges its width and height.
  dst.r.miscBits = 0;
  // The source still has its kCilMiscStoredRotated bit; the destination's bits were cleared. The
  // 256 x 128 surface now counts as 128 x 256, so left 10 is divided by 128 and top 20 by 256.
  src.r.orientation = 2;
  refill();
  q.blitFlags = 0;
  setup(q);
  EXPECT_EQ(st(0).first, 10.0f / 128);
  EXPECT_EQ(st(0).second, 20.0f / 256);
  EXPECT_EQ(bits(t[71], 0, 14), 127u);  // the descriptor's sizes are exchanged too
  EXPECT_EQ(bits(t[71], 16, 30), 255u);
}

// The floats per vertex decide the count in dwords 20 and 21: 3 * 10 = 0x1E with the second set, 3
// * 12 = 0x24 with three taps. A count that disagreed with the layout would announce the wrong
// length of vertex data.
TEST_F(BlitSetup, TheVertexLayoutsCarryTheirDwordCount) {
  // The second coordinate set: x and y over the destination's size.
  CilBlitRequest q = request();
  q.drawFlags = kCilBlitDestCoords;
  setup(q);
  EXPECT_EQ(t[20], 0x0001001Eu);
  EXPECT_EQ(t[21], 0xC000001Eu);
  const float x[3] = {200, 600, 200}, y[3] = {300, 300, 500};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint32_t v = 22 + 10 * i;
    EXPECT_EQ(fl(t, v), x[i]);
    EXPECT_EQ(fl(t, v + 4), i == 1 ? 0.8203125f : 0.0390625f);
    EXPECT_EQ(fl(t, v + 7), x[i] / 1024);
    EXPECT_EQ(fl(t, v + 8), y[i] / 768);
    EXPECT_EQ(fl(t, v + 9), 0.0f);
  }
  // Thirty floats end at dword 51. The six dwords before the next header at 58 are room that the
  // 36-float layout fills completely.
  for (uint32_t v = 52; v < 58; ++v) EXPECT_EQ(t[v], 0u);

  // Three taps: straight coordinates with the rows either side, on a
  // triangle turned by the rotation; 36 dwords.
  refill();
  q.drawFlags = kCilBlitThreeTap;
  q.blitFlags = 3 << 3;
  setup(q);
  EXPECT_EQ(t[20], 0x00010024u);
  EXPECT_EQ(t[21], 0xC0000024u);
  EXPECT_EQ(bits(t[232], 14, 19), 12u);
  // Here the rotation moves the positions instead of the coordinates. With l = 200, t = 300, r =
  // 400 and b = 400, 2l - r is 0 and 2t - b is 200.
  const float px[3] = {400, 0, 400}, py[3] = {400, 400, 200};  // E 3: (r, b), (2l - r, b), (r, 2t - b)
  const float s[3] = {0.0390625f, 0.8203125f, 0.0390625f};
  const float tt[3] = {0.15625f, 0.15625f, (70.0f + 50) / 128};
  for (uint32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const uint32_t v = 22 + 12 * i;
    EXPECT_EQ(fl(t, v), px[i]);
    EXPECT_EQ(fl(t, v + 1), py[i]);
    EXPECT_EQ(fl(t, v + 3), 1.0f);
    EXPECT_EQ(fl(t, v + 4), s[i]);
    EXPECT_EQ(fl(t, v + 5), tt[i]);
    // One row is 1 / 50, by the height of the source box and not of the 128-row surface. Vertex 0
    // has t = 0.15625 and so 0.13625 and 0.17625. 1 / 50 has no exact binary form, hence the
    // tolerant comparison.
    EXPECT_FLOAT_EQ(fl(t, v + 7), tt[i] - 1.0f / 50);
    EXPECT_FLOAT_EQ(fl(t, v + 9), tt[i] + 1.0f / 50);
    EXPECT_EQ(fl(t, v + 10), s[i]);
    EXPECT_EQ(fl(t, v + 11), tt[i]);
  }
}

// The third coordinate is the source slice over the source's slice count, 2 / 8;
// kCilBlitSecondSlice moves it on by one slice to 3 / 8. The destination's count of 4 differs, so
// using it as the divisor would fail.
TEST_F(BlitSetup, VolumesAndLinesSetTheirThirdAndSecondCoordinate) {
  src.r.kind = kCilKind3D;
  src.sub[0].sliceCount = 8;
  dst.sub[0].sliceCount = 4;
  CilBlitRequest q = request();
  q.sourceSlice = 2;
  q.destSlice = 1;
  setup(q);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(fl(t, 22 + 7 * i + 6), 2.0f / 8);
  refill();
  q.accessFlags = kCilBlitSecondSlice;
  setup(q);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(fl(t, 22 + 7 * i + 6), 3.0f / 8);

  // A one-dimensional source has no rows, so the box's top of 20 must not reach the second
  // coordinate.
  src.r.kind = kCilKind1D;
  refill();
  setup(request());
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(st(i).second, 0.0f);
    EXPECT_EQ(fl(t, 22 + 7 * i + 6), 0.0f);
  }
}

// ---- surfaces ---------------------------------------------------------------------------

TEST_F(BlitSetup, TheScissorTextureAndTargetFollowTheSurfaces) {
  src.r.levelCount = 3;
  src.r.sampleShift = 0;
  dst.r.sampleShift = 2;
  dst.r.subresourceCount = 2;
  dst.sub[1].tileMode = 2;
  dst.sub[1].tileInfo = 8;
  // Differs from the width of 1024, so dword 376 shows that the target takes the pitch of the
  // chosen sub-resource.
  dst.sub[1].pitch = 1040;
  CilBlitRequest q = request();
  q.sourceSubresource = 0;
  q.destSubresource = 1;
  q.destSlice = 3;
  q.destBox = {200, 400, 400, 300, 0, 1};  // rows bottom-up
  setup(q);

  // The scissor words hold the first and last pixel, so right 400 becomes 399. The swapped rows
  // 400 and 300 are sorted first and give 300 to 399.
  EXPECT_EQ(t[283], 200u | 399u << 16);
  EXPECT_EQ(t[285], 300u | 399u << 16);
  EXPECT_EQ(bits(t[279], 12, 12), 0u);  // t > b
  EXPECT_EQ(bits(t[277], 9, 10), 2u);
  // A sampleShift of 2 means four samples, so the mask is four ones; the single-sample destination
  // further down gives 1.
  EXPECT_EQ(bits(t[277], 16, 31), 15u);
  EXPECT_EQ(bits(t[320], 0, 15), 15u);
  EXPECT_EQ(bits(t[303], 7, 9), 2u);
  EXPECT_EQ(bits(t[303], 12, 12), 1u);
  EXPECT_EQ(bits(t[303], 22, 25), 1u);

  EXPECT_EQ(t[70], 0x123456u | uint32_t('P') << 24);
  EXPECT_EQ(t[71], 255u | 127u << 16);
  EXPECT_EQ(t[72], (256u / 8 - 1) | 6u << 15);  // tiled: bit 19 clear
  EXPECT_EQ(t[73], 16u | 0u << 8 | 1u << 19 | 1u << 31);

  // Tile mode 2 goes in from bit 8. Bit 11 goes with tileInfo 8; TargetVariants, where tileInfo is
  // 0, expects it clear.
  EXPECT_EQ(t[336], 42u | 2u << 8 | 1u << 11 | 1u << 16 | 1u << 18 | 1u << 30);
  EXPECT_EQ(bits(t[314], 4, 6), 4u);  // format 42's output layout
  EXPECT_EQ(t[324] & 0x30000001u, 0x30000001u);
  EXPECT_EQ(t[375], 0x30002428u);
  EXPECT_EQ(t[376], 1040u | 768u << 15);
  EXPECT_EQ(t[377], 0x3000242Cu);
  EXPECT_EQ(t[378], 0x40000000u + 0x400 * 3);
  EXPECT_EQ(t[393], 0x64441C00u);
  EXPECT_EQ(t[379], 0u);  // no extra record asked for

  // A level of a mipmapped array, an untiled sRGB source read at its slice
  // offset, a single-sample destination.
  refill();
  // Assigning instead of or-ing also drops kCilFlagTiled, which is why bit 19 of dword 72 is
  // expected to be set below.
  src.r.flags = kCilFlagSrgb;
  src.r.subresourceCount = 2;
  src.r.levelCount = 2;
  dst.r.sampleShift = 0;
  q.sourceSubresource = 1;
  q.sourceSlice = 2;
  q.accessFlags = kCilBlitSourceOffset;
  setup(q);
  // Slice 2 lies at 0x800, so the shifted address is 0x12345E; the view format stays in the top
  // byte.
  EXPECT_EQ(t[70], (0x12345600u + 0x800) >> 8 | uint32_t('P') << 24);
  EXPECT_EQ(bits(t[71], 31, 31), 1u);
  EXPECT_EQ(bits(t[72], 19, 19), 1u);
  // 33 is 0x21 where level 0 gave 16, 0x10: both halves of the byte move with the level.
  EXPECT_EQ(t[73], 33u | 0u << 8 | 1u << 19 | 1u << 31);
  EXPECT_EQ(bits(t[277], 16, 31), 1u);
}

// Filter 0 leaves the choice to the set-up: point sampling for boxes of equal size, filtering for
// a stretch. Sizes compare as magnitudes, so an upside-down 100 x 50 box still counts as equal.
// Filter 1 and the colour key force point sampling even on a stretch; blending neighbouring texels
// would produce colours that no longer match the key.
TEST_F(BlitSetup, TheSamplerPointSamplesWhereNothingStretches) {
  struct Case {
    const char* name;
    CilBox sourceBox, destBox;
    uint8_t blitFlags;
    uint32_t filter;
    bool point;
  };
  const Case cases[] = {
      {"stretched", {10, 20, 110, 70, 0, 1}, {200, 300, 400, 400, 0, 1}, 0, 0, false},
      {"equal sizes", {10, 20, 110, 70, 0, 1}, {200, 300, 300, 350, 0, 1}, 0, 0, true},
      {"equal sizes, flipped", {10, 70, 110, 20, 0, 1}, {200, 300, 300, 350, 0, 1}, 0, 0, true},
      {"colour key", {10, 20, 110, 70, 0, 1}, {200, 300, 400, 400, 0, 1}, kCilBlitColorKey, 0, true},
      {"nearest filter", {10, 20, 110, 70, 0, 1}, {200, 300, 400, 400, 0, 1}, 0, 1, true},
      {"linear filter", {10, 20, 110, 70, 0, 1}, {200, 300, 400, 400, 0, 1}, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    refill();
    CilBlitRequest q = request();
    q.sourceBox = c.sourceBox;
    q.destBox = c.destBox;
    q.blitFlags = c.blitFlags;
    q.filter = c.filter;
    setup(q);
    // The low byte of the fixed 0x2480 is replaced, giving 0x2410 or 0x2425, while the bits above
    // it are kept.
    EXPECT_EQ(t[94] & 0xFF, c.point ? 0x10u : 0x25u);
    EXPECT_EQ(bits(t[95], 28, 29), c.point ? 0u : 3u);
    EXPECT_EQ(t[94] & 0xFFFFFF00u, 0x2400u);
  }
  // Families 0x90000 and 0x90001 mark the sampler; the two-plane format
  // takes it twice.
  refill();
  CilBlitRequest q = request();
  q.sourceViewFormat = 120;
  setup(q, 0x90001);
  EXPECT_EQ(bits(t[94], 30, 31), 1u);
  // The four sampler words at dwords 94 to 97 are repeated at 98 to 101, so the count in the
  // header before them grows from 4 to 8.
  EXPECT_EQ(std::memcmp(t + 94, t + 98, 16), 0);
  EXPECT_EQ(t[92], 0x00010008u);
  EXPECT_EQ(t[93], 0xC0000008u);
  EXPECT_EQ(bits(t[71], 16, 30), 128u);  // (128 + 15) & 0x7FF0
  EXPECT_EQ(bits(t[72], 15, 18), 2u);
}

TEST_F(BlitSetup, TargetVariants) {
  // The tiled special case, sRGB writes between different formats, the
  // extra record, and the quarter-turn exchange of the target size.
  uint32_t side[2 * kCilSideRecordBytes / 4] = {};
  // The records lie one after another by sub-resource. Filling just the second shows that the
  // index is applied when 0x11 and 0x44 turn up in dwords 380 and 383.
  side[kCilSideRecordBytes / 4] = 0x11;
  side[kCilSideRecordBytes / 4 + 3] = 0x44;
  dst.r.sideRecords = side;
  dst.r.subresourceCount = 2;
  dst.r.flags |= kCilFlagSrgb;
  dst.sub[1].tileMode = 4;
  CilBlitRequest q = request();
  q.destSubresource = 1;
  // 80 is also the code of 'P', the source's view format, yet the sRGB write in bit 19 is
  // expected. Bit 1 of blitFlags, not a comparison of the view formats, tells the set-up that the
  // formats count as the same.
  q.destViewFormat = 80;
  q.accessFlags = kCilBlitExtraRecord;
  q.blitFlags = 2 << 3;
  setup(q, 0x20000);
  EXPECT_EQ(t[336], 80u | 4u << 8 | 1u << 14 | 1u << 16 | 1u << 18 | 1u << 19 | 1u << 30 | 1u << 31);
  EXPECT_EQ(bits(t[314], 4, 6), 6u);
  EXPECT_EQ(t[379], 0x30032468u);
  EXPECT_EQ(t[380], 0x11u);
  EXPECT_EQ(t[383], 0x44u);
  EXPECT_EQ(t[376], 768u | 1024u << 15);

  // Formats taken as the same: no sRGB write.
  refill();
  q.blitFlags = 2;
  setup(q, 0x20000);
  EXPECT_EQ(bits(t[336], 19, 19), 0u);
  EXPECT_EQ(t[376], 1024u | 768u << 15);
}

// With kCilBlitCompressedDest the target goes into dwords 370 to 373 and the colour target's words
// stay unwritten. Dword 393 differs too, 0x64441400 instead of 0x64441C00. The surface's kind
// picks the code the source is read with, in place of view format 20.
TEST_F(BlitSetup, ACompressedDestinationIsWrittenThroughItsCompressionFields) {
  struct Case {
    uint32_t kind, value, sourceCode;
  };
  const Case cases[] = {{2, 1, 0x37}, {4, 2, 0x2D}, {5, 2, 0x2D}, {8, 0, 0x28}, {9, 0, 0x28}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    refill();
    const uint64_t kind = uint64_t(c.kind) << kCilFlagDepthClassShift;
    src.r.flags = kCilFlagTiled | kind;
    dst.r.flags = kCilFlagTiled | kind;
    CilBlitRequest q = request();
    q.accessFlags = kCilBlitCompressedDest;
    q.sourceViewFormat = 20;
    q.destViewFormat = 20;
    setup(q);
    EXPECT_EQ(t[325], 0x30001420u);
    EXPECT_EQ(t[326], c.value);
    EXPECT_EQ(t[370], 0x3000202Cu);
    EXPECT_EQ(t[371], 1024u | 768u << 15);
    EXPECT_EQ(t[372], 0x30002030u);
    EXPECT_EQ(t[373], 0x40000000u);
    EXPECT_EQ(t[393], 0x64441400u);
    EXPECT_EQ(bits(t[70], 24, 30), c.sourceCode);
    EXPECT_EQ(t[324] & 0x30000001u, 0u);
    EXPECT_EQ(t[375], 0u);  // no colour target
    EXPECT_EQ(t[336], 0x1Cu);
  }
  // A same-kind copy from 56 to 55 reads the source as its own code.
  refill();
  CilBlitRequest q = request();
  // Both surfaces still carry kind 9 from the loop's last pass, which gave 0x28 for format 20, so
  // the 56 expected here is due to the pair of formats.
  q.accessFlags = kCilBlitCompressedDest;
  q.sourceViewFormat = 56;
  q.destViewFormat = 55;
  setup(q);
  EXPECT_EQ(bits(t[70], 24, 30), 56u);
}

// ---- colour key, colour adjustment, constant alpha ----------------------------------------

TEST_F(BlitSetup, TheColourKeyTakesTheKeyOfTheSourceFormat) {
  struct Case {
    uint32_t format, key;
    float red, green, blue;
    float enable[3];
    uint32_t tolerance;
  };
  // Keys are split by the source's layout: 0x00FF8040 gives 255, 128 and 64 over 255, while 0xF81F
  // in 5-6-5 gives 31 / 31, 0 / 63 and 31 / 31. '=' compares just the low byte 0x34 and switches
  // two channels off. The tolerance is a float's bits: 0x3AC00000 is 1.5 / 1024, less than the 1 /
  // 255 between neighbouring 8-bit values.
  const Case cases[] = {
      {'P', 0x00FF8040, 1.0f, 128.0f / 255, 64.0f / 255, {1, 1, 1}, 0x3AC00000},
      {'Q', 0x00102030, 16.0f / 255, 32.0f / 255, 48.0f / 255, {1, 1, 1}, 0x3AC00000},
      {'R', 0xF81F, 1.0f, 0.0f, 1.0f, {1, 1, 1}, 0x3BC00000},
      {'=', 0x1234, 0x34 / 255.0f, 0, 0, {1, 0, 0}, 0x3A000000},
      {42, 0xFFFFFF, 0, 0, 0, {1, 1, 1}, 0x3B400000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    refill();
    CilBlitRequest q = request();
    q.blitFlags = kCilBlitColorKey;
    q.sourceViewFormat = c.format;
    CilBlitDrawParameters p{};
    p.keyColor = c.key;
    // The parameters travel inside the request, so they must be stored before setup() reads them.
    cilSetBlitDrawParameters(q, p);
    setup(q);
    // The same header shape as block() builds, with adapter word 14 and a count of 14 for the
    // seven pairs behind it.
    const uint32_t header[12] = {0x3001044C, A(14), 0x05000100, 0x30000400, 0, 0x30000404,
                                 0x3FFF3FFF, 0xBDCC3300, 0, 0, 0x0001000E, 0xC000000E};
    for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(t[166 + i], header[i]) << i;
    const uint32_t pairs[14] = {u(c.red),       0x807C0400, u(c.green),     0x007C0500, u(c.blue),
                                0x807C0600,     u(c.enable[0]), 0x007C0800, u(c.enable[1]), 0x807C0900,
                                u(c.enable[2]), 0x007C0A00, c.tolerance,    0x007C0700};
    for (uint32_t i = 0; i < 14; ++i) EXPECT_EQ(t[178 + i], pairs[i]) << i;
    EXPECT_EQ(t[202], 0xDAA00000u);
    EXPECT_EQ(t[203], A(14));
    EXPECT_EQ(t[204], A(15));
    EXPECT_EQ(t[303] & 0x402u, 0x402u);
    EXPECT_EQ(bits(t[330], 4, 4), 1u);
  }
  // Without the key nothing of it is written.
  refill();
  setup(request());
  for (uint32_t i = 166; i < 192; ++i) EXPECT_EQ(t[i], 0u);
  EXPECT_EQ(t[202], 0u);
  EXPECT_EQ(t[303] & 0x402u, 0u);
}

TEST_F(BlitSetup, TheColourAdjustmentConvertsThroughTheBt601Matrices) {
  CilBlitRequest q = request();
  q.stagingFlags = kCilBlitColorAdjust;
  CilBlitDrawParameters p{};
  p.brightness = 16;
  p.contrast = 2.0f;
  p.hue = 30.0f;
  p.saturation = 0.5f;
  cilSetBlitDrawParameters(q, p);
  setup(q);

  EXPECT_EQ(t[306], 0x30004810u);
  EXPECT_EQ(t[307], A(3));
  EXPECT_EQ(t[308], 0x30004860u);
  EXPECT_EQ(bits(t[309], 0, 11), 16u);
  EXPECT_EQ(bits(t[312], 0, 0), 1u);
  EXPECT_EQ(t[207], A(4));
  for (uint32_t i = 0; i < 12; ++i) {
    // The header repeats dwords 10 to 19 except for adapter word 3, and announces 0x30 = 48 data
    // words: three matrices of sixteen.
    const uint32_t want = i == 1 ? A(3) : i == 10 ? 0x00010030u : i == 11 ? 0xC0000030u : t[10 + i];
    EXPECT_EQ(t[106 + i], want) << i;
  }
  const float rgbToYuv[16] = {1, 1, 1, 1, -0.148f, -0.291f, 0.439f, 0.5f,
                              0.257f, 0.504f, 0.098f, 0.0625f, 0.439f, -0.368f, -0.071f, 0.5f};
  const float yuvToRgb[16] = {1, 1, 1, 1, 0, 1, 1.402f, -0.703749f,
                              -0.34414f, 1, -0.71414f, 0.531215f, 1.772f, 1, 0, -0.8894745f};
  const float angle = 3.1415925f * 30 / 180;
  // Contrast 2 and saturation 0.5 cancel, so the pair is the cosine and sine of 30 degrees, 0.866
  // and 0.5. Dropping either factor would be off by two.
  const float cs = 2 * std::cos(angle) * 0.5f, sn = 2 * std::sin(angle) * 0.5f;
  const float middle[16] = {0.5f, 0.0625f, 0.5f, 1, cs, 0, sn, 0.5f, 0, 2, 0, 32.0f / 256, -sn, 0, cs, 0.5f};
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(fl(t, 118 + i), rgbToYuv[i]) << i;
    EXPECT_FLOAT_EQ(fl(t, 134 + i), middle[i]) << i;
    EXPECT_EQ(fl(t, 150 + i), yuvToRgb[i]) << i;
  }

  // YUV surfaces on either side need no conversion on that side.
  refill();
  src.r.flags |= kCilFlagPacked422;
  dst.r.flags |= kCilFlagSpecialFormat;
  setup(q);
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  for (uint32_t i = 0; i < 16; ++i) {
    EXPECT_EQ(fl(t, 118 + i), identity[i]) << i;
    EXPECT_EQ(fl(t, 150 + i), identity[i]) << i;
  }
}

TEST_F(BlitSetup, ConstantAlphaSwitchesToItsPrograms) {
  // Kept from before the set-up, so that checks on partly replaced words can demand that their
  // other bits survive.
  const std::vector<uint32_t> fixed(t, t + kDwords);
  CilBlitRequest q = request();
  q.stagingFlags = kCilBlitConstantAlpha;
  q.drawFlags = kCilBlitDestCoords;
  setup(q);
  EXPECT_EQ(t[251], A(6));
  EXPECT_EQ(t[299], A(10));
  // In these headers the field from bit 16 is the number of data words less one. 0x30013200
  // announced two; 0x30033200 announces four, filling dwords 232 to 235 right up to the next
  // header at 236.
  EXPECT_EQ(t[231], 0x30033200u);
  EXPECT_EQ(bits(t[232], 20, 25), 4u);
  EXPECT_EQ(t[236], 0x30043300u);
  EXPECT_EQ(t[239], 1u);
  EXPECT_EQ(t[229], 120u);
  EXPECT_EQ(bits(t[230], 0, 11), 0x28u);
  EXPECT_EQ(t[244], 6u);
  EXPECT_EQ(t[249], (fixed[249] & 0x1FFF) | 0x0C306000u);
  EXPECT_EQ(t[293], (fixed[293] & 0xFFFF60FFu) | 0x8200u);
  EXPECT_EQ(t[297], (fixed[297] & 0xFC001FFFu) | 0x0020A000u);
  EXPECT_EQ(t[303] & ~0x03C07FFFu, 0x08020000u);
  EXPECT_EQ(t[307], A(3));
  EXPECT_EQ(bits(t[312], 0, 0), 1u);
  EXPECT_EQ(t[20], 0x0001001Eu);
  EXPECT_EQ(t[68], 0x00010008u);
  EXPECT_EQ(t[69], 0xC0000008u);
  EXPECT_EQ(t[207], A(4));
  EXPECT_EQ(t[116], 0u);  // no colour adjustment block

  // With the colour adjustment the constants are the alpha.
  refill();
  // With both flags the block at dword 106 announces eight words instead of three matrices and
  // begins with the alpha four times: 51 / 255 = 0.2.
  q.stagingFlags = kCilBlitConstantAlpha | kCilBlitColorAdjust;
  CilBlitDrawParameters p{};
  p.constantAlpha = 51;
  p.contrast = p.saturation = 1.0f;
  cilSetBlitDrawParameters(q, p);
  setup(q);
  EXPECT_EQ(t[116], 0x00010008u);
  EXPECT_EQ(t[117], 0xC0000008u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(fl(t, 118 + i), 0.2f);
}

// A rejected request must change nothing, so the checks have to come before the first write. Tried
// are index 5 against a count of 1, a null source, a null request and a null template.
TEST_F(BlitSetup, AnUnusableRequestLeavesTheTemplateAlone) {
  const std::vector<uint32_t> fixed(t, t + kDwords);
  CilBlitRequest q = request();
  q.destSubresource = 5;
  setup(q);
  EXPECT_EQ(std::memcmp(fixed.data(), t, sizeof t), 0);
  q = request();
  q.source = nullptr;
  setup(q);
  cilSetupBlitTemplate(0, nullptr, t, adapter.words, 0x40000);
  EXPECT_EQ(std::memcmp(fixed.data(), t, sizeof t), 0);
  cilSetupBlitTemplate(0, &q, nullptr, adapter.words, 0x40000);

  // An empty source and flat rows still give finite numbers.
  src.sub[0].width = src.sub[0].height = 0;
  q = request();
  // The surface is 0 x 0 and the box has no rows, so dividing by either size would give infinities
  // or NaNs. The loop covers the 36 floats of the three-tap layout.
  q.sourceBox = {0, 5, 0, 5, 0, 1};
  q.drawFlags = kCilBlitThreeTap;
  setup(q);
  for (uint32_t v = 22; v < 58; ++v) EXPECT_TRUE(std::isfinite(fl(t, v))) << v;
}

}  // namespace
