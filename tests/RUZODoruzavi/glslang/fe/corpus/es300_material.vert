#version 300 es
// ES 3.00 vertex stage: located inputs, a std140 uniform block with an
// instance name, a struct array and a while loop.
precision highp float;

layout(location = 0) in vec4 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec2 texCoord;
layout(location = 3) in uvec4 boneIndices;

layout(std140) uniform Transforms {
  mat4 model;
  mat4 view;
  mat4 projection;
  mat4 bones[8];
} transforms;

struct Material {
  vec3 albedo;
  float roughness;
};
uniform Material materials[2];
uniform int materialIndex;

out vec3 worldNormal;
out vec2 uv;
flat out float materialWeight;
out vec3 albedo;

void main() {
  mat4 skin = mat4(0.0);
  int i = 0;
  while (i < 4) {
    uint bone = boneIndices[i];
    if (bone > 7u) {
      i++;
      continue;
    }
    skin += transforms.bones[int(bone)] * 0.25;
    i++;
  }
  vec4 world = transforms.model * skin * position;
  worldNormal = mat3(transforms.model) * normal;
  uv = texCoord;
  materialWeight = float(materialIndex) * 0.5;
  albedo = materials[materialIndex].albedo * (1.0 - materials[materialIndex].roughness);
  gl_Position = transforms.projection * transforms.view * world;
}
