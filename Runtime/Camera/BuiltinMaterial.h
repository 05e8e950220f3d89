#pragma once
// The materials the engine makes for itself from its built-in shaders (blit copies, halos, flares): hidden, never
// saved and not editable, kept by their users for the whole run.

class Material;

// A new material of the built-in shader of that resource name: the built-in resources file's shader when it is
// loaded, else one built from the same text the build writes there; null when neither exists.
Material* CreateBuiltinShaderMaterial(const char* resourceName);
