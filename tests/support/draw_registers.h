// The registers as the draws of a recorded command stream find them, for
// tests that compare what a context's draw reaches with what a fresh
// context's draw of the same state reaches.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "cs_decoder.h"

namespace qmtest {

struct StateRegister {
  uint32_t value = 0;
  uint32_t written = 0;
};
using StateRegisters = std::map<uint32_t, StateRegister>;
using AddressedWords = std::map<std::pair<uint32_t, uint32_t>, uint32_t>;  // register, byte
struct DrawRegisters {
  StateRegisters regs;
  AddressedWords addressed;
};

// The registers as each draw of the packets finds them: every write since
// the first packet applied in order, with the bits written at all (a
// masked write sets only its mask's bits). Address words, written with a
// relocation, are left out: their values name the context's own
// allocations. So are the null addresses (zeros) of a write that carries
// addresses: a block of addresses sent again in full names no buffer in the
// slots between those used, where the draw reads none. What an address
// register points at is kept instead: the dwords the stream's inline
// uploads wrote in the first bytes from its address on (shader code,
// constants, descriptors), by their distance from it; the null entries
// (zeros) of a descriptor table are left out as the null addresses are.
std::vector<DrawRegisters> registersAtDraws(const std::vector<CsPacket>& packets);

// The bits a fresh context's draw found written that the toggled draw finds
// otherwise, one register a line, then the words behind its address
// registers that differ. Bits the fresh context never wrote hold the
// hardware's initial values, which its draw did not need to set.
std::string registerDifferences(const DrawRegisters& toggled, const DrawRegisters& fresh);

}  // namespace qmtest
