// A reader of the token programs the ARB assembler writes, built from the
// token layouts alone (not from the assembler's emitter): one line of text
// per declaration, constant and instruction, for tests to compare.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arbtok {

// Decodes the tokens after the version token. A malformed program gives a
// line starting with "bad" at the place it stops.
std::vector<std::string> decode(const uint32_t* tokens, size_t count);
inline std::vector<std::string> decode(const std::vector<uint32_t>& t) { return decode(t.data(), t.size()); }

}  // namespace arbtok
