!!ARBfp1.0
# Condition codes, predicated forms, SWZ and the trigonometry.
TEMP r, s;
PARAM p = program.local[2];
MOVXC r, fragment.color;
SNERC s, r, p;
MOV r (NE.x), p;
SWZ r, r, -x, 0, 1, a;
SIN s.x, r.x;
COS s.y, r.y;
SCS s.xy, r.z;
SGTR s.z, r, p;
IF NE.x;
MOV_SAT result.color, r;
ELSE;
MOV result.color, s;
ENDIF;
END
