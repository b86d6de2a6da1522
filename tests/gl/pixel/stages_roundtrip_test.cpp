// Unpack stages followed by the matching pack stages, both the library's own:
// every value of the lossless types comes back with the same bits.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gl/conversion_tables.h"
#include "pixel/pixel_pipeline.h"
#include "pixel/stages_pack.h"
#include "pixel/stages_unpack.h"

namespace {

struct RoundTrip {
  const char* name;
  GLPixelStage unpack;
  GLPixelStage pack;
  int32_t elementBytes;  // bytes of one element (a component, or a packed word)
  int32_t components;    // components per pixel after the unpack
  bool packed;           // one element per pixel
  int64_t skip;          // a value that cannot come back (the most negative signed one), or -1
};

#define NORM(t, b, c, p, s) {"Norm_" #t, __glSpanUnpackNorm_##t, __glSpanPackNorm_##t, b, c, p, s}
#define INT(t, b, c, p, s) {"Int_" #t, __glSpanUnpackInt_##t, __glSpanPackInt_##t, b, c, p, s}
#define UINT(t, b, c, p, s) {"UInt_" #t, __glSpanUnpackInt_##t, __glSpanPackUInt_##t, b, c, p, s}

const RoundTrip kRoundTrips[] = {
    NORM(UByte, 1, 1, false, -1),    NORM(Byte, 1, 1, false, 0x80),
    NORM(UShort, 2, 1, false, -1),   NORM(Short, 2, 1, false, 0x8000),
    NORM(332, 1, 3, true, -1),       NORM(233Rev, 1, 3, true, -1),
    NORM(L4A4, 1, 2, true, -1),      NORM(565, 2, 3, true, -1),
    NORM(565Rev, 2, 3, true, -1),    NORM(4444, 2, 4, true, -1),
    NORM(4444Rev, 2, 4, true, -1),   NORM(5551, 2, 4, true, -1),
    NORM(1555Rev, 2, 4, true, -1),   INT(Byte, 1, 1, false, -1),
    INT(Short, 2, 1, false, -1),     UINT(UByte, 1, 1, false, -1),
    UINT(UShort, 2, 1, false, -1),   UINT(332, 1, 3, true, -1),
    UINT(565, 2, 3, true, -1),       UINT(4444Rev, 2, 4, true, -1),
    UINT(1555Rev, 2, 4, true, -1),
};

TEST(PixelStageRoundTrip, EveryValueOfTheLosslessTypesComesBack) {
  __glInitConversionTables();
  GLPixelPipeline* pipe = static_cast<GLPixelPipeline*>(calloc(1, sizeof(GLPixelPipeline)));
  ASSERT_NE(pipe, nullptr);
  for (const RoundTrip& rt : kRoundTrips) {
    SCOPED_TRACE(rt.name);
    const int64_t values = int64_t(1) << (8 * rt.elementBytes);
    std::vector<uint8_t> source;
    for (int64_t v = 0; v < values; ++v) {
      if (v == rt.skip) continue;
      for (int32_t b = 0; b < rt.elementBytes; ++b) source.push_back(uint8_t(v >> (8 * b)));
    }
    const int32_t elements = int32_t(source.size() / rt.elementBytes);
    const int32_t perPixel = rt.packed ? 1 : rt.components;
    const int32_t pixels = elements / perPixel;
    // Through the spans piece by piece, as the row drivers hand them over.
    std::vector<uint8_t> result(source.size() + 16, 0x5A);
    for (int32_t first = 0; first < pixels; first += kGLPixelSpanPixels) {
      const int32_t n = std::min(pixels - first, kGLPixelSpanPixels);
      __glPixelResetPipeline(pipe);
      pipe->spanPixels = n;
      pipe->width = n;
      pipe->height = 1;
      pipe->source.components = rt.components;
      pipe->dest.components = rt.components;
      const size_t offset = size_t(first) * perPixel * rt.elementBytes;
      rt.unpack(nullptr, pipe, source.data() + offset, pipe->spans[0]);
      rt.pack(nullptr, pipe, pipe->spans[0], result.data() + offset);
    }
    for (size_t i = source.size(); i < result.size(); ++i) ASSERT_EQ(result[i], 0x5A);
    result.resize(source.size());
    for (int32_t e = 0; e < elements; ++e) {
      if (std::memcmp(&source[size_t(e) * rt.elementBytes], &result[size_t(e) * rt.elementBytes],
                      rt.elementBytes) != 0) {
        uint32_t in = 0, out = 0;
        std::memcpy(&in, &source[size_t(e) * rt.elementBytes], rt.elementBytes);
        std::memcpy(&out, &result[size_t(e) * rt.elementBytes], rt.elementBytes);
        ADD_FAILURE() << rt.name << ": " << std::hex << "0x" << in << " came back as 0x" << out;
        break;
      }
    }
  }
  free(pipe);
}

}  // namespace
