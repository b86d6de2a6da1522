// Jumps on the truth value of a tree or of two compared rtx operands, with
// comparisons wider than a word split into word comparisons, and the
// pending stack adjustment (which this compiler never makes non-zero).
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

// The pending adjustment is emitted (and cleared) unless held back by the
// hold-back counter; it is always 0, so nothing is emitted.
void flush_pending_stack_adjust();
void drop_pending_stack_adjust();
void clear_pending_stack_adjust();
// The bytes of the pending adjustment and the hold-back counter.
int32_t& pending_stack_adjust();
int32_t& pending_stack_hold_back();

// A null label means: fall through in that case.
void do_jump(tree exp, rtx ifFalse, rtx ifTrue);
void jump_if_false(tree exp, rtx label);
void jump_if_true(tree exp, rtx label);
void do_compare_rtx_and_jump(rtx op0, rtx op1, rtx_code code, int32_t unsignedp, machine_mode mode, rtx size,
                             rtx ifFalse, rtx ifTrue);
rtx compare_and_get_condition(rtx op0, rtx op1, rtx_code code, int32_t unsignedp, machine_mode mode, rtx size);

// Word-wise comparisons.
void jump_by_words_equality(machine_mode mode, rtx op0, rtx op1, rtx ifFalse, rtx ifTrue);
void jump_by_words_zero(machine_mode mode, rtx op0, rtx ifFalse, rtx ifTrue);
void jump_by_words_ordered(machine_mode mode, int32_t unsignedp, rtx op0, rtx op1, rtx ifFalse, rtx ifTrue);
void jump_by_words_equality_tree(tree op0, tree op1, rtx ifFalse, rtx ifTrue);
void jump_by_words_ordered_tree(tree comparison, int32_t swap, rtx ifFalse, rtx ifTrue);
void compare_trees_and_jump(tree op0, tree op1, rtx_code signedCode, rtx_code unsignedCode, rtx ifFalse,
                            rtx ifTrue);

inline constexpr const char kDojumpSourceFile[] = "RUZODoruzavi/glslang/fe/sl_Dojump";
