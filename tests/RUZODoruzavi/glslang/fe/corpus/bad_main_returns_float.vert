float main() {
  gl_Position = vec4(0.0);
  return 1.0;
}
