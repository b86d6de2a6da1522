// Loops with break and continue, nested ifs, a discard.
precision mediump float;
uniform vec4 colour;
uniform int count;
varying vec2 uv;
void main() {
  vec4 sum = vec4(0.0);
  for (int i = 0; i < 8; i++) {
    if (i >= count)
      break;
    if (i == 2)
      continue;
    sum += colour * float(i);
  }
  if (sum.a < 0.25) {
    if (uv.x > 0.5)
      discard;
    sum.a = 0.25;
  } else {
    sum.a = 1.0;
  }
  gl_FragColor = sum;
}
