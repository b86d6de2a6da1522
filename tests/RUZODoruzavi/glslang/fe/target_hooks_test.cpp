// The target hook record: its layout in slots, the answer of every slot
// that the compiler consults, and the target's own answers for modes,
// return values and arguments.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>

#include "fe/crx.h"
#include "fe/rtl_services.h"
#include "fe/target_hooks.h"
#include "target_fixture.h"

namespace qmtest {
namespace {

// Pins the target's hook record from two sides. The plain tests read its bytes, slot offsets,
// texts and attribute table straight from the global record, with no compile set up. The fixture
// tests run inside TargetTest's compile and reach the hooks through the record's own pointers, so
// they check both which function sits in a slot and what it answers. Hooks that would do real work
// are mostly compared by address, while those with a simple answer are called.
TEST(TargetHookRecord, LayoutIsTwoHundredTwentySlotsWithFlagBytesAtTheEnd) {
  EXPECT_EQ(kTargetHookSlots, 220);
  // Holds only where a pointer takes 8 bytes: 220 slots make 1760 bytes, and the slot arithmetic
  // below relies on the same width.
  EXPECT_EQ(sizeof(target_hook_record), 220u * 8);
  EXPECT_EQ(kTargetHookNamedSlots, 58);
  const uint8_t flagsA[8] = {0, 1, 1, 1, 0, 0, 1, 0};
  const uint8_t flagsB[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(target_hook_record.flags_a, flagsA, 8), 0);
  EXPECT_EQ(std::memcmp(target_hook_record.flags_b, flagsB, 8), 0);
  EXPECT_EQ(target_hook_record.tail_word, 0u);
  // The slot numbers the readers use.
  const std::pair<int, size_t> cited[] = {
      {11, offsetof(target_hook_record_type, integer_output_hook)},
      {24, offsetof(target_hook_record_type, constant_tables_ready_hook)},
      {35, offsetof(target_hook_record_type, unit_end_output_hook)},
      {36, offsetof(target_hook_record_type, unit_wrapup_output_hook)},
      {95, offsetof(target_hook_record_type, merge_type_attributes_hook)},
      {96, offsetof(target_hook_record_type, merge_decl_attributes_hook)},
      {127, offsetof(target_hook_record_type, function_target_setup_hook)},
      {157, offsetof(target_hook_record_type, driver_query_hook)},
      {187, offsetof(target_hook_record_type, parm_stack_slot_hook)},
      {217, offsetof(target_hook_record_type, flags_a)},
  };
  // Slot 11 has to start at byte 88 and flags_a, slot 217, at byte 1736, which leaves three slots
  // from there to the end. A field added or dropped ahead of a cited one shifts its offset and
  // fails here under its slot number.
  for (auto [slot, offset] : cited) EXPECT_EQ(offset, size_t(slot) * 8) << slot;
  EXPECT_STREQ(target_hook_record.open_paren_text, "(");
  EXPECT_STREQ(target_hook_record.four_byte_op_text, "\t.4byte\t");
  EXPECT_EQ(std::strlen(target_hook_record.switches_section_text), 18u);
  EXPECT_EQ(target_hook_record.switches_section_text[0], '.');
}

TEST(TargetHookRecord, AttributeTableHasTheInterruptRowAndAnEnd) {
  const machine_attribute_spec* t = target_hook_record.attribute_table;
  // Fatal on a mismatch, since the lines below index the table through this pointer.
  ASSERT_EQ(t, crx_attribute_table);
  EXPECT_STREQ(t[0].name, "interrupt");
  EXPECT_EQ(t[0].minArgs, 0);
  EXPECT_EQ(t[0].maxArgs, 0);
  EXPECT_EQ(t[0].declRequired, 0);
  EXPECT_EQ(t[0].typeRequired, 1);
  EXPECT_EQ(t[0].functionTypeRequired, 1);
  EXPECT_EQ(t[0].handler, nullptr);
  // The null name marks the end, so a further attribute row has to go before it.
  EXPECT_EQ(t[1].name, nullptr);
}

// Adds nothing to TargetTest but a suite name of its own; GoogleTest does not let TEST and TEST_F
// share one suite.
class TargetHooks : public TargetTest {};

// One row per slot that the compiler reads, with the slot's answer.
TEST_F(TargetHooks, EveryConsultedSlotGivesItsAnswer) {
  const target_hook_record_type& r = target_hook_record;
  // Both modes are fixed before any hook runs, because the rows for slots 92 to 94, 136 and 170
  // expect SImode.
  rtl->wordMode = SImode;
  rtl->pointerMode = SImode;
  tree vec4 = typeNode(tree_code::vector_type, V4SFmode, 16);
  tree ident = make_tree_node(tree_code::identifier_node);
  rtx address = new_rtx_ee(PLUS, SImode, make_raw_reg(SImode, 30), get_const_int(4));
  // A marker value: the row for slot 140 wants the cost hook to return false and also to leave the
  // 77 in place.
  int32_t total = 77;
  struct row {
    int slot;
    std::function<bool()> answers;
  };
  // The lambdas capture the locals above by reference and run only in the loop below, so those
  // locals have to stay in this scope. A row either calls the hook or, where a call would need
  // more set-up or show nothing, compares the pointer.
  const row rows[] = {
      {11, [&] { return r.integer_output_hook(get_const_int(5), 4, 1); }},
      {24, [&] { return r.constant_tables_ready_hook == stub_do_nothing; }},
      {35, [&] { return r.unit_end_output_hook == unit_end_output; }},
      {36, [&] { return r.unit_wrapup_output_hook == stub_do_nothing; }},
      {92, [&] { return r.libcall_compare_result_mode_hook() == SImode; }},
      {93, [&] { return r.libcall_shift_count_mode_hook() == SImode; }},
      {94, [&] { return r.unwind_word_mode_hook() == SImode; }},
      {95, [&] { return r.merge_type_attributes_hook == merge_type_attribute_lists; }},
      {96, [&] { return r.merge_decl_attributes_hook == merge_decl_attribute_lists; }},
      {108, [&] { return r.builtin_expand_hook(nullptr, nullptr, nullptr, SImode, 0) == nullptr; }},
      {110, [&] { return r.builtin_fold_hook(nullptr, nullptr, false) == nullptr; }},
      {113, [&] { return r.libfunc_setup_hook == stub_do_nothing; }},
      {118, [&] { return !r.constant_pool_forbidden_hook(get_const_int(9)); }},
      {121, [&] { return r.address_unlegitimize_hook(address) == address; }},
      {122, [&] { return !r.pool_blocks_hook(nullptr); }},
      {127, [&] { return r.function_target_setup_hook == stub_empty_hook; }},
      {129, [&] { return r.binds_locally_hook == decl_binds_locally; }},
      {130, [&] { return r.assembler_name_hook(ident) == ident; }},
      {131, [&] { return r.section_info_hook == section_info_none; }},
      {133, [&] { return r.shift_truncation_mask_hook(SImode) == 0; }},
      {135, [&] { return r.mode_extension_hook(SImode, HImode) == 0; }},
      {136, [&] { return r.pointer_mode_hook(SImode) && !r.pointer_mode_hook(DImode); }},
      {137, [&] { return r.scalar_mode_hook == default_scalar_mode_supported_p; }},
      {138, [&] { return r.vector_mode_hook(V4SFmode) && r.vector_mode_hook(V2DFmode) &&
                         !r.vector_mode_hook(V2V2SFmode) && !r.vector_mode_hook(SFmode); }},
      {140, [&] { return !r.rtx_cost_hook(address, PLUS, SET, &total, true) && total == 77; }},
      {157, [&] { return r.driver_query_hook() == 0; }},
      {167, [&] { return !r.parm_promotion_hook(vec4); }},
      {168, [&] { return !r.return_promotion_hook(vec4); }},
      {169, [&] { return !r.prototype_promotion_hook(vec4); }},
      {170, [&] {
         // The place for a returned structure is hard register 0 in SImode, whatever the null
         // function type and the 0 say.
         rtx x = r.struct_value_hook(nullptr, 0);
         return x->code == REG && GET_MODE(x) == SImode && REGNO(x) == 0;
       }},
      {171, [&] { return r.return_in_memory_hook == crx_return_in_memory; }},
      {172, [&] { return !r.return_high_part_hook(vec4); }},
      {173, [&] { return !r.pass_by_reference_hook(nullptr, SImode, vec4, true); }},
      {175, [&] { return r.incoming_varargs_hook == setup_incoming_varargs_none; }},
      {176, [&] { return !r.strict_naming_hook(nullptr); }},
      {177, [&] { return !r.varargs_override_hook(); }},
      {179, [&] { return r.memory_argument_hook == arg_must_pass_in_memory; }},
      {183, [&] { return r.function_value_hook == default_function_value_reg; }},
      {187, [&] { return r.parm_stack_slot_hook() == 1; }},
      {193, [&] { return r.expansion_start_hook == stub_do_nothing; }},
  };
  // A non-fatal check, so one run reports each slot with a wrong answer by its number.
  for (const row& x : rows) EXPECT_TRUE(x.answers()) << "slot " << x.slot;
  EXPECT_EQ(r.eh_filter_mode_hook(), SImode);
}

TEST_F(TargetHooks, ScalarModesByClassAndPrecision) {
  // BImode and TImode are refused with a plain false. A vector mode such as V2SFmode gets no
  // answer at all: the hook ends in an internal failure, tested after the loop.
  const std::pair<machine_mode, bool> modes[] = {{QImode, true},  {HImode, true}, {SImode, true},
                                                 {STmode, true},  {DImode, true}, {SFmode, true},
                                                 {DFmode, true},  {BImode, false}, {TImode, false}};
  for (auto [mode, supported] : modes)
    EXPECT_EQ(target_hook_record.scalar_mode_hook(mode), supported) << GET_MODE_NAME(mode);
  // If the hook returned normally, internalFailure would give an empty string and both substring
  // checks would fail.
  const std::string err = internalFailure([] { default_scalar_mode_supported_p(V2SFmode); });
  EXPECT_THAT(err, testing::HasSubstr("default_scalar_mode_supported_p"));
  // The location printed in the report is part of the expected text, so a changed number there
  // fails the test.
  EXPECT_THAT(err, testing::HasSubstr(":278"));
}

TEST_F(TargetHooks, ReturnValuesGoToRegisterZeroUnlessABigBlock) {
  struct {
    tree type;
    bool inMemory;
  } cases[] = {
      {typeNode(tree_code::record_type, BLKmode, 12), true},
      {typeNode(tree_code::record_type, BLKmode, 8), false},
      {typeNode(tree_code::record_type, BLKmode, -1), true},
      {typeNode(tree_code::vector_type, V4SFmode, 16), false},
      {typeNode(tree_code::real_type, SFmode, 4), false},
  };
  // Mode and size both count. A BLKmode record of 8 bytes stays out of memory and one of 12 goes
  // there, as does one of size -1, for which typeNode leaves size_unit unset. The V4SFmode vector
  // has 16 bytes, more than either, yet stays out of memory because its mode is not BLKmode.
  for (const auto& c : cases) EXPECT_EQ(target_hook_record.return_in_memory_hook(c.type, nullptr), c.inMemory);
  rtx v = target_hook_record.function_value_hook(typeNode(tree_code::vector_type, V3SFmode, 12), nullptr, false);
  EXPECT_EQ(rtlText(v), "(reg:V3SF 0 r0)");
}

TEST_F(TargetHooks, ArgumentsTravelInMemoryAndBuiltinSaveregsIsRefused) {
  int32_t words = 3;
  // A null register tells the caller to pass the argument on the stack; the unchanged count of 3
  // below shows that advancing past a V4SFmode argument uses up no argument registers either.
  EXPECT_EQ(crx_arg_register(nullptr, SImode, nullptr, true), nullptr);
  crx_arg_advance(&words, V4SFmode, nullptr, true);
  EXPECT_EQ(words, 3);
  // The hook reports an ordinary error and returns, so it is called without internalFailure, and
  // the caller still gets a usable zero constant instead of null.
  testing::internal::CaptureStderr();
  rtx zero = target_hook_record.builtin_saveregs_hook();
  EXPECT_THAT(testing::internal::GetCapturedStderr(),
              testing::HasSubstr("__builtin_saveregs not supported by this target"));
  EXPECT_EQ(zero, const0_rtx());
}

}  // namespace
}  // namespace qmtest
