void main() {
  float x = 1.0;
  const float c = x;
  gl_FragColor = vec4(c);
}
