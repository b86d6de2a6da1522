void main() {
  vec4 c = vec4(1.0);
  gl_FragColor = c * brightness;
  gl_FragColor += brightness * c;
}
