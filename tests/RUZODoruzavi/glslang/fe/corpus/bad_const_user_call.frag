float half(float x) { return x * 0.5; }
void main() {
  const float c = half(1.0);
  gl_FragColor = vec4(c);
}
