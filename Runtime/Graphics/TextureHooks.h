#pragma once
// The calls through which textures reach libraries above them. Each entry may be null; with nothing registered a
// texture reloads itself only from its own pixels, procedural textures are left alone and ReadPixels reads from the
// window's origin.

class Object;

struct TextureHooks
{
    // Regenerates or re-uploads every procedural texture (after all textures were reloaded).
    void (*ReloadProceduralTextures)();
    // Reads the object again from its file; false when it has none or the read failed.
    bool (*ReloadObjectFromDisk)(Object& object);
    // The origin of the render window's rectangle, which reads from the back buffer are relative to.
    void (*GetRenderWindowOrigin)(int& x, int& y);
};

// Registers the hooks (the table must outlive its use); null removes them.
void SetTextureHooks(const TextureHooks* hooks);
const TextureHooks* GetTextureHooks();
