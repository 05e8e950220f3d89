#pragma once
// The geometry of drawn particles. Modes 0 to 3 turn each particle into a quad of four 52-byte vertices: camera
// facing (0), stretched along the velocity (1), lying in the world's horizontal plane (2), or upright and turned
// toward the camera about the world's up axis (3). Corners of modes 0 and 1 are made in view space directly, those
// of 2 and 3 in world space and carried to view space once each, so a chunk is drawn under an identity view matrix.
// Mode 4 draws a copy of a mesh per particle (ParticleSystemRenderer::DrawMeshes).
//
// The builders only read the render data, the values and the particles and write their own vertex range, so the
// slices of one chunk may be built on several workers at once.

#include "Runtime/Graphics/ParticleSystem/ParticleArrays.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/Types.h"

class Mesh;

enum ParticleRenderMode
{
    kParticleRenderBillboard = 0,
    kParticleRenderStretched = 1,
    kParticleRenderHorizontal = 2,
    kParticleRenderVertical = 3,
    kParticleRenderMesh = 4
};

// What every builder reads: the camera, the system's space and tiles, and the renderer's settings.
struct ParticleRenderData
{
    Matrix4x4f viewMatrix = Matrix4x4f::identity;
    Matrix4x4f particleToWorld = Matrix4x4f::identity;
    Vector3f cameraVelocity = Vector3f::zero;
    const Mesh* mesh = nullptr;
    const UInt16* meshIndices = nullptr;
    int meshIndexCount = 0;
    int renderMode = kParticleRenderBillboard;
    int tilesX = 1;
    int tilesY = 1;
    float maxParticleSize = 0.5f;
    float cameraVelocityScale = 0.0f;
    float lengthScale = 2.0f;
    float velocityScale = 0.0f;
    float farPlaneWorldWidth = 1.0f; // the viewport's width at the far clip plane, in world units
    float farClip = 1.0f;
    bool orthographic = false;
    bool swapRedBlue = false; // the device takes vertex colours as b, g, r, a
};

// The drawing values of one particle set: colour and size per particle (copied from the particles, then changed by
// the modules that draw), and texture-sheet frames when the sheet module fills them (empty otherwise).
struct ParticleRenderValues
{
    explicit ParticleRenderValues(MemLabel label = kMemTempAlloc) : colors(label), sizes(label), frames(label) {}
    dynamic_array<ColorRGBA32> colors;
    dynamic_array<float> sizes;
    dynamic_array<float> frames;
};

// One vertex of every mode.
struct ParticleVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    Vector2f uv;
    Vector4f tangent;
};
static_assert(sizeof(ParticleVertex) == 52, "particle vertices are position, normal, colour, uv and tangent");

// Quads of particles [first, end) of modes 0 to 3, four vertices per particle from out on. False, with nothing
// written, for any other mode.
bool BuildParticleQuads(const ParticleRenderData& data, const ParticleRenderValues& values,
                        const ParticleArrays& particles, std::uint32_t first, std::uint32_t end, ParticleVertex* out);

// Particles per draw of a mesh of nV vertices and nI indices in mode 4: within 16-bit vertex indices and 32000
// indices. 0 (draw nothing) for a mesh without vertices or indices, or one too large for a single copy.
int GetMeshParticlesPerDraw(int vertexCount, int indexCount);
