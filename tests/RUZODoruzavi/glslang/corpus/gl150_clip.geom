#version 150
// Reads the vertex stage's clip distances through gl_in and passes them on.
layout(triangles) in;
layout(triangle_strip, max_vertices = 3) out;
in vec4 shade[];
out vec4 colour;
void main() {
  for (int i = 0; i < 3; i++) {
    colour = shade[i] * gl_in[i].gl_ClipDistance[2];
    gl_ClipDistance[0] = gl_in[i].gl_ClipDistance[0];
    gl_Position = gl_in[i].gl_Position;
    EmitVertex();
  }
  EndPrimitive();
}
