// The RTL layer's tests: a compile's shared RTL objects set up around each
// test and a function's emit state begun, all released again afterwards.
#pragma once

#include <gtest/gtest.h>

#include "fe/emit_rtl.h"
#include "fe/rtl_core.h"
#include "fe_fixture.h"

namespace qmtest {

// The per-compile set-up of the RTL layer, in the compile driver's order.
inline void rtlCompileSetUp() {
  init_reg_class_sets();
  init_emit_tables_once(0);
  init_num_sign_bit_copies_in_rep();
  init_emit_fixed_regs();
  init_reg_class_tables();
  init_alias_tables();
}

// Its end-of-compile resets, in the compile driver's order.
inline void rtlCompileReset() {
  release_list_caches();
  release_emit_constants();
  reset_reg_class_data();
  reset_emit_tables();
}

class RtlTest : public FeTest {
 protected:
  void SetUp() override {
    FeTest::SetUp();
    rtlCompileSetUp();
    init_emit();
    rtl = &st->rtl;
  }
  void TearDown() override {
    current_compiler_proper_state()->options.words.optimize = 0;
    rtlCompileReset();
    FeTest::TearDown();
  }
  compiler_rtl_band* rtl = nullptr;
};

}  // namespace qmtest
