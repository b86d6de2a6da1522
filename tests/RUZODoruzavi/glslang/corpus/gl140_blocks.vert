#version 140
// A uniform block with a row-major member and a column-major one.
in vec4 position;
layout(std140) uniform Transform {
  layout(row_major) mat4 model;
  mat4 view;
  vec4 tint;
};
out vec4 shade;
void main() {
  shade = tint * 0.5;
  gl_Position = view * (model * position);
}
