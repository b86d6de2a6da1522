// Without #version a desktop shader compiles as 1.10 with __VERSION__ 100,
// and takes the compatibility state.
#if __VERSION__ != 100
#error unexpected version
#endif
uniform sampler2D image;
void main() {
  vec4 c = texture2D(image, gl_TexCoord[0].xy);
  gl_FragColor = c * gl_Color + gl_SecondaryColor * 0.5;
}
