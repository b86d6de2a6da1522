// The fields of the 64-bit hardware instruction word, shared by the encoder
// and the listers. A field is a bit position and a width; get and set work on
// the whole word. Classes of instructions reuse bit ranges (the extended
// field in bits 12-31, the condition code over the source 2 bank); the
// names say which class a field belongs to.
#pragma once

#include <cstdint>

struct ScHwField {
  uint32_t lo;
  uint32_t width;
};

constexpr uint64_t scHwFieldMask(ScHwField f) {
  return (f.width >= 64 ? ~0ull : ((1ull << f.width) - 1)) << f.lo;
}
constexpr uint32_t scHwGet(uint64_t word, ScHwField f) {
  return uint32_t((word & scHwFieldMask(f)) >> f.lo);
}
constexpr void scHwSet(uint64_t& word, ScHwField f, uint64_t value) {
  word = (word & ~scHwFieldMask(f)) | ((value << f.lo) & scHwFieldMask(f));
}
// A field of `width` bits read as two's complement.
constexpr int32_t scHwGetSigned(uint64_t word, ScHwField f) {
  const uint32_t v = scHwGet(word, f);
  const uint32_t sign = 1u << (f.width - 1);
  return int32_t((v ^ sign) - sign);
}

namespace schw::field {

// The general layout.
inline constexpr ScHwField kSrc0Reg{0, 8}, kSrc0Bank{8, 2}, kSrc0Negate{10, 1}, kSrc0Abs{11, 1},
    kSrc0Modifier{10, 2};  // negate and absolute as one 2-bit code
inline constexpr ScHwField kSrc1Reg{12, 8}, kSrc1Bank{20, 2}, kSrc1Negate{22, 1}, kSrc1Abs{23, 1},
    kSrc1Modifier{22, 2};
inline constexpr ScHwField kDestSuffix{24, 2};  // result scale: 1 x2, 2 x4, 3 x8
inline constexpr ScHwField kCondition{25, 3};   // rows that carry a condition code
inline constexpr ScHwField kSrc2Bank{26, 2}, kSrc2Negate{28, 1}, kSrc2Abs{29, 1},
    kSrc2Modifier{28, 2};
inline constexpr ScHwField kConditionWrite{29, 1};  // the condition-code-write rows
inline constexpr ScHwField kSign{30, 1};
inline constexpr ScHwField kSaturate{31, 1};
inline constexpr ScHwField kKeyLow{32, 8};   // opcode key bits 0-7
inline constexpr ScHwField kSrc2Reg{32, 8};  // FMAD, FMAD2, SEL
inline constexpr ScHwField kReduction{32, 4};
inline constexpr ScHwField kDestReg{40, 8}, kDestBank{48, 2};
inline constexpr ScHwField kKeyHigh{50, 5};  // opcode key bits 8-12
inline constexpr ScHwField kPredReg{55, 4}, kPredNegate{59, 1};
inline constexpr ScHwField kRepeat{60, 2};  // repeat count minus one
inline constexpr ScHwField kPlus{62, 1};    // second grouping flag, printed " +"
inline constexpr ScHwField kHash{63, 1};    // issues together with the next, printed " #"

// Class-specific layouts.
inline constexpr ScHwField kSrc0Shift{22, 6};     // words with class bit 0x00080000
inline constexpr ScHwField kExtended{12, 20};     // the extended field in place of source 1
inline constexpr ScHwField kImmediate16{12, 16};  // the general extended immediate
inline constexpr ScHwField kImmediate13{12, 13};  // ICMPI
inline constexpr ScHwField kImmediate10{12, 10};  // words with class bit 0x00080000
inline constexpr ScHwField kImmediate32{0, 32};   // a 32-bit immediate in place of source 0
inline constexpr ScHwField kBranchOffset{12, 18};  // two's complement, from the branch itself
inline constexpr ScHwField kBranchOffsetListed{12, 16};  // the part the word lister reads
inline constexpr ScHwField kDelaySlots{40, 5};
inline constexpr ScHwField kBranchField{45, 3};
inline constexpr ScHwField kSamplerResource{16, 8}, kSamplerSampler{24, 8};
inline constexpr ScHwField kSamplerWriteMask{12, 4};  // also EMIT, EMITCUT, EMITCLR
inline constexpr ScHwField kMemoryWriteMask{22, 4};   // LDT to GM_EX
inline constexpr ScHwField kInputVertex{12, 8}, kInputCount{20, 2}, kInputGroup{22, 2};
inline constexpr ScHwField kInputEnd{25, 1};
inline constexpr ScHwField kEmitMask{12, 4}, kEmitGroup{18, 4}, kEmitOutput{22, 5},
    kEmitValid{16, 1}, kEmitEnd{17, 1};
inline constexpr ScHwField kEmitIoIndex{12, 8}, kEmitIoMask{22, 4}, kEmitIoGroup{28, 4},
    kEmitIoValid{26, 1}, kEmitIoEnd{27, 1};
inline constexpr ScHwField kConstBuffer{12, 8}, kConstComponent{20, 2}, kConstOffset{23, 9};
inline constexpr ScHwField kLoopCounter{0, 2};  // LPCMP, LPCMPI
inline constexpr ScHwField kReplComponent{12, 8};
inline constexpr ScHwField kStartChannel{22, 2};  // interpolation keys 0x1400-0x1421

}  // namespace schw::field

// The opcode key an instruction word carries (13 bits).
constexpr uint32_t scHwWordKey(uint64_t word) {
  return scHwGet(word, schw::field::kKeyLow) | scHwGet(word, schw::field::kKeyHigh) << 8;
}

namespace schw::field {
inline constexpr ScHwField kJumpOffset{0, 32};  // JUMP: a 32-bit offset in place of source 0
// Flag bits of particular rows.
inline constexpr ScHwField kEmitFlag{31, 1};          // EMIT to EMITCLR: Et, for EMITCLR Ft
inline constexpr ScHwField kEmitRenderTarget{22, 5};  // EMITCLR
inline constexpr ScHwField kIldPf{26, 1}, kIldEndPf{27, 1};  // the word ILD alone
inline constexpr ScHwField kFltfxPackCc{28, 1};       // FLTFX
inline constexpr ScHwField kItmRc{29, 1};             // ITML, ITMS
inline constexpr ScHwField kIntpZ{28, 1};  // INTP_LINEAR, _CENTROID, _SAMP, _SAMP_IS, _PROG_LINEAR(I)
inline constexpr ScHwField kIntpMovMskR{22, 1}, kIntpMovMskS{23, 1};  // INTP_MOVMSK
inline constexpr ScHwField kIntpMovPosY{20, 1}, kIntpMovPosC{21, 1},
    kIntpMovPosF{22, 1};  // INTP_MOVPOS, INTP_MOVPOS_IS
}  // namespace schw::field

// The condition codes of the 3-bit condition field.
namespace schw::cond {
inline constexpr uint32_t kNone = 0, kGt = 1, kEq = 2, kGe = 3, kLt = 4, kNe = 5, kLe = 6,
                          kAlways = 7;
}  // namespace schw::cond

// The register banks of the 2-bit bank fields.
namespace schw::bank {
inline constexpr uint32_t kGeneral = 0;   // R n
inline constexpr uint32_t kIndirect = 1;  // a source CR-I n; a destination through R n
inline constexpr uint32_t kSpecial = 2;   // predicate and special registers (schw::sreg)
inline constexpr uint32_t kNr = 3;        // a source NR n
}  // namespace schw::bank

// The register numbers of bank 2.
namespace schw::sreg {
inline constexpr uint32_t kPredicateFirst = 0, kPredicateCount = 16;  // P0-P15
// The condition-code flags as sources.
inline constexpr uint32_t kCcrN = 16, kCcrZ = 17, kCcrV = 18, kCcrC = 19, kCcrNan = 20;
inline constexpr uint32_t kIfwd = 32, kCc = 36, kOpb = 37, kSfwd = 47;
inline constexpr uint32_t kAdr = 64;  // a destination only
inline constexpr uint32_t kBfr = 80, kLink = 96;
// CRF[ILPCn]: a destination 112 + n; a source by the lowest bit.
inline constexpr uint32_t kCrfIlpcFirst = 112, kCrfIlpcCount = 8;
// Loop counters: LPC0-LPC3 as a source by the two lowest bits.
inline constexpr uint32_t kLpcFirst = 120, kLpcCount = 8;
// Predefined constants as sources, selected by the three lowest bits.
inline constexpr uint32_t kPdcFirst = 128, kPdcCount = 16;
inline constexpr uint32_t kPdcZero = 0, kPdcOne = 1, kPdcHalf = 2, kPdcMinusOne = 3,
                          kPdcPlusOne = 4, kPdcTwo = 5, kPdcFour = 6, kPdcQuarter = 7;
inline constexpr uint32_t kVoid = 240;
}  // namespace schw::sreg
