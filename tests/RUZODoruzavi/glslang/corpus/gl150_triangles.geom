#version 150
// A geometry shader: a loop over the input vertices, built-in inputs and
// outputs, EmitVertex and EndPrimitive.
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec4 shade[];
out vec4 colour;
uniform float lift;
void main() {
  for (int i = 0; i < 3; i++) {
    colour = shade[i];
    gl_Position = gl_in[i].gl_Position + vec4(0.0, lift, 0.0, 0.0);
    EmitVertex();
  }
  EndPrimitive();
}
