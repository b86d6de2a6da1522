void main() {
  vec4 v = vec4(0.0);
  v.xx = vec2(1.0);
  gl_Position = v;
}
