// A thread's link state for the layout and unwinding tests: the record, a
// fresh collected heap and empty link vectors, released after each test; and
// symbols of hand-built unit blobs that stay alive for the test.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "interface/layouts.h"
#include "interface/thread_state.h"
#include "interface/unwind.h"
#include "unit_blob_builder.h"

namespace qmtest {

class LinkStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ensure_compiler_thread_state());
    s = current_compiler_thread_state();
    gc_init();
    clearLinkBand();
    savedMode_ = s->fe.language.glsl_mode_bits;
    s->fe.language.glsl_mode_bits = 0;  // a desktop link unless a test says otherwise
  }
  void TearDown() override {
    s->fe.language.glsl_mode_bits = savedMode_;
    clearLinkBand();
    gc_release_all();
  }
  void clearLinkBand() {
    for (vec_heap_ptr*& v : s->link.regDescVectors) compiler_xfree(std::exchange(v, nullptr));
    for (vec_heap_ptr*& v : s->link.mappedVectors) compiler_xfree(std::exchange(v, nullptr));
    std::memset(&s->link.layouts, 0, sizeof s->link.layouts);
    clear_link_usage_state(&s->link.usage);
  }

  // A blob of the given symbols (and an empty main when asked, as a unit to
  // link needs), kept for the test; its records by index.
  rtl_unit_dump* blob(uint32_t shaderKind, const std::vector<BlobSymbol>& symbols,
                      bool withMain = false) {
    UnitBlobBuilder b(shaderKind);
    for (const BlobSymbol& sym : symbols) b.symbol(sym);
    if (withMain) b.function({"main"});
    auto bytes = std::make_unique<std::vector<uint8_t>>(b.build());
    auto* unit = reinterpret_cast<rtl_unit_dump*>(bytes->data());
    blobs_.push_back(std::move(bytes));
    return unit;
  }
  static rtl_symbol_record* symbolOf(rtl_unit_dump* unit, uint32_t i) {
    uint32_t offset;
    std::memcpy(&offset, reinterpret_cast<uint8_t*>(unit) + kRtlSymbolTableOffset + 4 * i, 4);
    return reinterpret_cast<rtl_symbol_record*>(reinterpret_cast<uint8_t*>(unit) +
                                                unit->symbolBlockOffset + offset);
  }
  vec_heap_ptr** vec(int index) { return &s->link.regDescVectors[index]; }
  uint32_t count(int index) {
    return s->link.regDescVectors[index] ? s->link.regDescVectors[index]->count : 0;
  }
  sl_RegDesc* desc(int index, uint32_t i) {
    return static_cast<sl_RegDesc*>(vec_heap_ptr_slots(s->link.regDescVectors[index])[i]);
  }
  uint32_t mappedCount(int index) {
    return s->link.mappedVectors[index] ? s->link.mappedVectors[index]->count : 0;
  }
  template <typename R>
  R* mapped(int index, uint32_t i) {
    return static_cast<R*>(vec_heap_ptr_slots(s->link.mappedVectors[index])[i]);
  }

  compiler_thread_state* s = nullptr;

 private:
  uint8_t savedMode_ = 0;
  std::vector<std::unique_ptr<std::vector<uint8_t>>> blobs_;
};

// Shorthands for blob types.
inline BlobType vec4Array(const char* name, uint32_t count, uint32_t use,
                          std::vector<uint8_t> bits) {
  BlobType t;
  t.name = name;
  t.size = 16 * count;
  t.arrayCount = count;
  t.useState = use;
  t.bitmap = std::move(bits);
  return t;
}
inline BlobType leaf(const char* name, uint32_t dataType, uint32_t size, uint32_t use,
                     uint32_t memberOffset = 0, int32_t offsetInSymbol = 0) {
  BlobType t;
  t.name = name;
  t.dataType = dataType;
  t.size = size;
  t.useState = use;
  t.memberOffset = memberOffset;
  t.offsetInSymbol = offsetInSymbol;
  if (dataType >= 38 && dataType <= 80) t.basicType = 8;
  return t;
}

}  // namespace qmtest
