!!ARBfp1.0
# Arithmetic with saturation, swizzles and scalar operands.
PARAM p[2] = { program.local[0], program.env[3] };
PARAM k = { 2.0, -1.5e-1, .5, 3. };
TEMP r0, r1, r2;
ATTRIB pos = fragment.position;
ATTRIB fog = fragment.fogcoord;
OUTPUT out = result.color;
DP3 r0, p[0], k;
DP4_SAT r1.xyz, p[1].wzyx, k.xxxy;
DPH r2.w, r0, r1;
RCP r0.x, r2.w;
RSQ r1.y, r0.x;
SIN r2.x, r1.y;
COS r2.y, r1.y;
SCS r2.xy, r1.x;
EX2 r0.w, fog.x;
LG2_SAT r0.z, pos.w;
POW r1.w, r0.x, k.y;
SWZ r2, r2, -x, y, 1, -0;
XPD r1.xyz, r0, r2;
ABS r0, -r1;
FLR r1, r0;
FRC_SAT r2, r1;
KIL -r2;
SGE r0, r1, r2;
SLT r1.rgb, r0, r2;
MAX r0, r0, r1;
MIN out, r0, r2;
MOV result.depth.z, r0.x;
END
