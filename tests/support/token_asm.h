// A small text form of token programs and its assembler, for test corpora.
//
// The first line names the profile: vs_2_0, vs_3_0, ps_2_0, ps_3_0 (SM1-3
// tokens) or vs_4_0, gs_4_0, ps_4_0, vs_5_0, ps_5_0 (SM4/5 tokens). Then one
// instruction per line, operands separated by commas; "//" and "#" start a
// comment. Only the instructions and operand forms the corpus uses are known:
//
//   SM4/5: dcl_input v0.xyzw | dcl_input v[3][0].xyzw | dcl_input_ps linear v1.xy
//          dcl_output o1.xyzw | dcl_output_siv o0.xyzw, position | dcl_temps 4
//          dcl_indexableTemp x0[8], 4 | dcl_input_prim_type triangle
//          dcl_output_prim_topology trianglestrip | dcl_max_output_vertices 3
//          mov/add/mul/mad/dp4/iadd/imul/udiv/ishl/ieq/ilt/movc ... (table in the .cpp)
//          if_nz r0.x | if_z r0.x | breakc_nz r0.x | switch r0.x | case 3 | call l0 | label l0
//          dcl_resource t0, texture2d, float | dcl_uav_typed u1, buffer, uint
//          dcl_sampler s0 | dcl_sampler s0, mode_comparison
//          sample/sample_l/sample_c/gather4/gather4_po/ld, ubfe/bfi/countbits/uaddc,
//          ld_uav_typed/store_uav_typed/atomic_iadd/imm_atomic_iadd
//          operands: r0.xyzw v1.xy o0 null l(1.0, 2, 0, 0) l(7) x0[r1.x + 2] x0[3]
//                    t0.xyzw s0.y u0.x v[2][1].xy -r0 |r0| -|r0|; "_sat" after a
//                    mnemonic saturates.
//   SM1-3: dcl_position v0 | dcl_texcoord0 o1 (vs_3_0) | dcl t0 | dcl v0 (ps_2_0)
//          dcl_2d s0 | dcl_cube s1 | texld r0, t0, s0 | texldp | texldb; "_pp" after
//          a mnemonic (dcl too) asks for partial precision
//          def c0, 1.0, 2.0, 3.0, 4.0 | defi i0, 3, 0, 1, 0 | defb b0, true
//          mov/add/mul/mad/dp4/... | if b0 | if_gt r0.x, r1.x | else | endif
//          loop aL, i0 | endloop | rep i0 | endrep | call l0 | label l0 | ret
//          operands: r0.xyzw v0 c3 c[a0.x + 2] oPos oD0 oT0 oC0 o0 -r0 r0_abs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qmtest {

// Assembles `text` into tokens: true, or false with a message naming the line.
bool assembleTokens(const std::string& text, std::vector<uint32_t>* tokens, std::string* error);

}  // namespace qmtest
