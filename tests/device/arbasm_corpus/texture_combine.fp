!!ARBfp1.0
# Two textures combined with the primary colour and fog.
OPTION ARB_fog_linear;
ATTRIB tc0 = fragment.texcoord[0];
ATTRIB tc1 = fragment.texcoord[1];
ATTRIB col = fragment.color.primary;
PARAM weight = { 0.25, 0.5, 0.75, 1.0 };
PARAM envc = state.texenv[0].color;
TEMP a, b, c;
TEX a, tc0, texture[0], 2D;
TXP b, tc1, texture[1], CUBE;
TXB c, tc0, texture[2], 3D;
LRP a, weight.x, a, b;
MAD_SAT a, a, col, envc;
CMP c, -a, b, c;
MOV result.color, a;
END
