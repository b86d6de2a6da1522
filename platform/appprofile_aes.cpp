// AES-256 decryption (FIPS-197), the equivalent inverse cipher, for the
// per-application profile. The tables are computed at compile time from the
// field arithmetic, and the profile key's schedule too, so the binary holds
// the key only in its expanded form.
#include <array>
#include <cstdint>

#include "platform/appprofile.h"
#include "platform/appprofile_key.h"

namespace {

// Decrypts single 16-byte blocks in place. Byte arithmetic in the AES field yields the S-box and
// its inverse; the S-box and the column mixing then feed the key expansion, and the block routine
// needs just the inverse box, the mixing and a finished schedule. The profile's schedule is a
// constant, while __glQ7AesExpandDecryptKey runs the same expansion for a key given by the caller.
// No state is kept between calls, so chaining blocks is left to the caller.
constexpr uint8_t xtime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Shift-and-add multiplication with XOR as the addition. gfMul(3, 3) adds 3 and its double 6,
// giving 3 ^ 6 = 5.
constexpr uint8_t gfMul(uint8_t a, uint8_t b) {
  uint8_t product = 0;
  for (; b; b >>= 1, a = xtime(a))
    if (b & 1) product ^= a;
  return product;
}

// A nonzero a satisfies a^255 = 1, so a^254 is its inverse.
constexpr uint8_t gfInverse(uint8_t a) {
  if (a == 0) return 0;
  uint8_t result = 1;  // a^254
  for (int i = 0; i < 254; ++i) result = gfMul(result, a);
  return result;
}

constexpr uint8_t rotl8(uint8_t x, int n) { return uint8_t((x << n) | (x >> (8 - n))); }

constexpr std::array<uint8_t, 256> makeSbox() {
  std::array<uint8_t, 256> box{};
  for (int i = 0; i < 256; ++i) {
    uint8_t b = gfInverse(uint8_t(i));
    box[i] = uint8_t(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
  }
  return box;
}

constexpr std::array<uint8_t, 256> kSbox = makeSbox();

// The S-box yields each byte value exactly once, so this fills every place.
constexpr std::array<uint8_t, 256> makeInvSbox() {
  std::array<uint8_t, 256> box{};
  for (int i = 0; i < 256; ++i) box[kSbox[i]] = uint8_t(i);
  return box;
}

constexpr std::array<uint8_t, 256> kInvSbox = makeInvSbox();
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xED && kInvSbox[0x63] == 0x00);

// Words hold four bytes with the first byte in the top eight bits.
constexpr uint32_t subWord(uint32_t w) {
  return uint32_t(kSbox[w >> 24]) << 24 | uint32_t(kSbox[(w >> 16) & 0xFF]) << 16 |
         uint32_t(kSbox[(w >> 8) & 0xFF]) << 8 | uint32_t(kSbox[w & 0xFF]);
}

// The factors 14, 11, 13 and 9 XOR to 1, so a column of four equal bytes comes out unchanged.
constexpr uint32_t invMixWord(uint32_t w) {
  uint8_t a0 = uint8_t(w >> 24), a1 = uint8_t(w >> 16), a2 = uint8_t(w >> 8), a3 = uint8_t(w);
  uint8_t b0 = gfMul(a0, 14) ^ gfMul(a1, 11) ^ gfMul(a2, 13) ^ gfMul(a3, 9);
  uint8_t b1 = gfMul(a0, 9) ^ gfMul(a1, 14) ^ gfMul(a2, 11) ^ gfMul(a3, 13);
  uint8_t b2 = gfMul(a0, 13) ^ gfMul(a1, 9) ^ gfMul(a2, 14) ^ gfMul(a3, 11);
  uint8_t b3 = gfMul(a0, 11) ^ gfMul(a1, 13) ^ gfMul(a2, 9) ^ gfMul(a3, 14);
  return uint32_t(b0) << 24 | uint32_t(b1) << 16 | uint32_t(b2) << 8 | b3;
}

constexpr int kRounds = 14;

// Fifteen round keys of four words make the 60 words, the first eight being the key itself. Words
// 0 to 3 and 56 to 59 stay unmixed, because no column mixing comes just before they are applied.
constexpr AesDecryptSchedule expandDecryptKey(const uint8_t (&key)[32]) {
  AesDecryptSchedule s{};
  uint32_t* w = s.words;
  for (int i = 0; i < 8; ++i)
    w[i] = uint32_t(key[4 * i]) << 24 | uint32_t(key[4 * i + 1]) << 16 |
           uint32_t(key[4 * i + 2]) << 8 | key[4 * i + 3];
  uint8_t rcon = 1;
  for (int i = 8; i < 60; ++i) {
    uint32_t t = w[i - 1];
    if (i % 8 == 0) {
      t = subWord(t << 8 | t >> 24) ^ uint32_t(rcon) << 24;
      rcon = xtime(rcon);
    } else if (i % 8 == 4) {
      t = subWord(t);
    }
    w[i] = w[i - 8] ^ t;
  }
  // The equivalent inverse cipher mixes the inner round keys.
  for (int i = 4; i < 4 * kRounds; ++i) w[i] = invMixWord(w[i]);
  return s;
}

// Expects a character that isHexDigit() accepts; anything else would fall into the uppercase
// branch.
constexpr uint8_t hexDigit(char c) {
  return c >= '0' && c <= '9'   ? uint8_t(c - '0')
         : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
                                : uint8_t(c - 'A' + 10);
}

constexpr bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

constexpr bool validKeyText() {
  // The 64 digits and the terminator.
  if (sizeof kAppProfileKeyHex != 65) return false;
  for (int i = 0; i < 64; ++i)
    if (!isHexDigit(kAppProfileKeyHex[i])) return false;
  return true;
}
static_assert(validKeyText(), "QM_APP_PROFILE_KEY must be 64 hex digits");

constexpr AesDecryptSchedule profileSchedule() {
  uint8_t key[32] = {};
  for (int i = 0; i < 32; ++i)
    key[i] =
        uint8_t(hexDigit(kAppProfileKeyHex[2 * i]) << 4 | hexDigit(kAppProfileKeyHex[2 * i + 1]));
  return expandDecryptKey(key);
}

constexpr AesDecryptSchedule kProfileSchedule = profileSchedule();

}  // namespace

void __glQ7AesExpandDecryptKey(const uint8_t (&key)[32], AesDecryptSchedule* schedule) {
  *schedule = expandDecryptKey(key);
}

const AesDecryptSchedule& __glQ7AppProfileSchedule() { return kProfileSchedule; }

void __glQ7AesDecryptBlock(const AesDecryptSchedule& schedule, uint8_t (&block)[16]) {
  const uint32_t* dw = schedule.words;
  uint8_t state[16];
  // The state is column-major: byte 4c + r is row r of column c.
  for (int c = 0; c < 4; ++c) {
    uint32_t k = dw[4 * kRounds + c];
    for (int r = 0; r < 4; ++r) state[4 * c + r] = uint8_t(block[4 * c + r] ^ (k >> (24 - 8 * r)));
  }
  for (int round = kRounds - 1; round >= 0; --round) {
    // A second array is needed because the moves overlap: row 1 of column 3, byte 13, lands on
    // byte 1 in column 0.
    uint8_t shifted[16];
    // Inverse substitution and inverse row shift: row r moves right by r.
    for (int c = 0; c < 4; ++c)
      for (int r = 0; r < 4; ++r) shifted[4 * ((c + r) % 4) + r] = kInvSbox[state[4 * c + r]];
    for (int c = 0; c < 4; ++c) {
      uint32_t col = uint32_t(shifted[4 * c]) << 24 | uint32_t(shifted[4 * c + 1]) << 16 |
                     uint32_t(shifted[4 * c + 2]) << 8 | shifted[4 * c + 3];
      // Mixing ahead of the key works because mixing is linear and the inner round keys were mixed
      // beforehand. Round 0 skips it, in step with its unmixed key.
      if (round > 0) col = invMixWord(col);
      col ^= dw[4 * round + c];
      for (int r = 0; r < 4; ++r) state[4 * c + r] = uint8_t(col >> (24 - 8 * r));
    }
  }
  for (int i = 0; i < 16; ++i) block[i] = state[i];
}
