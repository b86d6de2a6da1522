#if (1 + 2
#endif
void main() {
  gl_FragColor = vec4(1.0);
}
