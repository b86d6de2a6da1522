// The RTL printer: an rtx or an insn chain as parenthesised text.
#pragma once

#include <cstdio>

#include "fe/rtl.h"

// One rtx at an indentation depth; the caller's closing-parenthesis flag and
// depth are kept.
void print_inline_rtx(FILE* out, rtx x, int indent);
void debug_rtx(rtx x);
// n insns from x (n > 0), |n| around it (n < 0) or x alone (n = 0).
rtx debug_rtx_list(rtx x, int n);
void debug_rtx_range(rtx start, rtx end);
rtx debug_rtx_find(rtx x, int uid);
void print_rtl(FILE* out, rtx x);
void print_rtl_single(FILE* out, rtx x);
void print_simple_rtl(FILE* out, rtx x);
// The pattern name of a recognised insn code, or null.
const char* insn_pattern_name(int32_t code);
