#version 120
void main() {
  float f = 1.0;
  int n = f.length();
  gl_FragColor = vec4(f);
}
