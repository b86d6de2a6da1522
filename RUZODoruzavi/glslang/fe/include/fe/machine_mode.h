// The machine modes that the software reals and their target encodings name:
// numbers as in the RTL core's mode table, where SF and DF are rows 10 and 11.
#pragma once

#include <cstdint>

enum machine_mode : uint8_t {
  VOIDmode = 0,
  SFmode = 10,
  DFmode = 11,
};
