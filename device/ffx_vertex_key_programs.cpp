// The vertex key setters that follow a fragment stage which is not fixed
// function: which texture-coordinate sets, fog and secondary colour the
// fixed-function vertex program writes for an ATI_fragment_shader, an ARB
// fragment program or a GLSL program's fragment stage.
#include "device/ffx_keys.h"
#include "device/ffx_state.h"
#include "gl/context.h"
#include "gl/program_arb.h"

namespace {

// Attribute bits of the input masks: secondary colour, fog coordinate and
// texture-coordinate set 0 (the other sets follow).
constexpr uint32_t kInputSecondaryColor = 0x10, kInputFogCoord = 0x20;
constexpr uint32_t kInputTexCoordShift = 8;

void setOutput(FfVertexKey& k, uint32_t set, bool on) {
  const uint32_t bit = 1u << set;
  k.texCoordOutputs = on ? k.texCoordOutputs | bit : k.texCoordOutputs & ~bit;
  __glQ7ExcKeySetTexCoordSize(k, set, on ? 4 : 0);
}

// Sets 0 up to the highest set the program reads: written with four
// components when read, not written otherwise; higher sets keep their bits.
void outputsFromMask(FfVertexState* vs, uint32_t sets) {
  sets &= 0xFF;
  for (uint32_t set = 0; sets >> set; ++set) setOutput(vs->key, set, sets >> set & 1);
  vs->dirty = 1;
}

}  // namespace

void __glQ7ExcSetTexCoordOutputsFromUnits(GLContext* gc, FfVertexState* vs) {
  for (uint32_t unit = 0; unit < kFfUnits; ++unit)
    setOutput(vs->key, unit, gc->state.textureUnits[unit].enabledTarget != kGLTargetNone);
  vs->dirty = 1;
}

void __glQ7ExcSetTexCoordOutputsFromProgramARB(GLContext*, FfVertexState* vs,
                                               const GLProgramARB* program) {
  outputsFromMask(vs, program ? program->attributeMask >> kInputTexCoordShift : 0);
}

void __glQ7ExcSetTexCoordOutputsFromProgram(GLContext*, FfVertexState* vs,
                                            const GLProgramObject* program) {
  outputsFromMask(vs, program ? program->texCoordInputMask >> kInputTexCoordShift : 0);
}

void __glQ7ExcSetProgramFogKey(GLContext*, FfVertexState* vs, const GLProgramARB* program) {
  vs->key.fogOutput = program && (program->attributeMask & kInputFogCoord) ? 1 : 0;
  vs->dirty = 1;
}

void __glQ7ExcSetProgramOutputKey(GLContext*, FfVertexState* vs, const GLProgramObject* program) {
  const uint32_t inputs = program ? program->texCoordInputMask : 0;
  vs->key.secondaryColor = inputs & kInputSecondaryColor ? 1 : 0;
  vs->key.fogOutput = inputs & kInputFogCoord ? 1 : 0;
  vs->dirty = 1;
}
