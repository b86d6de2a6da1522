#version 100
precision mediump float;
void main() {
  float f = 1;
  gl_FragColor = vec4(f);
}
