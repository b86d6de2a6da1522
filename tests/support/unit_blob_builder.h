// Unit blobs written from a short description of their symbols and
// functions, in the layout a compile hands to the link. Names are interned in
// the order they are first given (a symbol's name, its block name, then its
// members' names; a function's name), as the compiler's dump does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "interface/rtl_dump.h"

namespace qmtest {

struct BlobType {
  std::string name;
  uint32_t size = 16;  // kTypeSizeNotSet for "not set"
  uint32_t memberOffset = 0;
  uint32_t arrayCount = 0;  // the bitmap gets (count + 7) / 8 bytes unless given
  uint32_t useState = kUseNever;
  uint32_t dataType = 11;  // vec4
  uint32_t basicType = kBasicFloat;
  uint32_t vectorDim = 3;
  uint32_t location = 0;
  bool explicitLocation = false;
  int32_t offsetInSymbol = 0;
  std::vector<uint8_t> bitmap{};
  std::vector<BlobType> members{};  // a structure or block (basic type 68 or 69)
};

struct BlobSymbol {
  uint32_t storage = kStoragePlain;
  uint32_t qualifierClass = 0;
  std::string blockName;  // empty: not in a named block
  bool instanceName = false;
  BlobType type;
};

struct BlobFunction {
  std::string name;
  uint32_t frameBytes = 0;
  uint32_t virtualRegisterBytes = 0;
  uint32_t normalArgumentBytes = 0;
  uint32_t indexedArgumentBytes = 0;
  uint32_t resultBytes = 0;
  std::vector<rtl_insn_dump_record> insns{};  // given raw
};

class UnitBlobBuilder {
 public:
  explicit UnitBlobBuilder(uint32_t shaderKind = 0) : shaderKind_(shaderKind) {}
  uint32_t name(const std::string& text);  // its string offset, interned on first use
  UnitBlobBuilder& symbol(const BlobSymbol& s);
  UnitBlobBuilder& function(const BlobFunction& f);
  // One symbol record's bytes (its names interned).
  std::vector<uint8_t> symbolRecord(const BlobSymbol& s);
  std::vector<uint8_t> build() const;

 private:
  void typeRecord(const BlobType& t, std::vector<uint8_t>& out);
  uint32_t shaderKind_;
  std::string strings_;
  std::vector<uint32_t> symbolOffsets_;
  std::vector<uint8_t> symbols_;
  std::vector<uint8_t> functions_;
  uint32_t functionCount_ = 0;
};

}  // namespace qmtest
