#version 150
// Desktop 1.50 vertex stage feeding a geometry shader through an output
// block; instancing through gl_InstanceID.
in vec4 position;
in vec3 normal;
in vec2 texCoord;

layout(std140) uniform Scene {
  mat4 viewProjection;
  vec4 instanceOffsets[32];
  float time;
};

out VertexData {
  vec3 normal;
  vec2 uv;
  float phase;
} vs_out;

void main() {
  vec4 offset = instanceOffsets[gl_InstanceID % 32];
  vs_out.normal = normal;
  vs_out.uv = texCoord;
  vs_out.phase = time + offset.w;
  gl_Position = position + vec4(offset.xyz, 0.0);
}
