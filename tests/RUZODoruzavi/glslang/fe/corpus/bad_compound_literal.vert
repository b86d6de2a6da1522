#version 120
struct S { float x; };
void main() {
  S s = (S){1.0};
  gl_Position = vec4(s.x);
}
