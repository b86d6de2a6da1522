#version 130
// The 1.30 vertex partner of the fragment shader over integers.
in vec4 position;
uniform int index;
flat out int selected;
flat out uint bits;
void main() {
  selected = index + int(position.w);
  bits = uint(index) * 3u;
  gl_Position = position;
}
