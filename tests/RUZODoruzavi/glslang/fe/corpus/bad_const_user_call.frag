float halve(float x) { return x * 0.5; }
void main() {
  const float c = halve(1.0);
  gl_FragColor = vec4(c);
}
