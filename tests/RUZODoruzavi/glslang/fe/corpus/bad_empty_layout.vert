#version 150
layout() in vec4 position;
void main() {
  gl_Position = position;
}
