// The second blit template as a device holds it after set-up, filled here
// from a copy adapter block by its table, and the places where submitted
// copies of it start.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "control.h"
#include "platform/hwdevice.h"

namespace t2test {

// Adapter words that tell themselves apart in a template.
inline constexpr uint32_t kAdapter[10] = {0xa0a00000, 0xa1a10001, 0xa2a20002, 0xa3a30003,
                                          0xa4a40004, 0xa5a50005, 0xa6a60006, 0xa7a70007,
                                          0xa8a80008, 0xa9a90009};

// The 800-byte template of the adapter block: fixed words, adapter words
// (negative entries: -1 - k for adapter word k), everything else zero.
inline void fillTemplate(uint32_t* t, const uint32_t* adapter) {
  struct Word {
    uint32_t at;
    int64_t value;
  };
  static constexpr Word kWords[] = {
      {0, 0x30000410},   {4, 0xffffffff},   {8, 0x3001044c},   {12, -1},          {16, 0x05000100},
      {20, 0x30000400},  {28, 0x30000404},  {32, 0x3fff3fff},  {36, 0xbdcc3300},  {48, 0x00010040},
      {52, 0xc0000040},  {312, 0x3001044c}, {316, -2},         {320, 0x05000100}, {324, 0x30000400},
      {332, 0x30000404}, {336, 0x3fff3fff}, {340, 0xbdcc3300}, {352, 0x00010004}, {356, 0xc0000004},
      {376, 0x3001044c}, {380, -3},         {384, 0x05000100}, {388, 0x30000400}, {396, 0x30000404},
      {400, 0x3fff3fff}, {404, 0xbdcc3300}, {416, 0x00010004}, {420, 0xc0000004}, {472, 0xd0140000},
      {476, 0xef000400}, {512, 0xdaa00000}, {516, -1},         {520, -3},         {524, 0xdaa00000},
      {556, 0xd0d02000}, {560, 0xd2701000}, {564, 0x30000014}, {572, 0x30000000}, {580, 0x30001c04},
      {584, 0x00100000}, {588, 0x30002428}, {596, 0x3000242c}, {608, 0x30001c8c}, {616, 0x30001c6c},
      {624, 0x30002800}, {628, 0x04200001}, {632, 0x3000280c}, {636, 0x00000003}, {640, 0x30002810},
      {644, 0x0000000c}, {648, 0x30002814}, {652, 0x0000fffc}, {656, 0x30003400}, {660, 0x00010001},
      {664, 0x30003408}, {668, 0x00000b00}, {672, 0x3000340c}, {680, 0x30003410}, {688, 0x30003490},
      {696, 0x30003414}, {704, 0x30003494}, {708, -2},         {712, 0x30003498}, {716, -3},
      {720, 0x3000341c}, {724, -1},         {728, 0x3000346c}, {732, 0x0000000f}, {736, 0x3000348c},
      {740, 0x00000001}, {744, 0xe0000006}, {776, 0xd0d02000}, {780, 0xd2701000}, {792, 0x30000014},
      {796, 0x00000001},
  };
  memset(t, 0, 800);
  for (const Word& w : kWords)
    t[w.at / 4] = w.value < 0 ? adapter[-1 - w.value] : uint32_t(w.value);
}

// A device's template and adapter block, as its set-up leaves them.
inline void setUpTemplate(HwDevice* d) {
  memcpy(d->hw.copyAdapterInfo, kAdapter, sizeof kAdapter);
  fillTemplate(d->hw.blitTemplate2, kAdapter);
}

// The dword positions (from the buffer start) of every copy of the template
// in the submission: its first three words in a row.
inline std::vector<uint32_t> templateStarts(const QmStandinSubmission& s) {
  std::vector<uint32_t> out;
  for (uint32_t i = 0; i + 2 < s.dwordCount; ++i)
    if (s.dwords[i] == 0x30000410 && s.dwords[i + 1] == 0xffffffff && s.dwords[i + 2] == 0x3001044c)
      out.push_back(i);
  return out;
}

// Field readers of a template copy.
inline uint32_t word(const uint32_t* t, uint32_t byte) { return t[byte / 4]; }
inline uint32_t half(const uint32_t* t, uint32_t byte) {
  uint16_t h;
  memcpy(&h, reinterpret_cast<const uint8_t*>(t) + byte, 2);
  return h;
}
inline uint32_t byteAt(const uint32_t* t, uint32_t byte) {
  return reinterpret_cast<const uint8_t*>(t)[byte];
}
inline float floatAt(const uint32_t* t, uint32_t byte) {
  float f;
  memcpy(&f, reinterpret_cast<const uint8_t*>(t) + byte, 4);
  return f;
}

}  // namespace t2test
