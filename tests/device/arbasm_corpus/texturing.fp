!!ARBfp1.0
OPTION ARB_fragment_program_shadow;
# Projective, biased, cube and shadow samples, a kill and the trinary forms.
ATTRIB tc0 = fragment.texcoord[0];
ATTRIB tc1 = fragment.texcoord[1];
PARAM half = { 0.5, 0.5, 0.5, 0.5 };
TEMP a, b, c;
TXP a, tc0, texture[0], 2D;
TXB b, tc1, texture[1], CUBE;
TEX c, tc1, texture[2], SHADOW2D;
KIL a;
SUB c.x, c, half;
CMP b, c.x, a, b;
LRP a, half, a, b;
MAD_SAT result.color, a, c, half;
END
