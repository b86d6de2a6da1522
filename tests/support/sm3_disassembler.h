// Text of an SM1-3 token program in the Direct3D 9 assembler's style, for
// tests that compare generated programs: lowercase, one instruction a line,
// lines joined with '\n', the first line the version ("vs_2_0") and the last
// "end". A destination's result shift goes before its modifiers
// ("mul_x2_sat"), the modifiers in the order _sat, _pp, _centroid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace qmtest {

// Text of a token program, one line per instruction; false (with a message)
// on a malformed program: a missing end token within `count` words, a clear
// bit 31 in a parameter token, an unknown opcode, a length running past the
// end.
bool disassembleSm3(const uint32_t* tokens, size_t count, std::string* text,
                    std::string* error = nullptr);

}  // namespace qmtest
