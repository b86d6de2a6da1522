#version 140
layout(shared, packed) uniform Block {
  vec4 v;
};
void main() {
  gl_Position = v;
}
