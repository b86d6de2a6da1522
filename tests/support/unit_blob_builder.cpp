/*
 * Builds a unit blob in memory: a header, a table of symbol offsets, then the symbol, function and
 * string blocks. symbol() and function() append finished bytes to their own blocks and intern
 * names through name(), so the order of calls fixes the string offsets. build() only places the
 * blocks one after another and fills in the header, so it can be called again after more is added.
 */
#include "unit_blob_builder.h"

#include <cstring>

namespace qmtest {

// Tests the start of each stored string and compares the terminator too, so a prefix is no match:
// with "a" and "bc" stored, "bc" returns 2 while "b" is appended at 5.
uint32_t UnitBlobBuilder::name(const std::string& text) {
  for (size_t at = 0; at < strings_.size(); at = strings_.find('\0', at) + 1)
    if (strings_.compare(at, text.size() + 1, text.c_str(), text.size() + 1) == 0)
      return uint32_t(at);
  uint32_t at = uint32_t(strings_.size());
  strings_.append(text);
  strings_.push_back('\0');
  return at;
}

void UnitBlobBuilder::typeRecord(const BlobType& t, std::vector<uint8_t>& out) {
  size_t start = out.size();
  std::vector<uint8_t> bitmap = t.bitmap;
  // One bit per array element, rounded up to whole bytes: 9 elements give (9 + 7) / 8 = 2 zero
  // bytes.
  if (bitmap.empty() && t.arrayCount) bitmap.assign((t.arrayCount + 7) / 8, 0);
  rtl_type_record r{};
  rtl_type_set(r, kTypeName, name(t.name));
  rtl_type_set(r, kTypeSize, t.size);
  rtl_type_set(r, kTypeMemberOffset, t.memberOffset);
  rtl_type_set(r, kTypeArrayCount, t.arrayCount);
  rtl_type_set(r, kTypeUseState, t.useState);
  rtl_type_set(r, kTypeExplicitLocation, t.explicitLocation);
  rtl_type_set(r, kTypeLocation, t.location);
  rtl_type_set(r, kTypeDataType, t.dataType);
  rtl_type_set(r, kTypeBasicType, t.basicType);
  rtl_type_set(r, kTypeBitmapBytes, uint32_t(bitmap.size()));
  rtl_type_set(r, kTypeVectorDim, t.vectorDim);
  // Members follow the fixed record and its bitmap, and the offset counts from the start of this
  // record: 2 bitmap bytes give 30.
  if (!t.members.empty()) rtl_type_set(r, kTypeFirstMember, uint32_t(28 + bitmap.size()));
  r.offsetInSymbol = t.offsetInSymbol;
  out.resize(start + sizeof r);
  memcpy(out.data() + start, &r, sizeof r);
  out.insert(out.end(), bitmap.begin(), bitmap.end());
  for (size_t i = 0; i < t.members.size(); ++i) {
    size_t at = out.size();
    typeRecord(t.members[i], out);
    if (i + 1 < t.members.size()) {
      // The distance to the next sibling is known only once this member and its nested members are
      // written. The pointer is taken after that because the recursive call may reallocate out.
      // The last member's link stays 0.
      auto* m = reinterpret_cast<rtl_type_record*>(out.data() + at);
      rtl_type_set(*m, kTypeNextMember, uint32_t(out.size() - at));
    }
  }
}

std::vector<uint8_t> UnitBlobBuilder::symbolRecord(const BlobSymbol& s) {
  // Interned ahead of the block name to keep the string order; typeRecord then finds the same
  // offset.
  name(s.type.name);
  uint32_t prefix = rtl_put(0, kPrefixStorage, s.storage);
  prefix = rtl_put(prefix, kPrefixQualifierClass, s.qualifierClass);
  if (!s.blockName.empty()) {
    prefix = rtl_put(prefix, kPrefixBlockMember, 1);
    prefix = rtl_put(prefix, kPrefixBlockName, name(s.blockName));
    prefix = rtl_put(prefix, kPrefixInstanceName, s.instanceName);
  }
  std::vector<uint8_t> out(4);
  memcpy(out.data(), &prefix, 4);
  typeRecord(s.type, out);
  return out;
}

UnitBlobBuilder& UnitBlobBuilder::symbol(const BlobSymbol& s) {
  std::vector<uint8_t> record = symbolRecord(s);
  // Taken before the append, so it is the record's start, counted from the beginning of the symbol
  // block.
  symbolOffsets_.push_back(uint32_t(symbols_.size()));
  symbols_.insert(symbols_.end(), record.begin(), record.end());
  return *this;
}

UnitBlobBuilder& UnitBlobBuilder::function(const BlobFunction& f) {
  rtl_function_dump h{name(f.name),           f.frameBytes,
                      f.virtualRegisterBytes, uint32_t(f.insns.size()),
                      f.normalArgumentBytes,  f.indexedArgumentBytes,
                      f.resultBytes};
  size_t at = functions_.size();
  functions_.resize(at + sizeof h + f.insns.size() * sizeof(rtl_insn_dump_record));
  memcpy(functions_.data() + at, &h, sizeof h);
  if (!f.insns.empty())
    memcpy(functions_.data() + at + sizeof h, f.insns.data(),
           f.insns.size() * sizeof(rtl_insn_dump_record));
  ++functionCount_;
  return *this;
}

std::vector<uint8_t> UnitBlobBuilder::build() const {
  rtl_unit_dump h{};
  h.shaderKind = shaderKind_;
  h.symbolTableOffset = kRtlSymbolTableOffset;
  h.symbolCount = uint32_t(symbolOffsets_.size());
  h.symbolBlockOffset = kRtlSymbolTableOffset + 4 * h.symbolCount;
  h.symbolBlockLength = uint32_t(symbols_.size());
  h.functionBlockOffset = h.symbolBlockOffset + h.symbolBlockLength;
  h.functionCount = functionCount_;
  h.stringBlockOffset = h.functionBlockOffset + uint32_t(functions_.size());
  h.stringBlockLength = uint32_t(strings_.size());
  std::vector<uint8_t> out(h.stringBlockOffset + h.stringBlockLength);
  memcpy(out.data(), &h, sizeof h);
  if (!symbolOffsets_.empty())
    memcpy(out.data() + kRtlSymbolTableOffset, symbolOffsets_.data(), 4 * symbolOffsets_.size());
  if (!symbols_.empty()) memcpy(out.data() + h.symbolBlockOffset, symbols_.data(), symbols_.size());
  if (!functions_.empty())
    memcpy(out.data() + h.functionBlockOffset, functions_.data(), functions_.size());
  if (!strings_.empty()) memcpy(out.data() + h.stringBlockOffset, strings_.data(), strings_.size());
  return out;
}

}  // namespace qmtest
