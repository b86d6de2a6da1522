#version 120
void main() {
  float f = 1.0;
  gl_FragColor = vec4(float(f.length()));
}
