#version 140
layout(row_major) uniform mat4 m;
in vec4 p;
void main() {
  gl_Position = m * p;
}
