/*
 * Keeps the registered table by pointer, uncopied; null until one is set.
 */
#include "Runtime/Graphics/TextureHooks.h"

namespace
{
const TextureHooks* s_Hooks = nullptr;
}

void SetTextureHooks(const TextureHooks* hooks)
{
    s_Hooks = hooks;
}

const TextureHooks* GetTextureHooks()
{
    return s_Hooks;
}
