#pragma once
// The demo's baked visibility data, forged rather than baked: one tile over the play area cut in two view cells
// across x, each of whose rows sees every static object, so loading and binding it changes nothing on screen.

#include "Runtime/Math/Vector3.h"

#include <vector>

class ForgedObjects;
class Renderer;
class TavixScene;

// The scene manager holding the data over the box (minimum, maximum), whose static objects are the renderers in
// order; null (with a log) when the data does not load back.
TavixScene* ForgeDemoVisibility(ForgedObjects& objects, const std::vector<Renderer*>& staticRenderers,
                                const Vector3f& minimum, const Vector3f& maximum);
