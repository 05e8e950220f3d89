/*
 * Places newly emitted legacy particles on the vertices or triangles of a mesh and gives them
 * their start values. SetupParticles has the first submesh's indices checked once, picks one
 * placement mode for the whole batch, then fills the records from firstIndex to the end, or drops
 * them when no mode fits. The checks come first because the fill loop indexes the mesh data
 * without testing again. The vertex counter is kept between batches, so in-order placement resumes
 * where it stopped. Hooks installed with the class let the mesh filter read and replace the
 * emitter's mesh by instance ID.
 */
#include "Runtime/Graphics/ParticleSystem/MeshParticleEmitter.h"

#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <cstring>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(MeshParticleEmitter, kConcreteClass, &MeshParticleEmitter::InitializeClass,
                                        &MeshParticleEmitter::CleanupClass)

namespace
{
SInt32 GetEmitterMesh(Component& emitter)
{
    return static_cast<MeshParticleEmitter&>(emitter).GetMesh().GetInstanceID();
}

// The cast is unchecked, here and in the getter: the component passed in has to be a
// MeshParticleEmitter.
void SetEmitterMesh(Component& emitter, SInt32 meshInstanceID)
{
    static_cast<MeshParticleEmitter&>(emitter).SetMesh(PPtr<Mesh>(meshInstanceID));
}

const MeshFilterEmitterHooks kMeshFilterHooks = {&GetEmitterMesh, &SetEmitterMesh};

// The first submesh's indices as the emitter reads them, checked against the index buffer and the vertices.
struct SpawnSurface
{
    const UInt16* indices = nullptr;
    int indexCount = 0;
    bool strip = false;
    bool usable = false;
};

// Returns at the first failed check with usable still false. The index fields may already be
// filled by then, so callers have to test usable and not the pointer.
SpawnSurface GetSpawnSurface(const Mesh& mesh)
{
    SpawnSurface surface;
    if (mesh.GetSubMeshCount() == 0)
        return surface;
    const SubMesh& subMesh = mesh.GetSubMeshFast(0);
    const Mesh::IndexContainer& buffer = mesh.GetIndexBuffer();
    // An odd start would misalign the 16-bit reads. The end is computed in 64 bits because a
    // 32-bit sum could wrap and pass: start 4294967290 with 10 indices ends at 4294967310, which
    // would wrap to 14.
    if (subMesh.indexCount == 0 || (subMesh.firstByte & 1u) != 0 ||
        std::uint64_t(subMesh.firstByte) + std::uint64_t(subMesh.indexCount) * 2 > buffer.size())
        return surface;
    surface.indices = reinterpret_cast<const UInt16*>(buffer.data() + subMesh.firstByte);
    surface.indexCount = int(subMesh.indexCount);
    surface.strip = subMesh.isTriStrip != 0;
    const int vertexCount = mesh.GetVertexCount();
    // One index at or past the vertex count rejects the whole surface, since it would read beyond
    // the positions and normals.
    for (int i = 0; i < surface.indexCount; ++i)
        if (surface.indices[i] >= vertexCount)
            return surface;
    surface.usable = true;
    return surface;
}

// Takes the position of a triangle's last corner, which must be at least 2. Strips commonly repeat
// an index to join pieces, and such triangles have no area; only indices are compared, not vertex
// positions.
bool IsDegenerate(const UInt16* indices, int last)
{
    const UInt16 a = indices[last - 2], b = indices[last - 1], c = indices[last];
    return a == b || b == c || a == c;
}

// Whether a strip has a triangle at all: without one the search for a non-degenerate triangle would not end.
bool StripHasTriangle(const SpawnSurface& surface)
{
    for (int m = 2; m < surface.indexCount; ++m)
        if (!IsDegenerate(surface.indices, m))
            return true;
    return false;
}
} // namespace

void MeshParticleEmitter::InitializeClass()
{
    SetMeshFilterEmitterHooks(&kMeshFilterHooks);
}

void MeshParticleEmitter::CleanupClass()
{
    SetMeshFilterEmitterHooks(nullptr);
}

MeshParticleEmitter::MeshParticleEmitter(MemLabel label, SInt32 creationMode) : ParticleEmitter(label, creationMode) {}

// The mesh and the vertex counter keep their values through a reset.
void MeshParticleEmitter::Reset()
{
    Super::Reset();
    m_InterpolateTriangles = false;
    m_Systematic = false;
    m_MinNormalVelocity = 0.0f;
    m_MaxNormalVelocity = 0.0f;
}

void MeshParticleEmitter::SetupParticles(ParticleArray& particles, const Vector3f& velocityOffset,
                                         const Matrix3x3& rotation, int firstIndex)
{
    const Mesh* mesh = m_Mesh.Get();
    const SpawnSurface surface = mesh != nullptr ? GetSpawnSurface(*mesh) : SpawnSurface();
    const int vertexCount = mesh != nullptr ? mesh->GetVertexCount() : 0;
    enum Mode
    {
        kNone,
        kSystematic,
        kStrip,
        kList,
        kRandomVertex
    } mode = kNone;
    if (surface.usable)
    {
        // In-order placement wins over triangle interpolation when both flags are set. Both vertex
        // modes draw from all vertices of the mesh, yet still need a usable first submesh.
        if (m_Systematic)
            mode = vertexCount > 0 ? kSystematic : kNone;
        else if (m_InterpolateTriangles && surface.strip)
            mode = surface.indexCount >= 3 && StripHasTriangle(surface) ? kStrip : kNone;
        else if (m_InterpolateTriangles)
            mode = surface.indexCount >= 3 ? kList : kNone;
        else
            mode = vertexCount > 0 ? kRandomVertex : kNone;
    }
    if (mode == kNone)
    {
        // The records Emit appended would otherwise stay live with no values.
        TruncateParticles(firstIndex);
        return;
    }

    RandomGenerator& random = GetMeshEmitterRandom();
    const float deltaTime = GetFrameDeltaTime();
    const Vector3f moved = m_EmitterPosition - m_PreviousEmitterPosition;
    Matrix4x4f scale = Matrix4x4f::identity;
    if (const Transform* transform = GetTransform())
        transform->GetWorldScaleMatrix(scale);
    // The inverse transpose keeps normals perpendicular to the surface under uneven scale: with
    // scale (2, 1, 1) the normal (1, 1, 0) becomes (0.5, 1, 0) before rotation.
    Matrix3x3 normalMatrix = rotation * Matrix3x3(scale);
    normalMatrix.InvertTranspose();
    const StrideIterator<Vector3f> positions = mesh->GetVertexBegin();
    const StrideIterator<Vector3f> normalsBegin = mesh->GetNormalBegin();
    const bool hasNormals = normalsBegin.GetPointer() != nullptr;
    const UInt16* indices = surface.indices;
    // The mesh may have been swapped for a smaller one since the last batch, which would leave the
    // counter past its end.
    if (mode == kSystematic && m_VertexCounter >= vertexCount)
        m_VertexCounter = 0;

    const int count = int(particles.size());
    for (int i = firstIndex; i < count; ++i)
    {
        Particle& p = particles[UInt32(i)];
        // All random values in this loop come from one generator, so adding, removing or
        // reordering a draw changes everything drawn after it.
        InitParticleEnergy(random, p, deltaTime);
        Vector3f point, normal;
        if (mode == kSystematic || mode == kRandomVertex)
        {
            int k;
            if (mode == kSystematic)
            {
                k = m_VertexCounter;
                m_VertexCounter = m_VertexCounter + 1 == vertexCount ? 0 : m_VertexCounter + 1;
            }
            else
            {
                k = RandomRangeInt(random, 0, vertexCount);
            }
            point = positions[k];
            normal = hasNormals ? normalsBegin[k] : Vector3f::zero;
        }
        else
        {
            int first;
            if (mode == kList)
            {
                // The division drops an incomplete last triangle: 8 indices give triangles 0 and
                // 1, so first is 0 or 3.
                first = 3 * RandomRangeInt(random, 0, surface.indexCount / 3);
            }
            else
            {
                int m = RandomRangeInt(random, 2, surface.indexCount);
                // A degenerate pick is drawn again, then walked forward to the next real triangle;
                // reaching the end of the strip causes another draw. The loop relies on
                // StripHasTriangle having found at least one.
                while (IsDegenerate(indices, m))
                {
                    m = RandomRangeInt(random, 2, surface.indexCount);
                    while (IsDegenerate(indices, m) && m + 1 < surface.indexCount)
                        ++m;
                }
                first = m - 2;
            }
            float a = random.GetFloat();
            float b = random.GetFloat();
            // Folds the half of the unit square outside the triangle back in, keeping the points
            // evenly spread. For a = 0.7 and b = 0.6 the third weight would be -0.3; folded, the
            // weights are 0.3, 0.4 and 0.3.
            if (a + b > 1.0f)
            {
                a = 1.0f - a;
                b = 1.0f - b;
            }
            const float c = 1.0f - a - b;
            const UInt16 i0 = indices[first], i1 = indices[first + 1], i2 = indices[first + 2];
            point = positions[i0] * a + positions[i1] * b + positions[i2] * c;
            normal = hasNormals ? normalsBegin[i0] * a + normalsBegin[i1] * b + normalsBegin[i2] * c : Vector3f::zero;
        }
        const Vector3f scaled = scale.TransformPoint(point);
        // Scaling and blending change a normal's length, so it is normalised to make the drawn
        // normal velocity a true speed. A mesh without normals adds no such speed.
        const Vector3f worldNormal = hasNormals ? NormalizeSafe(normalMatrix.MultiplyVector3(normal)) : Vector3f::zero;
        // Starts from the previous emitter position and adds random parts of this frame's travel,
        // so a moving emitter leaves a trail and not one clump per frame.
        p.position = m_PreviousEmitterPosition + velocityOffset * random.Range(0.0f, deltaTime);
        p.position += moved * random.GetFloat();
        p.position += rotation.MultiplyVector3(scaled);
        p.velocity = velocityOffset + worldNormal * random.Range(m_MinNormalVelocity, m_MaxNormalVelocity);
        p.velocity += rotation.MultiplyVector3(Scale(RandomInsideUnitSphere(random), m_RndVelocity));
        p.rotation = m_RndRotation ? random.Range(0.0f, 6.2831855f) : 0.0f;
        p.angularVelocity =
            LegacyDegreesToRadians(m_AngularVelocity + random.Range(-m_RndAngularVelocity, m_RndAngularVelocity));
        p.color = ColorRGBA32(255, 255, 255, 255);
        p.size = random.Range(m_MinSize, m_MaxSize);
        // The box only grows here; ParticleAnimator::Update starts it afresh.
        m_Info.particleBox.Encapsulate(p.position);
    }
}

template <class TransferFunction> void MeshParticleEmitter::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_InterpolateTriangles, "m_InterpolateTriangles");
    transfer.Transfer(m_Systematic, "m_Systematic");
    // Pads after the two bools so that the floats start on an aligned offset. The call order is
    // the stored layout, and the vertex counter is not part of it.
    transfer.Align();
    transfer.Transfer(m_MinNormalVelocity, "m_MinNormalVelocity");
    transfer.Transfer(m_MaxNormalVelocity, "m_MaxNormalVelocity");
    transfer.Transfer(m_Mesh, "m_Mesh");
}

TAVIX_IMPLEMENT_TRANSFER(MeshParticleEmitter)
