// Texel fetch functions: channel expansion of every uncompressed layout at
// random texels and coordinates through all four addressing variants, the
// bytes each layout leaves alone, border colours, the addressing of 1D, 2D
// border, cube-face and 3D images, shared-exponent texels and the per-texel
// reading of the block layouts from blocks written byte by byte here. Image
// storage is always a heap block of exactly the image's size, so a read past
// it is caught under AddressSanitizer.
#include "pixel/tex_fetch.h"
#include "pixel/block_codec.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gl/state.h"
#include "gl/texture_image.h"

namespace {

// ---- images ----

enum Variant { k2D = 0, k2DBorder = 1, k3D = 2, k3DBorder = 3 };

// An image with storage of exactly its stored texels.
struct TestImage {
  // Zero-initialised, so any field the constructor does not set reads as zero or null.
  GLTextureImage image{};
  std::unique_ptr<uint8_t[]> bytes;
  // Bytes per stored element. The block-layout tests make an element one byte or one whole block,
  // so there it is not the size of a texel.
  int texelBytes = 0;
  int storedRows = 0;
  int storedSlices = 0;

  // width, height and depth exclude the border; border rows are stored for
  // 2D images and cube faces, not for 1D images and 1D-array layers.
  TestImage(int texelBytes_, int width, int height, int depth, bool border, bool borderRows,
            bool borderSlices = false)
      : texelBytes(texelBytes_) {
    // The border widens the stored row but leaves `width` as the interior size, because the
    // fetches address by interior coordinates. A width of 5 with a border stores 7 texels per row.
    image.storedWidth = width + (border ? 2 : 0);
    image.width = width;
    image.height = height;
    image.depth = depth;
    // A 1D image or 1D-array layer with a border has the two extra columns but no extra rows: 5 x
    // 1 stores 7 x 1, while 5 x 3 with border rows stores 7 x 5.
    storedRows = height + (border && borderRows ? 2 : 0);
    storedSlices = depth + (border && borderSlices ? 2 : 0);
    // Counted in texels of one stored slice, border included, not in bytes; `size()` multiplies by
    // the texel size.
    image.sliceSize = image.storedWidth * storedRows;
    // `size()` reads `sliceSize` and `storedSlices`, so both must be set before this line. The
    // array starts uninitialised; the fill below gives texels no test has written a fixed value of
    // 0xEE per byte.
    bytes.reset(new uint8_t[size()]);
    std::memset(bytes.get(), 0xEE, size());
    // The image only borrows the pointer. `bytes` owns the block, so the image may be used no
    // longer than this object lives.
    image.storage = bytes.get();
  }
  // Bytes computed from the current image fields. Tests that overwrite `width` or `sliceSize`
  // after construction, as the block tests do, can no longer use this as the size of the
  // allocation.
  size_t size() const { return size_t(texelBytes) * image.sliceSize * storedSlices; }
  int texels() const { return image.sliceSize * storedSlices; }
  // Takes a storage index that counts border texels too, not a coordinate; `storedIndex` makes the
  // conversion.
  uint8_t* texel(int index) { return bytes.get() + size_t(index) * texelBytes; }
};

// Where the texel (k, j, i) a variant addresses is stored, as texel index.
int storedIndex(const TestImage& t, Variant v, int k, int j, int i) {
  // This is the test's own statement of the addressing rule, against which the fetched texels are
  // compared. It makes no range check, so the caller must pass coordinates that lie in storage.
  const GLTextureImage& im = t.image;
  switch (v) {
    case k2D: return j * im.width + i;
    // The left border column shifts every texel by one. The row shifts only if border rows are
    // stored, which shows as `storedRows` being larger than the height. In a 5 x 3 image with
    // border rows, (j, i) = (1, 2) is 2 * 7 + 3 = 17; in a bordered 1D row, (0, 2) is 3.
    case k2DBorder: return (j + (t.storedRows > im.height ? 1 : 0)) * im.storedWidth + i + 1;
    case k3D: return k * im.sliceSize + j * im.width + i;
    // All three coordinates start at -1, so (-1, -1, -1) is index 0. For 3 x 2 x 2 with a border,
    // a row is 5 and a slice 20 texels, and (1, 0, 2) is 2 * 20 + 1 * 5 + 3 = 48.
    case k3DBorder: return (k + 1) * im.sliceSize + (j + 1) * im.storedWidth + i + 1;
  }
  // Reached only with a value that is no `Variant` enumerator, since each of them returns above.
  return -1;
}

// Fields other than the border colour and the target index stay zero. The target matters to the
// addressing cases, which pass their own; the other tests take the default.
GLTextureObject textureWithBorder(float r, float g, float b, float a, uint32_t target = 1) {
  GLTextureObject t{};
  t.params.borderColor[0] = r;
  t.params.borderColor[1] = g;
  t.params.borderColor[2] = b;
  t.params.borderColor[3] = a;
  t.targetIndex = target;
  return t;
}

void putLE(uint8_t* p, uint64_t v, int bytes) {
  // Writes the low byte first whatever the byte order of the host: 0x0101FEFF becomes FF, FE, 01,
  // 01. Bits above the requested number of bytes are dropped.
  for (int n = 0; n < bytes; ++n) p[n] = uint8_t(v >> (8 * n));
}

// ---- the reference rules ----

// Expansion of an n-bit channel to a byte: single-precision product with the
// factor of the width, truncated.
uint8_t expandRule(int bits, uint32_t v) {
  // Sixteen bits at most reach the products, so the conversion to float is exact and only the
  // factor and the product round. Five bits of 16 give 131.6, so 131. The six-bit factor in single
  // precision puts 63 just under 255, so truncation gives 254.
  const float f = float(v);
  switch (bits) {
    case 1: return uint8_t(f * 255.0f);
    case 2: return uint8_t(f * 85.0f);
    case 4: return uint8_t(f * 17.0f);
    case 5: return uint8_t(f * (255.0f / 31.0f));
    case 6: return uint8_t(f * (255.0f / 63.0f));
    case 8: return uint8_t(v);
    case 10: return uint8_t(f * (255.0f / 1023.0f));
    // 65535 / 257 is 255, and 0x8000 / 257 is 127.5, which truncates to 127.
    case 16: return uint8_t(f * (1.0f / 257.0f));
  }
  // Records a failure without stopping the test, so a layout row with a width not listed above
  // shows up even if the 0 returned here happens to match.
  ADD_FAILURE() << "no rule for " << bits << " bits";
  return 0;
}

// The sRGB transfer function of IEC 61966-2-1, as a byte.
uint8_t srgbRef(int c) {
  // Works in double precision and truncates at the end: 128 gives 0.2158 * 255 = 55.04, so 55. The
  // minimum keeps a rounding excess at the top code from passing 255.
  const double x = c / 255.0;
  const double lin = x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
  return uint8_t(std::fmin(255.0 * lin, 255.0));
}

// There is no clamp, so this holds for components from 0 to 1 only; 0.9 gives 229.5, so 229.
// Components outside that range are covered by literal values in the edge cases.
uint8_t borderRef(float c) { return uint8_t(int(255.0f * c)); }
// Scales by 127, truncates towards zero and keeps the two's complement byte: -0.5 gives -63.5,
// then -63, which is 0xC1. Components must lie in -1 to 1.
uint8_t borderRefSigned(float c) { return uint8_t(int8_t(int(127.0f * c))); }

// ---- the uncompressed layouts, from the format table ----

struct Chan {
  // A zero mask marks a channel the layout does not have.
  uint32_t mask = 0;
  int size = 0;
  bool present() const { return mask != 0; }
  // Call it only when `present()`: a zero mask has 32 trailing zeros, and a shift by 32 is
  // undefined. With mask 0x7E0, the word 0x8410 gives 0x400 >> 5 = 32.
  uint32_t of(uint32_t word) const { return (word & mask) >> std::countr_zero(mask); }
};

// One row of the layout table. The expected values of the random test are derived from these
// masks, sizes and flags alone, so a mistake in a row shows as a mismatch with the fetch
// functions.
struct Layout {
  const char* name;
  // Indexed by `Variant`, so the order of the entries must be that of the enumerators.
  GLTexelFetch fetch[4];
  int bitsPerTexel;
  Chan r, g, b, a, l, i;
  bool srgb = false;
  bool isSigned = false;
  bool opaque = false;  // A is 255 whatever storage holds
};

// Separate bits, so a row can combine several flags with a bitwise or.
enum Flags { kPlain = 0, kSrgb = 1, kSigned = 2, kOpaque = 4 };
struct ChanSpec {
  char which;  // R, G, B, A, L or I
  uint32_t mask;
  int size;
};

Layout row(const char* name, std::array<GLTexelFetch, 4> fetch, int bitsPerTexel,
           std::initializer_list<ChanSpec> chans, int flags = kPlain) {
  // Channels not named in `chans` keep a zero mask and so count as absent, which is what
  // `outputOf` relies on.
  Layout L{};
  L.name = name;
  for (int n = 0; n < 4; ++n) L.fetch[n] = fetch[n];
  L.bitsPerTexel = bitsPerTexel;
  for (const ChanSpec& c : chans) {
    Chan* target = c.which == 'R' ? &L.r : c.which == 'G' ? &L.g : c.which == 'B' ? &L.b
                 : c.which == 'A' ? &L.a : c.which == 'L' ? &L.l : &L.i;
    *target = {c.mask, c.size};
  }
  // Conversion to bool turns any nonzero result into true, so the flag's bit position does not
  // matter here or in the next two lines.
  L.srgb = flags & kSrgb;
  L.isSigned = flags & kSigned;
  L.opaque = flags & kOpaque;
  return L;
}

// Pastes the layout name into the four function names. The order 2D, 2D border, 3D, 3D border must
// match `Variant`, since the random test picks the function with `fetch[v]`.
#define FETCHES(L)                                                       \
  {__glFetchTexel2D_##L, __glFetchTexel2DBorder_##L, __glFetchTexel3D_##L, \
   __glFetchTexel3DBorder_##L}

// Masks and sizes of the format table's rows with fetch functions.
const Layout kLayouts[] = {
    row("A8", FETCHES(A8), 8, {{'A', 0xFF, 8}}),
    row("A16", FETCHES(A16), 16, {{'A', 0xFFFF, 16}}),
    row("L8", FETCHES(L8), 8, {{'L', 0xFF, 8}}),
    row("L16", FETCHES(L16), 16, {{'L', 0xFFFF, 16}}),
    row("I8", FETCHES(I8), 8, {{'I', 0xFF, 8}}),
    row("I16", FETCHES(I16), 16, {{'I', 0xFFFF, 16}}),
    row("L4A4", FETCHES(L4A4), 8, {{'A', 0xF0, 4}, {'L', 0xF, 4}}),
    row("L8A8", FETCHES(L8A8), 16, {{'A', 0xFF00, 8}, {'L', 0xFF, 8}}),
    row("L16A16", FETCHES(L16A16), 32, {{'A', 0xFFFF0000, 16}, {'L', 0xFFFF, 16}}),
    row("B5G6R5", FETCHES(B5G6R5), 16, {{'R', 0xF800, 5}, {'G', 0x7E0, 6}, {'B', 0x1F, 5}}),
    row("BGRA4", FETCHES(BGRA4), 16,
        {{'R', 0xF00, 4}, {'G', 0xF0, 4}, {'B', 0xF, 4}, {'A', 0xF000, 4}}),
    row("BGR5A1", FETCHES(BGR5A1), 16,
        {{'R', 0x7C00, 5}, {'G', 0x3E0, 5}, {'B', 0x1F, 5}, {'A', 0x8000, 1}}),
    row("BGRA8", FETCHES(BGRA8), 32,
        {{'R', 0xFF0000, 8}, {'G', 0xFF00, 8}, {'B', 0xFF, 8}, {'A', 0xFF000000, 8}}),
    row("BGRX8", FETCHES(BGRX8), 32, {{'R', 0xFF0000, 8}, {'G', 0xFF00, 8}, {'B', 0xFF, 8}},
        kOpaque),
    row("BGR10A2", FETCHES(BGR10A2), 32,
        {{'R', 0x3FF00000, 10}, {'G', 0xFFC00, 10}, {'B', 0x3FF, 10}, {'A', 0xC0000000, 2}}),
    row("RGBA8", FETCHES(RGBA8), 32,
        {{'R', 0xFF, 8}, {'G', 0xFF00, 8}, {'B', 0xFF0000, 8}, {'A', 0xFF000000, 8}}),
    row("RGBA8Signed", FETCHES(RGBA8Signed), 32,
        {{'R', 0xFF, 8}, {'G', 0xFF00, 8}, {'B', 0xFF0000, 8}, {'A', 0xFF000000, 8}}, kSigned),
    row("SRGBA8", FETCHES(SRGBA8), 32,
        {{'R', 0xFF, 8}, {'G', 0xFF00, 8}, {'B', 0xFF0000, 8}, {'A', 0xFF000000, 8}}, kSrgb),
};

// What a layout delivers in output byte n: the channel it comes from, and
// the border colour component standing for it.
struct Output {
  const Chan* chan = nullptr;  // null: constant or untouched
  // Luminance and intensity take component 0, the red of the border colour, for every byte they
  // fill.
  int borderComponent = -1;
  bool one = false;  // constant 255
  bool written() const { return chan != nullptr || one; }
};

Output outputOf(const Layout& L, int n) {
  // A colour byte prefers its own channel, then L, then I. Alpha prefers A, then I, then the
  // constant 255, and L never feeds it. So L8 writes bytes 0 to 2 and leaves byte 3, A8 writes
  // byte 3 alone, and I8 writes all four.
  const Chan* rgb[3] = {&L.r, &L.g, &L.b};
  Output o;
  if (n < 3) {
    if (rgb[n]->present()) o = {rgb[n], n};
    else if (L.l.present()) o = {&L.l, 0};
    else if (L.i.present()) o = {&L.i, 0};
  } else {
    if (L.a.present()) o = {&L.a, 3};
    else if (L.i.present()) o = {&L.i, 0};
    else if (L.opaque) o.one = true;
  }
  return o;
}

uint8_t expectedInside(const Layout& L, int n, uint32_t word) {
  const Output o = outputOf(L, n);
  if (!o.chan) return 255;  // constant one, or untouched and never compared
  // The channel is expanded to a byte first and converted from sRGB second, so the conversion
  // works on the truncated byte. Alpha skips the conversion. Signed layouts have eight-bit
  // channels, whose bits pass through unchanged.
  const uint8_t v = expandRule(o.chan->size, o.chan->of(word));
  return L.srgb && n < 3 ? srgbRef(v) : v;
}

uint8_t expectedBorder(const Layout& L, int n, const float* border) {
  const Output o = outputOf(L, n);
  if (!o.chan) return 255;
  // The border colour takes no sRGB conversion, unlike a texel of the same layout; only signedness
  // changes its scale.
  const float c = border[o.borderComponent];
  return L.isSigned ? borderRefSigned(c) : borderRef(c);
}

// A random texel word: a random value in every channel's bits, random bits
// where no channel lies (the layout must ignore them).
uint32_t composeTexel(const Layout& L, std::mt19937& rng) {
  // A shift by 32 would be undefined, so the full word is a case of its own. For 8 and 16 bits
  // this gives 0xFF and 0xFFFF.
  const uint32_t all = L.bitsPerTexel == 32 ? 0xFFFFFFFFu : (1u << L.bitsPerTexel) - 1;
  // Fills only the gaps between the channels, such as the top byte of BGRX8. A fetch that wrongly
  // let those bits through would then miss its expected value.
  uint32_t word = rng() & all & ~(L.r.mask | L.g.mask | L.b.mask | L.a.mask | L.l.mask | L.i.mask);
  for (const Chan* c : {&L.r, &L.g, &L.b, &L.a, &L.l, &L.i}) {
    if (!c->present()) continue;
    const uint32_t v = rng() & ((c->size == 32 ? 0 : 1u << c->size) - 1);
    // The channel's bits are still zero from the mask above and the masks of one layout do not
    // overlap, so a plain or places the value. With mask 0x7E0, 32 becomes 0x400.
    word |= v << std::countr_zero(c->mask);
  }
  return word;
}

// Fetches with two different poisons in the output; the bytes the layout
// defines must be `expect`, the others must keep the poison.
void checkFetch(const Layout& L, GLTexelFetch fetch, const GLTextureImage& im,
                const GLTextureObject& tex, int k, int j, int i, const uint8_t* expect) {
  // One poison could equal the value a fetch wrongly writes, hiding the write. The two differ, so
  // a wrong write of a given value shows in at least one of the passes.
  for (uint8_t poison : {uint8_t{0x5A}, uint8_t{0xA5}}) {
    uint8_t out[4] = {poison, poison, poison, poison};
    fetch(&im, &tex, k, j, i, out);
    for (int n = 0; n < 4; ++n) {
      if (outputOf(L, n).written())
        EXPECT_EQ(out[n], expect[n]) << "byte " << n << " at " << k << "," << j << "," << i;
      else
        EXPECT_EQ(out[n], poison) << "byte " << n << " written at " << k << "," << j << "," << i;
    }
  }
}

TEST(TexFetchLayouts, RandomTexelsExpandEachChannelInEveryVariant) {
  // The fixed seed makes each run draw the same images. Every draw feeds the next, so adding a
  // layout or a channel changes the images of all rows after it.
  std::mt19937 rng(20261216);
  for (const Layout& L : kLayouts) {
    for (int v = k2D; v <= k3DBorder; ++v) {
      const Variant variant = Variant(v);
      SCOPED_TRACE(std::string(L.name) + " variant " + std::to_string(v));
      const bool border = variant == k2DBorder || variant == k3DBorder;
      const bool is3D = variant == k3D || variant == k3DBorder;
      // Small sizes down to 1 make the edges frequent among the 60 samples. A 2D variant gets
      // depth 1 and draws no random number for it.
      const int w = 1 + int(rng() % 6), h = 1 + int(rng() % 5), d = is3D ? 1 + int(rng() % 3) : 1;
      // Border rows are requested for each variant, but the constructor adds them only when
      // `border` is set as well.
      TestImage t(L.bitsPerTexel / 8, w, h, d, border, true, is3D);
      // The words are kept apart from the storage, so the expected values do not depend on reading
      // back what `putLE` wrote.
      std::vector<uint32_t> words(t.texels());
      for (int n = 0; n < t.texels(); ++n) {
        words[n] = composeTexel(L, rng);
        putLE(t.texel(n), words[n], t.texelBytes);
      }
      // Signed layouts get negative components to cover the sign: -0.75 gives -95, the byte 0xA1.
      // The others stay between 0 and 1, the range in which `borderRef` holds.
      GLTextureObject tex = L.isSigned ? textureWithBorder(-0.75f, 0.3f, -0.1f, 1.0f)
                                       : textureWithBorder(0.9f, 0.35f, 0.6f, 0.2f);
      for (int s = 0; s < 60; ++s) {
        // Border variants reach one texel beyond each side; the others are
        // also asked one texel outside, which gives the border colour.
        const int k = is3D ? int(rng() % (d + 2)) - 1 : 0;
        // Runs from -1 to h inclusive. With a border that is exactly the range of stored rows;
        // without one, both ends are outside the image.
        const int j = int(rng() % (h + 2)) - 1;
        const int i = int(rng() % (w + 2)) - 1;
        uint8_t expect[4];
        // True only for variants without a border. In 2D, k is 0 and d is 1, so the slice never
        // decides.
        const bool outside = !border && (j < 0 || i < 0 || j >= h || i >= w || k < 0 || k >= d);
        for (int n = 0; n < 4; ++n) {
          // `storedIndex` is evaluated only for coordinates that are stored; outside ones could
          // give a negative index into `words`.
          expect[n] = outside ? expectedBorder(L, n, tex.params.borderColor)
                              : expectedInside(L, n, words[storedIndex(t, variant, k, j, i)]);
        }
        checkFetch(L, L.fetch[v], t.image, tex, k, j, i, expect);
      }
    }
  }
}

TEST(TexFetchLayouts, TopChannelValuesExpandByTheirWidthsRule) {
  // Top and middle values of each width; six bits reach only 254.
  struct Case {
    // Literal results, independent of `expandRule`, so an error shared by that helper and the
    // fetch functions would still show here.
    GLTexelFetch fetch;
    int bytes;
    uint32_t word;
    uint8_t expect[4];  // 0x33: untouched
  };
  // In BGRA4, 0x8421 holds A 8, R 4, G 2 and B 1, each times 17. In L16A16, 0x0101FEFF holds L
  // 0xFEFF, which is 254 after division by 257, and A 0x0101, which is 1.
  const Case cases[] = {
      {__glFetchTexel2D_BGRA4, 2, 0xFFFF, {255, 255, 255, 255}},
      {__glFetchTexel2D_BGRA4, 2, 0x8421, {68, 34, 17, 136}},
      {__glFetchTexel2D_B5G6R5, 2, 0xFFFF, {255, 254, 255, 0x33}},
      {__glFetchTexel2D_B5G6R5, 2, 0x8410, {131, 129, 131, 0x33}},  // 16, 32, 16
      {__glFetchTexel2D_BGR10A2, 4, 0xFFFFFFFF, {255, 255, 255, 255}},
      {__glFetchTexel2D_BGR10A2, 4, 0x60080000, {127, 127, 0, 85}},  // 512, 512, 0, 1
      {__glFetchTexel2D_BGR5A1, 2, 0x8000, {0, 0, 0, 255}},
      {__glFetchTexel2D_A16, 2, 0xFFFF, {0x33, 0x33, 0x33, 255}},
      {__glFetchTexel2D_A16, 2, 0x8000, {0x33, 0x33, 0x33, 127}},
      {__glFetchTexel2D_L16A16, 4, 0x0101FEFF, {254, 254, 254, 1}},
      {__glFetchTexel2D_L4A4, 1, 0x5F, {255, 255, 255, 85}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    TestImage t(c.bytes, 1, 1, 1, false, false);
    putLE(t.texel(0), c.word, c.bytes);
    GLTextureObject tex = textureWithBorder(0, 0, 0, 0);
    // Presetting the output lets a byte the layout leaves alone be checked in the same comparison
    // as the written ones.
    uint8_t out[4] = {0x33, 0x33, 0x33, 0x33};
    c.fetch(&t.image, &tex, 0, 0, 0, out);
    // Wrapped in vectors because plain arrays would decay and compare as pointers; a failure then
    // prints all the bytes too.
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.expect, c.expect + 4));
  }
}

// The cases of single texels and border colours that pin what each layout
// writes and leaves alone.
TEST(TexFetchLayouts, EdgeCasesWriteOnlyTheirLayoutsBytes) {
  struct Case {
    const char* what;
    GLTexelFetch fetch;
    // Its length also serves as the texel size of the image.
    std::vector<uint8_t> texel;  // the 1x1 image's storage
    int j, i;
    float border[4];
    uint8_t expect[4];  // 0x33: untouched
  };
  // L8 and I8 spread the red border component 0.5, as 127, and ignore the rest, while A8 takes
  // 0.9, as 229. Out-of-range components are held: -0.5 gives 0 and 2.0 gives 255, and NaN gives
  // 0. For the signed layout, -1.0 is -127, the byte 0x81.
  const Case cases[] = {
      {"L8 above the image", __glFetchTexel2D_L8, {9}, 1, 0, {0.5f, 0.1f, 0.2f, 0.9f},
       {127, 127, 127, 0x33}},
      {"L8 left of the image", __glFetchTexel2D_L8, {9}, 0, -1, {0.5f, 0.1f, 0.2f, 0.9f},
       {127, 127, 127, 0x33}},
      {"A8 outside", __glFetchTexel2D_A8, {9}, 0, 1, {0.5f, 0.1f, 0.2f, 0.9f},
       {0x33, 0x33, 0x33, 229}},
      {"I8 outside", __glFetchTexel2D_I8, {9}, -1, 0, {0.5f, 0.1f, 0.2f, 0.9f},
       {127, 127, 127, 127}},
      {"BGRX8 inside", __glFetchTexel2D_BGRX8, {1, 2, 3, 0}, 0, 0, {0, 0, 0, 0}, {3, 2, 1, 255}},
      {"BGRX8 outside", __glFetchTexel2D_BGRX8, {1, 2, 3, 0}, 0, 1, {0.2f, 0.4f, 0.6f, 0.0f},
       {51, 102, 153, 255}},
      {"B5G6R5 white", __glFetchTexel2D_B5G6R5, {0xFF, 0xFF}, 0, 0, {0, 0, 0, 0},
       {255, 254, 255, 0x33}},
      {"B5G6R5 outside", __glFetchTexel2D_B5G6R5, {0xFF, 0xFF}, 1, 1, {0.2f, 0.4f, 0.6f, 0.8f},
       {51, 102, 153, 0x33}},
      {"SRGBA8 half", __glFetchTexel2D_SRGBA8, {128, 128, 128, 128}, 0, 0, {0, 0, 0, 0},
       {55, 55, 55, 128}},
      {"SRGBA8 border unconverted", __glFetchTexel2D_SRGBA8, {128, 128, 128, 128}, 0, 1,
       {1, 1, 1, 1}, {255, 255, 255, 255}},
      {"SRGBA8 border half", __glFetchTexel3D_SRGBA8, {0, 0, 0, 0}, 0, 1, {0.5f, 0.5f, 0.5f, 0.5f},
       {127, 127, 127, 127}},
      {"RGBA8Signed border", __glFetchTexel2D_RGBA8Signed, {0, 0, 0, 0}, 0, 1,
       {-1.0f, -0.5f, 0.5f, 1.0f}, {0x81, 0xC1, 63, 127}},
      {"RGBA8 border out of range", __glFetchTexel2D_RGBA8, {0, 0, 0, 0}, 0, 1,
       {-0.5f, 2.0f, NAN, 1.0f}, {0, 255, 0, 255}},
      {"compressed border slot", __glFetchTexelNop, {1, 2, 3, 4}, 0, 0, {1, 1, 1, 1},
       {0x33, 0x33, 0x33, 0x33}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage t(int(c.texel.size()), 1, 1, 1, false, false);
    std::memcpy(t.texel(0), c.texel.data(), c.texel.size());
    GLTextureObject tex = textureWithBorder(c.border[0], c.border[1], c.border[2], c.border[3]);
    uint8_t out[4] = {0x33, 0x33, 0x33, 0x33};
    c.fetch(&t.image, &tex, 0, c.j, c.i, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.expect, c.expect + 4));
  }
}

TEST(TexFetchLayouts, SrgbTexelsFollowTheTransferFunction) {
  TestImage t(4, 256, 1, 1, false, false);
  for (int c = 0; c < 256; ++c) {
    // Green runs opposite to red, so a fetch that mixed up the two channels would fail at every
    // code.
    const uint8_t texel[4] = {uint8_t(c), uint8_t(255 - c), uint8_t(c), uint8_t(c)};
    std::memcpy(t.texel(c), texel, 4);
  }
  GLTextureObject tex = textureWithBorder(0, 0, 0, 0);
  int previous = -1;
  for (int c = 0; c < 256; ++c) {
    uint8_t out[4];
    __glFetchTexel2D_SRGBA8(&t.image, &tex, 0, 0, c, out);
    EXPECT_EQ(out[0], srgbRef(c)) << c;
    EXPECT_EQ(out[1], srgbRef(255 - c)) << c;
    EXPECT_EQ(out[3], c) << "alpha is not converted";
    // Results may repeat but not fall as the code rises; starting `previous` at -1 lets the first
    // code pass.
    EXPECT_GE(out[0], previous);
    previous = out[0];
    // Truncation sends the lowest codes to zero: code 12 is 0.94 before truncation and code 13 is
    // 1.03.
    if (c <= 12) {
      EXPECT_EQ(out[0], 0) << c;
    }
  }
  // After the loop `previous` holds the result for code 255, so full white must stay full white.
  EXPECT_EQ(previous, 255);
}

// ---- addressing ----

// RGBA8 texels that name their own storage index in R and G.
void numberTexels(TestImage& t) {
  for (int n = 0; n < t.texels(); ++n) {
    // Two bytes hold the index, enough for 65536 texels. The constant B and A show whether the
    // read began on a texel boundary.
    const uint8_t texel[4] = {uint8_t(n), uint8_t(n >> 8), 0x77, 0x88};
    std::memcpy(t.texel(n), texel, 4);
  }
}

TEST(TexFetchAddressing, EachVariantReadsItsStoredTexel) {
  // kind: how the image is stored; expect: storage index read, or -1 for
  // the border colour (what lies beyond the stored texels).
  struct Case {
    const char* what;
    GLTexelFetch fetch;
    int w, h, d;
    bool border, borderRows, borderSlices;
    // In the table 0 goes with 1D images, 1 with 2D, 2 with 3D, 3 with a cube face and 5 with
    // 1D-array layers.
    uint32_t target;
    int k, j, i;
    int expect;
  };
  // Expected indices are written as row times stored width plus column, border counted. For the
  // column beyond the border of the 5 x 3 image, i = 6 would compute to 1 * 7 + 7 = 14, a stored
  // texel of the next row. Each coordinate therefore needs its own range check; one on the final
  // index would not catch it.
  const Case cases[] = {
      {"1D row", __glFetchTexel2D_RGBA8, 5, 1, 1, false, false, false, 0, 0, 0, 3, 3},
      {"1D above its row", __glFetchTexel2D_RGBA8, 5, 1, 1, false, false, false, 0, 0, 1, 3, -1},
      {"2D", __glFetchTexel2D_RGBA8, 5, 3, 1, false, false, false, 1, 0, 2, 4, 14},
      {"2D ignores the slice", __glFetchTexel2D_RGBA8, 5, 3, 1, false, false, false, 1, 7, 2, 4,
       14},
      {"1D with border, left border texel", __glFetchTexel2DBorder_RGBA8, 5, 1, 1, true, false,
       false, 0, 0, 0, -1, 0},
      {"1D with border, its single row", __glFetchTexel2DBorder_RGBA8, 5, 1, 1, true, false, false,
       0, 0, 0, 2, 3},
      {"1D with border, right border texel", __glFetchTexel2DBorder_RGBA8, 5, 1, 1, true, false,
       false, 0, 0, 0, 5, 6},
      {"1D with border has no row before its storage", __glFetchTexel2DBorder_RGBA8, 5, 1, 1, true,
       false, false, 0, 0, -1, -1, -1},
      {"1D with border has no row after it", __glFetchTexel2DBorder_RGBA8, 5, 1, 1, true, false,
       false, 0, 0, 1, 0, -1},
      {"2D with border, bottom border row", __glFetchTexel2DBorder_RGBA8, 5, 3, 1, true, true,
       false, 1, 0, -1, -1, 0},
      {"2D with border, inside", __glFetchTexel2DBorder_RGBA8, 5, 3, 1, true, true, false, 1, 0, 1,
       2, 2 * 7 + 3},
      {"2D with border, top border row", __glFetchTexel2DBorder_RGBA8, 5, 3, 1, true, true, false,
       1, 0, 3, 5, 4 * 7 + 6},
      {"cube face with border, bottom border row", __glFetchTexel2DBorder_RGBA8, 4, 4, 1, true,
       true, false, 3, 0, -1, -1, 0},
      {"cube face with border, top border row", __glFetchTexel2DBorder_RGBA8, 4, 4, 1, true, true,
       false, 3, 0, 4, 4, 5 * 6 + 5},
      {"1D-array layer with border", __glFetchTexel2DBorder_RGBA8, 4, 3, 1, true, false, false, 5,
       0, 2, 1, 2 * 6 + 2},
      {"2D with border beyond its border", __glFetchTexel2DBorder_RGBA8, 5, 3, 1, true, true, false,
       1, 0, 0, 6, -1},
      {"3D", __glFetchTexel3D_RGBA8, 3, 2, 4, false, false, false, 2, 3, 1, 2, 3 * 6 + 1 * 3 + 2},
      {"3D beyond the last slice", __glFetchTexel3D_RGBA8, 3, 2, 4, false, false, false, 2, 4, 0, 0,
       -1},
      {"3D before the first slice", __glFetchTexel3D_RGBA8, 3, 2, 4, false, false, false, 2, -1, 0,
       0, -1},
      {"3D with border, first stored texel", __glFetchTexel3DBorder_RGBA8, 3, 2, 2, true, true,
       true, 2, -1, -1, -1, 0},
      {"3D with border, inside", __glFetchTexel3DBorder_RGBA8, 3, 2, 2, true, true, true, 2, 1, 0,
       2, 2 * 20 + 1 * 5 + 3},
      {"3D with border, last stored texel", __glFetchTexel3DBorder_RGBA8, 3, 2, 2, true, true, true,
       2, 2, 2, 3, 4 * 20 - 1},
      {"3D with border beyond its border slice", __glFetchTexel3DBorder_RGBA8, 3, 2, 2, true, true,
       true, 2, 3, 0, 0, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestImage t(4, c.w, c.h, c.d, c.border, c.borderRows, c.borderSlices);
    numberTexels(t);
    GLTextureObject tex = textureWithBorder(0.2f, 0.4f, 0.6f, 0.8f, c.target);
    uint8_t out[4] = {};
    c.fetch(&t.image, &tex, c.k, c.j, c.i, out);
    // The border colour has 153 in B where each numbered texel has 0x77, so the two outcomes
    // cannot be confused.
    if (c.expect < 0) {
      EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{51, 102, 153, 204}));
    } else {
      // The shift binds tighter than the or, and both bytes promote to int, so this rebuilds the
      // index as low byte plus 256 times the high byte.
      EXPECT_EQ(out[0] | out[1] << 8, c.expect);
      EXPECT_EQ(out[2], 0x77);
      EXPECT_EQ(out[3], 0x88);
    }
  }
}

// ---- shared exponent ----

uint32_t rgb9e5(uint32_t r, uint32_t g, uint32_t b, uint32_t e) {
  // Nothing is masked, so the channels must stay within 511 and the exponent within 31, or they
  // would spill into the neighbouring field.
  return r | g << 9 | b << 18 | e << 27;
}

TEST(TexFetchRgb9e5, ChannelsScaleByTheExponentAndHoldAt255) {
  struct Case {
    uint32_t word;
    uint8_t expect[3];
  };
  // Each channel is its mantissa times 2 to the power of (exponent - 24), times 255, truncated.
  // 128 at exponent 15 is 0.25, so 63.75 and then 63; 400 at exponent 10 is 0.0244, so 6.2 and
  // then 6. At exponent 24 the scale is 1, so 2 would be 510 and is held at 255.
  const Case cases[] = {
      {rgb9e5(128, 256, 511, 15), {63, 127, 254}},  // 0.25, 0.5, 0.998
      {rgb9e5(256, 0, 1, 16), {255, 0, 0}},         // 1.0 exactly
      {rgb9e5(511, 300, 257, 16), {255, 255, 255}}, // above 1.0: held, not wrapped
      {rgb9e5(1, 0, 2, 24), {255, 0, 255}},         // first exponent of scale 1
      {rgb9e5(511, 511, 511, 31), {255, 255, 255}},
      {rgb9e5(511, 400, 0, 0), {0, 0, 0}},
      {rgb9e5(400, 200, 100, 10), {6, 3, 1}},
  };
  GLTextureObject tex = textureWithBorder(0.2f, 0.4f, 0.6f, 0.8f);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word);
    TestImage t(4, 2, 1, 1, false, false);
    // The second texel is the one under test. The first keeps its 0xEE fill, so a fetch that
    // ignored i would read different bits.
    putLE(t.texel(1), c.word, 4);
    uint8_t out[4] = {0x33, 0x33, 0x33, 0x33};
    __glFetchTexel2D_RGB9E5(&t.image, &tex, 0, 0, 1, out);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4),
              (std::vector<uint8_t>{c.expect[0], c.expect[1], c.expect[2], 0x33}));
  }
  // Slice 1 of a one-slice image is outside. There the fetch writes all four bytes, alpha
  // included, whereas a texel inside leaves alpha untouched.
  TestImage t(4, 1, 1, 1, false, false);
  uint8_t out[4] = {};
  __glFetchTexel3D_RGB9E5(&t.image, &tex, 1, 0, 0, out);
  EXPECT_EQ(std::vector<uint8_t>(out, out + 4), (std::vector<uint8_t>{51, 102, 153, 204}));
}

// ---- block layouts ----

// Bytes of an eight-value block: the endpoints, then sixteen 3-bit indices,
// texel (r, c) at bit 3 (4r + c) of the 48 bits little-endian.
std::vector<uint8_t> channelBlock(int e0, int e1, const int* index) {
  uint64_t bits = 0;
  // Each index must be 0 to 7 or it would run into the next one. Index 5 starts at bit 15 and so
  // crosses from the second index byte into the third.
  for (int n = 0; n < 16; ++n) bits |= uint64_t(index[n]) << (3 * n);
  // Negative endpoints become their two's complement byte, -10 as 0xF6, so one helper serves
  // signed and unsigned blocks.
  std::vector<uint8_t> b = {uint8_t(e0), uint8_t(e1)};
  for (int n = 0; n < 6; ++n) b.push_back(uint8_t(bits >> (8 * n)));
  return b;
}

// Bytes of a DXT colour block: two 5:6:5 words, then byte 4 + r holds row r
// with texel (r, c) in bits 2c and 2c + 1.
std::vector<uint8_t> colorBlock(uint16_t c0, uint16_t c1, const int* index) {
  std::vector<uint8_t> b = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8)};
  for (int r = 0; r < 4; ++r) {
    uint8_t row = 0;
    // Indices must be 0 to 3. The row 0, 1, 2, 3 packs to 0 + 4 + 32 + 192 = 0xE4, with the
    // leftmost texel in the lowest bits.
    for (int c = 0; c < 4; ++c) row |= uint8_t(index[4 * r + c] << (2 * c));
    b.push_back(row);
  }
  return b;
}

// DXT3 alpha: word r holds row r, texel (r, c) in bits 4c to 4c + 3.
std::vector<uint8_t> alphaNibbles(const int* nibble) {
  std::vector<uint8_t> b;
  for (int r = 0; r < 4; ++r) {
    // Values must be 0 to 15. A row of 0, 1, 2, 3 makes the word 0x3210, stored as 0x10, 0x32.
    const uint16_t w = uint16_t(nibble[4 * r] | nibble[4 * r + 1] << 4 | nibble[4 * r + 2] << 8 |
                                nibble[4 * r + 3] << 12);
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
  }
  return b;
}

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  // The first argument is a copy, so the caller's block stays as it was. The order matters: first
  // channel before second, and alpha before colour.
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One 4x4 image holding `block`; fetches texel (r, c).
struct BlockImage {
  TestImage t;
  // The image is first built as a row of one-byte texels as long as the block, which makes the
  // allocation exactly the block. The texel dimensions then replace that size, so `t.size()` and
  // `t.texels()` no longer describe the storage.
  explicit BlockImage(const std::vector<uint8_t>& block, int w = 4, int h = 4)
      : t(1, int(block.size()), 1, 1, false, false) {
    std::memcpy(t.bytes.get(), block.data(), block.size());
    t.image.width = w;
    t.image.height = h;
    t.image.storedWidth = w;
    t.image.sliceSize = w * h;
  }
  std::vector<uint8_t> fetch(GLTexelFetch f, int r, int c, const GLTextureObject& tex) const {
    // The preset marks bytes the fetch leaves alone, so expected values use 0x33 for them.
    uint8_t out[4] = {0x33, 0x33, 0x33, 0x33};
    f(&t.image, &tex, 0, r, c, out);
    return {out, out + 4};
  }
};

// Indices 0-7 over the block, with 7 in texels whose index bytes then have
// their top bits set; the second set runs the other way.
constexpr int kIndices8[16] = {0, 1, 2, 3, 4, 5, 6, 7, 7, 6, 5, 4, 3, 2, 1, 0};
// At every texel the two index sets add up to 7, so they never agree, and a two-channel fetch that
// read one half for both channels would be caught.
constexpr int kIndices8Reversed[16] = {7, 6, 5, 4, 3, 2, 1, 0, 0, 1, 2, 3, 4, 5, 6, 7};
// Each row holds all four indices in a different order, so a wrong row or column changes the
// result.
constexpr int kIndices4[16] = {0, 1, 2, 3, 3, 2, 1, 0, 1, 3, 0, 2, 2, 0, 3, 1};

TEST(TexFetchBlocks, OneAndTwoChannelBlocksSelectFromTheirPalettes) {
  struct Palette {
    int e0, e1;
    int entry[8];
  };
  // With e0 > e1, entry n from 2 on is ((8 - n) * e0 + (n - 1) * e1 + 3) / 7, truncated towards
  // zero: 1303 / 7 gives 186.
  const Palette p200_100 = {200, 100, {200, 100, 186, 171, 157, 143, 129, 114}};
  // With e0 < e1, only four entries are interpolated, in fifths with 2 added before the division:
  // (4 * 100 + 200 + 2) / 5 gives 120. Entries 6 and 7 are the ends of the range, 0 and 255.
  const Palette p100_200 = {100, 200, {100, 200, 120, 140, 160, 180, 0, 255}};
  // Truncation towards zero shows for negative sums: (-160 + 3) / 7 gives -22 and (-520 + 3) / 7
  // gives -73. Rounding to nearest would give -23 and -74.
  const Palette pSigned10_100 = {-10, -100, {-10, -100, -22, -35, -48, -61, -73, -86}};
  // The signed form of the case e0 < e1: (-410 + 2) / 5 gives -81, and the two fixed entries are
  // -128 and 127.
  const Palette pSigned100_10 = {-100, -10, {-100, -10, -81, -63, -45, -27, -128, 127}};
  struct Case {
    const char* what;
    GLTexelFetch fetch;
    const Palette* first;
    const Palette* second;  // null for one-channel blocks
    bool luminance;
    int one;  // A of layouts without a second channel
  };
  const Case cases[] = {
      {"RBlock e0 > e1", __glFetchTexel2D_RBlock, &p200_100, nullptr, false, 255},
      {"RBlock e0 < e1", __glFetchTexel2D_RBlock, &p100_200, nullptr, false, 255},
      {"RBlockSigned e0 > e1", __glFetchTexel2D_RBlockSigned, &pSigned10_100, nullptr, false, 127},
      {"RBlockSigned e0 < e1", __glFetchTexel2D_RBlockSigned, &pSigned100_10, nullptr, false, 127},
      {"LBlock", __glFetchTexel2D_LBlock, &p200_100, nullptr, true, 255},
      {"LBlockSigned", __glFetchTexel2D_LBlockSigned, &pSigned100_10, nullptr, true, 127},
      {"RGBlock", __glFetchTexel2D_RGBlock, &p200_100, &p100_200, false, 255},
      {"RGBlockSigned", __glFetchTexel2D_RGBlockSigned, &pSigned10_100, &pSigned100_10, false,
       127},
      {"LABlock", __glFetchTexel2D_LABlock, &p100_200, &p200_100, true, 0},
      {"LABlockSigned", __glFetchTexel2D_LABlockSigned, &pSigned100_10, &pSigned10_100, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> block = channelBlock(c.first->e0, c.first->e1, kIndices8);
    if (c.second)
      block = concat(block, channelBlock(c.second->e0, c.second->e1, kIndices8Reversed));
    const BlockImage im(block);
    const GLTextureObject tex = textureWithBorder(0, 0, 0, 0);
    for (int r = 0; r < 4; ++r) {
      for (int col = 0; col < 4; ++col) {
        const int n = 4 * r + col;
        // Palette entries are compared as bytes, so -22 is expected as 234; the signed layouts
        // deliver two's complement.
        const uint8_t v = uint8_t(c.first->entry[kIndices8[n]]);
        // Zero stands for the missing second channel, which is what the one-channel R layouts
        // deliver in G.
        const uint8_t s = c.second ? uint8_t(c.second->entry[kIndices8Reversed[n]]) : 0;
        std::vector<uint8_t> expect;
        // Luminance fills three bytes and takes A from the second channel if there is one. The R
        // and RG layouts keep B at 0 and A at their constant one, so `one` is unused for the LA
        // rows.
        if (c.luminance) expect = {v, v, v, c.second ? s : uint8_t(c.one)};
        else expect = {v, s, 0, uint8_t(c.one)};
        EXPECT_EQ(im.fetch(c.fetch, r, col, tex), expect) << "texel " << r << "," << col;
      }
    }
  }
}

TEST(TexFetchBlocks, DxtTexelsInterpolateInSinglePrecision) {
  // As numbers, red is greater than blue, so the order of the two words in a case decides between
  // four colours and three.
  const uint16_t kRed = 0xF800, kBlue = 0x001F, kGreen = 0x07E0;
  using Texels = std::vector<std::vector<uint8_t>>;  // by index, R G B A (0x33 untouched)
  struct Case {
    const char* what;
    GLTexelFetch fetch;
    uint16_t c0, c1;
    Texels byIndex;
  };
  // With c0 > c1, index 2 is two thirds of c0 and one third of c1, such as 170, 0, 85. Otherwise
  // it is their half, 127, and index 3 is black, with alpha 0 in the A forms. The sRGB forms
  // convert after interpolating, so 170 becomes `srgbRef(170)`.
  const Case cases[] = {
      {"DXT1 four colours", __glFetchTexel2D_DXT1, kRed, kBlue,
       {{255, 0, 0, 0x33}, {0, 0, 255, 0x33}, {170, 0, 85, 0x33}, {85, 0, 170, 0x33}}},
      {"DXT1 three colours", __glFetchTexel2D_DXT1, kBlue, kRed,
       {{0, 0, 255, 0x33}, {255, 0, 0, 0x33}, {127, 0, 127, 0x33}, {0, 0, 0, 0x33}}},
      {"DXT1 equal words take three colours", __glFetchTexel2D_DXT1, kGreen, kGreen,
       {{0, 254, 0, 0x33}, {0, 254, 0, 0x33}, {0, 254, 0, 0x33}, {0, 0, 0, 0x33}}},
      {"DXT1A four colours", __glFetchTexel2D_DXT1A, kRed, kBlue,
       {{255, 0, 0, 255}, {0, 0, 255, 255}, {170, 0, 85, 255}, {85, 0, 170, 255}}},
      {"DXT1A three colours", __glFetchTexel2D_DXT1A, kBlue, kRed,
       {{0, 0, 255, 255}, {255, 0, 0, 255}, {127, 0, 127, 255}, {0, 0, 0, 0}}},
      {"DXT1A equal words", __glFetchTexel2D_DXT1A, kRed, kRed,
       {{255, 0, 0, 255}, {255, 0, 0, 255}, {255, 0, 0, 255}, {0, 0, 0, 0}}},
      {"SRGBDXT1", __glFetchTexel2D_SRGBDXT1, kRed, kBlue,
       {{255, 0, 0, 0x33},
        {0, 0, 255, 0x33},
        {srgbRef(170), 0, srgbRef(85), 0x33},
        {srgbRef(85), 0, srgbRef(170), 0x33}}},
      {"SRGBDXT1A", __glFetchTexel2D_SRGBDXT1A, kBlue, kRed,
       {{0, 0, 255, 255}, {255, 0, 0, 255}, {srgbRef(127), 0, srgbRef(127), 255}, {0, 0, 0, 0}}},
  };
  const GLTextureObject tex = textureWithBorder(0, 0, 0, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BlockImage im(colorBlock(c.c0, c.c1, kIndices4));
    for (int n = 0; n < 16; ++n)
      EXPECT_EQ(im.fetch(c.fetch, n / 4, n % 4, tex), c.byIndex[kIndices4[n]]) << "texel " << n;
  }
}

TEST(TexFetchBlocks, Dxt3AndDxt5AlwaysTakeFourColoursWithTheirAlpha) {
  // Colour words in the order that would mean three colours in DXT1.
  const std::vector<uint8_t> color = colorBlock(0x001F, 0xF800, kIndices4);
  // Index 2 is two thirds blue and one third red, 85, 0, 170. Taking the three-colour rule here
  // would give 127, 0, 127 and black for index 3.
  const uint8_t rgb[4][3] = {{0, 0, 255}, {255, 0, 0}, {85, 0, 170}, {170, 0, 85}};
  int nibbles[16];
  // Counts down from 15, so every four-bit value occurs once, in the opposite order to the texels.
  for (int n = 0; n < 16; ++n) nibbles[n] = 15 - n;
  // The palette of endpoints 200 and 100, built by the same rule as in the one-channel test.
  const int alphaPalette[8] = {200, 100, 186, 171, 157, 143, 129, 114};
  const GLTextureObject tex = textureWithBorder(0, 0, 0, 0);
  struct Case {
    const char* what;
    GLTexelFetch fetch;
    bool dxt5, srgb;
  };
  const Case cases[] = {
      {"DXT3", __glFetchTexel2D_DXT3, false, false},
      {"SRGBDXT3", __glFetchTexel2D_SRGBDXT3, false, true},
      {"DXT5", __glFetchTexel2D_DXT5, true, false},
      {"SRGBDXT5", __glFetchTexel2D_SRGBDXT5, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const BlockImage im(
        concat(c.dxt5 ? channelBlock(200, 100, kIndices8) : alphaNibbles(nibbles), color));
    for (int n = 0; n < 16; ++n) {
      const uint8_t* e = rgb[kIndices4[n]];
      // Applied to the interpolated byte, in the same order as the DXT1 sRGB cases.
      const auto conv = [&](uint8_t v) { return c.srgb ? srgbRef(v) : v; };
      // Four-bit alpha expands by 17 (15 gives 255); sRGB leaves alpha alone.
      const uint8_t a = c.dxt5 ? uint8_t(alphaPalette[kIndices8[n]]) : uint8_t(nibbles[n] * 17);
      EXPECT_EQ(im.fetch(c.fetch, n / 4, n % 4, tex),
                (std::vector<uint8_t>{conv(e[0]), conv(e[1]), conv(e[2]), a}))
          << "texel " << n;
    }
  }
}

TEST(TexFetchBlocks, TexelsComeFromTheirBlockInRowMajorOrder) {
  // 9 x 6 texels: three blocks to a block row (the last one partial), two
  // block rows. Each block's texels all take index 0 of its own endpoints.
  const int zero[16] = {};
  for (int bytes : {8, 16}) {
    SCOPED_TRACE(bytes);
    const int w = 9, h = 6, blocks = 6;
    // Storage is six elements of a block each, three across and two down, which is 9 / 4 and 6 / 4
    // rounded up.
    TestImage t(bytes, blocks, 1, 1, false, false);
    for (int n = 0; n < blocks; ++n) {
      // Index 0 selects the first endpoint directly, so each block has one constant red, 10n + 5,
      // that identifies it.
      std::vector<uint8_t> b = channelBlock(10 * n + 5, 0, zero);
      if (bytes == 16) b = concat(b, channelBlock(200 - n, 0, zero));
      std::memcpy(t.texel(n), b.data(), bytes);
    }
    // From here the image is described in texels while the storage still holds whole blocks. The
    // fetch has to derive the blocks per row, 3, from the width of 9.
    t.image.width = t.image.storedWidth = w;
    t.image.height = h;
    t.image.sliceSize = w * h;
    const GLTexelFetch fetch = bytes == 8 ? __glFetchTexel2D_RBlock : __glFetchTexel2D_RGBlock;
    const GLTextureObject tex = textureWithBorder(0, 0, 0, 0);
    for (int j = 0; j < h; ++j) {
      for (int i = 0; i < w; ++i) {
        // Texel (5, 8) lies in block 1 * 3 + 2 = 5, so its red must be 55.
        const int block = (j / 4) * 3 + i / 4;
        uint8_t out[4] = {};
        fetch(&t.image, &tex, 0, j, i, out);
        EXPECT_EQ(out[0], 10 * block + 5) << j << "," << i;
        // The second half of a 16-byte block counts down from 200, so it cannot be mistaken for a
        // first half.
        EXPECT_EQ(out[1], bytes == 16 ? 200 - block : 0) << j << "," << i;
      }
    }
  }
}

TEST(TexFetchBlocks, TexelsOutsideTheImageGiveTheBorderColourWithoutReadingStorage) {
  // Border (0.2, 0.4, 0.6, 0.8): 51, 102, 153, 204 unsigned, 25, 50, 76, 101
  // signed. Channels a layout fixes keep their value; sRGB forms do not
  // convert the border.
  struct Case {
    const char* what;
    GLTexelFetch fetch;
    uint8_t expect[4];  // 0x33: untouched
  };
  // Single-channel luminance takes red for three bytes and a fixed one for A; the LA forms take
  // component 3 for A, and the RG forms component 1 for G. Signed values truncate: 0.8 * 127 =
  // 101.6 gives 101.
  const Case cases[] = {
      {"DXT1", __glFetchTexel2D_DXT1, {51, 102, 153, 0x33}},
      {"DXT1A", __glFetchTexel2D_DXT1A, {51, 102, 153, 204}},
      {"DXT3", __glFetchTexel2D_DXT3, {51, 102, 153, 204}},
      {"DXT5", __glFetchTexel2D_DXT5, {51, 102, 153, 204}},
      {"SRGBDXT1", __glFetchTexel2D_SRGBDXT1, {51, 102, 153, 0x33}},
      {"SRGBDXT1A", __glFetchTexel2D_SRGBDXT1A, {51, 102, 153, 204}},
      {"SRGBDXT3", __glFetchTexel2D_SRGBDXT3, {51, 102, 153, 204}},
      {"SRGBDXT5", __glFetchTexel2D_SRGBDXT5, {51, 102, 153, 204}},
      {"LBlock", __glFetchTexel2D_LBlock, {51, 51, 51, 255}},
      {"LBlockSigned", __glFetchTexel2D_LBlockSigned, {25, 25, 25, 127}},
      {"LABlock", __glFetchTexel2D_LABlock, {51, 51, 51, 204}},
      {"LABlockSigned", __glFetchTexel2D_LABlockSigned, {25, 25, 25, 101}},
      {"RBlock", __glFetchTexel2D_RBlock, {51, 0, 0, 255}},
      {"RBlockSigned", __glFetchTexel2D_RBlockSigned, {25, 0, 0, 127}},
      {"RGBlock", __glFetchTexel2D_RGBlock, {51, 102, 0, 255}},
      {"RGBlockSigned", __glFetchTexel2D_RGBlockSigned, {25, 50, 0, 127}},
  };
  const GLTextureObject tex = textureWithBorder(0.2f, 0.4f, 0.6f, 0.8f);
  GLTextureImage im{};  // 5 x 6 texels with no storage at all
  im.width = im.storedWidth = 5;
  im.height = 6;
  im.depth = 1;
  im.sliceSize = 30;
  // Pairs are row, then column. Row 6 and column 5 still lie within the 8 x 8 texels of the 2 x 2
  // blocks, so the range must be checked against the image size, not the size rounded up to
  // blocks.
  const int coords[][2] = {{-1, 0}, {0, -1}, {6, 0}, {0, 5}, {-1, -1}, {6, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& jc : coords) {
      uint8_t out[4] = {0x33, 0x33, 0x33, 0x33};
      c.fetch(&im, &tex, 0, jc[0], jc[1], out);
      EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.expect, c.expect + 4))
          << jc[0] << "," << jc[1];
    }
  }
}

TEST(TexFetchBlocks, EdgeTexelsOfPartialBlocksStayInsideStorage) {
  // 5 x 5 texels are 2 x 2 blocks; the last row and column read the partial
  // blocks, within storage of exactly four blocks.
  const int zero[16] = {};
  struct Case {
    GLTexelFetch fetch;
    int bytes;
  };
  for (const Case& c : {Case{__glFetchTexel2D_DXT1, 8}, Case{__glFetchTexel2D_DXT5, 16},
                        Case{__glFetchTexel2D_LABlockSigned, 16}}) {
    TestImage t(c.bytes, 4, 1, 1, false, false);
    for (int n = 0; n < 4; ++n) {
      // 0x0800 is one step of the five-bit red field, so block n has red n + 1 at index 0. With c1
      // at 0, each block uses the four-colour order.
      const std::vector<uint8_t> color = colorBlock(uint16_t(0x0800 * (n + 1)), 0, zero);
      // In the 16-byte form the first half carries n itself, which the signed LA fetch returns as
      // luminance. DXT5 reads its red from the colour half.
      const std::vector<uint8_t> b = c.bytes == 8 ? color : concat(channelBlock(n, 0, zero), color);
      std::memcpy(t.texel(n), b.data(), c.bytes);
    }
    t.image.width = t.image.storedWidth = t.image.height = 5;
    t.image.sliceSize = 25;
    const GLTextureObject tex = textureWithBorder(0, 0, 0, 0);
    for (int j = 0; j < 5; ++j) {
      for (int i = 0; i < 5; ++i) {
        // Two blocks to a row: texel (4, 4) is in block 3, the last one in storage.
        const int block = (j / 4) * 2 + i / 4;
        uint8_t out[4] = {};
        c.fetch(&t.image, &tex, 0, j, i, out);
        // The LA layout returns the endpoint unchanged, while the DXT layouts return an expanded
        // five-bit red: block 3 gives 4 * 255 / 31 = 32.9, so 32.
        if (c.fetch == __glFetchTexel2D_LABlockSigned)
          EXPECT_EQ(out[0], block) << j << "," << i;
        else
          EXPECT_EQ(out[0], uint8_t(float(block + 1) * (255.0f / 31.0f))) << j << "," << i;
      }
    }
  }
}

}  // namespace

// The per-texel fetch and the whole-block decoder read the same block with
// different arithmetic: the fetch expands 4-bit alpha by 17 and the 6-bit
// green by 255/63 truncated (63 gives 254); the decoder takes 4-bit alpha by
// 16 (15 gives 240) and rounds code x 255 / 63 (63 gives 255). Red and blue
// agree everywhere, green where the endpoint is black.
TEST(TexFetchBlocks, FetchAndWholeBlockDecodeDifferOnlyWhereTheirRulesDo) {
  int nibbles[16];
  // Every four-bit alpha occurs once, so both alpha rules are compared over their full range.
  for (int n = 0; n < 16; ++n) nibbles[n] = n;
  // Colour 0 is pure green 63, colour 1 is black; the four-colour indices.
  const BlockImage im(concat(alphaNibbles(nibbles), colorBlock(0x07E0, 0x0000, kIndices4)));
  uint8_t decoded[16 * 4];
  __glDecodeBlock_DXT3(im.t.bytes.get(), decoded);
  const GLTextureObject tex = textureWithBorder(0, 0, 0, 0);
  for (int n = 0; n < 16; ++n) {
    SCOPED_TRACE(n);
    const std::vector<uint8_t> f = im.fetch(__glFetchTexel2D_DXT3, n / 4, n % 4, tex);
    // The decoder's output is read as four bytes per texel in row order, matching the row n / 4
    // and column n % 4 given to the fetch.
    const uint8_t* d = decoded + 4 * n;
    EXPECT_EQ(f[0], d[0]);
    EXPECT_EQ(f[2], d[2]);
    // The two rules drift apart by the nibble itself: 1 gives 17 against 16, and 15 gives 255
    // against 240.
    EXPECT_EQ(f[3], nibbles[n] * 17);
    EXPECT_EQ(d[3], nibbles[n] * 16);
    // Green is checked at the two endpoints only; texels with the interpolated indices 2 and 3 are
    // compared in red, blue and alpha.
    if (kIndices4[n] == 0) {
      EXPECT_EQ(f[1], 254);
      EXPECT_EQ(d[1], 255);
    } else if (kIndices4[n] == 1) {
      EXPECT_EQ(f[1], 0);
      EXPECT_EQ(d[1], 0);
    }
  }
}
