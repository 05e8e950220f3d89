#pragma once
// ParticleRenderer (class 26): draws the particles of the legacy emitter on its game object as camera-facing or
// axis-aligned quads, optionally stretched along their velocity, with texture-sheet animation over each particle's
// life. All quads of one emitter are built on the CPU in camera space into the device's per-frame buffer and drawn in
// one call. Main thread only.

#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Graphics/ParticleSystem/ParticleEmitter.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/SerializeTraits.h"

#include <limits>

// Render modes (the stored "m_StretchParticles").
enum LegacyParticleRenderMode
{
    kLegacyBillboard = 0,
    kLegacyStretchedAhead = 1,
    kLegacySortedBillboard = 2,
    kLegacyStretched = 3,
    kLegacyHorizontalBillboard = 4,
    kLegacyVerticalBillboard = 5,
};

// The drawn vertex: position (camera space), normal, colour, first texture coordinate.
struct LegacyParticleVertex
{
    Vector3f position;
    Vector3f normal;
    ColorRGBA32 color;
    Vector2f uv;
};
static_assert(sizeof(LegacyParticleVertex) == 36, "the quad vertex layout");

struct UVAnimation
{
    DECLARE_SERIALIZE(UVAnimation)
    int xTile = 1;
    int yTile = 1;
    float cycles = 1.0f;
};

// What one draw needs besides the particles, filled from the camera and the renderer.
struct LegacyParticleDrawSetup
{
    Matrix4x4f toCamera = Matrix4x4f::identity; // simulation space to camera space
    Vector3f cameraVelocity = Vector3f::zero;   // in simulation space
    Vector3f cameraForward = Vector3f(0.0f, 0.0f, 1.0f);
    float sizeLimitScale = 0.0f;                                    // k1: the limit grows with -depth
    float sizeLimitOffset = std::numeric_limits<float>::infinity(); // k0
    bool swapRedBlue = false;
};

class ParticleRenderer : public Renderer
{
    TAVIX_DECLARE_OBJECT_CLASS(ParticleRenderer, Renderer, kClassIDParticleRenderer)
    TAVIX_DECLARE_TRANSFER(ParticleRenderer)
public:
    ParticleRenderer(MemLabel label, SInt32 creationMode);

    // Renderer's awake, then the tile table rebuilt.
    void AwakeObject(AwakeMode awakeMode) override;
    void Reset() override;
    void CheckConsistency() override;
    // Shown while the emitter has particles (bounds refreshed); leaves the update list without an emitter.
    void UpdateSceneNode() override;
    void UpdateTransformInfo() override;
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;

    // Writes four vertices per particle into out; mode 2 first sorts the particles back to front in place.
    void BuildQuads(ParticleArray& particles, const LegacyParticleDrawSetup& setup, LegacyParticleVertex* out);

    void UpdateUVTiles();
    void SetUVAnimationXTile(int tiles);
    void SetUVAnimationYTile(int tiles);
    void SetUVAnimationCycles(float cycles);
    int GetUVAnimationXTile() const { return m_UVAnimation.xTile; }
    int GetUVAnimationYTile() const { return m_UVAnimation.yTile; }
    float GetUVAnimationCycles() const { return m_UVAnimation.cycles; }
    void SetUVTiles(const Rectf* tiles, int count);
    const dynamic_array<Rectf>& GetUVTiles() const { return m_UVTiles; }

    // --- Script properties, plain fields ---
    int m_StretchParticles = kLegacyBillboard;
    float m_LengthScale = 2.0f;
    float m_VelocityScale = 0.0f;
    float m_CameraVelocityScale = 0.0f;
    float m_MaxParticleSize = 0.25f;

protected:
    ~ParticleRenderer() override = default;

private:
    ParticleEmitter* FindEmitter() const;
    UVAnimation m_UVAnimation;
    dynamic_array<Rectf> m_UVTiles{kMemParticles};
    dynamic_array<float> m_SortKeys{kMemParticles};
};

// The tile rectangles of an x by y sheet, row 0 at the top (v = 1); empty for 1 x 1 or a table too large to hold.
void BuildUVTiles(int xTile, int yTile, dynamic_array<Rectf>& tiles);

void RegisterClass_ParticleRenderer();
