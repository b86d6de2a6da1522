#version 120
void main() {
  gl_Position = vec4(float[2](1.0, 2.0)[0]);
}
