#version 120
float a[2][3](int b);
void main() {
  gl_Position = vec4(0.0);
}
