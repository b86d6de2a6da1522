// An ES 2 fragment partner that reads no varying.
precision mediump float;
void main() {
  gl_FragColor = vec4(1.0);
}
