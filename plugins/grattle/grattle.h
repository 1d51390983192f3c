// "Grattle": what the fast routine, its plain reference and the tests share.
#pragma once

// The float remainder of a by b with the sign of a, as the noise modes take it:
// q = a / b in double; f = float(float(q) - trunc(q)); result float(f * b).
// trunc takes the unrounded q; b = 0 gives NaN.
float FloatRemainder(float a, float b);
