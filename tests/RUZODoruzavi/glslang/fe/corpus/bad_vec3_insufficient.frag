void main() {
  vec3 v = vec3(1.0, 2.0);
  gl_FragColor = vec4(v, 1.0);
}
