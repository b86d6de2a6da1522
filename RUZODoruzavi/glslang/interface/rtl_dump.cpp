// The compiled unit blob: checked reading of a blob's symbols, types, names
// and functions.
#include "interface/rtl_dump.h"

#include <cstring>

namespace {

const uint8_t* bytesOf(const rtl_unit_dump* unit) { return reinterpret_cast<const uint8_t*>(unit); }

// Members nest no deeper than this in a blob the reader accepts.
constexpr int kMaxMemberDepth = 32;

uint32_t extentAt(const rtl_type_record* r, size_t available, int depth) {
  if (depth > kMaxMemberDepth || available < kRtlTypeRecordFixed) return 0;
  uint64_t fixed = kRtlTypeRecordFixed + uint64_t(rtl_type_get(*r, kTypeBitmapBytes));
  if (fixed > available) return 0;
  if (!rtl_type_is_aggregate(*r)) return uint32_t(fixed);
  uint32_t first = rtl_type_get(*r, kTypeFirstMember);
  if (first == 0) return uint32_t(fixed);  // no members
  if (first < fixed || first >= available) return 0;
  const uint8_t* base = reinterpret_cast<const uint8_t*>(r);
  uint64_t at = first;
  for (;;) {
    const auto* m = reinterpret_cast<const rtl_type_record*>(base + at);
    uint32_t size = extentAt(m, available - size_t(at), depth + 1);
    if (size == 0) return 0;
    uint32_t next = rtl_type_get(*m, kTypeNextMember);
    if (next == 0) return uint32_t(at + size);
    if (next < size) return 0;  // members do not overlap
    at += next;
    if (at >= available) return 0;
  }
}

}  // namespace

size_t rtl_unit_dump_size(const rtl_unit_dump* unit) {
  if (!unit) return 0;
  return size_t(unit->stringBlockOffset) + unit->stringBlockLength;
}

bool rtl_unit_valid(const rtl_unit_dump* unit, size_t length) {
  if (!unit || length < sizeof(rtl_unit_dump)) return false;
  const rtl_unit_dump& h = *unit;
  if (h.symbolTableOffset != kRtlSymbolTableOffset) return false;
  uint64_t symbols = kRtlSymbolTableOffset + 4 * uint64_t(h.symbolCount);
  if (h.symbolBlockOffset != symbols) return false;
  uint64_t functions = symbols + h.symbolBlockLength;
  if (h.functionBlockOffset != functions || functions > length) return false;
  if (h.stringBlockOffset < functions) return false;
  return uint64_t(h.stringBlockOffset) + h.stringBlockLength <= length;
}

uint32_t rtl_type_record_extent(const rtl_type_record* record, size_t available) {
  if (!record) return 0;
  return extentAt(record, available, 0);
}

const rtl_symbol_record* rtl_unit_symbol(const rtl_unit_dump* unit, size_t length,
                                         uint32_t index) {
  if (!rtl_unit_valid(unit, length) || index >= unit->symbolCount) return nullptr;
  uint32_t at;
  memcpy(&at, bytesOf(unit) + kRtlSymbolTableOffset + 4 * size_t(index), 4);
  uint32_t blockLength = unit->symbolBlockLength;
  if (at > blockLength || blockLength - at < sizeof(rtl_symbol_record)) return nullptr;
  if (at % 4 != 0) return nullptr;
  const uint8_t* p = bytesOf(unit) + unit->symbolBlockOffset + at;
  const auto* s = reinterpret_cast<const rtl_symbol_record*>(p);
  if (rtl_type_record_extent(&s->type, blockLength - at - 4) == 0) return nullptr;
  return s;
}

const rtl_type_record* rtl_type_first_member(const rtl_type_record* record) {
  if (!record || !rtl_type_is_aggregate(*record)) return nullptr;
  uint32_t first = rtl_type_get(*record, kTypeFirstMember);
  if (first == 0) return nullptr;
  return reinterpret_cast<const rtl_type_record*>(reinterpret_cast<const uint8_t*>(record) +
                                                  first);
}

const rtl_type_record* rtl_type_next_member(const rtl_type_record* member) {
  if (!member) return nullptr;
  uint32_t next = rtl_type_get(*member, kTypeNextMember);
  if (next == 0) return nullptr;
  return reinterpret_cast<const rtl_type_record*>(reinterpret_cast<const uint8_t*>(member) +
                                                  next);
}

const char* rtl_unit_name(const rtl_unit_dump* unit, size_t length, uint32_t offset) {
  if (!rtl_unit_valid(unit, length) || offset >= unit->stringBlockLength) return nullptr;
  const char* p = reinterpret_cast<const char*>(bytesOf(unit) + unit->stringBlockOffset);
  if (!memchr(p + offset, 0, unit->stringBlockLength - offset)) return nullptr;
  return p + offset;
}

const rtl_function_dump* rtl_unit_function(const rtl_unit_dump* unit, size_t length,
                                           uint32_t index) {
  if (!rtl_unit_valid(unit, length) || index >= unit->functionCount) return nullptr;
  uint64_t at = unit->functionBlockOffset;
  const uint64_t end = unit->stringBlockOffset;
  for (uint32_t i = 0;; ++i) {
    if (end - at < sizeof(rtl_function_dump)) return nullptr;
    const auto* f = reinterpret_cast<const rtl_function_dump*>(bytesOf(unit) + at);
    uint64_t size = sizeof(rtl_function_dump) + uint64_t(f->insnCount) * sizeof(rtl_insn_dump_record);
    if (size > end - at) return nullptr;
    if (i == index) return f;
    at += size;
  }
}

bool rtl_type_element_used(const rtl_type_record* record, uint32_t element) {
  if (!record || element >= rtl_type_get(*record, kTypeArrayCount)) return false;
  if (element / 8 >= rtl_type_get(*record, kTypeBitmapBytes)) return false;
  return (rtl_type_bitmap(record)[element / 8] >> (element % 8)) & 1;
}
