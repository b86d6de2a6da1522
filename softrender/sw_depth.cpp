// The depth-test functions of the span and line stages: one compare and at
// most one store on the depth element of a pixel, for the 16-bit and the
// masked 32-bit element layouts.
#include <array>
#include <cstring>
#include <utility>

#include "softrender/sw_fragment.h"
#include "softrender/sw_state.h"

namespace {

// The 16-bit element: the incoming value saturates at 0xFFFF, for the
// compare and the store alike.
template <uint32_t kFunc, bool kWrite>
uint8_t test16(GLContext*, uint32_t value, void* element) {
  if (kFunc == 0) return 0;
  if (kFunc == 7 && !kWrite) return 1;
  const uint32_t v = value > 0xFFFF ? 0xFFFFu : value;
  uint16_t stored;
  memcpy(&stored, element, 2);
  if (!__glSwDepthPasses<kFunc>(v, stored)) return 0;
  if (kWrite && kFunc != 2) {
    const uint16_t w = uint16_t(v);
    memcpy(element, &w, 2);
  }
  return 1;
}

// The 32-bit element: the depth field the draw drawable's depth record
// selects; the other bits of the word survive.
template <uint32_t kFunc, bool kWrite>
uint8_t test32(GLContext* gc, uint32_t value, void* element) {
  if (kFunc == 0) return 0;
  if (kFunc == 7 && !kWrite) return 1;
  const SwRasterStateRecord* rs = __glSwState(gc);
  const SwDepthBuffer* d = rs && rs->drawSet ? rs->drawSet->depth : nullptr;
  const uint32_t mask = d ? d->mask : 0xFFFFFFu;
  const uint32_t position = d ? d->leftShift & 31 : 0;
  const uint32_t v = (value << position) & mask;
  uint32_t word;
  memcpy(&word, element, 4);
  if (!__glSwDepthPasses<kFunc>(v, word & mask)) return 0;
  if (kWrite && kFunc != 2) {
    word = v | (word & ~mask);
    memcpy(element, &word, 4);
  }
  return 1;
}

template <bool kWide, bool kWrite, size_t... I>
constexpr std::array<SwDepthElementTestFn, 8> group(std::index_sequence<I...>) {
  if constexpr (kWide)
    return {test32<uint32_t(I), kWrite>...};
  else
    return {test16<uint32_t(I), kWrite>...};
}

constexpr auto kTable = [] {
  std::array<SwDepthElementTestFn, 32> t{};
  const auto a = group<false, true>(std::make_index_sequence<8>());
  const auto b = group<false, false>(std::make_index_sequence<8>());
  const auto c = group<true, true>(std::make_index_sequence<8>());
  const auto d = group<true, false>(std::make_index_sequence<8>());
  for (size_t i = 0; i < 8; ++i) {
    t[i] = a[i];
    t[8 + i] = b[i];
    t[16 + i] = c[i];
    t[24 + i] = d[i];
  }
  return t;
}();

}  // namespace

SwDepthElementTestFn __glSwDepthElementTest(uint32_t index) { return kTable[index & 31]; }
