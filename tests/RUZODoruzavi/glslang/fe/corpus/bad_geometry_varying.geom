#version 150
layout(points) in;
layout(points, max_vertices = 1) out;
varying vec4 v;
void main() {
  gl_Position = v;
  EmitVertex();
}
