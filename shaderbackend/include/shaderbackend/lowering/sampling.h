// The sample instruction builder that every texture-reading handler ends
// in, its SAMP_EX companion emitter, and the coordinate fix-ups it runs
// before the payload is packed.
//
// Builder layout of the work record a handler passes: destination the
// instruction's destination; source 0 the coordinates; source 1 the
// resource (type 3 view, 10 SM1-3 sampler, 77 UAV, 78 group-shared memory;
// its register number the resource index); source 2 the sampler (its
// register number the sampler index, its swizzle the result swizzle);
// sources 3 and 4 the extra operands of the opcode (lod, bias, comparison
// value, derivatives, sample index or packed gather offsets). The opcode
// field holds the hardware sampling word wanted.
#pragma once

#include <cstdint>

#include "shaderbackend/compiled_shader.h"
#include "shaderbackend/host.h"

// ScIlInstruction::modeBits: the resource, the sampler operand is indexed
// dynamically (the resource's dimension then comes from the instruction).
inline constexpr uint32_t kScModeDynamicResource = 1u << 19, kScModeDynamicSampler = 1u << 20;
// ScInstruction::startInfo of a sampling node: the same two facts.
inline constexpr uint8_t kScSampleDynamicResource = 1u << 2, kScSampleDynamicSampler = 1u << 3;
// The guard every sampling node of a non-pixel program carries.
inline constexpr uint32_t kScSampleGuardPredicate = 6144;

// Sampling words without a row in the instruction-set table: the
// four-sample filtered lookup with programmable offsets, and the
// two-coordinate gather of chip 17.
inline constexpr uint32_t kScSampFilter4 = 0x80230f50, kScSampGather2 = 0x80230fe0;

// Builds the sampling of a work record in builder layout whose opcode holds
// the sampling word wanted; `incoming` is the IL instruction it came from
// (its opcode, phase and block). coordinateCount 0 takes the count from the
// resource dimension or the SM1-3 sampler type. Emits at the cursor and
// leaves it after the last node; the work record's operands are left as the
// builder rewrote them. 1 on success, 0 when a step failed.
int scBuildSampleInstruction(ScHost* host, ScIlInstruction* work, const ScIlInstruction* incoming,
                             ScInstruction** cursor, uint32_t coordinateCount);
// One SAMP_EX from the record's destination and sources 0 and 1; 0 when the
// record names none of them or an operand cannot be mapped.
int scEmitSampleExtension(ScHost* host, ScIlInstruction* ext, ScInstruction** cursor);

// Payload components of a final sampling word, by the coordinate count c.
enum class ScSamplePayloadForm : uint8_t {
  kCoordinates,         // c
  kPlusOne,             // c + 1
  kPlusOneUnlessBuffer, // c + 1; c for a buffer view
  kPlusTwo,             // c + 2
  kGradients,           // 3c, less 2 for arrays (dimensions 7, 8, 10)
  kGradientsCompare,    // 3c + 1, less 2 for arrays
  kFilter,              // 2c + 1
};
struct ScSamplePayloadRow {
  uint32_t opcode;
  ScSamplePayloadForm form;
};
const ScSamplePayloadRow* scSamplePayloadTable(uint32_t* count);
// 0 for a word without a row.
uint32_t scSamplePayloadCount(uint32_t opcode, uint32_t coordinates, uint32_t dimension,
                              int bufferView);

// The resource dimension a sampling work record reads: the instruction's
// own with a dynamic resource index, else the declaration's (SM4 and later)
// or, for an SM1-3 sampler register, the declared sampler type.
uint32_t scSampleResourceDimension(const ScIlInstruction* work);

// ---- coordinate fix-ups; each rewrites operand 0 (and the operands it
// names) to the temporary holding the result; 0 when a step failed ----
// Coordinates of an SM1-3 sampler of type 5 times its scale c[248 + s].
int scScaleSm3SamplerCoords(ScCompileState* state, ScIlInstruction* work,
                            const ScIlInstruction* incoming, ScInstruction** cursor);
// The projective divide of a projected SM1-3 lookup; operand 3 reads the
// projected vector too.
int scProjectCoords(ScCompileState* state, ScIlInstruction* work, ScInstruction** cursor);
// Coordinates of a view of dimension 11 divided by its size in buffer 17.
int scNormalizeRectCoords(ScCompileState* state, ScIlInstruction* work,
                          const ScIlInstruction* incoming, ScInstruction** cursor);
// Cube coordinates divided by their major magnitude. *magnitude receives the
// temporary holding the magnitude (x) and its reciprocal (y), or kScNone
// when the resource is no cube (nothing is emitted then).
int scNormalizeCubeCoords(ScHost* host, ScIlInstruction* work, const ScIlInstruction* incoming,
                          ScInstruction** cursor, uint32_t* magnitude);
// Explicit derivatives (operands 3 and 4) projected onto the selected cube
// face; `incoming` is the work record as it was before the cube
// normalisation (its operand 0 the coordinates as given). Nothing for other
// resources or when `magnitude` is kScNone.
int scProjectCubeGradients(ScHost* host, ScIlInstruction* work, const ScIlInstruction* incoming,
                           ScInstruction** cursor, uint32_t magnitude);
