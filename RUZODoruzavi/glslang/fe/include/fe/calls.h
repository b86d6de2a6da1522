// Calls of functions and of library routines.
#pragma once

#include <cstdint>

#include "fe/rtl.h"

// A call of a library routine for its value: the arguments follow as
// (value, mode) pairs. Library routines cannot be called on this target,
// so it ends the compile in an internal failure.
rtx emit_library_call_value(rtx function, rtx value, int32_t kind, machine_mode outmode, int32_t nargs, ...);
