#version 140
#extension GL_EXT_gpu_shader4 : enable
// Desktop 1.40 vertex stage: uniform blocks with layouts and matrix
// orders, rectangle and buffer samplers read with texelFetch.
layout(std140) uniform Camera {
  mat4 view;
  mat4 projection;
  vec4 eye;
};

layout(std140, row_major) uniform Object {
  mat4 model;
  layout(column_major) mat3 normalMatrix;
  vec4 tint;
} object;

layout(shared) uniform Palette {
  vec4 colours[16];
  int count;
};

uniform samplerBuffer offsets;
uniform sampler2DRect heights;

in vec4 position;
in vec3 normal;
in int paletteIndex;

out vec3 viewNormal;
out vec4 tinted;
out float height;

void main() {
  vec4 offset = texelFetch(offsets, gl_VertexID);
  height = texelFetch(heights, ivec2(position.xz)).r;
  vec4 world = object.model * (position + offset) + vec4(0.0, height, 0.0, 0.0);
  viewNormal = mat3(view) * object.normalMatrix * normal;
  int index = paletteIndex < count ? paletteIndex : 0;
  tinted = colours[index] * object.tint;
  tinted.a = distance(world, eye);
  gl_Position = projection * view * world;
}
