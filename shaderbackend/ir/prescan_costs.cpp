// The pre-scan's cost rows. Every opcode with an instruction has its
// destination and source counts, its flow flag, one IL record (a few expand
// to more) and the hardware instructions its lowering typically emits, per
// written component for the component-wise operations.
#include <array>
#include <cstddef>

#include "shaderbackend/ir/prescan.h"

namespace {

// One run of opcodes first..last sharing a row.
struct CostRun {
  uint16_t first, last;
  uint8_t dsts, flowOp, srcs, ilRecords;
  uint16_t hwPerComponent;
  uint8_t perComponent;
};

// clang-format off
constexpr CostRun kMainRuns[] = {
    // SM1-3 opcodes
    {0x00, 0x00, 0, 0, 0, 1, 0, 0},    // nop
    {0x01, 0x01, 1, 0, 1, 1, 1, 1},    // mov
    {0x02, 0x03, 1, 0, 2, 1, 1, 1},    // add, sub
    {0x04, 0x04, 1, 0, 3, 1, 1, 1},    // mad
    {0x05, 0x05, 1, 0, 2, 1, 1, 1},    // mul
    {0x06, 0x06, 1, 0, 1, 1, 1, 0},    // rcp
    {0x07, 0x07, 1, 0, 1, 1, 2, 0},    // rsq
    {0x08, 0x08, 1, 0, 2, 1, 3, 0},    // dp3
    {0x09, 0x09, 1, 0, 2, 1, 4, 0},    // dp4
    {0x0A, 0x0B, 1, 0, 2, 1, 1, 1},    // min, max
    {0x0C, 0x0D, 1, 0, 2, 1, 2, 1},    // slt, sge
    {0x0E, 0x0F, 1, 0, 1, 1, 2, 0},    // exp, log
    {0x10, 0x10, 1, 0, 1, 1, 10, 0},   // lit
    {0x11, 0x11, 1, 0, 2, 1, 4, 0},    // dst
    {0x12, 0x12, 1, 0, 3, 1, 2, 1},    // lrp
    {0x13, 0x13, 1, 0, 1, 1, 1, 1},    // frc
    {0x14, 0x14, 1, 0, 2, 5, 4, 0},    // m4x4
    {0x15, 0x15, 1, 0, 2, 1, 4, 0},    // m4x3
    {0x16, 0x16, 1, 0, 2, 1, 3, 0},    // m3x4
    {0x17, 0x17, 1, 0, 2, 3, 3, 0},    // m3x3
    {0x18, 0x18, 1, 0, 2, 1, 3, 0},    // m3x2
    {0x19, 0x19, 0, 1, 1, 1, 2, 0},    // call
    {0x1A, 0x1A, 0, 1, 1, 1, 3, 0},    // callnz
    {0x1B, 0x1B, 0, 1, 2, 1, 3, 0},    // loop
    {0x1C, 0x1C, 0, 1, 0, 1, 1, 0},    // ret
    {0x1D, 0x1D, 0, 1, 0, 1, 2, 0},    // endloop
    {0x1E, 0x1E, 0, 1, 1, 1, 1, 0},    // label
    {0x1F, 0x1F, 0, 0, 0, 1, 0, 0},    // dcl
    {0x20, 0x20, 1, 0, 2, 1, 3, 0},    // pow
    {0x21, 0x21, 1, 0, 2, 1, 2, 1},    // crs
    {0x22, 0x22, 1, 0, 2, 1, 3, 1},    // sgn
    {0x23, 0x23, 1, 0, 1, 1, 1, 1},    // abs
    {0x24, 0x24, 1, 0, 1, 4, 4, 1},    // nrm
    {0x25, 0x25, 1, 0, 3, 1, 14, 0},   // sincos
    {0x26, 0x26, 0, 1, 1, 1, 3, 0},    // rep
    {0x27, 0x27, 0, 1, 0, 1, 2, 0},    // endrep
    {0x28, 0x28, 0, 1, 1, 1, 2, 0},    // if
    {0x29, 0x29, 0, 1, 2, 2, 3, 0},    // if with comparison
    {0x2A, 0x2C, 0, 1, 0, 1, 1, 0},    // else, endif, break
    {0x2D, 0x2D, 0, 1, 2, 1, 2, 0},    // break with comparison
    {0x2E, 0x2E, 1, 0, 1, 1, 2, 1},    // mova
    {0x2F, 0x30, 0, 0, 0, 1, 0, 0},    // defb, defi
    {0x40, 0x40, 1, 0, 1, 1, 1, 1},    // texcoord
    {0x41, 0x41, 1, 0, 0, 1, 2, 0},    // texkill
    {0x42, 0x42, 1, 0, 1, 1, 2, 0},    // tex
    {0x43, 0x43, 1, 0, 1, 1, 4, 0},    // texbem
    {0x44, 0x44, 1, 0, 1, 1, 6, 0},    // texbeml
    {0x45, 0x46, 1, 0, 1, 1, 2, 0},    // texreg2ar, texreg2gb
    {0x47, 0x47, 1, 0, 1, 1, 3, 0},    // texm3x2pad
    {0x48, 0x48, 1, 0, 1, 1, 5, 0},    // texm3x2tex
    {0x49, 0x49, 1, 0, 1, 1, 3, 0},    // texm3x3pad
    {0x4A, 0x4A, 1, 0, 1, 1, 5, 0},    // texm3x3tex
    {0x4C, 0x4C, 1, 0, 2, 1, 12, 0},   // texm3x3spec
    {0x4D, 0x4D, 1, 0, 1, 1, 12, 0},   // texm3x3vspec
    {0x4E, 0x4F, 1, 0, 1, 1, 1, 0},    // expp, logp
    {0x50, 0x50, 1, 0, 3, 1, 2, 1},    // cnd
    {0x51, 0x51, 0, 0, 0, 1, 0, 0},    // def
    {0x52, 0x52, 1, 0, 1, 1, 2, 0},    // texreg2rgb
    {0x53, 0x53, 1, 0, 1, 1, 5, 0},    // texdp3tex
    {0x54, 0x54, 1, 0, 1, 1, 6, 0},    // texm3x2depth
    {0x55, 0x55, 1, 0, 1, 1, 3, 0},    // texdp3
    {0x56, 0x56, 1, 0, 1, 1, 3, 1},    // texm3x3
    {0x57, 0x57, 1, 0, 0, 1, 2, 0},    // texdepth
    {0x58, 0x58, 1, 0, 3, 1, 2, 1},    // cmp
    {0x59, 0x59, 1, 0, 2, 1, 3, 1},    // bem
    {0x5A, 0x5A, 1, 0, 3, 1, 2, 0},    // dp2add
    {0x5B, 0x5C, 1, 0, 1, 1, 1, 1},    // dsx, dsy
    {0x5D, 0x5D, 1, 0, 4, 1, 3, 0},    // texldd
    {0x5E, 0x5E, 1, 0, 2, 1, 1, 1},    // setp
    {0x5F, 0x5F, 1, 0, 2, 1, 2, 0},    // texldl
    {0x60, 0x60, 0, 1, 1, 1, 2, 0},    // breakp
    {0x62, 0x64, 1, 0, 3, 1, 1, 1},    // reserved, refused by their check
    {0x65, 0x65, 1, 0, 1, 1, 2, 1},    // arl
    {0x66, 0x66, 1, 0, 2, 1, 4, 0},    // dph
    {0x67, 0x67, 1, 0, 1, 1, 1, 1},    // flr
    {0x68, 0x68, 0, 0, 0, 1, 4, 0},    // swz
    {0x69, 0x6A, 1, 0, 1, 1, 7, 0},    // sin, cos
    {0x6B, 0x6B, 1, 0, 1, 1, 2, 1},    // the second slt
    {0x6C, 0x6C, 1, 0, 4, 1, 3, 0},    // sample_c
    {0x6D, 0x6D, 1, 0, 1, 1, 10, 0},   // the second lit
    {0x6F, 0x6F, 1, 0, 2, 1, 1, 1},    // and
    {0x70, 0x70, 0, 1, 0, 1, 1, 0},    // continue
    {0x71, 0x71, 1, 0, 1, 1, 3, 0},    // tex_c
    {0x72, 0x72, 1, 0, 2, 1, 3, 0},    // texldl_c
    {0x73, 0x73, 1, 0, 3, 1, 3, 0},    // tex_flt4_po_w
    {0x74, 0x75, 1, 0, 2, 1, 2, 1},    // sne, sgt
    // SM4/SM5 opcodes
    {0x80, 0x81, 1, 0, 2, 1, 1, 1},    // add, and
    {0x82, 0x82, 0, 1, 0, 1, 1, 0},    // break
    {0x83, 0x84, 0, 1, 1, 1, 2, 0},    // breakc, call
    {0x85, 0x85, 0, 1, 2, 1, 3, 0},    // callc
    {0x86, 0x86, 0, 1, 1, 1, 2, 0},    // case
    {0x87, 0x87, 0, 1, 0, 1, 1, 0},    // continue
    {0x88, 0x88, 0, 1, 1, 1, 2, 0},    // continuec
    {0x89, 0x89, 0, 0, 0, 1, 1, 0},    // cut
    {0x8A, 0x8A, 0, 1, 0, 1, 1, 0},    // default
    {0x8B, 0x8C, 1, 0, 1, 1, 1, 1},    // deriv_rtx, deriv_rty
    {0x8D, 0x8D, 0, 0, 1, 1, 2, 0},    // discard
    {0x8E, 0x8E, 1, 0, 2, 1, 2, 1},    // div
    {0x8F, 0x8F, 1, 0, 2, 1, 2, 0},    // dp2
    {0x90, 0x90, 1, 0, 2, 1, 3, 0},    // dp3
    {0x91, 0x91, 1, 0, 2, 1, 4, 0},    // dp4
    {0x92, 0x92, 0, 1, 0, 1, 1, 0},    // else
    {0x93, 0x93, 0, 0, 0, 1, 4, 0},    // emit
    {0x94, 0x94, 0, 0, 0, 1, 5, 0},    // emitcut
    {0x95, 0x95, 0, 1, 0, 1, 1, 0},    // endif
    {0x96, 0x96, 0, 1, 0, 1, 2, 0},    // endloop
    {0x97, 0x97, 0, 1, 0, 1, 1, 0},    // endswitch
    {0x98, 0x98, 1, 0, 2, 1, 1, 1},    // eq
    {0x99, 0x9C, 1, 0, 1, 1, 1, 1},    // exp, frc, ftoi, ftou
    {0x9D, 0x9E, 1, 0, 2, 1, 1, 1},    // ge, iadd
    {0x9F, 0x9F, 0, 1, 1, 1, 2, 0},    // if
    {0xA0, 0xA2, 1, 0, 2, 1, 1, 1},    // ieq, ige, ilt
    {0xA3, 0xA3, 1, 0, 3, 1, 2, 1},    // imad
    {0xA4, 0xA5, 1, 0, 2, 1, 1, 1},    // imax, imin
    {0xA6, 0xA6, 2, 0, 2, 1, 2, 1},    // imul
    {0xA7, 0xA7, 1, 0, 2, 1, 1, 1},    // ine
    {0xA8, 0xA8, 1, 0, 1, 1, 1, 1},    // ineg
    {0xA9, 0xAA, 1, 0, 2, 1, 1, 1},    // ishl, ishr
    {0xAB, 0xAB, 1, 0, 1, 1, 1, 1},    // itof
    {0xAC, 0xAC, 0, 1, 1, 1, 1, 0},    // label
    {0xAD, 0xAD, 1, 0, 2, 1, 2, 0},    // ld
    {0xAE, 0xAE, 1, 0, 3, 1, 3, 0},    // ld_ms
    {0xAF, 0xAF, 1, 0, 1, 1, 1, 1},    // log
    {0xB0, 0xB0, 0, 1, 0, 1, 3, 0},    // loop
    {0xB1, 0xB1, 1, 0, 2, 1, 1, 1},    // lt
    {0xB2, 0xB2, 1, 0, 3, 1, 1, 1},    // mad
    {0xB3, 0xB4, 1, 0, 2, 1, 1, 1},    // min, max
    {0xB5, 0xB5, 0, 0, 0, 1, 1, 1},    // customdata
    {0xB6, 0xB6, 1, 0, 1, 1, 1, 1},    // mov
    {0xB7, 0xB7, 1, 0, 3, 1, 1, 1},    // movc
    {0xB8, 0xB9, 1, 0, 2, 1, 1, 1},    // mul, ne
    {0xBA, 0xBA, 0, 0, 0, 1, 0, 0},    // nop
    {0xBB, 0xBB, 1, 0, 1, 1, 1, 1},    // not
    {0xBC, 0xBC, 1, 0, 2, 1, 1, 1},    // or
    {0xBD, 0xBD, 1, 0, 2, 1, 4, 0},    // resinfo
    {0xBE, 0xBE, 0, 1, 0, 1, 1, 0},    // ret
    {0xBF, 0xBF, 0, 1, 1, 1, 2, 0},    // retc
    {0xC0, 0xC4, 1, 0, 1, 1, 1, 1},    // round_ne, round_ni, round_pi, round_z, rsq
    {0xC5, 0xC5, 1, 0, 3, 1, 2, 0},    // sample
    {0xC6, 0xC7, 1, 0, 4, 1, 3, 0},    // sample_c, sample_c_lz
    {0xC8, 0xC8, 1, 0, 4, 1, 2, 0},    // sample_l
    {0xC9, 0xC9, 1, 0, 5, 1, 3, 0},    // sample_d
    {0xCA, 0xCA, 1, 0, 4, 1, 2, 0},    // sample_b
    {0xCB, 0xCB, 1, 0, 1, 1, 2, 1},    // sqrt
    {0xCC, 0xCC, 0, 1, 1, 1, 2, 0},    // switch
    {0xCD, 0xCD, 2, 0, 1, 1, 7, 1},    // sincos
    {0xCE, 0xCE, 2, 0, 2, 1, 30, 1},   // udiv
    {0xCF, 0xD0, 1, 0, 2, 1, 1, 1},    // ult, uge
    {0xD1, 0xD1, 2, 0, 2, 1, 2, 1},    // umul
    {0xD2, 0xD2, 1, 0, 3, 1, 2, 1},    // umad
    {0xD3, 0xD5, 1, 0, 2, 1, 1, 1},    // umax, umin, ushr
    {0xD6, 0xD6, 1, 0, 1, 1, 1, 1},    // utof
    {0xD7, 0xD7, 1, 0, 2, 1, 1, 1},    // xor
    {0xD8, 0xEB, 0, 0, 0, 1, 0, 0},    // declarations, reserved1
    {0xEC, 0xED, 1, 0, 3, 1, 2, 0},    // lod, gather4
    {0xEE, 0xEE, 1, 0, 2, 1, 2, 0},    // samplepos
    {0xEF, 0xEF, 1, 0, 1, 1, 1, 0},    // sampleinfo
    {0xF0, 0xF0, 1, 0, 4, 1, 3, 0},    // filt4_po_w
    {0xF1, 0xF1, 0, 0, 0, 1, 0, 0},    // hs_decls
    {0xF2, 0xF4, 0, 0, 0, 1, 1, 0},    // hull phases
    {0xF5, 0xF5, 0, 0, 1, 1, 4, 0},    // emit_stream
    {0xF6, 0xF6, 0, 0, 0, 1, 1, 0},    // cut_stream
    {0xF7, 0xF7, 0, 0, 0, 1, 5, 0},    // emitthencut_stream
    {0xF8, 0xF8, 0, 0, 0, 1, 2, 0},    // fcall
    {0xF9, 0xF9, 1, 0, 1, 1, 2, 0},    // bufinfo
    {0xFA, 0xFD, 1, 0, 1, 1, 1, 1},    // coarse and fine derivatives
    {0xFE, 0xFF, 1, 0, 4, 1, 3, 0},    // gather4_c, gather4_po
    {0x100, 0x100, 1, 0, 5, 1, 3, 0},  // gather4_po_c
    {0x101, 0x103, 1, 0, 1, 1, 1, 1},  // rrcp, f32tof16, f16tof32
    {0x104, 0x105, 2, 0, 2, 1, 2, 1},  // uaddc, usubb
    {0x106, 0x109, 1, 0, 1, 1, 1, 1},  // countbits, firstbit_*
    {0x10A, 0x10B, 1, 0, 3, 1, 3, 1},  // ubfe, ibfe
    {0x10C, 0x10C, 1, 0, 4, 1, 3, 1},  // bfi
    {0x10D, 0x10D, 1, 0, 1, 1, 1, 1},  // bfrev
    {0x10E, 0x10E, 2, 0, 3, 1, 2, 1},  // swapc
    {0x10F, 0x122, 0, 0, 0, 1, 0, 0},  // SM5 declarations
    {0x123, 0x126, 1, 0, 2, 1, 2, 0},  // ld_uav_typed, st_uav_typed, ld_raw, st_raw
    {0x127, 0x128, 1, 0, 3, 1, 3, 0},  // ld_struct, st_struct
    {0x129, 0x12B, 1, 0, 2, 1, 2, 0},  // atomic_and, _or, _xor
    {0x12C, 0x12C, 1, 0, 3, 1, 2, 0},  // atomic_cmp_store
    {0x12D, 0x131, 1, 0, 2, 1, 2, 0},  // atomic_iadd to atomic_umin
    {0x132, 0x133, 2, 0, 0, 1, 2, 0},  // imm_atomic_alloc, _consume
    {0x134, 0x138, 2, 0, 2, 1, 2, 0},  // imm_atomic_iadd to _exch
    {0x139, 0x139, 2, 0, 3, 1, 2, 0},  // imm_atomic_cmp_exch
    {0x13A, 0x13D, 2, 0, 2, 1, 2, 0},  // imm_atomic_imax to _umin
    {0x13E, 0x13E, 0, 0, 0, 1, 1, 0},  // sync
    {0x13F, 0x13F, 0, 0, 0, 1, 0, 0},  // dadd
    {0x140, 0x146, 1, 0, 2, 1, 2, 1},  // dmax, dmin, dmul, deq, dge, dlt, dne
    {0x147, 0x147, 1, 0, 1, 1, 2, 1},  // dmov
    {0x148, 0x148, 1, 0, 3, 1, 2, 1},  // dmovc
    {0x149, 0x14A, 0, 0, 0, 1, 0, 0},  // dtof, ftod
    {0x14B, 0x14C, 1, 0, 2, 1, 2, 0},  // eval_snapped, eval_sample_index
    {0x14D, 0x14D, 1, 0, 1, 1, 2, 0},  // eval_centroid
    {0x14E, 0x154, 0, 0, 0, 1, 0, 0},  // instance-count declaration; no-code rows
    {0x155, 0x155, 1, 0, 3, 1, 200, 0},  // msad
    {0x156, 0x15B, 0, 0, 0, 1, 0, 0},  // no-code rows
};

constexpr CostRun kPrivateRuns[] = {
    {0x280, 0x280, 2, 0, 1, 1, 0, 0},  // asincos (no code)
    {0x281, 0x281, 1, 0, 2, 1, 0, 0},  // atan (no code)
    {0x282, 0x282, 1, 0, 2, 1, 3, 0},  // pow
    {0x283, 0x284, 1, 0, 1, 1, 2, 0},  // expe, loge
    {0x285, 0x285, 1, 0, 1, 1, 2, 1},  // sign
    {0x286, 0x286, 1, 0, 2, 1, 3, 1},  // mod
    {0x287, 0x287, 1, 0, 3, 1, 2, 1},  // mix
    {0x288, 0x288, 1, 0, 2, 1, 2, 1},  // step
    {0x289, 0x289, 1, 0, 3, 1, 9, 1},  // sstep
    {0x28A, 0x28A, 1, 0, 2, 1, 2, 1},  // crs3
    {0x28B, 0x28B, 1, 0, 1, 1, 3, 1},  // nrm2
    {0x28C, 0x28C, 1, 0, 1, 1, 4, 1},  // nrm3
    {0x28D, 0x28D, 1, 0, 1, 1, 5, 1},  // nrm4
    {0x28E, 0x28F, 1, 0, 1, 1, 4, 0},  // any, all
    {0x290, 0x290, 1, 0, 1, 1, 0, 0},  // noise (no code)
    {0x291, 0x292, 1, 0, 4, 1, 3, 0},  // sample_c_l, sample_c_b
    {0x293, 0x293, 1, 0, 5, 1, 3, 0},  // sample_c_d
    {0x294, 0x294, 1, 0, 2, 1, 2, 1},  // deal
    {0x295, 0x295, 0, 0, 0, 1, 0, 0},  // shuffle (no code)
    {0x296, 0x296, 1, 0, 3, 1, 4, 0},  // pack
    {0x297, 0x297, 1, 0, 2, 1, 4, 0},  // unpack
    {0x298, 0x29A, 0, 0, 0, 1, 0, 0},  // imul_pp, sad, dpn (no code)
    {0x29B, 0x29D, 1, 0, 2, 1, 2, 1},  // ave, clamp, iclamp
    {0x29E, 0x29F, 1, 0, 4, 1, 0, 0},  // load, store (no code)
    {0x2A0, 0x2A0, 1, 0, 0, 1, 0, 0},  // dcl_res_addr (no code)
    {0x2A1, 0x2A1, 1, 0, 2, 1, 1, 1},  // nor
    {0x2A2, 0x2A2, 0, 0, 0, 1, 0, 0},  // isum (no code)
    {0x2A3, 0x2A3, 2, 0, 3, 1, 30, 1},  // idiv
    {0x2A4, 0x2A5, 1, 0, 1, 1, 2, 1},  // isInf, isNan
};
// clang-format on

// Rows without an instruction cost one IL record and nothing else.
template <std::size_t N, size_t R>
constexpr std::array<ScPrescanCost, N> buildTable(uint32_t base, const CostRun (&runs)[R]) {
  std::array<ScPrescanCost, N> rows{};
  for (uint32_t i = 0; i < N; ++i) rows[i] = ScPrescanCost{base + i, 0, 0, 0, 1, 0, 0};
  for (const CostRun& r : runs)
    for (uint32_t op = r.first; op <= r.last; ++op)
      rows[op - base] = ScPrescanCost{op, r.dsts, r.flowOp, r.srcs, r.ilRecords,
                                      r.hwPerComponent, r.perComponent};
  return rows;
}

constexpr auto kMainTable = buildTable<kScPrescanMainRows>(0, kMainRuns);
constexpr auto kPrivateTable = buildTable<kScPrescanPrivateRows>(kScPrescanPrivateFirst,
                                                                  kPrivateRuns);

// The runs stay inside their tables and in order, so no row is written twice.
template <std::size_t R>
constexpr bool runsFit(const CostRun (&runs)[R], uint32_t base, uint32_t end) {
  uint32_t next = base;
  for (const CostRun& r : runs) {
    if (r.first < next || r.last < r.first || r.last >= end) return false;
    next = r.last + 1u;
  }
  return true;
}
static_assert(runsFit(kMainRuns, 0, 0x15C));
static_assert(runsFit(kPrivateRuns, kScPrescanPrivateFirst, kScPrescanPrivateUsedEnd));

}  // namespace

const ScPrescanCost* scPrescanMainCosts() { return kMainTable.data(); }
const ScPrescanCost* scPrescanPrivateCosts() { return kPrivateTable.data(); }

const ScPrescanCost* scPrescanCostRow(uint32_t opcode) {
  if (opcode < kScPrescanMainRows) return &kMainTable[opcode];
  if (opcode >= kScPrescanPrivateFirst && opcode < kScPrescanPrivateUsedEnd)
    return &kPrivateTable[opcode - kScPrescanPrivateFirst];
  return nullptr;
}
