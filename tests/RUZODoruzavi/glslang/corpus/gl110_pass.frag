// The plain desktop fragment partner.
void main() {
  gl_FragColor = vec4(1.0);
}
