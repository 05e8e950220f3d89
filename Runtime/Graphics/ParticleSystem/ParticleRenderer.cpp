/*
 * Draws the particles of the emitter on the same game object as quads built on the CPU.
 * UpdateSceneNode shows or hides the renderer and marks the bounds dirty, and UpdateTransformInfo
 * then recomputes them from the emitter's particle box. Render gathers the camera's data into a
 * setup, lets BuildQuads write camera-space vertices into the device's chunk, and draws them under
 * an identity view matrix. The tile table is derived from the UV animation's counts and has to be
 * rebuilt when these change. Sorting reorders the emitter's own particle array, so drawing is not
 * read-only for the emitter.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleRenderer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Renderer/LineBuilder.h"
#include "Runtime/Filters/Renderer/TransformInfoUtility.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

TAVIX_IMPLEMENT_OBJECT_CLASS(ParticleRenderer, kConcreteClass)

namespace
{
// These channels must match the fields of LegacyParticleVertex in kind and order, because
// BuildQuads writes that struct straight into the chunk requested with this mask.
constexpr UInt32 kQuadChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                                 (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0);
// Half the diagonal of a unit square, the farthest a corner lies from the centre: a quad of size 2
// reaches about 1.414.
constexpr float kHalfDiagonal = 0.70710677f;

// How corners are computed, as opposed to the stored render mode: several modes share one builder,
// and BuildQuads moves to a rotated variant when it meets a rotated particle.
enum Builder
{
    kBuildBillboard,
    kBuildRotatedBillboard,
    kBuildAxisQuad,
    kBuildRotatedAxisQuad,
    kBuildStretched,
    kBuildStretchedAhead,
};

// The stretch factor of a velocity: particle sizes of length plus a share of the speed; 0 at rest.
float StretchFactor(const Vector3f& velocity, float size, float lengthScale, float velocityScale)
{
    // The result multiplies the velocity, so the division by speed cancels out. With speed 4, size
    // 1, length scale 2 and velocity scale 0.5 the factor is 2 / 4 + 0.5 = 1, an offset of 4: two
    // sizes plus half the speed. The threshold keeps a velocity near zero from being divided by.
    const float squared = SqrMagnitude(velocity);
    return squared > 0.00001f ? lengthScale * size / std::sqrt(squared) + velocityScale : 0.0f;
}
} // namespace

template <class TransferFunction> void UVAnimation::Transfer(TransferFunction& transfer)
{
    // The names, spaces included, are the keys of the stored data; renaming one would lose the
    // value in existing files.
    transfer.Transfer(xTile, "x Tile");
    transfer.Transfer(yTile, "y Tile");
    transfer.Transfer(cycles, "cycles");
}

void BuildUVTiles(int xTile, int yTile, dynamic_array<Rectf>& tiles)
{
    // Cleared first, so that each early return below leaves an empty table, which BuildQuads takes
    // as the whole texture.
    tiles.clear();
    // In 64 bits: x times y of a file or script may overflow int, and a table larger than 32 bits of bytes is not
    // held at all.
    const std::int64_t count = std::int64_t(xTile) * std::int64_t(yTile);
    if (count <= 1 || count * std::int64_t(sizeof(Rectf)) > std::int64_t(UINT32_MAX) ||
        !tiles.resize_raw(UInt32(count)))
        return;
    // Tiles run left to right, then down, while a rectangle's y is its lower edge. On a 4 by 2
    // sheet tile 5 is column 1 of row 1: x = 0.25, y = 1 - 0.5 - 0.5 = 0, width 0.25, height 0.5.
    for (std::int64_t i = 0; i < count; ++i)
        tiles[UInt32(i)] =
            Rectf(float(i % xTile) / float(xTile), 1.0f - 1.0f / float(yTile) - float(i / xTile) / float(yTile),
                  1.0f / float(xTile), 1.0f / float(yTile));
}

ParticleRenderer::ParticleRenderer(MemLabel label, SInt32 creationMode)
    : Renderer(kRendererParticle, label, creationMode)
{
}

void ParticleRenderer::AwakeObject(AwakeMode awakeMode)
{
    Super::AwakeObject(awakeMode);
    // The table is not transferred, so it is derived from the loaded counts here. This also
    // replaces rectangles given earlier through SetUVTiles.
    UpdateUVTiles();
}

void ParticleRenderer::Reset()
{
    Super::Reset();
    m_StretchParticles = kLegacyBillboard;
    m_LengthScale = 2.0f;
    m_VelocityScale = 0.0f;
    m_MaxParticleSize = 0.25f;
    m_UVAnimation = UVAnimation();
    m_CameraVelocityScale = 0.0f;
    // An empty table agrees with the default 1 by 1 animation, so no rebuild is needed.
    m_UVTiles.clear();
}

void ParticleRenderer::CheckConsistency()
{
    Super::CheckConsistency();
    // Written as a negated comparison so that NaN, which fails every comparison, becomes 0 as
    // well; the cycles below are handled the same way.
    if (!(m_MaxParticleSize > 0.0f))
        m_MaxParticleSize = 0.0f;
    m_UVAnimation.xTile = std::max(m_UVAnimation.xTile, 1);
    m_UVAnimation.yTile = std::max(m_UVAnimation.yTile, 1);
    if (!(m_UVAnimation.cycles > 0.0f))
        m_UVAnimation.cycles = 0.0f;
}

void ParticleRenderer::UpdateUVTiles()
{
    // Clamped here too, since loading can reach this through AwakeObject. Two negative counts
    // would otherwise pass the builder's size test, as -2 times -2 is 4.
    m_UVAnimation.xTile = std::max(m_UVAnimation.xTile, 1);
    m_UVAnimation.yTile = std::max(m_UVAnimation.yTile, 1);
    BuildUVTiles(m_UVAnimation.xTile, m_UVAnimation.yTile, m_UVTiles);
}

void ParticleRenderer::SetUVAnimationXTile(int tiles)
{
    // Clamping comes before the comparison, so asking for 0 on a sheet already one tile wide
    // changes nothing. An unchanged count also leaves a table set through SetUVTiles in place.
    tiles = std::max(tiles, 1);
    if (tiles == m_UVAnimation.xTile)
        return;
    m_UVAnimation.xTile = tiles;
    UpdateUVTiles();
}

void ParticleRenderer::SetUVAnimationYTile(int tiles)
{
    tiles = std::max(tiles, 1);
    if (tiles == m_UVAnimation.yTile)
        return;
    m_UVAnimation.yTile = tiles;
    UpdateUVTiles();
}

void ParticleRenderer::SetUVAnimationCycles(float cycles)
{
    m_UVAnimation.cycles = cycles < 0.0f ? 0.0f : cycles;
}

void ParticleRenderer::SetUVTiles(const Rectf* tiles, int count)
{
    // Replaces the table without touching the tile counts, so it lasts until the next rebuild. A
    // count of zero or less returns to the whole texture, and then the pointer is not read.
    if (count <= 0)
    {
        m_UVTiles.clear();
        return;
    }
    m_UVTiles.assign(tiles, tiles + count);
}

ParticleEmitter* ParticleRenderer::FindEmitter() const
{
    // Looked up on each call and not cached, so an emitter added or removed later is noticed.
    // Callers must handle null, which means no game object or no emitter on it.
    GameObject* gameObject = ResolveGameObject();
    return gameObject != nullptr
               ? static_cast<ParticleEmitter*>(gameObject->FindComponentDerived(kClassIDParticleEmitter))
               : nullptr;
}

void ParticleRenderer::UpdateSceneNode()
{
    if (ParticleEmitter* emitter = FindEmitter())
    {
        // Both values are read before SetVisibleFlag, because afterwards the object may be gone.
        const bool hasParticles = emitter->GetParticleCount() > 0;
        // Hiding may run a script's "OnBecameInvisible", which may destroy this renderer.
        const SInt32 instanceID = GetInstanceID();
        SetVisibleFlag(hasParticles);
        // Compares pointers without touching a member. If the renderer was destroyed, the base
        // class must not be called on it either.
        if (Object::FindByInstanceID(instanceID) != this)
            return;
        // The particle box may differ from the last one, so UpdateTransformInfo has to compute the
        // bounds again.
        if (hasParticles)
            MarkBoundsDirty();
    }
    else
    {
        SetInUpdateList(false);
    }
    Super::UpdateSceneNode();
}

void ParticleRenderer::UpdateTransformInfo()
{
    const Transform* transform = GetTransformForRendering();
    // The matrix and the bounds have separate dirty flags: moving particles alone do not force the
    // matrix to be rebuilt.
    if (m_TransformDirty)
        SetWorldMatrixFromTransform(m_TransformInfo, transform);
    if (!m_BoundsDirty)
        return;
    ParticleEmitter* emitter = FindEmitter();
    if (emitter == nullptr)
    {
        // Without an emitter both boxes shrink to a point at the origin, so no stale extent
        // remains.
        m_TransformInfo.worldAABB = m_TransformInfo.localAABB = AABB(Vector3f::zero, Vector3f::zero);
        return;
    }
    const ParticleEmitterInfo& info = emitter->GetInfo();
    // A copy, since the box is widened below and the emitter's own must stay as it is.
    BoundsMinMax box = info.particleBox;
    if (m_StretchParticles == kLegacyStretched)
    {
        // Adds the tail point of the stretched quads, which trails the position by velocity times
        // factor, as in BuildQuads. Particles below the threshold have factor 0 and would add
        // nothing new.
        for (const Particle& p : emitter->GetParticles())
            if (SqrMagnitude(p.velocity) > 0.00001f)
                box.Encapsulate(p.position -
                                p.velocity * StretchFactor(p.velocity, p.size, m_LengthScale, m_VelocityScale));
    }
    // The box holds particle centres, so it grows by the half diagonal of the largest particle,
    // enough for a quad turned to whatever angle.
    const Vector3f grow = Vector3f::one * (kHalfDiagonal * info.maxParticleSize);
    box.m_Min -= grow;
    box.m_Max += grow;
    const AABB bounds = box.ToAABB();
    const Vector3f position = transform != nullptr ? transform->GetPosition() : Vector3f::zero;
    const Quaternionf rotation = transform != nullptr ? transform->GetRotation() : Quaternionf::identity();
    // The box is in simulation space, which is the world or the transform's local space; the other
    // box is derived from it. Without a transform the position is zero and the rotation identity.
    if (info.useWorldSpace)
    {
        m_TransformInfo.worldAABB = bounds;
        m_TransformInfo.localAABB = InverseTransformBounds(bounds, position, rotation);
    }
    else
    {
        m_TransformInfo.localAABB = bounds;
        m_TransformInfo.worldAABB = TransformBoundsPosRot(bounds, position, rotation);
    }
}

// Fixes the mode, sorts if asked, picks a builder, then computes four corners, a tile and a colour
// for each particle. The out buffer must hold four vertices per particle, in the order of the
// array after sorting.
void ParticleRenderer::BuildQuads(ParticleArray& particles, const LegacyParticleDrawSetup& setup,
                                  LegacyParticleVertex* out)
{
    const Matrix4x4f& m = setup.toCamera;
    const UInt32 count = particles.size();
    // Modes outside 0 to 5 (files, scripts) draw as billboards.
    int mode = m_StretchParticles >= kLegacyBillboard && m_StretchParticles <= kLegacyVerticalBillboard
                   ? m_StretchParticles
                   : kLegacyBillboard;
    // If the key array cannot be allocated, the particles are drawn unsorted instead of not at
    // all.
    if (mode == kLegacySortedBillboard && count > 1 && m_SortKeys.resize_raw(count))
    {
        for (UInt32 i = 0; i < count; ++i)
        {
            const Vector3f& p = particles[i].position;
            // Camera-space z without the translation, which is equal for all particles and cannot
            // change their order. The camera looks down negative z, so the smallest key is the
            // farthest particle and comes first.
            m_SortKeys[i] = m.m_Data[2] * p.x + m.m_Data[6] * p.y + m.m_Data[10] * p.z;
        }
        // One exchange pass that steps back after a swap: stable, and cheap on last frame's order.
        UInt32 i = 0;
        // Keys -1, -5, -3 become -5, -1, -3 by the first swap and -5, -3, -1 by the second; the
        // step back then checks the moved key against its new neighbour. Keys and particles must
        // be swapped together.
        while (i + 1 < count)
        {
            if (m_SortKeys[i + 1] < m_SortKeys[i])
            {
                std::swap(m_SortKeys[i], m_SortKeys[i + 1]);
                std::swap(particles[i], particles[i + 1]);
                if (i >= 1)
                    --i;
            }
            else
            {
                ++i;
            }
        }
    }

    // The horizontal mode lies in the x-z plane of simulation space; the vertical mode replaces
    // both axes.
    Vector3f axisA(1.0f, 0.0f, 0.0f), axisB(0.0f, 0.0f, 1.0f);
    if (mode == kLegacyVerticalBillboard)
    {
        axisB = Vector3f(0.0f, 1.0f, 0.0f);
        // A level vector at right angles to the view: forward (0, 0, 1) gives (1, 0, 0). Looking
        // straight up or down leaves a zero vector, hence the safe normalize.
        axisA = NormalizeSafeOrDefault(Vector3f(setup.cameraForward.z, 0.0f, -setup.cameraForward.x));
    }
    Builder builder = kBuildBillboard;
    if (mode == kLegacyHorizontalBillboard || mode == kLegacyVerticalBillboard)
        builder = kBuildAxisQuad;
    else if (mode == kLegacyStretched)
        builder = kBuildStretched;
    else if (mode == kLegacyStretchedAhead)
        builder = kBuildStretchedAhead;

    const UInt32 tileCount = m_UVTiles.size();
    // In double: cycles times a large tile count may exceed int.
    const double frames =
        std::clamp(std::floor(double(m_UVAnimation.cycles) * double(tileCount)), 0.0, 9007199254740992.0);
    // Depth is negative in front of the camera, and so is the perspective scale, so the limit
    // grows with distance: depth -10 and scale -0.5 allow a size of 5. The default setup's
    // infinite offset leaves sizes unlimited.
    const auto limit = [&](float depth, float size)
    { return std::min(size, depth * setup.sizeLimitScale + setup.sizeLimitOffset); };

    for (UInt32 i = 0; i < count; ++i)
    {
        const Particle& p = particles[i];
        // The switch holds for the rest of the loop. An unrotated billboard after it has cosine 1
        // and sine 0, which gives the same corners as the plain path. Stretched builders ignore
        // rotation.
        if (p.rotation != 0.0f)
        {
            if (builder == kBuildBillboard)
                builder = kBuildRotatedBillboard;
            else if (builder == kBuildAxisQuad)
                builder = kBuildRotatedAxisQuad;
        }
        Vector3f corners[4];
        switch (builder)
        {
        case kBuildBillboard:
        case kBuildRotatedBillboard:
        {
            const Vector3f q = m.TransformPoint(p.position);
            const float h = limit(q.z, p.size) * 0.5f;
            if (builder == kBuildBillboard)
            {
                corners[0] = Vector3f(q.x - h, q.y + h, q.z);
                corners[1] = Vector3f(q.x + h, q.y + h, q.z);
                corners[2] = Vector3f(q.x + h, q.y - h, q.z);
                corners[3] = Vector3f(q.x - h, q.y - h, q.z);
            }
            else
            {
                // Scaling sine and cosine by the half size saves a multiplication per corner. A
                // positive angle turns clockwise: after a quarter turn the top-left corner is at
                // the top right.
                const float c = std::cos(p.rotation) * h, s = std::sin(p.rotation) * h;
                corners[0] = Vector3f(q.x - c + s, q.y + s + c, q.z);
                corners[1] = Vector3f(q.x + c + s, q.y - s + c, q.z);
                corners[2] = Vector3f(q.x + c - s, q.y - s - c, q.z);
                corners[3] = Vector3f(q.x - c - s, q.y + s - c, q.z);
            }
            break;
        }
        case kBuildAxisQuad:
        {
            // The limit is taken half a diagonal beyond the centre's depth, since the quad can be
            // tilted away from the camera.
            const float h = limit(m.TransformPoint(p.position).z - kHalfDiagonal * p.size, p.size) * 0.5f;
            const Vector3f a = axisA * h, b = axisB * h;
            corners[0] = m.TransformPoint(p.position - a + b);
            corners[1] = m.TransformPoint(p.position + a + b);
            corners[2] = m.TransformPoint(p.position + a - b);
            corners[3] = m.TransformPoint(p.position - a - b);
            break;
        }
        case kBuildRotatedAxisQuad:
        {
            const float h = limit(m.TransformPoint(p.position).z, p.size) * 0.5f;
            const float c = std::cos(p.rotation), s = std::sin(p.rotation);
            const Vector3f a = axisA * h, b = axisB * h;
            // Successive corners are a quarter turn apart in the plane of the two axes, starting
            // from axisA turned by the rotation.
            corners[0] = m.TransformPoint(p.position + a * c + b * s);
            corners[1] = m.TransformPoint(p.position + b * c - a * s);
            corners[2] = m.TransformPoint(p.position - a * c - b * s);
            corners[3] = m.TransformPoint(p.position - b * c + a * s);
            break;
        }
        case kBuildStretched:
        case kBuildStretchedAhead:
        {
            // Both velocities are in simulation space, which Render ensures. A scale of 0 leaves
            // the particle's own velocity.
            const Vector3f v = p.velocity - setup.cameraVelocity * m_CameraVelocityScale;
            const float g = StretchFactor(v, p.size, m_LengthScale, m_VelocityScale);
            const Vector3f head = m.TransformPoint(p.position);
            Vector2f side;
            Vector3f tail;
            if (builder == kBuildStretched)
            {
                tail = m.TransformPoint(p.position - v * g);
                side = ScaledCrossXY(head, head - tail, limit(tail.z, p.size) * 0.5f);
            }
            else
            {
                tail = m.TransformPoint(p.position + v * g);
                Vector2f d(tail.x - head.x, tail.y - head.y);
                // A particle at rest, or one moving along the view axis, has no direction on
                // screen; the x axis stands in, so the root below is not zero.
                if (d.x * d.x + d.y * d.y < 0.00001f)
                    d = Vector2f(1.0f, 0.0f);
                const float h = limit(tail.z, p.size) * 0.5f / std::sqrt(d.x * d.x + d.y * d.y);
                // The direction turned by a quarter and scaled to the half width: d = (3, 4) with
                // half width 0.5 gives h = 0.1 and side (-0.4, 0.3), whose length is 0.5.
                side = Vector2f(-d.y * h, d.x * h);
            }
            // Corners go head, tail, tail, head, so the texture's u runs from head to tail.
            corners[0] = Vector3f(head.x + side.x, head.y + side.y, head.z);
            corners[1] = Vector3f(tail.x + side.x, tail.y + side.y, tail.z);
            corners[2] = Vector3f(tail.x - side.x, tail.y - side.y, tail.z);
            corners[3] = Vector3f(head.x - side.x, head.y - side.y, head.z);
            break;
        }
        }

        Rectf uv(0.0f, 0.0f, 1.0f, 1.0f);
        if (tileCount > 0)
        {
            // The share of life left, 1 at birth and 0 at the end. std::clamp passes NaN through,
            // which the next test relies on.
            const float t = std::clamp(p.energy / p.startEnergy, 0.0f, 1.0f);
            // A NaN life fraction (0 / 0) shows the first tile.
            const double shown = t == t ? std::floor(double(1.0f - t) * frames) : 0.0;
            // With 4 tiles and 2 cycles there are 8 frames; a quarter of life left shows frame 6,
            // which is tile 2. The remainder also keeps the end of life, frame 8, inside the
            // table.
            uv = m_UVTiles[UInt32(std::int64_t(shown) % std::int64_t(tileCount))];
        }
        // Swapped on a copy, so the particle's own colour is the same at the next draw.
        ColorRGBA32 color = p.color;
        if (setup.swapRedBlue)
            std::swap(color.r, color.b);
        const Vector2f uvs[4] = {Vector2f(uv.x, uv.y + uv.height), Vector2f(uv.x + uv.width, uv.y + uv.height),
                                 Vector2f(uv.x + uv.width, uv.y), Vector2f(uv.x, uv.y)};
        for (int c = 0; c < 4; ++c)
            out[i * 4 + UInt32(c)] = {corners[c], Vector3f(0.0f, 0.0f, 1.0f), color, uvs[c]};
    }
}

void ParticleRenderer::Render(int, const VertexChannelBindings& channels)
{
    ParticleEmitter* emitter = FindEmitter();
    if (emitter == nullptr || emitter->GetParticleCount() == 0)
        return;
    ParticleArray& particles = emitter->GetParticles();
    GfxDevice& device = CurrentGfxDevice();
    // Read before the device's view is replaced, both to build the vertices and to be put back at
    // the end.
    const Matrix4x4f view(device.ReadViewMatrix());
    LegacyParticleDrawSetup setup;
    setup.swapRedBlue = GetDeviceCaps().swappedVertexColorOrder;
    const RenderManager* manager = RenderManager::Instance();
    const Camera* camera = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    Vector3f cameraVelocity = Vector3f::zero;
    // Without a current camera the setup keeps its defaults: forward along z, no camera motion and
    // no size limit.
    if (camera != nullptr)
    {
        cameraVelocity = camera->GetVelocity();
        if (const GameObject* cameraObject = camera->ResolveGameObject())
            if (const Transform* cameraTransform = cameraObject->FindComponent<Transform>())
                setup.cameraForward = cameraTransform->GetRotation() * Vector3f(0.0f, 0.0f, 1.0f);
        // The size limit: a share of the viewport's world width at the particle's depth.
        const Rectf pixels = camera->GetPixelRect();
        const float far = camera->GetFar();
        // The viewport's world width at the far plane, measured between two of its corners.
        const float width = Magnitude(camera->ScreenToWorldPoint(Vector3f(pixels.x, pixels.y, far)) -
                                      camera->ScreenToWorldPoint(Vector3f(pixels.x + pixels.width, pixels.y, far)));
        if (camera->GetOrthographic())
        {
            setup.sizeLimitScale = 0.0f;
            setup.sizeLimitOffset = width * m_MaxParticleSize;
        }
        else
        {
            // Perspective width shrinks in proportion to depth: width 200 at far 100 with a
            // maximum of 0.25 gives -0.5, so depth -10 allows 5, a quarter of the 20 visible
            // there. The orthographic width is equal at all depths, so it goes into the offset
            // alone.
            setup.sizeLimitScale = -width * m_MaxParticleSize / far;
            setup.sizeLimitOffset = 0.0f;
        }
    }
    const Transform* transform = GetTransformForRendering();
    if (emitter->GetInfo().useWorldSpace || transform == nullptr)
    {
        setup.toCamera = view;
        setup.cameraVelocity = cameraVelocity;
    }
    else
    {
        setup.toCamera = view * transform->GetRigidWorldMatrix();
        // Turned into the transform's space because BuildQuads subtracts it from local particle
        // velocities.
        setup.cameraVelocity = transform->InverseTransformDirection(cameraVelocity);
    }

    ChunkedVBO* vbo = device.GetChunkedVBO();
    const int count = int(particles.size());
    void* vertices = nullptr;
    UInt16* indices = nullptr;
    // Four vertices per particle and no indices, as the chunk is drawn as quads. Failing here
    // leaves the view matrix untouched.
    if (vbo == nullptr || !vbo->GetChunk(kQuadChannels, count * 4, 0, ChunkedVBO::kQuads, &vertices, &indices))
        return;
    BuildQuads(particles, setup, static_cast<LegacyParticleVertex*>(vertices));
    vbo->ReleaseChunk(count * 4, 0);
    // The vertices are already in camera space; with the old view still loaded they would be
    // transformed twice.
    device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());
    if (m_CustomProperties != nullptr)
        device.ApplyPropertyBlock(*m_CustomProperties);
    // The last argument counts triangles, two for each quad.
    vbo->DrawChunk(channels, count * 2);
    device.LoadViewMatrix(view.GetPtr());
}

template <class TransferFunction> void ParticleRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Raise this when the stored layout changes, and keep a branch for older data as below.
    transfer.SetVersion(2);
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_StretchParticles, "m_StretchParticles");
    transfer.Transfer(m_LengthScale, "m_LengthScale");
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    // Version 1 stored only a count of tiles across.
    if (transfer.StoredVersionAtMost(1))
        transfer.Transfer(m_UVAnimation.xTile, "m_AnimatedTextureCount");
    else
        transfer.Transfer(m_UVAnimation, "UV Animation");
}

TAVIX_IMPLEMENT_TRANSFER(ParticleRenderer)
