// The fixed-function vertex programs of chosen keys, compared instruction by
// instruction as disassembled text: the smallest program, the texture
// coordinate forms, the eye position and fog forms, point size, and the
// lighting code (one light, a loop of five, two faces, colour material,
// single colour with specular, a local spot light seen by a local viewer).
// Every program ends with the end token inside the work buffer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "device/ffx_programs.h"
#include "device/ffx_state.h"
#include "device/hwcontext.h"
#include "sm3_disassembler.h"

#include "driver/device.h"

namespace {

// The size in 32-bit words, since the generator counts bytes while the fixture and the checks
// index words.
constexpr uint32_t kWorkWords = kFfVertexWorkBufferBytes / 4;

// One row of the table. The test hands `set` a zeroed key and a zeroed mask, so a row states just
// what differs from zero and does not depend on the rows before it.
struct TextCase {
  const char* name;
  // A plain function pointer, so a row's lambda cannot capture anything. The specular mask is a
  // separate argument because the generator reads it from the vertex state beside the key, not
  // from the key.
  void (*set)(FfVertexKey& key, uint32_t& specularMask);
  // Three bits per coordinate set hold the number of components written for it, set 0 lowest: `2
  // << 3 | 4 << 6` means two components for set 1 and four for set 2. The signed 64-bit type keeps
  // -1 apart from any 32-bit word.
  int64_t layout;  // expected output layout word; -1: not checked
  const char* text;
};

// Turns lighting on for a mask of faces, 1 for the front and 2 for the back, so 3 lights both.
// Bits above these two are dropped so that they cannot spill into the key.
void lit(FfVertexKey& k, uint32_t faces) {
  k.lighting = 1;
  k.litFaces = faces & 3;
}

// The texts must match to the character, including register numbers and instruction order, and
// they end in "end" without a newline. Input registers are packed in declaration order: the normal
// is v2 when the colour is declared before it, and v1 in lit rows that do not read the colour.
const TextCase kCases[] = {
    {"all-zero key", [](FfVertexKey&, uint32_t&) {}, 0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"set 0 of one component",
     [](FfVertexKey& k, uint32_t&) {
       // A bit mask of the coordinate sets written: 1 is set 0, 3 is sets 0 and 1, and 6 is sets 1
       // and 2.
       k.texCoordOutputs = 1;
       // One component narrows the output's write mask to `.x` and gives 1 in the layout word.
       // With size code 0, as in the next row, the same move has no mask and the layout holds 4.
       __glQ7ExcKeySetTexCoordSize(k, 0, 1);
     },
     1,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_texcoord0 v2\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "mov oT0.x, v2\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"size code 0 passes four components",
     [](FfVertexKey& k, uint32_t&) { k.texCoordOutputs = 1; }, 4,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_texcoord0 v2\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "mov oT0, v2\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"size 2 with S object linear",
     [](FfVertexKey& k, uint32_t&) {
       k.texCoordOutputs = 1;
       __glQ7ExcKeySetTexCoordSize(k, 0, 2);
       // Generation modes take three bits per coordinate: S at bit 0, T at 3, R at 6 and Q at 9.
       // Mode 1 is object linear, a dot product of a plane constant with the untransformed
       // position v0. T is not generated here, so it is copied from the attribute.
       __glQ7ExcKeySetTexGen(k, 0, 1);
     },
     2,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_texcoord0 v2\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "dp4 r3.x, c170, v0\n"
     "mov r3.y, v2\n"
     "mov oT0.xy, r3\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"size 1 with only Q generated widens to four",
     [](FfVertexKey& k, uint32_t&) {
       k.texCoordOutputs = 1;
       __glQ7ExcKeySetTexCoordSize(k, 0, 1);
       // Mode 1 in the Q field. Writing w needs the full register, so the declared size of 1 gives
       // way to four components in both the move to oT0 and the layout word. The x, y and z parts
       // still come from the attribute.
       __glQ7ExcKeySetTexGen(k, 0, 1 << 9);
     },
     4,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_texcoord0 v2\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "dp4 r3.w, c194, v0\n"
     "mov r3.xyz, v2\n"
     "mov oT0, r3\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"S object linear on four components",
     [](FfVertexKey& k, uint32_t&) {
       k.texCoordOutputs = 1;
       __glQ7ExcKeySetTexCoordSize(k, 0, 4);
       // The generated x and the copied components share the temporary r3. The copy's mask is the
       // complement of what was generated, `.yzw` here, so it cannot overwrite the dot product.
       __glQ7ExcKeySetTexGen(k, 0, 1);
     },
     4,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_texcoord0 v2\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "dp4 r3.x, c170, v0\n"
     "mov r3.yzw, v2\n"
     "mov oT0, r3\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"T eye linear on set 1 with a texture matrix on set 2",
     [](FfVertexKey& k, uint32_t&) {
       // Sets 1 and 2 without set 0. The inputs are packed into v2 and v3, while the outputs keep
       // their set numbers, oT1 and oT2.
       k.texCoordOutputs = 6;
       __glQ7ExcKeySetTexCoordSize(k, 1, 2);
       // Mode 2 in the T field is eye linear. Its plane is dotted with all four components of the
       // eye position, so the program computes r1.w from c7 as well as the three rows of the m4x3.
       __glQ7ExcKeySetTexGen(k, 1, 2 << 3);
       __glQ7ExcKeySetTexCoordSize(k, 2, 2);
       // A texture matrix yields four components, so set 2 is written whole and counts as 4 in the
       // layout although its size is 2.
       __glQ7ExcKeySetTexMatrix(k, 2, 1);
     },
     2 << 3 | 4 << 6,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_texcoord1 v2\n"
     "dcl_texcoord2 v3\n"
     "m4x3 r1.xyz, v0, c4\n"
     "dp4 r1.w, v0, c7\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "dp4 r3.y, c147, r1\n"
     "mov r3.x, v2\n"
     "mov oT1.xy, r3\n"
     "mov r3, v3\n"
     "m4x4 r4, r3, c212\n"
     "mov oT2, r4\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"two sphere-map units share the reflection vector and sphere factor",
     [](FfVertexKey& k, uint32_t&) {
       k.texCoordOutputs = 3;
       // Mode 3 for S and T is the sphere map. The reflection vector in r2.xyz and the scale in
       // r2.w are computed once; the second unit adds just its two mad instructions and its own
       // copy of z and w. Nothing between the units may therefore overwrite r2.
       __glQ7ExcKeySetTexGen(k, 0, 3 | 3 << 3);
       __glQ7ExcKeySetTexGen(k, 1, 3 | 3 << 3);
     },
     4 | 4 << 3,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_normal v2\n"
     "dcl_texcoord0 v3\n"
     "dcl_texcoord1 v4\n"
     "m4x3 r1.xyz, v0, c4\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v2, c12\n"
     "mov oPos, r2\n"
     "dp3 r4.yz, r1, r1\n"
     "rsq r5.yw, r4.y\n"
     "dst r4, r4, r5\n"
     "mul r2.xyz, r1, r4.w\n"
     "dp3 r2.w, r2, r0\n"
     "add r2.w, r2.w, r2.w\n"
     "mad r2.xyz, -r2.w, r0, r2\n"
     "add r6.xyz, r2, c18.xxzx\n"
     "dp3 r2.w, r6, r6\n"
     "rsq r2.w, r2.w\n"
     "mul r2.w, r2.w, c18.y\n"
     "mad r3.x, r2.x, r2.w, c18.y\n"
     "mad r3.y, r2.y, r2.w, c18.y\n"
     "mov r3.zw, v3\n"
     "mov oT0, r3\n"
     "mad r3.x, r2.x, r2.w, c18.y\n"
     "mad r3.y, r2.y, r2.w, c18.y\n"
     "mov r3.zw, v4\n"
     "mov oT1, r3\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"reflection and normal map, normalized",
     [](FfVertexKey& k, uint32_t&) {
       k.texCoordOutputs = 1;
       // Adds the dp3, rsq and mul that bring r0 to unit length. They must come before the
       // reflection code and the normal-map move, since both read r0.
       k.normalize = 1;
       __glQ7ExcKeySetTexCoordSize(k, 0, 3);
       // S and R use mode 4, the reflection vector in r2, and T uses mode 5, the normal in r0.
       // Mixing them shows that each coordinate picks its own source: x and z come from r2, y from
       // r0.
       __glQ7ExcKeySetTexGen(k, 0, 4 | 5 << 3 | 4 << 6);
     },
     3,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_normal v2\n"
     "dcl_texcoord0 v3\n"
     "m4x3 r1.xyz, v0, c4\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v2, c12\n"
     "mov oPos, r2\n"
     "dp3 r0.w, r0, r0\n"
     "rsq r0.w, r0.w\n"
     "mul r0.xyz, r0, r0.w\n"
     "dp3 r4.yz, r1, r1\n"
     "rsq r5.yw, r4.y\n"
     "dst r4, r4, r5\n"
     "mul r2.xyz, r1, r4.w\n"
     "dp3 r2.w, r2, r0\n"
     "add r2.w, r2.w, r2.w\n"
     "mad r2.xyz, -r2.w, r0, r2\n"
     "mov r3.x, r2.x\n"
     "mov r3.y, r0.y\n"
     "mov r3.z, r2.z\n"
     "mov oT0.xyz, r3\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"fog from depth without the clip bit divides by w",
     [](FfVertexKey& k, uint32_t&) {
       k.fogOutput = 1;
       // Source 2 takes the fog value from the eye-space position. Nothing else here needs that
       // position, so just its z and w rows (c6 and c7) are computed, and z is divided by w before
       // it goes to oG0.
       k.fogSource = 2;
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dp4 r1.z, v0, c6\n"
     "dp4 r1.w, v0, c7\n"
     "rcp r1.w, r1.w\n"
     "mul r1.z, r1.z, r1.w\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "mov oG0.x, r1.z\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"clip bit: four rows of eye position, fog from its z",
     [](FfVertexKey& k, uint32_t&) {
       // User clipping needs the whole eye position in o15, so the m4x4 replaces the two single
       // rows. Fog then reads r1.z from that result, without the division of the previous row.
       k.userClip = 1;
       k.fogOutput = 1;
       k.fogSource = 2;
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "m4x4 r1, v0, c4\n"
     "mov o15, r1\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "mov oG0.x, r1.z\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"fog coordinate and secondary colour inputs",
     [](FfVertexKey& k, uint32_t&) {
       k.fogOutput = 1;
       // Source 1 passes the fog coordinate attribute through. Its input is declared after the
       // secondary colour, which is why it is v3 here; the secondary colour itself is copied to
       // oD1.
       k.fogSource = 1;
       k.secondaryColor = 1;
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_color1 v2\n"
     "dcl_fog v3\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "mov oG0.x, v3\n"
     "mov_sat oD0, v1\n"
     "mov_sat oD1, v2\n"
     "end"},
    {"attenuated point size",
     [](FfVertexKey& k, uint32_t&) { k.pointSize = k.pointAttenuation = 1; }, 0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "m4x3 r1.xyz, v0, c4\n"
     "m4x4 r2, v0, c8\n"
     "mov oPos, r2\n"
     "dp3 r4.yz, r1, r1\n"
     "rsq r5.yw, r4.y\n"
     "dst r4, r4, r5\n"
     "dp3 r3.w, r4, c17\n"
     "rsq r3.w, r3.w\n"
     "mul r3.x, c16.x, r3.w\n"
     "max r3.x, r3.x, c16.y\n"
     "min oPts.x, r3.x, c16.z\n"
     "mov_sat oD0, v1\n"
     "end"},
    {"one directional light, front only",
     [](FfVertexKey& k, uint32_t&) {
       lit(k, 1);
       // Lights are counted by kind. Kind 0 has none of the local, spot and specular flags, so the
       // direction in c34 needs no distance or cone code. A count of one is written inline with
       // fixed constant numbers instead of a loop.
       __glQ7ExcKeySetLightCount(k, 0, 1);
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_normal v1\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v1, c12\n"
     "mov oPos, r2\n"
     "mov r3, c25\n"
     "mov r2.xyz, c34\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "dp3 r2.x, r2, r0\n"
     "max r2.y, r2.x, c18.x\n"
     "mul r5, r2.y, c74\n"
     "add r5, r5, c66\n"
     "add r3, r5, r3\n"
     "mov r3.w, c19.w\n"
     "mov oD1, c18.xxxz\n"
     "mov_sat oD0, r3\n"
     "end"},
    {"five directional lights loop",
     [](FfVertexKey& k, uint32_t&) {
       lit(k, 1);
       // With five lights the same body is emitted once inside a loop. The constant i0 is count 5,
       // start 0, step 1, so `c[aL + 34]` walks c34 to c38, and the ambient and diffuse constants
       // advance in step with it.
       __glQ7ExcKeySetLightCount(k, 0, 5);
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_normal v1\n"
     "defi i0, 5, 0, 1, 0\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v1, c12\n"
     "mov oPos, r2\n"
     "mov r3, c25\n"
     "loop aL, i0\n"
     "mov r2.xyz, c[aL + 34]\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "dp3 r2.x, r2, r0\n"
     "max r2.y, r2.x, c18.x\n"
     "mul r5, r2.y, c[aL + 74]\n"
     "add r5, r5, c[aL + 66]\n"
     "add r3, r5, r3\n"
     "endloop\n"
     "mov r3.w, c19.w\n"
     "mov oD1, c18.xxxz\n"
     "mov_sat oD0, r3\n"
     "end"},
    {"two-sided lighting repeats the code for the back",
     [](FfVertexKey& k, uint32_t&) {
       // The back face repeats the sums with the negated normal and its own constants: c90 and c98
       // stand in for c66 and c74, and alpha comes from c26.w instead of c19.w. Both faces
       // accumulate in r3, so the front must reach oD0 before r3 is loaded again.
       lit(k, 3);
       __glQ7ExcKeySetLightCount(k, 0, 1);
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_normal v1\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v1, c12\n"
     "mov oPos, r2\n"
     "mov r3, c25\n"
     "mov r2.xyz, c34\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "dp3 r2.x, r2, r0\n"
     "max r2.y, r2.x, c18.x\n"
     "mul r5, r2.y, c74\n"
     "add r5, r5, c66\n"
     "add r3, r5, r3\n"
     "mov r3.w, c19.w\n"
     "mov oD1, c18.xxxz\n"
     "mov_sat oD0, r3\n"
     "mov r3, c32\n"
     "mov r2.xyz, c34\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "dp3 r2.x, r2, -r0\n"
     "max r2.y, r2.x, c18.x\n"
     "mul r5, r2.y, c98\n"
     "add r5, r5, c90\n"
     "add r3, r5, r3\n"
     "mov r3.w, c26.w\n"
     "mov oD3, c18.xxxz\n"
     "mov_sat oD2, r3\n"
     "end"},
    {"two-sided loop reuses its constant",
     [](FfVertexKey& k, uint32_t&) {
       lit(k, 3);
       // Both faces loop over the same six lights, so the text holds a single defi and both loops
       // name i0.
       __glQ7ExcKeySetLightCount(k, 0, 6);
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_normal v1\n"
     "defi i0, 6, 0, 1, 0\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v1, c12\n"
     "mov oPos, r2\n"
     "mov r3, c25\n"
     "loop aL, i0\n"
     "mov r2.xyz, c[aL + 34]\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "dp3 r2.x, r2, r0\n"
     "max r2.y, r2.x, c18.x\n"
     "mul r5, r2.y, c[aL + 74]\n"
     "add r5, r5, c[aL + 66]\n"
     "add r3, r5, r3\n"
     "endloop\n"
     "mov r3.w, c19.w\n"
     "mov oD1, c18.xxxz\n"
     "mov_sat oD0, r3\n"
     "mov r3, c32\n"
     "loop aL, i0\n"
     "mov r2.xyz, c[aL + 34]\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "dp3 r2.x, r2, -r0\n"
     "max r2.y, r2.x, c18.x\n"
     "mul r5, r2.y, c[aL + 98]\n"
     "add r5, r5, c[aL + 90]\n"
     "add r3, r5, r3\n"
     "endloop\n"
     "mov r3.w, c26.w\n"
     "mov oD3, c18.xxxz\n"
     "mov_sat oD2, r3\n"
     "end"},
    {"diffuse colour material takes alpha from the colour",
     [](FfVertexKey& k, uint32_t&) {
       lit(k, 1);
       // The vertex colour stands in for the diffuse material. It has to be declared as an input,
       // it is multiplied by c122 in place of the c74 product, and the output alpha is v1.w rather
       // than c19.w.
       k.frontColorMaterial = kFfColorMaterialDiffuse;
       __glQ7ExcKeySetLightCount(k, 0, 1);
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_color0 v1\n"
     "dcl_normal v2\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v2, c12\n"
     "mov oPos, r2\n"
     "mov r3, c25\n"
     "mov r2.xyz, c34\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "dp3 r2.x, r2, r0\n"
     "max r2.y, r2.x, c18.x\n"
     "mov r5, c66\n"
     "mul r6, v1, c122\n"
     "mad r5, r6, r2.y, r5\n"
     "add r3, r5, r3\n"
     "mov r3.w, v1.w\n"
     "mov oD1, c18.xxxz\n"
     "mov_sat oD0, r3\n"
     "end"},
    {"single colour with a specular light",
     [](FfVertexKey& k, uint32_t& specular) {
       lit(k, 1);
       // The specular sum in r4 is added to r3 in the final saturated add, and oD1 is not written.
       // In the next row, without this bit, r4 goes to oD1 on its own.
       k.singleColor = 1;
       __glQ7ExcKeySetLightCount(k, kFfLightSpecular, 1);
       // The mask goes together with the specular light count; both rows that count a specular
       // light set it to 1. The viewer is not local here, so the half vector is read from c58.
       specular = 1;
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_normal v1\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v1, c12\n"
     "mov oPos, r2\n"
     "mov r3, c25\n"
     "mov r4, c18.x\n"
     "mov r2.xyz, c34\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "mov r5.xyz, c58\n"
     "dp3 r2.x, r2, r0\n"
     "dp3 r2.y, r5, r0\n"
     "mov r2.w, c23.x\n"
     "lit r2, r2\n"
     "mul r5, r2.y, c74\n"
     "add r5, r5, c66\n"
     "add r3, r5, r3\n"
     "mul r6, c82, r2.z\n"
     "add r4.xyz, r6, r4\n"
     "mov r3.w, c19.w\n"
     "add_sat oD0, r3, r4\n"
     "end"},
    {"local specular spot light with a local viewer",
     [](FfVertexKey& k, uint32_t& specular) {
       lit(k, 1);
       k.localViewer = 1;
       // One light with three flags. r0.w gathers the reciprocal of the distance attenuation times
       // the spot factor, and scales both diffuse and specular. At distance 2 the dst result is
       // (1, 2, 4, 0.5): the first three meet the attenuation terms in c42, the last normalizes
       // the direction.
       __glQ7ExcKeySetLightCount(k, kFfLightLocal | kFfLightSpot | kFfLightSpecular, 1);
       specular = 1;
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_normal v1\n"
     "m4x3 r1.xyz, v0, c4\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v1, c12\n"
     "mov oPos, r2\n"
     "mov r3, c25\n"
     "mov r4, c18.xxxz\n"
     "add r2, c34, -r1\n"
     "dp3 r5.yz, r2, r2\n"
     "rsq r6.yw, r5.y\n"
     "dst r5, r5, r6\n"
     "dp3 r6.w, r5, c42\n"
     "mul r2.xyz, r2, r5.w\n"
     "rcp r0.w, r6.w\n"
     "dp3 r5.y, -r2, c50\n"
     "add r5.x, r5.y, -c50.w\n"
     "mov r5.w, c42.w\n"
     "lit2 r5.z, r5\n"
     "mul r0.w, r0.w, r5.z\n"
     "dp3 r6.yz, r1, r1\n"
     "rsq r5.yw, r6.y\n"
     "dst r5, r6, r5\n"
     "mad r6.xyz, -r1, r5.w, r2\n"
     "dp3 r5.w, r6, r6\n"
     "rsq r5.w, r5.w\n"
     "mul r5.xyz, r6, r5.w\n"
     "dp3 r2.x, r2, r0\n"
     "dp3 r2.y, r5, r0\n"
     "mov r2.w, c23.x\n"
     "lit r2, r2\n"
     "mul r5, r2.y, c74\n"
     "add r5, r5, c66\n"
     "mad r3, r5, r0.w, r3\n"
     "mul r6, c82, r2.z\n"
     "mad r4.xyz, r6, r0.w, r4\n"
     "mov r3.w, c19.w\n"
     "mov_sat oD1, r4\n"
     "mov_sat oD0, r3\n"
     "end"},
    {"a directional spot light moves its factor",
     [](FfVertexKey& k, uint32_t&) {
       lit(k, 1);
       // A directional light has no distance term to multiply, so the spot factor is moved into
       // r0.w instead of scaling a value already there. The final mad is the same as for a local
       // light.
       __glQ7ExcKeySetLightCount(k, kFfLightSpot, 1);
     },
     0,
     "vs_2_0\n"
     "dcl_position v0\n"
     "dcl_normal v1\n"
     "m4x4 r2, v0, c8\n"
     "m3x3 r0.xyz, v1, c12\n"
     "mov oPos, r2\n"
     "mov r3, c25\n"
     "mov r2.xyz, c34\n"
     "dp3 r2.w, r2, r2\n"
     "rsq r2.w, r2.w\n"
     "mul r2.xyz, r2, r2.w\n"
     "dp3 r5.y, -r2, c50\n"
     "add r5.x, r5.y, -c50.w\n"
     "mov r5.w, c42.w\n"
     "lit2 r5.z, r5\n"
     "mov r0.w, r5.z\n"
     "dp3 r2.x, r2, r0\n"
     "max r2.y, r2.x, c18.x\n"
     "mul r5, r2.y, c74\n"
     "add r5, r5, c66\n"
     "mad r3, r5, r0.w, r3\n"
     "mov r3.w, c19.w\n"
     "mov oD1, c18.xxxz\n"
     "mov_sat oD0, r3\n"
     "end"},
};

// Runs the generator on a bare hardware context, without a driver or GL context behind it. The
// fixture owns the context, the work buffer and the saved option.
class FfVertexProgramText : public ::testing::Test {
 protected:
  void SetUp() override {
    // Zeroed memory stands for a context in which nothing is set. It comes from calloc, so it must
    // go back through free and not delete.
    hwc = static_cast<HwContext*>(calloc(1, sizeof(HwContext)));
    ASSERT_NE(hwc, nullptr);
    // A non-zero fill, so that the check for a clear tail passes because the generator cleared it
    // and not because the memory began as zero.
    buffer.assign(kWorkWords + 1, 0xDEADBEEF);
    // The context borrows the vector's storage. Resizing `buffer` after this would leave the
    // pointer dangling.
    hwc->ffVertex.workBuffer = buffer.data();
    savedFlag = __glOptAppFlag23;
    // The flag is global to the process. It is pinned to 0 so that the texts do not depend on its
    // earlier value, and TearDown puts that value back.
    __glOptAppFlag23 = 0;
  }
  void TearDown() override {
    __glOptAppFlag23 = savedFlag;
    free(hwc);
  }

  HwContext* hwc = nullptr;
  std::vector<uint32_t> buffer;
  uint32_t savedFlag = 0;
};

TEST_F(FfVertexProgramText, ProgramsOfChosenKeys) {
  for (const TextCase& tc : kCases) {
    SCOPED_TRACE(tc.name);
    // Key and mask start from zero for every row, because all rows share one context. The work
    // buffer is not refilled, so words left from a longer program would show in the tail check
    // below.
    hwc->ffVertex.key = FfVertexKey{};
    hwc->ffVertex.specularMask = 0;
    tc.set(hwc->ffVertex.key, hwc->ffVertex.specularMask);
    FfVertexCacheEntry entry{};
    // The result is the program's length in bytes, and the layout word is returned through the
    // entry. The GL context is null, so these keys have to generate from the hardware context
    // alone.
    const uint32_t bytes = __glQ7ExcGenerateFfVertexProgram(nullptr, hwc, &entry);
    // These three checks stop the test because the code below depends on them: a length of 0 would
    // make the index `bytes / 4 - 1` wrap around, and one past the buffer would read outside it.
    ASSERT_GT(bytes, 0u);
    ASSERT_EQ(bytes % 4, 0u);
    ASSERT_LE(bytes, kFfVertexWorkBufferBytes);
    // The length ends at the end token, and the rest of the buffer is clear.
    EXPECT_EQ(buffer[bytes / 4 - 1], 0x0000FFFFu);
    for (uint32_t i = bytes / 4; i < kWorkWords; ++i) {
      ASSERT_EQ(buffer[i], 0u) << "word " << i;
    }
    std::string text, error;
    ASSERT_TRUE(qmtest::disassembleSm3(buffer.data(), bytes / 4, &text, &error)) << error;
    EXPECT_EQ(text, tc.text);
    // The cast is made after the test for -1, so a skipped row is not compared as 0xFFFFFFFF.
    if (tc.layout >= 0) {
      EXPECT_EQ(entry.outputLayout, uint32_t(tc.layout));
    }
  }
}

}  // namespace
