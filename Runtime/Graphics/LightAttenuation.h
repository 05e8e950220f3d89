#pragma once
// The attenuation of a light over distance, shared by the lights and the generated attenuation texture that
// shaders sample it from.

// x is the squared distance divided by the squared range: 1 / (1 + 25 x) that fades linearly to 0 between
// x = 0.64 and x = 1, and 0 beyond.
float LightAttenuationCurve(float x);
