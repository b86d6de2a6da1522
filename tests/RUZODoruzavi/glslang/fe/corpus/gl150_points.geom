#version 150
// Desktop 1.50 geometry stage: one point in, a line strip out, the layout
// words given apart.
layout(points) in;
layout(line_strip) out;
layout(max_vertices = 2) out;

uniform float halfLength;

out vec4 colour;

void main() {
  vec4 centre = gl_in[0].gl_Position;
  for (int i = -1; i <= 1; i += 2) {
    gl_Position = centre + vec4(float(i) * halfLength, 0.0, 0.0, 0.0);
    gl_PrimitiveID = gl_PrimitiveIDIn;
    colour = vec4(float(i + 1) * 0.5, 0.0, 1.0, 1.0);
    EmitVertex();
  }
  EndPrimitive();
}
