#version 150
// The 1.50 vertex partner of the geometry shader.
in vec4 position;
out vec4 shade;
void main() {
  shade = position * 0.5;
  gl_Position = position;
}
