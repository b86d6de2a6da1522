#version 120
void main() {
  float a[2] = float[1 + 1](1.0, 2.0);
  gl_Position = vec4(a[0]);
}
