void main() {
  gl_FragColor = vec4(0.0);
  else {
    gl_FragColor = vec4(1.0);
  }
}
