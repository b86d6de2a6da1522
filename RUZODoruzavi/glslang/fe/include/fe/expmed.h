// Multiplication, division, shifts, bit fields and store-flag expansion.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/tree.h"

// Stores value into bitsize bits at bitnum of op0 (a register, a subreg or
// memory); an internal failure when it cannot.
void store_bit_field(rtx op0, int64_t bitsize, int64_t bitnum, machine_mode fieldmode, rtx value);
// The largest power of two known to divide an offset expression.
int64_t highest_power_of_two_factor(tree exp);
