// The per-application profile: the cipher, the container checks, the
// unpacked records, the matchers and the application record built from a
// profile found through the directory seam.
#include "platform/appprofile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dri_fixture.h"
#include "os_test_support.h"
#include "platform/appprofile_key.h"
#include "platform/containers.h"
#include "platform/os.h"

namespace {

using ostest::kChildPassed;
using ostest::runSelf;
using ostest::TempDir;
using Bytes = std::vector<uint8_t>;

// ---- AES-256 encryption, the test's own (FIPS-197 cipher) -----------------------

uint8_t xtime(uint8_t a) { return uint8_t((a << 1) ^ ((a & 0x80) ? 0x1B : 0)); }

// Computes an AES S-box entry instead of storing the table. 0 has no inverse and keeps inv 0, so
// it maps to 0x63. For 1 the inverse is 1, the rotations XOR to 0x1F, and the result is 0x7C.
uint8_t sbox(uint8_t x) {
  // Multiplicative inverse by search, then the affine map.
  uint8_t inv = 0;
  // The condition on x skips the search for 0. For any other x exactly one c matches, so running
  // on after the hit changes nothing.
  for (int c = 1; x && c < 256; ++c) {
    // Multiplies x by c in GF(2^8): each set bit of c adds the matching doubling of x, and xtime
    // reduces every doubling back to eight bits.
    uint8_t p = 0, a = x, b = uint8_t(c);
    for (; b; b >>= 1, a = xtime(a))
      if (b & 1) p ^= a;
    if (p == 1) inv = uint8_t(c);
  }
  auto rotl = [](uint8_t v, int n) { return uint8_t((v << n) | (v >> (8 - n))); };
  return uint8_t(inv ^ rotl(inv, 1) ^ rotl(inv, 2) ^ rotl(inv, 3) ^ rotl(inv, 4) ^ 0x63);
}

// Enciphers single 16-byte blocks in place with a 256-bit key. It shares no code with the
// decryption under test, so the fixtures don't depend on the routines they exercise.
class AesEncryptor {
 public:
  explicit AesEncryptor(const uint8_t (&key)[32]) {
    // The S-box must be filled first, because the key expansion below already reads it.
    for (int i = 0; i < 256; ++i) s_[i] = sbox(uint8_t(i));
    memcpy(w_, key, 32);
    uint8_t rcon = 1;
    // 14 rounds need 15 round keys of four words, hence 60 words. The first eight are the key
    // itself, and each later word combines the one before it with the one eight places back.
    for (int i = 8; i < 60; ++i) {
      uint8_t t[4];
      memcpy(t, w_[i - 1], 4);
      if (i % 8 == 0) {
        // Rotates the previous word by one byte and substitutes it in the same step; r is separate
        // because every byte of t is still needed.
        uint8_t r[4] = {s_[t[1]], s_[t[2]], s_[t[3]], s_[t[0]]};
        r[0] ^= rcon;
        // The round constant doubles for each group of eight words, from 1 at word 8 to 0x40 at
        // word 56.
        rcon = xtime(rcon);
        memcpy(t, r, 4);
      } else if (i % 8 == 4) {
        // A 256-bit key has this extra substitution, without rotation or constant, in the middle
        // of each group of eight words.
        for (auto& b : t) b = s_[b];
      }
      for (int j = 0; j < 4; ++j) w_[i][j] = w_[i - 8][j] ^ t[j];
    }
  }
  // Replaces the 16 bytes at block with their ciphertext. Padding and the walk over several blocks
  // are left to the caller.
  void encrypt(uint8_t* block) const {
    uint8_t st[16];
    // The state is stored by columns: byte i belongs to column i / 4 and row i % 4, which matches
    // the layout of the key words.
    for (int i = 0; i < 16; ++i) st[i] = block[i] ^ w_[i / 4][i % 4];
    for (int round = 1; round <= 14; ++round) {
      // Substitution and row shift happen together: row r of column c comes from column c + r.
      // That needs a second buffer, since st is still being read.
      uint8_t t[16];
      for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) t[4 * c + r] = s_[st[4 * ((c + r) % 4) + r]];
      for (int c = 0; c < 4; ++c) {
        uint8_t* a = t + 4 * c;
        // The last round leaves out the column mixing, as AES requires for the decryption to
        // mirror it.
        if (round < 14) {
          // a0 keeps the first byte, because a[0] is overwritten before the step for a[3] needs
          // it. With all as the XOR of the column, each line yields twice its own byte plus three
          // times the next plus the other two.
          uint8_t all = a[0] ^ a[1] ^ a[2] ^ a[3], a0 = a[0];
          a[0] ^= all ^ xtime(a[0] ^ a[1]);
          a[1] ^= all ^ xtime(a[1] ^ a[2]);
          a[2] ^= all ^ xtime(a[2] ^ a[3]);
          a[3] ^= all ^ xtime(a[3] ^ a0);
        }
        for (int r = 0; r < 4; ++r) st[4 * c + r] = a[r] ^ w_[4 * round + c][r];
      }
    }
    memcpy(block, st, 16);
  }

 private:
  uint8_t s_[256];
  uint8_t w_[60][4];
};

// Reads 2 * n hex digits without looking at the string's length, so hex must hold at least that
// many.
void hexBytes(const char* hex, uint8_t* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    // The zero ends the pair for strtoul, which would otherwise run on into the following digits.
    char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
    out[i] = uint8_t(strtoul(pair, nullptr, 16));
  }
}

const AesEncryptor& profileCipher() {
  // Built on the first call and shared afterwards, so the S-box search and key expansion run once
  // for all profiles.
  static const AesEncryptor cipher = [] {
    uint8_t key[32];
    hexBytes(kAppProfileKeyHex, key, 32);
    return AesEncryptor(key);
  }();
  return cipher;
}

// FIPS-197 appendix C.3.
constexpr char kFipsKey[] = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
constexpr char kFipsPlain[] = "00112233445566778899aabbccddeeff";
constexpr char kFipsCipher[] = "8ea2b7ca516745bfeafc49904b496089";

TEST(AppProfileCipher, Fips197Aes256) {
  uint8_t key[32], plain[16], cipher[16];
  hexBytes(kFipsKey, key, 32);
  hexBytes(kFipsPlain, plain, 16);
  hexBytes(kFipsCipher, cipher, 16);

  AesDecryptSchedule schedule;
  __glQ7AesExpandDecryptKey(key, &schedule);
  uint8_t block[16];
  // Decryption works in place, so a copy is used and cipher stays intact for the comparison after
  // re-encryption.
  memcpy(block, cipher, 16);
  __glQ7AesDecryptBlock(schedule, block);
  EXPECT_EQ(0, memcmp(block, plain, 16));

  // The fixtures' cipher agrees with the published vector too.
  AesEncryptor(key).encrypt(block);
  EXPECT_EQ(0, memcmp(block, cipher, 16));
}

// ---- building profiles -----------------------------------------------------------

struct Matcher {
  // Types 0 and 1 are accepted by the unpacker; the tests use 2 and 7 as unknown types that reject
  // the whole profile.
  uint32_t type;
  std::u32string text;
};
// What buildPlain writes for one application: a fixed record, its groups and matchers, and the
// data its offsets point to.
struct Entry {
  uint32_t id;
  // Groups are alternatives, and all matchers of a group must hold. An entry without groups
  // matches nothing, while an empty group matches at once.
  std::vector<std::vector<Matcher>> groups;
  Bytes settings;  // empty: none
  // An empty string is written as offset 0 and comes back from the unpacker as a null pointer.
  std::u32string string1, string2;
};

// Overwrites four existing bytes in host order and doesn't grow the buffer; at + 4 must not exceed
// its size.
void putWord(Bytes& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }
uint32_t getWord(const Bytes& b, size_t at) {
  uint32_t v;
  memcpy(&v, b.data() + at, 4);
  return v;
}

// Sets the word at byte 12 so that the CRC-32 of the whole is 0: the CRC is
// affine in those 32 bits, so it is a 32 x 32 system over GF(2).
void forceCrcZero(Bytes& plain) {
  // The word is cleared first so that base is the CRC with all 32 unknown bits at 0. The container
  // must be at least 16 bytes long.
  putWord(plain, 12, 0);
  const uint32_t n = uint32_t(plain.size());
  const uint32_t base = __glQ7Crc32(plain.data(), n);
  uint32_t column[32];
  for (int bit = 0; bit < 32; ++bit) {
    putWord(plain, 12, 1u << bit);
    // XOR with base removes the constant part and leaves the change that this one bit causes in
    // the CRC.
    column[bit] = __glQ7Crc32(plain.data(), n) ^ base;
  }
  // Solve sum(x_i * column_i) = base.
  uint32_t rows[32];  // row r: coefficient bits, then the right-hand side bit
  uint32_t rhs[32];
  // Turns the columns into equations: row r says which of the unknown bits flip CRC bit r, and
  // rhs[r] whether that bit must be flipped to reach 0.
  for (int r = 0; r < 32; ++r) {
    rows[r] = 0;
    for (int c = 0; c < 32; ++c) rows[r] |= ((column[c] >> r) & 1u) << c;
    rhs[r] = (base >> r) & 1u;
  }
  int pivotRow[32];
  int row = 0;
  for (int c = 0; c < 32; ++c) {
    // Looks for a row, not yet used as a pivot, that contains unknown c, and swaps it into place
    // together with its right-hand side.
    int p = row;
    while (p < 32 && !((rows[p] >> c) & 1)) ++p;
    // A failed assertion returns from this function alone, which is why it returns void; the
    // caller carries on.
    ASSERT_LT(p, 32) << "CRC not solvable";
    std::swap(rows[p], rows[row]);
    std::swap(rhs[p], rhs[row]);
    // Clears unknown c from all other rows, above and below the pivot, so no back substitution is
    // needed afterwards.
    for (int r = 0; r < 32; ++r)
      if (r != row && ((rows[r] >> c) & 1)) {
        rows[r] ^= rows[row];
        rhs[r] ^= rhs[row];
      }
    pivotRow[c] = row++;
  }
  uint32_t x = 0;
  // Each pivot row now contains a single unknown, so its right-hand side is the value of that bit.
  for (int c = 0; c < 32; ++c) x |= rhs[pivotRow[c]] << c;
  putWord(plain, 12, x);
  ASSERT_EQ(__glQ7Crc32(plain.data(), n), 0u);
}

// The deciphered container, n bytes long, with a valid CRC.
Bytes buildPlain(const std::vector<Entry>& entries, uint32_t settingsSize,
                 uint32_t headerWord = 0x55) {
  // Sizes the table before any text is placed: a 28-byte header, 20 bytes an entry, 4 a group and
  // 12 a matcher. One entry with one group of one matcher takes 64 bytes, so its first string or
  // settings block starts at offset 64.
  size_t table = 28;
  for (const auto& e : entries) {
    table += 20;
    for (const auto& g : e.groups) table += 4 + 12 * g.size();
  }
  Bytes b(table, 0);
  // Appends the text as 32-bit little-endian characters with a zero word behind it, and returns
  // the offset where it starts, taken before the buffer grows.
  auto addString = [&b](const std::u32string& s) {
    uint32_t at = uint32_t(b.size());
    for (char32_t c : s)
      b.insert(b.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)});
    b.insert(b.end(), 4, 0);
    return at;
  };
  size_t pos = 28;
  for (const auto& e : entries) {
    putWord(b, pos, e.id);
    // Offset 0 can stand for no string because the header occupies that place. The settings offset
    // follows the same rule.
    uint32_t s1 = e.string1.empty() ? 0 : addString(e.string1);
    uint32_t s2 = e.string2.empty() ? 0 : addString(e.string2);
    uint32_t so = 0;
    if (!e.settings.empty()) {
      so = uint32_t(b.size());
      b.insert(b.end(), e.settings.begin(), e.settings.end());
    }
    putWord(b, pos + 4, s1);
    putWord(b, pos + 8, s2);
    putWord(b, pos + 12, so);
    // The group count closes the 20-byte entry, and the groups with their matchers follow directly
    // before the next entry.
    putWord(b, pos + 16, uint32_t(e.groups.size()));
    pos += 20;
    for (const auto& g : e.groups) {
      putWord(b, pos, uint32_t(g.size()));
      pos += 4;
      for (const auto& m : g) {
        putWord(b, pos, m.type);
        putWord(b, pos + 4, 0);
        // addString may move the buffer. putWord takes the data pointer inside its body, after
        // this argument has been evaluated, so the offset lands in the current storage.
        putWord(b, pos + 8, addString(m.text));
        pos += 12;
      }
    }
  }
  putWord(b, 0, kAppProfileMagic);
  putWord(b, 4, kAppProfileVersion);
  // The length word holds the size before padding; encipher may add up to 15 bytes that it doesn't
  // count.
  putWord(b, 8, uint32_t(b.size()));
  putWord(b, 16, headerWord);
  // One settings size serves the whole container, so the settings of every entry that has them
  // should be this long.
  putWord(b, 20, settingsSize);
  putWord(b, 24, uint32_t(entries.size()));
  // This must come last, because a later change to the bytes would change the CRC. Tests that
  // damage a container on purpose do so after this point.
  forceCrcZero(b);
  return b;
}

// Pads to whole blocks and enciphers under the profile key.
Bytes encipher(Bytes data) {
  // Rounds up to a multiple of 16 with zeros: 17 or 20 bytes become 32, and a whole number of
  // blocks stays as it is.
  data.resize((data.size() + 15) & ~size_t(15), 0);
  // Each block is enciphered on its own, without chaining, so a changed ciphertext byte spoils the
  // 16 bytes of its own block.
  for (size_t off = 0; off < data.size(); off += 16) profileCipher().encrypt(data.data() + off);
  return data;
}

std::string selfPath() {
  // readlink writes no terminator, so the array starts zeroed and one byte is held back from the
  // size given.
  char path[4096] = {};
  EXPECT_GT(readlink("/proc/self/exe", path, sizeof path - 1), 0);
  return path;
}
// Each byte becomes one character, which suits the ASCII paths and names used here.
std::u32string wide(const std::string& s) { return std::u32string(s.begin(), s.end()); }
std::u32string selfName() { return wide(std::filesystem::path(selfPath()).filename().string()); }

// A buffer of exactly the given bytes on the heap, so that a read past its
// end is a read past an allocation.
struct HeapCopy {
  uint8_t* data;
  uint32_t size;
  // An empty input still allocates one byte, because malloc(0) may return null.
  explicit HeapCopy(const Bytes& b)
      : data(static_cast<uint8_t*>(malloc(b.size() ? b.size() : 1))), size(uint32_t(b.size())) {
    memcpy(data, b.data(), b.size());
  }
  ~HeapCopy() { free(data); }
  // A copy would hold the same pointer, and both destructors would free it.
  HeapCopy(const HeapCopy&) = delete;
  HeapCopy& operator=(const HeapCopy&) = delete;
};

// ---- deciphering and the container checks -----------------------------------------

struct ContainerCase {
  const char* name;
  // A plain function pointer is enough, because the lambdas in the tables capture nothing.
  void (*mutate)(Bytes& plain);  // applied to the deciphered container
  bool valid;
};

TEST(AppProfileContainer, DecipherChecks) {
  // The container is 64 bytes of table plus 16 for the text, so 80 bytes or exactly five blocks.
  // Byte 30, which the crc case flips, lies in the entry's id, where no other header field is
  // touched. For the huge length, rounding 0xFFFFFFF8 up in 32 bits would wrap to 0.
  const Entry entry{3, {{{0, U"app"}}}, {}, U"", U""};
  const ContainerCase cases[] = {
      {"valid", [](Bytes&) {}, true},
      {"magic", [](Bytes& p) { p[0] ^= 1; }, false},
      {"version", [](Bytes& p) { putWord(p, 4, 0x10001); }, false},
      {"crc", [](Bytes& p) { p[30] ^= 0x80; }, false},
      // Rounded up, the length must give the size: one block more or less fails.
      {"length short", [](Bytes& p) { putWord(p, 8, getWord(p, 8) - 16); }, false},
      {"length long", [](Bytes& p) { putWord(p, 8, getWord(p, 8) + 16); }, false},
      {"length huge", [](Bytes& p) { putWord(p, 8, 0xFFFFFFF8u); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built again for each case, since mutate alters it and the alterations must not add up.
    Bytes plain = buildPlain({entry}, 0);
    c.mutate(plain);
    Bytes file = encipher(plain);
    HeapCopy copy(file);
    EXPECT_EQ(__glQ7DecipherAppProfile(copy.data, copy.size), c.valid ? 0u : kStatusFailure);
    // Deciphered in place either way.
    EXPECT_EQ(0, memcmp(copy.data, plain.data(), plain.size()));
  }
}

TEST(AppProfileContainer, SizesThatAreNotWholeBlocks) {
  // Without entries the container is the 28-byte header, padded to 32. The first 17 bytes of that
  // are one more than a whole block.
  Bytes whole = encipher(buildPlain({}, 0));
  Bytes file(whole.begin(), whole.begin() + 17);  // rejected untouched
  Bytes before = file;
  HeapCopy copy(file);
  EXPECT_EQ(__glQ7DecipherAppProfile(copy.data, copy.size), kStatusFailure);
  EXPECT_EQ(0, memcmp(copy.data, before.data(), before.size()));
  EXPECT_EQ(__glQ7DecipherAppProfile(copy.data, 0), kStatusFailure);
  EXPECT_EQ(__glQ7DecipherAppProfile(nullptr, 16), kStatusFailure);
}

TEST(AppProfileContainer, LengthTwentyInTwoBlocks) {
  // 32 bytes whose length word says 20 (32 = 20 rounded up): the container
  // checks pass; its contents are too short to hold an entry table.
  Bytes plain(20, 0);
  // The 20 bytes end before the settings size at 20 and the entry count at 24, so those words fall
  // into the padding.
  putWord(plain, 0, kAppProfileMagic);
  putWord(plain, 4, kAppProfileVersion);
  putWord(plain, 8, 20);
  putWord(plain, 16, 0x77);
  forceCrcZero(plain);
  Bytes file = encipher(plain);
  ASSERT_EQ(file.size(), 32u);
  HeapCopy copy(file);
  EXPECT_EQ(__glQ7DecipherAppProfile(copy.data, copy.size), 0u);
  // Size 0 is how the unpacker reports a rejected profile; here the length 20 is less than the
  // 28-byte header.
  EXPECT_EQ(__glQ7GetAppProfileSize(copy.data), 0u);
}

// ---- unpacking ----------------------------------------------------------------------

TEST(AppProfileUnpack, RecordsAndSize) {
  const std::vector<Entry> entries = {
      {11, {{{0, U"app"}, {1, U"../lib/a.so"}}, {}}, {1, 2, 3, 4, 5, 6, 7, 8}, U"Name", U"x"},
      {12, {}, {}, U"", U""},
  };
  Bytes plain = buildPlain(entries, 8, 0xABCD);
  HeapCopy data(plain);
  // "app" counts 4 characters, "../lib/a.so" 12, "Name" 5 and "x" 2, so 23 in all.
  const uint32_t chars =
      4 + 12 + 5 + 2;  // matcher strings, then entry strings, terminators counted
  // The unpacked block takes 24 for the header, 96 for two entries, 32 for two groups, 48 for two
  // matchers, 8 for the settings and 92 for the text: 300 bytes.
  const uint32_t expected = 24 + 2 * 48 + 2 * 16 + 2 * 24 + 8 + 4 * chars;
  EXPECT_EQ(__glQ7GetAppProfileSize(data.data), expected);
  // With a null target the unpacker returns the size it needs; with a target it returns 0 on
  // success.
  EXPECT_EQ(__glQ7UnpackAppProfile(nullptr, data.data), expected);

  // The fill pattern makes a field that was left unwritten differ from the nulls and zeros
  // expected below.
  std::vector<uint8_t> block(expected, 0xCC);
  ASSERT_EQ(__glQ7ExpandAppProfile(block.data(), expected, data.data), 0u);
  const auto* h = reinterpret_cast<const AppProfileHeader*>(block.data());
  EXPECT_EQ(h->headerWord, 0xABCDu);
  EXPECT_EQ(h->settingsSize, 8u);
  // Asserted rather than expected, because the second entry is read below.
  ASSERT_EQ(h->entryCount, 2u);
  const AppProfileEntry& e0 = h->entries[0];
  EXPECT_EQ(e0.applicationId, 11u);
  ASSERT_EQ(e0.groupCount, 2u);
  ASSERT_EQ(e0.groups[0].matcherCount, 2u);
  EXPECT_EQ(e0.groups[1].matcherCount, 0u);
  EXPECT_EQ(e0.groups[0].matchers[1].type, 1u);
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(e0.groups[0].matchers[0].strings)),
            U"app");
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(e0.groups[0].matchers[1].strings)),
            U"../lib/a.so");
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(e0.string1)), U"Name");
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(e0.string2)), U"x");
  ASSERT_NE(e0.settings, nullptr);
  EXPECT_EQ(e0.settings[7], 8);
  const AppProfileEntry& e1 = h->entries[1];
  EXPECT_EQ(e1.applicationId, 12u);
  EXPECT_EQ(e1.groupCount, 0u);
  EXPECT_EQ(e1.settings, nullptr);
  EXPECT_EQ(e1.string1, nullptr);
  EXPECT_NE(e0.ruleCrc, e1.ruleCrc);
  // Every pointer lies inside the block.
  auto inside = [&](const void* p) { return p >= block.data() && p < block.data() + block.size(); };
  EXPECT_TRUE(inside(e0.groups) && inside(e0.groups[0].matchers) && inside(e0.string2));

  // The expected size is what the target holds: any other is refused unwritten.
  std::vector<uint8_t> small(expected, 0xCC);
  EXPECT_EQ(__glQ7ExpandAppProfile(small.data(), expected - 4, data.data), kStatusFailure);
  EXPECT_EQ(small[0], 0xCC);
}

// Entries 1 and 3 have equal matchers and therefore the same ruleCrc. Unpacking alone returns 0
// and leaves the judgement to __glQ7ExpandAppProfile, which reports failure. The block still holds
// all three entries, so that status doesn't mean an empty result.
TEST(AppProfileUnpack, RepeatedRuleSet) {
  const std::vector<Entry> entries = {
      {1, {{{0, U"same"}}}, {}, U"", U""},
      {2, {{{0, U"other"}}}, {}, U"", U""},
      {3, {{{0, U"same"}}}, {}, U"", U""},
  };
  Bytes plain = buildPlain(entries, 0);
  HeapCopy data(plain);
  uint32_t size = __glQ7GetAppProfileSize(data.data);
  ASSERT_NE(size, 0u);
  std::vector<uint8_t> block(size);
  EXPECT_EQ(__glQ7UnpackAppProfile(block.data(), data.data), 0u);
  // Unpacked all the same: the third entry is there.
  EXPECT_EQ(__glQ7ExpandAppProfile(block.data(), size, data.data), kStatusFailure);
  const auto* h = reinterpret_cast<const AppProfileHeader*>(block.data());
  ASSERT_EQ(h->entryCount, 3u);
  EXPECT_EQ(h->entries[2].applicationId, 3u);
  EXPECT_EQ(h->entries[0].ruleCrc, h->entries[2].ruleCrc);
}

// There is no flag for the outcome, since every mutation must be rejected.
struct MalformedCase {
  const char* name;
  void (*mutate)(Bytes& plain);
};

// Offsets and counts read from the file that leave the container: each one
// rejects the profile (size 0) without a read past the data.
TEST(AppProfileUnpack, OffsetsAndCountsOutsideTheContainer) {
  // Entry at 28: id, string1, string2, settings, groups; group at 48:
  // matcher count; matcher at 52: type, fixed data, strings.
  const Entry entry{9, {{{0, U"app"}}}, {1, 2, 3, 4}, U"s", U""};
  // The string "s" lies at 64, the settings at 72 and "app" at 76, so the length is 92. With an
  // entry count of 2, the second entry would be read from offset 64, where its string2 offset is
  // the settings word 0x04030201. A group count of 0x40000000 times 4 wraps to 0 in 32 bits, and
  // settings at 89 would end at 93, one byte too far.
  const MalformedCase cases[] = {
      {"entry count", [](Bytes& p) { putWord(p, 24, 0xFFFFFFFF); }},
      {"entry count plus one", [](Bytes& p) { putWord(p, 24, 2); }},
      {"group count", [](Bytes& p) { putWord(p, 44, 0x40000000); }},
      {"matcher count", [](Bytes& p) { putWord(p, 48, 0xFFFFFFFF); }},
      {"matcher type", [](Bytes& p) { putWord(p, 52, 2); }},
      {"matcher string offset", [](Bytes& p) { putWord(p, 60, getWord(p, 8)); }},
      {"matcher string at the end",
       [](Bytes& p) {
         // The string starts in the last word of the container, and that word is then made
         // nonzero, so no terminator is left within the length.
         putWord(p, 60, getWord(p, 8) - 4);
         putWord(p, getWord(p, 8) - 4, 'x');
       }},
      {"entry string offset", [](Bytes& p) { putWord(p, 32, 0xFFFFFFFC); }},
      {"settings offset", [](Bytes& p) { putWord(p, 40, getWord(p, 8) - 3); }},
      {"settings size", [](Bytes& p) { putWord(p, 20, 0x7FFFFFFF); }},
      {"length below the table", [](Bytes& p) { putWord(p, 8, 27); }},
      {"length cuts the entry", [](Bytes& p) { putWord(p, 8, 40); }},
      {"magic", [](Bytes& p) { putWord(p, 0, 0); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes plain = buildPlain({entry}, 4);
    // The unchanged container must unpack first, so that the rejection below is due to the
    // mutation.
    HeapCopy good(plain);
    ASSERT_NE(__glQ7GetAppProfileSize(good.data), 0u);
    c.mutate(plain);
    HeapCopy bad(plain);
    EXPECT_EQ(__glQ7GetAppProfileSize(bad.data), 0u);
    uint8_t target[4096] = {};
    EXPECT_EQ(__glQ7ExpandAppProfile(target, 4096, bad.data), kStatusFailure);
  }
}

// ---- matchers ---------------------------------------------------------------------

// A record for the executable dir + name.
struct FakeRecord {
  // Fields other than the two text pointers stay zero.
  HwAppRecord record{};
  // The record points into these vectors, so it is valid as long as this object lives, and a copy
  // would still point at the vectors of the original.
  std::vector<int32_t> dir, name;
  FakeRecord(const std::string& d, const std::string& n)
      : dir(d.begin(), d.end()), name(n.begin(), n.end()) {
    // The terminators are added before the pointers are taken, because push_back may move the
    // storage.
    dir.push_back(0);
    name.push_back(0);
    record.executableDirectory = dir.data();
    record.executableName = name.data();
  }
};

// Calls a matcher directly on zero-terminated 32-bit text, with null for its second argument. The
// text lives until the call returns.
uint32_t matchWith(AppMatcherHandler handler, const FakeRecord& r, const std::u32string& s) {
  std::vector<int32_t> text(s.begin(), s.end());
  text.push_back(0);
  return handler(&r.record, nullptr, text.data());
}

TEST(AppProfileMatchers, PathSuffix) {
  FakeRecord r("/opt/x/", "app");
  // The text is compared with the end of directory plus name and must begin at a path component:
  // "x/app" fits /opt/x/app, while "pp" and "xapp" don't. A text longer than the path fails, and
  // so does an empty one. A backslash doesn't stand for a slash here.
  const std::pair<std::u32string, uint32_t> cases[] = {
      {U"app", 1},       {U"x/app", 1},       {U"t/x/app", 1}, {U"/opt/x/app", 1},
      {U"opt/x/app", 1}, {U"pp", 0},          {U"y/app", 0},   {U"xapp", 0},
      {U"x\\app", 0},    {U"q/opt/x/app", 0}, {U"apps", 0},    {U"", 0},
  };
  for (const auto& [s, expected] : cases)
    EXPECT_EQ(matchWith(__glQ7AppMatchPathSuffix, r, s), expected)
        << std::string(s.begin(), s.end());
  FakeRecord windows("C:\\x\\", "app");
  EXPECT_EQ(matchWith(__glQ7AppMatchPathSuffix, windows, U"x\\app"), 1u);
  EXPECT_EQ(matchWith(__glQ7AppMatchPathSuffix, windows, U"/x\\app"), 0u);

  // Both text pointers are null in this record, and both matchers must answer 0 for it.
  HwAppRecord none{};
  EXPECT_EQ(matchWith(__glQ7AppMatchPathSuffix, FakeRecord("", ""), U"a"), 0u);
  int32_t s[] = {'a', 0};
  EXPECT_EQ(__glQ7AppMatchPathSuffix(&none, nullptr, s), 0u);
  EXPECT_EQ(__glQ7AppMatchFileExists(&none, nullptr, s), 0u);
}

TEST(AppProfileMatchers, FileExists) {
  TempDir t;
  std::filesystem::create_directories(t.path() + "/x/bin");
  std::filesystem::create_directories(t.path() + "/x/lib");
  std::ofstream(t.path() + "/x/lib/a.so") << "a";
  std::ofstream(t.path() + "/x/bin/b.so") << "b";
  FakeRecord r(t.path() + "/x/bin/", "app");
  // Texts are resolved from the executable's directory, here x/bin, so "b.so" is found and "a.so"
  // is not. Unlike the suffix matcher, this one accepts a backslash as a separator.
  const std::pair<std::u32string, uint32_t> cases[] = {
      {U"../lib/a.so", 1}, {U"..\\lib/a.so", 1},
      {U"b.so", 1},        {U"a.so", 0},
      {U"../bin/b.so", 1}, {U"../../x/lib/a.so", 1},
      {U"../b.so", 0},     {U"../../../../../../../../../../../../../../../../a.so", 0},
  };
  for (const auto& [s, expected] : cases)
    EXPECT_EQ(matchWith(__glQ7AppMatchFileExists, r, s), expected)
        << std::string(s.begin(), s.end());
}

// ---- matching against this process ------------------------------------------------

struct Unpacked {
  // The header and everything it points to lie in this buffer. Moving the vector keeps the
  // addresses, but a copy would point back into the original.
  std::vector<uint8_t> block;
  const AppProfileHeader* header() const {
    return reinterpret_cast<const AppProfileHeader*>(block.data());
  }
};

// Works on the deciphered container directly, so neither the cipher nor the container checks take
// part.
Unpacked unpack(const std::vector<Entry>& entries, uint32_t settingsSize) {
  Bytes plain = buildPlain(entries, settingsSize);
  Unpacked u;
  u.block.resize(__glQ7GetAppProfileSize(plain.data()));
  EXPECT_EQ(__glQ7ExpandAppProfile(u.block.data(), uint32_t(u.block.size()), plain.data()), 0u);
  return u;
}

struct RecordBuffer {
  // 64-bit elements give the record the alignment its pointers need. The size is rounded up, so 45
  // bytes take six elements. Declared before record, which is initialised from it.
  std::vector<uint64_t> storage;
  HwAppRecord* record;
  explicit RecordBuffer(uint32_t size)
      : storage((size + 7) / 8), record(reinterpret_cast<HwAppRecord*>(storage.data())) {}
};

TEST(AppProfileMatch, FirstMatchingEntryOfThisProcess) {
  const std::u32string me = selfName();
  Unpacked u = unpack(
      {
          {5, {{{0, U"no-such-program"}}}, {9, 9, 9, 9}, U"", U""},
          {6, {}, {8, 8, 8, 8}, U"", U""},  // no groups: never matches
          // First group fails; the empty second group matches.
          {7, {{{0, U"no-such-program"}, {0, me}}, {}}, {1, 2, 3, 4}, U"", U""},
          {8, {{{0, me}}}, {5, 5, 5, 5}, U"", U""},
      },
      4);
  // The last 8 bytes are two zero words: directory and name are stored as separate strings that
  // together have the length of the path.
  uint32_t size = __glQ7GetAppRecordSize(u.header());
  const uint32_t pathChars = uint32_t(selfPath().size());
  EXPECT_EQ(size, 40u + 4 * pathChars + 8);
  RecordBuffer r(size);
  ASSERT_EQ(__glQ7MatchAppProfile(u.header(), r.record), 0u);
  // Entry 5 names another program and entry 6 has no groups. In entry 7 the first group fails
  // although its second matcher fits, and the empty group then matches. Entry 8 would match too,
  // but it comes later.
  EXPECT_EQ(r.record->applicationId, 7u);
  EXPECT_EQ(r.record->size, size);
  EXPECT_EQ(r.record->headerWord, 0x55u);
  EXPECT_EQ(r.record->settingsSize, 4u);
  EXPECT_EQ(0, memcmp(appRecordSettings(r.record), "\x01\x02\x03\x04", 4));
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(r.record->executableName)), me);
}

TEST(AppProfileMatch, NoEntryMatches) {
  Unpacked u = unpack({{5, {{{0, U"no-such-program"}}}, {9, 9, 9, 9, 9, 9}, U"", U""}}, 6);
  uint32_t size = __glQ7GetAppRecordSize(u.header());
  RecordBuffer r(size);
  // Finding no entry is not an error: the call returns 0 and the record has application id 0, with
  // the settings size of the profile and zeroed settings.
  ASSERT_EQ(__glQ7MatchAppProfile(u.header(), r.record), 0u);
  EXPECT_EQ(r.record->applicationId, 0u);
  EXPECT_EQ(r.record->settingsSize, 6u);
  // Sized for the settings block (its identity text starts on a multiple of four).
  EXPECT_EQ(size, 44u + 4 * uint32_t(selfPath().size()) + 8);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(appRecordSettings(r.record)[i], 0);
}

// ---- the application record through the profile directories -------------------------

constexpr const char* kDirs[] = {"/usr/lib64/dri", "/usr/lib/dri", "/usr/lib/x86_64-linux-gnu/dri",
                                 "/usr/lib/i386-linux-gnu/dri"};

// Redirects the profile lookup to an empty temporary directory for each test, so what a test sees
// depends on the files it places there and not on the machine's own directories.
class AppRecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(root_.path().empty());
    osSetAppProfileRootOverride(root_.path().c_str());
  }
  void TearDown() override {
    // The override is withdrawn before root_ is destroyed, so later tests don't look below a
    // removed directory.
    osSetAppProfileRootOverride(nullptr);
    osFreeMem(record_);
  }
  // dir starts with a slash and is appended to the root. An existing file is truncated, so
  // repeated calls replace the profile in that directory.
  void place(const char* dir, const Bytes& file) {
    std::filesystem::create_directories(root_.path() + dir);
    std::ofstream out(root_.path() + dir + "/QMEApp.cfg", std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  }
  // A valid profile whose entry for this program has the given id.
  static Bytes profileFor(uint32_t id, const std::u32string& name = selfName()) {
    // The first settings byte repeats the id, so a test can tell that the settings came from the
    // same profile. That holds for ids up to 255.
    return encipher(buildPlain({{id, {{{0, name}}}, {uint8_t(id), 0, 0, 0}, U"", U""}}, 4));
  }
  // May be called repeatedly, since the previous record is freed first. It returns the application
  // id, where 0 is the default record and 0xFFFFFFFF means that no record was made.
  uint32_t build(uint32_t platformProfile = 0) {
    osFreeMem(record_);
    record_ = nullptr;
    EXPECT_EQ(__glQ7BuildAppRecord(&record_, platformProfile), 0u);
    return record_ ? record_->applicationId : 0xFFFFFFFF;
  }

  TempDir root_;
  HwAppRecord* record_ = nullptr;
};

TEST_F(AppRecordTest, DefaultRecordWithoutProfile) {
  EXPECT_EQ(build(), 0u);
  const std::string path = selfPath();
  EXPECT_EQ(record_->size, 48u + 4 * uint32_t(path.size()) + 8);
  EXPECT_EQ(record_->settingsSize, 0u);
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(record_->executableName)), selfName());
  // The directory keeps its trailing slash, so directory and name join to the full path without a
  // separator.
  std::string dir = path.substr(0, path.rfind('/') + 1);
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(record_->executableDirectory)),
            wide(dir));
  // The identity text starts behind the 48-byte header.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(record_->executableDirectory) -
                reinterpret_cast<uint8_t*>(record_),
            48);
}

TEST_F(AppRecordTest, DirectoriesInOrder) {
  // The directories are filled from the last to the first. Each new profile must win over those
  // already present, which gives 44, then 22, then 11.
  place(kDirs[3], profileFor(44));
  EXPECT_EQ(build(), 44u);
  EXPECT_EQ(appRecordSettings(record_)[0], 44);
  place(kDirs[1], profileFor(22));
  EXPECT_EQ(build(), 22u);
  place(kDirs[0], profileFor(11));
  EXPECT_EQ(build(), 11u);
  // The platform's own source is asked instead, and has nothing.
  EXPECT_EQ(build(1), 0u);
}

TEST_F(AppRecordTest, BadProfilesLeaveTheDefaultRecord) {
  Bytes good = profileFor(11);
  Bytes corrupt = good;
  // Byte 20 is in the second enciphered block, so deciphering garbles bytes 16 to 31 of the
  // container.
  corrupt[20] ^= 1;
  Bytes other = profileFor(11, U"another-program");
  Bytes unpadded = good;
  unpadded.push_back(0);
  Bytes malformed = buildPlain({{11, {{{0, selfName()}}}, {}, U"", U""}}, 0);
  // The container is one entry with one group, which puts the matcher's type at offset 52. The CRC
  // is forced again afterwards so that the container checks pass and the rejection comes from
  // unpacking.
  putWord(malformed, 52, 7);  // an unknown matcher type
  forceCrcZero(malformed);
  const std::pair<const char*, Bytes> cases[] = {
      {"corrupt", corrupt},
      {"no match", other},
      {"17 bytes", Bytes(good.begin(), good.begin() + 17)},
      {"unpadded", unpadded},
      {"unknown matcher", encipher(malformed)},
  };
  for (const auto& [name, file] : cases) {
    SCOPED_TRACE(name);
    place(kDirs[0], file);
    // build also expects status 0, so a profile that can't be used is not reported as an error;
    // the program's own name and directory are still recorded.
    EXPECT_EQ(build(), 0u);
    EXPECT_NE(record_->executableName, nullptr);
  }
  // An empty file fails at the allocation.
  place(kDirs[0], {});
  EXPECT_EQ(build(), 0u);
}

TEST_F(AppRecordTest, LoadProfileFile) {
  const int32_t name[] = {'Q', 'M', 'E', 'A', 'p', 'p', '.', 'c', 'f', 'g', 0};
  // Both outputs start with values that a failure must replace, so the null and the 0 below come
  // from the call.
  void* buffer = reinterpret_cast<void*>(1);
  uint32_t size = 7;
  EXPECT_EQ(osLoadAppProfile(name, &buffer, &size), kStatusFailure);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(size, 0u);

  Bytes file = profileFor(3);
  place(kDirs[2], file);
  ASSERT_EQ(osLoadAppProfile(name, &buffer, &size), 0u);
  EXPECT_EQ(size, file.size());
  EXPECT_EQ(0, memcmp(buffer, file.data(), file.size()));
  // The caller owns the loaded buffer and releases it with osFreeMem.
  osFreeMem(buffer);

  // A name whose multibyte form exceeds 256 bytes.
  std::vector<int32_t> longName(300, 'a');
  longName.push_back(0);
  EXPECT_EQ(osLoadAppProfile(longName.data(), &buffer, &size), kStatusFailure);

  // A directory in the file's place opens but cannot be read.
  // (not empty, so that it reports a size on every file system)
  std::filesystem::create_directories(root_.path() + kDirs[0] + "/QMEApp.cfg");
  // The valid file placed earlier is still in the third directory. The load must fail all the
  // same, so a file that opens but can't be read ends the search instead of passing on to the next
  // directory.
  std::ofstream(root_.path() + kDirs[0] + "/QMEApp.cfg/entry") << "x";
  std::string err = qmtest::captureStderr(
      [&] { EXPECT_EQ(osLoadAppProfile(name, &buffer, &size), kStatusFailure); });
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(err, "read error!\n");
}

// An executable named "BlankD2D.exe" never uses the profile: the test
// program runs under that name (a link to it) in a child process.
TEST(ChildHalf, AppRecordBlankD2D) {
  // The variable is set by the parent test. In an ordinary run it is missing and the test skips
  // itself.
  const char* root = getenv("QM_PROFILE_CHILD_ROOT");
  if (!root) GTEST_SKIP() << "runs in a child process";
  osSetAppProfileRootOverride(root);
  HwAppRecord* record = nullptr;
  // The name is compared as well as the id, which shows that the child really ran under the
  // special name.
  bool ok =
      __glQ7BuildAppRecord(&record, 0) == 0 && record && record->applicationId == 0 &&
      record->executableName &&
      std::u32string(reinterpret_cast<const char32_t*>(record->executableName)) == U"BlankD2D.exe";
  osFreeMem(record);
  // Leaves at once with the verdict as exit status, so the parent gets this value and not the one
  // the test framework would return.
  _exit(ok ? kChildPassed : 1);
}

TEST_F(AppRecordTest, BlankD2DHasNoProfile) {
  // Beside the test program, so that a hard link works (same file system).
  std::string self = selfPath();
  std::string dir = self.substr(0, self.rfind('/')) + "/appprofile-XXXXXX";
  // mkdtemp replaces the X characters in the string itself, so dir holds the real name from here
  // on.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::string blank = dir + "/BlankD2D.exe";
  // A symbolic link would not do, because /proc/self/exe gives the path of its target. If a hard
  // link is refused, the program is copied.
  if (link(self.c_str(), blank.c_str()) != 0) {
    std::filesystem::copy_file(self, blank);
    chmod(blank.c_str(), 0755);
  }
  // This profile names the executable and would give id 31, so id 0 in the child is due to the
  // special name and not to a missing match.
  place(kDirs[0], profileFor(31, U"BlankD2D.exe"));
  int status = runSelf("ChildHalf.AppRecordBlankD2D", {"QM_PROFILE_CHILD_ROOT=" + root_.path()}, blank);
  std::error_code ec;
  // The directory is removed before the status is judged, and the error code keeps a failed
  // removal from throwing.
  std::filesystem::remove_all(dir, ec);
  EXPECT_EQ(status, kChildPassed);
}

// ---- user settings -------------------------------------------------------------------

TEST(UserSettings, Descriptor) {
  const int32_t* name = nullptr;
  UserSettingsInfo info{};
  EXPECT_EQ(__glQ7GetUserSettingsInfo(&name, &info), 0u);
  EXPECT_EQ(std::u32string(reinterpret_cast<const char32_t*>(name)), U"Q7UserApp.cfg");
  // Asserted because the comparisons below read eight elements from each array.
  ASSERT_EQ(info.count, 8u);
  EXPECT_EQ(info.version, 0x10100u);
  // The two arrays run in parallel and the ids have gaps: the fifth element is id 7 with default
  // 2.
  const uint32_t ids[] = {0, 1, 2, 3, 7, 10, 11, 13};
  const uint32_t defaults[] = {1, 1, 1, 1, 2, 2, 3, 3};
  EXPECT_EQ(0, memcmp(info.ids, ids, sizeof ids));
  EXPECT_EQ(0, memcmp(info.defaults, defaults, sizeof defaults));
  // Both outputs may be null, and the call still returns 0.
  EXPECT_EQ(__glQ7GetUserSettingsInfo(nullptr, nullptr), 0u);
}

}  // namespace
