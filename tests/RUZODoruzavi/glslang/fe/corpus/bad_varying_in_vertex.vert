#version 130
varying in vec4 colour;
void main() {
  gl_Position = colour;
}
