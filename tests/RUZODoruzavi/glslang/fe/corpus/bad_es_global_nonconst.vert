#version 100
uniform float scale;
float g = scale;
attribute vec4 p;
void main() {
  gl_Position = p * g;
}
