#pragma once
// The vertex of the engine's own camera-facing sprites (halos, flares): position, colour bytes and one texture
// coordinate, 24 bytes, as the device reads channel mask 13 from its chunked buffer.

#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Utilities/Types.h"

struct SpriteVertex
{
    float x, y, z;
    UInt8 color[4];
    float u, v;
};
static_assert(sizeof(SpriteVertex) == 24, "sprite vertices are 24 bytes");

inline constexpr UInt32 kSpriteVertexChannels =
    (1u << kVertexChannelPosition) | (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);
