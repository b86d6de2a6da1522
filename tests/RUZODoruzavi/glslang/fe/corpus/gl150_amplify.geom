#version 150
// Desktop 1.50 geometry amplification: each input triangle is emitted
// twice, once in place and once extruded along its normal, with the
// per-vertex block read from gl_in and an input block.
layout(triangles) in;
layout(triangle_strip, max_vertices = 6) out;

in VertexData {
  vec3 normal;
  vec2 uv;
  float phase;
} gs_in[];

uniform mat4 viewProjection;
uniform float extrusion;

out vec2 uv;
out float shade;

void emitCopy(float along) {
  for (int i = 0; i < 3; i++) {
    vec4 p = gl_in[i].gl_Position + vec4(gs_in[i].normal * along, 0.0);
    gl_Position = viewProjection * p;
    uv = gs_in[i].uv;
    shade = along > 0.0 ? 0.5 : 1.0;
    EmitVertex();
  }
  EndPrimitive();
}

void main() {
  emitCopy(0.0);
  if (extrusion <= 0.0)
    return;
  emitCopy(extrusion * (1.0 + sin(gs_in[0].phase)));
}
