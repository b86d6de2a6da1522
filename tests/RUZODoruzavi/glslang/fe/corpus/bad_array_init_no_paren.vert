#version 120
void main() {
  float a[2] = float[2];
  gl_Position = vec4(a[0]);
}
