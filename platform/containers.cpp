// CRC-32, the power-of-two helpers and the intrusive circular lists.
#include <bit>
#include <array>

#include "platform/containers.h"

namespace {

// Table of the reflected IEEE 802.3 polynomial, built at compile time.
constexpr std::array<uint32_t, 256> makeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<uint32_t, 256> kCrcTable = makeCrcTable();

}  // namespace

uint32_t __glQ7Crc32(const void* data, uint32_t length) {
  if (length == 0) return 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint32_t crc = 0xFFFFFFFFu;
  for (uint32_t i = 0; i < length; ++i) crc = (crc >> 8) ^ kCrcTable[(crc ^ p[i]) & 0xFF];
  return ~crc;
}

bool __glQ7IsPowerOfTwo(uint32_t v) { return (v & (v - 1)) == 0; }

uint32_t __glQ7CeilLog2(uint32_t v) {
  if (v <= 1) return 0;
  uint32_t floorLog = 31 - uint32_t(std::countl_zero(v));
  return __glQ7IsPowerOfTwo(v) ? floorLog : floorLog + 1;
}

// ---- intrusive lists --------------------------------------------------------

void __glQ7ListUnlink(IntrusiveListNode* node) {
  IntrusiveListNode* prev = node->prev;
  IntrusiveListNode* next = node->next;
  if (prev) prev->next = next;
  if (next) next->prev = prev;
  node->next = node;
  node->prev = node;
}

void __glQ7ListInsertBefore(IntrusiveListNode* a, IntrusiveListNode* b) {
  b->next = a;
  b->prev = a->prev;
  if (a->prev) a->prev->next = b;
  a->prev = b;
}

void __glQ7ListInsertAfter(IntrusiveListNode* a, IntrusiveListNode* b) {
  b->prev = a;
  b->next = a->next;
  if (a->next) a->next->prev = b;
  a->next = b;
}
