// Reader of SM1-3 token programs (the Direct3D 9 shader token stream with the
// private opcodes 0x61-0x75) into one record per unit, shared by the test
// disassembler and the vs_2_0 interpreter. It checks the layout only: bit 31
// of every parameter token, opcodes that have a row, lengths that stay inside
// the program, and an end token within the given words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

inline constexpr uint32_t kSm3RegTemp = 0, kSm3RegInput = 1, kSm3RegConst = 2, kSm3RegAddr = 3,
                          kSm3RegRast = 4, kSm3RegAttr = 5, kSm3RegTexOut = 6, kSm3RegConstInt = 7,
                          kSm3RegColorOut = 8, kSm3RegDepthOut = 9, kSm3RegSampler = 10,
                          kSm3RegConstBool = 14, kSm3RegLoop = 15, kSm3RegMisc = 17,
                          kSm3RegLabel = 18, kSm3RegPredicate = 19, kSm3RegGenericOut = 20,
                          kSm3RegGenericIn = 21;

inline constexpr uint32_t kSm3OpLoop = 0x1b, kSm3OpDcl = 0x1f, kSm3OpIfc = 0x29,
                          kSm3OpBreakc = 0x2d, kSm3OpDefb = 0x2f, kSm3OpDefi = 0x30,
                          kSm3OpTex = 0x42, kSm3OpDef = 0x51, kSm3OpSetp = 0x5e, kSm3OpSwz = 0x68;

struct Sm3Version {
  bool pixel = false;
  uint32_t major = 0, minor = 0;
  bool atLeast(uint32_t ma, uint32_t mi) const { return major > ma || (major == ma && minor >= mi); }
};

// The register a relative operand is addressed by, with its component.
struct Sm3RelAddr {
  uint32_t type = kSm3RegAddr, number = 0, component = 0;
};

struct Sm3Dest {
  uint32_t type = 0, number = 0;
  uint32_t mask = 0xF;      // bit 0 x
  uint32_t modifier = 0;    // bit 0 saturate, bit 1 partial precision, bit 2 centroid
  uint32_t shift = 0;       // token bits 24-27
  bool relative = false;
  Sm3RelAddr rel;
};

struct Sm3Source {
  uint32_t type = 0, number = 0;
  uint32_t swizzle = 0xE4;  // 2 bits per selector, x lowest
  uint32_t modifier = 0;    // token bits 24-27
  bool relative = false;
  Sm3RelAddr rel;
  uint32_t selector(int c) const { return (swizzle >> (2 * c)) & 3; }
};

enum class Sm3UnitKind { Instruction, Comment, Phase };

struct Sm3Unit {
  Sm3UnitKind kind = Sm3UnitKind::Instruction;
  size_t offset = 0;           // word index of the unit's first token
  uint32_t opcode = 0;
  uint32_t control = 0;        // token bits 16-23
  bool predicated = false, coissue = false;
  bool hasDest = false;
  Sm3Dest dest;
  Sm3Source predicate;         // modifier 13 when negated
  std::vector<Sm3Source> sources;
  uint32_t usage = 0;          // dcl: the usage token
  uint32_t literals[4] = {};   // def, defi (4), defb (1), swz (1: the selector word)
  uint32_t commentWords = 0;
};

struct Sm3OpInfo {
  const char* name;  // nullptr: a row without a name
  uint8_t dests, sources;
  bool valid;
};

// The opcode's row; nullptr for numbers without one (0x31-0x3f, above 0x75).
const Sm3OpInfo* sm3OpInfo(uint32_t opcode);

// Reads the program up to and including its end token. On a malformed
// program returns false with a message naming the word where it failed.
bool decodeSm3(const uint32_t* tokens, size_t count, Sm3Version* version,
               std::vector<Sm3Unit>* units, std::string* error);

}  // namespace qmtest
