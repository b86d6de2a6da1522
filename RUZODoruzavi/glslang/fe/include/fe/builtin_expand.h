// The expansion of calls to the shading language's built-in functions.
#pragma once

#include "fe/rtl.h"
#include "fe/tree.h"

// The value of a call to a built-in of class 2 or 3.
rtx glsl_expand_builtin_call(tree exp, rtx target, rtx subtarget, machine_mode mode, int32_t ignore);
