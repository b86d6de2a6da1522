void main() {
  while (bool b) {
  }
  gl_Position = vec4(0.0);
}
