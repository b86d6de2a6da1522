// The hardware form of a linked GLSL program: up to three hardware shaders,
// one per stage, built for one link serial of the program.
#pragma once

#include <cstdint>

struct HwShader;

struct HwProgram {
  HwShader* vertex;
  HwShader* geometry;
  HwShader* fragment;
  uint8_t built;        // 1 when the shaders for linkSerial are complete
  uint32_t linkSerial;  // the link the shaders were built for; 0 when not built
};

// The shader of a stage by GLShaderStage (vertex 0, geometry 1, fragment 2);
// null without a record or for a stage it has no shader of.
inline HwShader* __glQ7ExcProgramShader(const HwProgram* p, int stage) {
  if (!p) return nullptr;
  return stage == 0 ? p->vertex : stage == 1 ? p->geometry : stage == 2 ? p->fragment : nullptr;
}
