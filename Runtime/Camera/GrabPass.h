#pragma once
// Grab passes: a shader pass that copies what the camera being rendered has drawn so far into a temporary texture,
// which the shader's later passes read under the pass's texture name ("_GrabTexture" by default). The texture is the
// camera's until its render ends.

struct FastPropertyName;

// Copies the current target's viewport into a temporary texture of the camera being rendered and binds it globally
// under the name; nothing without a camera being rendered or a texture pool.
void GrabIntoTexture(const FastPropertyName& name);
// Registers the copy with the shader library (the render manager's class start-up); null removes it.
void InstallGrabPassHooks(bool install);
