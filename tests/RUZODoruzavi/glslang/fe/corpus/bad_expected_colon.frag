void main() {
  float x = gl_FragCoord.x > 0.5 ? 1.0 ;
  gl_FragColor = vec4(x);
}
