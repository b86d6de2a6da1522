// The operation expanders that the operand helpers call: an operation of an
// rtx code through the operation tables, multiplication and division, and
// the conversions between floats and integers.
#pragma once

#include <cstdint>

#include "fe/rtl.h"
#include "fe/expmed.h"
#include "fe/tree.h"

#include "fe/optabs.h"
