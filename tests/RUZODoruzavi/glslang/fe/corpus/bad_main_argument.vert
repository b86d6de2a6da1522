void main(int x) {
  gl_Position = vec4(float(x));
}
