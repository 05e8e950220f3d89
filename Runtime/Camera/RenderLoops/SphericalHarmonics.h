#pragma once
// Second-order spherical harmonics (nine coefficients per colour channel) for the cheap diffuse lighting of the
// forward path: ambient light, the lights left over after the per-pixel and per-vertex choices, and later the light
// probes all add into one set of 27 floats, which shaders read as seven built-in vectors.
//
// Layout of a set: coefficient i of channel c (0 red, 1 green, 2 blue) is float 3 i + c.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"

class GfxDevice;

constexpr int kSHCoefficientCount = 9;
constexpr int kSHCoefficientFloats = 27; // nine coefficients, each an RGB triple
// The constant band's coefficient of a uniform light, sqrt(4 pi): the ambient colour reads back at every normal.
constexpr float kAmbientToSH = 3.5449078f;

// The nine basis functions at the unit direction (x, y, z).
void SHEvaluateBasis(float x, float y, float z, float basis[kSHCoefficientCount]);
// Adds a directional light of the colour coming from the direction (towards the light) into the set.
void SHAddDirectionalLight(const Vector3f& direction, const ColorRGBA& color, float sh[kSHCoefficientFloats]);
// Writes the set as the built-in vectors "tavix_SHAr/g/b", "tavix_SHBr/g/b" and "tavix_SHC" of the device.
void SetSHShaderParams(const float sh[kSHCoefficientFloats], GfxDevice& device);
