// Desktop 1.10 fragment texturing: 1D, 2D, 3D, cube and both shadow
// samplers, projective lookups, the fog state and gl_FragColor.
uniform sampler1D ramp;
uniform sampler2D base;
uniform sampler3D noiseVolume;
uniform samplerCube reflection;
uniform sampler1DShadow depth1;
uniform sampler2DShadow depth2;
uniform float strength;

varying vec4 frontColour;
varying float fogDepth;

float fogLinear(float z) {
  return clamp((gl_Fog.end - z) * gl_Fog.scale, 0.0, 1.0);
}

void main() {
  vec4 st = gl_TexCoord[0];
  vec4 c = texture2D(base, st.xy);
  c *= texture1D(ramp, st.x);
  c += texture3D(noiseVolume, st.xyz) * strength;
  c += textureCube(reflection, st.xyz) * 0.5;
  c *= texture2DProj(base, st);
  c *= texture1DProj(ramp, st.xy);
  float shadow = shadow1D(depth1, st.xyz).r * shadow2D(depth2, st.xyz).r;
  shadow *= shadow2DProj(depth2, st).r;
  c.rgb *= shadow;
  c *= frontColour;
  gl_FragColor = mix(gl_Fog.color, c, fogLinear(fogDepth));
}
