#version 120
// Arrays initialised from array constructors, sized and unsized, element
// by element.
uniform int pick;
void main() {
  float a[2] = float[2](1.0, 2.0);
  float b[2] = float[](3.0, 4.0);
  vec2 c[3] = vec2[3](vec2(0.0), vec2(1.0), vec2(2.0));
  gl_Position = vec4(a[pick] + b[1], c[pick], 1.0);
}
