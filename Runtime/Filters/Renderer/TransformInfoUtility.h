#pragma once
// Filling a renderer's transform info from its Transform, shared by the renderers that compute their bounds
// themselves.

#include "Runtime/Filters/Renderer/Renderer.h"

// The info's world matrix and scale kinds from the transform (identity without one); inverse scale 1.
void SetWorldMatrixFromTransform(TransformInfo& info, const Transform* transform);
