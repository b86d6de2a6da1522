void main() {
  float a = 1.0
  float b = a;
  gl_FragColor = vec4(b);
}
