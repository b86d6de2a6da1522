#version 150
// The 1.50 fragment partner of the geometry shader.
in vec4 colour;
out vec4 result;
void main() {
  result = colour;
}
