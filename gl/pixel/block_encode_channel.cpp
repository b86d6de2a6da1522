// Encoder of the one- and two-channel 3-bit-index blocks (also the DXT5
// alpha half): five candidate palettes per channel, each fitted by iterative
// partition and box-constrained least squares; the least error wins.
#include <cmath>

#include "block_fit.h"
#include "pixel/block_codec.h"

namespace {

using qm_block::fitLine;
using qm_block::levelOf;
using qm_block::tryLevelMoves;

// The partition loop ends after this many partitions.
constexpr int32_t kMaxPartitions = 65;

// levels counts the palette entries that are fitted, both endpoints included. With six, indices 6
// and 7 are the fixed lowest and highest value.
struct Candidate {
  int32_t levels;
  bool reserveZero;  // 0.0 values take index 6 and are not fitted
  bool reserveOne;   // 1.0 values take index 7 and are not fitted
};
// The order matters: chooseUnsigned pairs these with its enabled flags by position, and on equal
// error the earlier candidate stays.
constexpr Candidate kCandidates[5] = {
    {8, false, false}, {6, false, false}, {6, true, false}, {6, false, true}, {6, true, true}};

// Unsigned channel record in, results out (endpoints 0-255).
void chooseUnsigned(GLBlockChannel* ch) {
  bool hasZero = false, hasOne = false;
  for (int32_t i = 0; i < ch->count; ++i) {
    hasZero |= ch->values[i] == 0.0f;
    hasOne |= ch->values[i] == 1.0f;
  }
  // Reserving a value that does not occur would only repeat another candidate. The first two are
  // always on, so best is set after the loop.
  const bool enabled[5] = {true, true, hasZero, hasOne, hasZero || hasOne};
  double bestError = 0;
  int32_t best = -1;
  int32_t bestEndpoints[2] = {0, 0};
  uint8_t bestFitted[16] = {};
  for (int32_t c = 0; c < 5; ++c) {
    if (!enabled[c]) continue;
    const Candidate& cand = kCandidates[c];
    double vals[16];
    int32_t m = 0;
    for (int32_t i = 0; i < ch->count; ++i) {
      float v = ch->values[i];
      // Exact comparison works because bytes 0 and 255 convert to exactly 0.0 and 1.0.
      if ((cand.reserveZero && v == 0.0f) || (cand.reserveOne && v == 1.0f)) continue;
      vals[m++] = double(v);
    }
    int32_t endpoints[2] = {0, 0};
    uint8_t fitted[16] = {};
    // When every value is reserved there is nothing to fit, and the fixed entries represent them
    // without error.
    double error = m > 0 ? __glFitBlockChannel(cand.levels, m, vals, endpoints, fitted) : 0.0;
    if (best < 0 || error < bestError) {
      best = c;
      bestError = error;
      bestEndpoints[0] = endpoints[0];
      bestEndpoints[1] = endpoints[1];
      for (int32_t i = 0; i < m; ++i) bestFitted[i] = fitted[i];
    }
  }
  const Candidate& cand = kCandidates[best];
  ch->paletteSize = cand.levels;
  ch->endpoint0 = bestEndpoints[0];
  ch->endpoint1 = bestEndpoints[1];
  // fitted holds indices just for the values that were not reserved, so this pass skips the same
  // ones in the same order. Values 0, 0.4, 1, 0.6 with both reserved get 6, bestFitted[0], 7,
  // bestFitted[1].
  int32_t m = 0;
  for (int32_t i = 0; i < ch->count; ++i) {
    float v = ch->values[i];
    if (cand.reserveZero && v == 0.0f)
      ch->indices[i] = 6;
    else if (cand.reserveOne && v == 1.0f)
      ch->indices[i] = 7;
    else
      ch->indices[i] = bestFitted[m++];
  }
}

// An unsigned endpoint byte as the signed byte of the same palette position.
int32_t signedEndpoint(int32_t e) {
  // Works out to e - 128 before the cast, so 0 gives -128 and 255 gives 127. The cast truncates
  // toward zero.
  float v = ((float(e) / 255.0f - 0.5f) * 2.0f * 255.0f - 1.0f) * 0.5f;
  return int32_t(v);
}

// One channel of a block: `src` is the 4x4 grid with `stride` bytes between
// texels; 8 bytes out.
template <bool Signed>
void encodeChannel(int32_t width, int32_t height, const uint8_t* src, int32_t stride,
                   uint8_t* block) {
  GLBlockChannel ch{};
  int8_t position[16];
  // position maps each grid place to its slot in ch.values, or to -1 outside a partial block. With
  // width 3, place 3 gets -1 and place 4 gets slot 3. Source rows stay four texels apart whatever
  // the width.
  for (int32_t p = 0; p < 16; ++p) {
    int32_t r = p / 4, c = p % 4;
    if (c >= width || r >= height) {
      position[p] = -1;
      continue;
    }
    position[p] = int8_t(ch.count);
    uint8_t byte = src[p * stride];
    float v;
    if constexpr (Signed) {
      int32_t s = int8_t(byte);
      // -128 and -127 both become -1.0, so the range is symmetric around zero.
      v = s < -126 ? -1.0f : (s == 127 ? 1.0f : float(s) / 127.0f);
    } else {
      v = float(byte) / 255.0f;
    }
    ch.values[ch.count++] = v;
  }
  // These endpoints stand when the block covers no texel at all.
  int32_t e0 = 0, e1 = 1;
  if (ch.count > 0) {
    if constexpr (Signed)
      __glChooseBlockChannelEncodingSigned(&ch);
    else
      __glChooseBlockChannelEncoding(&ch);
    e0 = ch.endpoint0;
    e1 = ch.endpoint1;
    // Order the endpoints for the decoder: e0 > e1 selects eight values.
    if (e0 != e1) {
      // The decoder tells the palettes apart by endpoint order alone, so a pair in the wrong order
      // for its palette size is swapped.
      bool six = ch.paletteSize == 6;
      if ((six && e1 < e0) || (!six && e1 > e0)) {
        int32_t swapped = e0;
        e0 = e1;
        e1 = swapped;
        for (int32_t i = 0; i < ch.count; ++i) {
          // Swapping the endpoints mirrors the palette, so each index moves to the entry with the
          // same value. Indices 0 and 1 trade places; of eight values 2 becomes 7 and 3 becomes 6;
          // of six values 2 becomes 5, while the fixed 6 and 7 stay.
          int32_t k = ch.indices[i];
          if (k < 2)
            k ^= 1;
          else if (!six)
            k = 9 - k;
          else if (k < 6)
            k = 7 - k;
          ch.indices[i] = uint8_t(k);
        }
      }
    } else {
      // One value: six-value order with a neighbour above it.
      const int32_t top = Signed ? 127 : 255;
      uint8_t index = 0;
      // The top value has no neighbour above it, so it becomes the second endpoint: 255 gives the
      // pair 254, 255 with index 1, while 100 gives 100, 101 with index 0.
      if (e0 == top) {
        e0 = top - 1;
        e1 = top;
        index = 1;
      } else {
        e1 = e0 + 1;
      }
      for (int32_t i = 0; i < ch.count; ++i) ch.indices[i] = index;
    }
  }
  block[0] = uint8_t(e0);
  block[1] = uint8_t(e1);
  // Three bits per texel, the first lowest, so texel 5 starts at bit 15. Places outside a partial
  // block keep index 0. decodeChannel reads the same layout.
  uint64_t bits = 0;
  for (int32_t p = 0; p < 16; ++p)
    if (position[p] >= 0) bits |= uint64_t(ch.indices[position[p]] & 7) << (3 * p);
  for (int32_t i = 0; i < 6; ++i) block[2 + i] = uint8_t(bits >> (8 * i));
}

}  // namespace

// Expects 1 to 16 values between 0 and 1 and levels of 6 or 8. It alternates between assigning
// values to levels and refitting the two ends, then returns the squared error on the 0-255 scale.
double __glFitBlockChannel(int32_t levels, int32_t count, const double* values,
                           int32_t endpoints[2], uint8_t* indices) {
  const int32_t n = levels - 1;
  double mean = 0;
  for (int32_t i = 0; i < count; ++i) mean += values[i];
  mean /= double(count);
  double x[16];
  double a = 0, b = 0;
  for (int32_t i = 0; i < count; ++i) {
    x[i] = values[i] - mean;
    if (i == 0 || x[i] < a) a = x[i];
    if (i == 0 || x[i] > b) b = x[i];
  }
  // Values are centred on their mean, so the limits 0 and 1 shift with them; fitted ends within lo
  // and hi map back into range.
  const double lo = -mean, hi = 1.0 - mean;
  uint8_t t[16] = {};
  for (int32_t partition = 1; partition <= kMaxPartitions; ++partition) {
    bool changed = false;
    int32_t members[8] = {};
    for (int32_t i = 0; i < count; ++i) {
      uint8_t k = levelOf(x[i], a, b, n);
      changed |= k != t[i];
      t[i] = k;
      members[k]++;
    }
    int32_t used = 0;
    for (int32_t k = 0; k <= n; ++k) used += members[k] > 0;
    // With all values on a single level there is no slope to fit, so a and b stay as they are. The
    // last permitted round also ends here.
    if (used <= 1 || partition == kMaxPartitions) break;
    double residual = fitLine(count, t, n, x, 1, true, lo, hi, &a, &b);
    // Single-level moves are tried only once the assignment has settled.
    if (changed) continue;
    uint8_t trial[16];
    // Trial fits write to ta and tb, so a and b keep the last good fit unless a move lowers the
    // residual.
    double ta = a, tb = b;
    bool moved = tryLevelMoves(count, t, x, n, trial, [&](const uint8_t* tt) {
      return fitLine(count, tt, n, x, 1, true, lo, hi, &ta, &tb) < residual;
    });
    if (!moved) break;
    a = ta;
    b = tb;
  }
  // Quantise and give each value its nearest palette entry.
  auto quantise = [](double v) {
    double q = std::floor(v * 255.0 + 0.5);
    return int32_t(q < 0 ? 0 : (q > 255 ? 255 : q));
  };
  int32_t e0 = quantise(mean + a), e1 = quantise(mean + b);
  // Uses the integer formulas of __glBlockChannelPalette, so the error is measured against what
  // decoding yields. Endpoints 0 and 70 with eight levels give index 2 the value (70 + 3) / 7 =
  // 10.
  int32_t palette[8] = {e0, e1};
  if (levels == 8)
    for (int32_t k = 1; k <= 6; ++k) palette[1 + k] = ((7 - k) * e0 + k * e1 + 3) / 7;
  else
    for (int32_t k = 1; k <= 4; ++k) palette[1 + k] = ((5 - k) * e0 + k * e1 + 2) / 5;
  double error = 0;
  for (int32_t i = 0; i < count; ++i) {
    double target = 255.0 * values[i];
    int32_t bestIndex = 0;
    double best = std::fabs(double(palette[0]) - target);
    // Stops at levels, so a six-level fit never returns 6 or 7. On a tie the lower index stays.
    for (int32_t k = 1; k < levels; ++k) {
      double d = std::fabs(double(palette[k]) - target);
      if (d < best) {
        best = d;
        bestIndex = k;
      }
    }
    indices[i] = uint8_t(bestIndex);
    error += best * best;
  }
  endpoints[0] = e0;
  endpoints[1] = e1;
  return error;
}

void __glChooseBlockChannelEncoding(GLBlockChannel* channel) { chooseUnsigned(channel); }

// Fits a copy shifted from -1..1 to 0..1, so -1 and 1 land on the reserved 0.0 and 1.0. Only the
// results are copied back, leaving the caller's values signed.
void __glChooseBlockChannelEncodingSigned(GLBlockChannel* channel) {
  GLBlockChannel mapped = *channel;
  for (int32_t i = 0; i < channel->count; ++i) mapped.values[i] = channel->values[i] * 0.5f + 0.5f;
  chooseUnsigned(&mapped);
  channel->paletteSize = mapped.paletteSize;
  channel->endpoint0 = signedEndpoint(mapped.endpoint0);
  channel->endpoint1 = signedEndpoint(mapped.endpoint1);
  for (int32_t i = 0; i < channel->count; ++i) channel->indices[i] = mapped.indices[i];
}

void __glEncodeBlock_RBlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  encodeChannel<false>(width, height, src, 1, block);
}

void __glEncodeBlock_LBlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  __glEncodeBlock_RBlock(width, height, src, block);
}

void __glEncodeBlock_RBlockSigned(int32_t width, int32_t height, const int8_t* src,
                                  uint8_t* block) {
  // The cast changes just the pointer type; encodeChannel<true> reads each byte back as signed.
  encodeChannel<true>(width, height, reinterpret_cast<const uint8_t*>(src), 1, block);
}

void __glEncodeBlock_LBlockSigned(int32_t width, int32_t height, const int8_t* src,
                                  uint8_t* block) {
  __glEncodeBlock_RBlockSigned(width, height, src, block);
}

// Each channel of the interleaved source gets its own endpoints and indices: the first fills bytes
// 0-7 of the block, the second bytes 8-15.
void __glEncodeBlock_RGBlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  encodeChannel<false>(width, height, src, 2, block);
  encodeChannel<false>(width, height, src + 1, 2, block + 8);
}

void __glEncodeBlock_LABlock(int32_t width, int32_t height, const uint8_t* src, uint8_t* block) {
  __glEncodeBlock_RGBlock(width, height, src, block);
}

void __glEncodeBlock_RGBlockSigned(int32_t width, int32_t height, const int8_t* src,
                                   uint8_t* block) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(src);
  encodeChannel<true>(width, height, bytes, 2, block);
  encodeChannel<true>(width, height, bytes + 1, 2, block + 8);
}

void __glEncodeBlock_LABlockSigned(int32_t width, int32_t height, const int8_t* src,
                                   uint8_t* block) {
  __glEncodeBlock_RGBlockSigned(width, height, src, block);
}
