#version 100
precision mediump float;
uniform int count;
void main() {
  float f = (float) count;
  gl_FragColor = vec4(f);
}
