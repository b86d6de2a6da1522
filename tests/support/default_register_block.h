// The default register block of a new hardware context as the hardware
// expects it: family 0x40000, every option 0 but four slices all enabled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace qmtest {

// The words come out as rows, each a header followed by its data, in the order of the calls below.
// Bits 16 to 23 of a header that carries data hold the number of registers less one, so n has to
// agree with them: 0x307F3000 goes with 128 values, 0x30012818 with 2.
inline std::vector<uint32_t> defaultRegisterBlock() {
  std::vector<uint32_t> w;
  auto plain = [&](uint32_t header, uint32_t value, uint32_t n = 1) {
    w.push_back(header);
    w.insert(w.end(), n, value);
  };
  // The mask follows its value for every register, so a masked row of n registers takes 1 + 2n
  // words: the row 0x31071C04 with n = 8 takes 17.
  auto masked = [&](uint32_t header, uint32_t value, uint32_t mask, uint32_t n = 1) {
    w.push_back(header);
    for (uint32_t i = 0; i < n; ++i) w.insert(w.end(), {value, mask});
  };
  plain(0x30000014, 1);
  plain(0x30000000, 0);
  masked(0x31000800, 0, 3);
  plain(0x3000081C, 0);
  plain(0x30006640, 0);
  masked(0x31002800, 0x10200055, 0xFFE00FFF);
  masked(0x31002804, 0x03030303, 0xFFFFFFFF);
  masked(0x31002808, 0x00E00000, 0x00FFFFFF);
  masked(0x3100280C, 7, 0x00FFFFFF);
  masked(0x31002810, 7, 0x00FFFFFF);
  masked(0x31002814, 0x001FFFF8, 0x00FFFFFF);
  plain(0x30012818, 0, 2);
  plain(0x307F3000, 0, 128);
  masked(0x31003388, 0, 1);
  // This header stands alone with no data behind it, so neither helper fits.
  w.push_back(0xD0D02000);
  plain(0x3000349C, 0x00000080);
  plain(0x300034A0, 0x44020100);
  plain(0x300034A4, 0);
  plain(0x300034A8, 0x00060080);
  masked(0x31003400, 0x84007210, 0xFFF1FFFF);
  masked(0x31003490, 0, 0xF0000000);
  masked(0x31003418, 0, 0x000F3FFF);
  masked(0x31003800, 0x20700000, 0xFFF80003);
  masked(0x31003888, 0, 0xF0000000);
  masked(0x31003810, 0, 0x00003FFF);
  masked(0x31003C00, 0x00080000, 0xC0080000);
  masked(0x31004000, 0x0201C000, 0xFFFFE000);
  masked(0x31004010, 0x00000200, 0x00000209);
  masked(0x31004030, 0, 0xF0000000);
  masked(0x31004400, 0x0001C000, 0xFFFFE000);
  masked(0x31004440, 0, 0xF0000000);
  masked(0x31000C00, 3, 3);
  plain(0x30010D20, 0, 2);
  masked(0x31004800, 0x80000000, 0xFFE00000);
  masked(0x31004884, 0x02492490, 0xFFFFFFF0);
  masked(0x3100480C, 0, 0x00003FFF);
  masked(0x31001020, 0, 0x0000027F);
  plain(0x30011024, 0, 2);
  masked(0x31001428, 0, 7);
  plain(0x30002040, 0x00000FFF);
  plain(0x30002044, 0x00FFF000);
  plain(0x30002048, 0x0F000000);
  plain(0x3000204C, 0xF0000000);
  plain(0x30012050, 0, 2);
  plain(0x30012480, 0, 2);
  masked(0x31005000, 0x20700000, 0xFFF80000);
  masked(0x3100508C, 0, 0xF0000000);
  masked(0x31007C00, 0, 0x0C000000);
  masked(0x31005400, 0x20700000, 0xFFF80000);
  masked(0x3100548C, 0, 0xF0000000);
  masked(0x31005800, 0x03C03000, 0x03FFFFFF);
  masked(0x31071C04, 0x1C, 0x000700FF, 8);
  masked(0x31071C4C, 0, 0xC0000000, 8);
  return w;
}

// Replaces the value behind the first occurrence of a row's header.
inline void setRowValue(std::vector<uint32_t>& words, uint32_t header, uint32_t value) {
  // The search runs over data words as well as headers. In a masked row at[1] is the first
  // register's value, and its mask stays as it was; a row of several registers changes in its
  // first one alone. An absent header leaves the words unchanged.
  auto at = std::find(words.begin(), words.end(), header);
  if (at != words.end() && at + 1 != words.end()) at[1] = value;
}

}  // namespace qmtest
