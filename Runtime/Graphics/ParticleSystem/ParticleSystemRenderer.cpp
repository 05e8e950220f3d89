/*
 * Turns the particles of a system into vertices and draws them through the device's chunked
 * buffer. Render collects the systems to draw, fills one ParticleRenderData for them, sorts by
 * distance if asked and hands each set to DrawParticleSet, which has the system compute its values
 * and then picks quads or mesh copies. Both paths repeat the same cycle: get a chunk, write it,
 * release it, draw it. Mesh drawing relies on the pointer and indices cached by UpdateCachedMesh,
 * which must run again whenever the mesh reference changes. World bounds come in through SetBounds
 * and reach the scene in UpdateTransformInfo.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Threads/JobScheduler.h"

#include <algorithm>

namespace
{
// Chunk memory is cast straight to ParticleVertex, so these five bits have to match the fields of
// that type. A field added to the vertex without its bit here would leave the buffer layout and
// the writes in disagreement.
constexpr UInt32 kParticleChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                                     (1u << kVertexChannelColor) | (1u << kVertexChannelTexCoord0) |
                                     (1u << kVertexChannelTangent);

// One slice of a chunk built on a worker.
struct BuildJob
{
    // The pointers are borrowed from the DrawBillboards call that waits for the job. The range
    // counts in the whole set while out points into the chunk: in a second chunk starting at
    // particle 5333, slice 1 covers 6357 to 7381 and writes from vertex 4096 of the chunk.
    const ParticleRenderData* data;
    const ParticleRenderValues* values;
    const ParticleArrays* particles;
    std::uint32_t first;
    std::uint32_t end;
    ParticleVertex* out;
};

// Also called directly on the main thread when the scheduler refuses a job. Slices write separate
// vertex ranges and only read the shared data, so they need no lock.
std::uint32_t RunBuildJob(void* userData)
{
    const BuildJob& job = *static_cast<const BuildJob*>(userData);
    BuildParticleQuads(*job.data, *job.values, *job.particles, job.first, job.end, job.out);
    return 0;
}

} // namespace

ParticleSystemRenderer::ParticleSystemRenderer(MemLabel label, SInt32 creationMode)
    : Renderer(kRendererParticle, label, creationMode)
{
}

void ParticleSystemRenderer::AwakeObject(AwakeMode awakeMode)
{
    Renderer::AwakeObject(awakeMode);
    // Loading fills in m_Mesh alone, so the cached pointer and indices have to be derived from it
    // here before the first draw.
    UpdateCachedMesh();
}

// These values repeat the member initialisers in the header, so a changed default has to be
// changed in both places. The mesh reference and its cache are not touched.
void ParticleSystemRenderer::Reset()
{
    Renderer::Reset();
    m_RenderMode = kParticleRenderBillboard;
    m_SortMode = kParticleSortNone;
    m_MaxParticleSize = 0.5f;
    m_CameraVelocityScale = 0.0f;
    m_VelocityScale = 0.0f;
    m_LengthScale = 2.0f;
    m_SortingFudge = 0.0f;
    m_Bounds = AABB();
}

void ParticleSystemRenderer::CheckConsistency()
{
    Renderer::CheckConsistency();
    m_MaxParticleSize = std::max(m_MaxParticleSize, 0.0f);
}

void ParticleSystemRenderer::UpdateSceneNode()
{
    // The game object may have lost its particle system since SetBounds put this renderer in the
    // update list, so the component is looked up again each time.
    GameObject* gameObject = ResolveGameObject();
    if (gameObject == nullptr || gameObject->FindComponent<ParticleSystem>() == nullptr)
    {
        SetInUpdateList(false);
    }
    else
    {
        if (!GetVisibleFlag())
            SetVisibleFlag(true);
        MarkBoundsDirty();
    }
    Renderer::UpdateSceneNode();
}

void ParticleSystemRenderer::UpdateTransformInfo()
{
    // The base goes first because both boxes are replaced afterwards. The world box needs no
    // transform, since m_Bounds is already in world space; without a transform the local box is
    // simply the same box.
    Renderer::UpdateTransformInfo();
    m_TransformInfo.worldAABB = m_Bounds;
    if (const Transform* transform = GetTransformForRendering())
        m_TransformInfo.localAABB =
            InverseTransformBounds(m_Bounds, transform->GetPosition(), transform->GetRotation());
    else
        m_TransformInfo.localAABB = m_Bounds;
}

void ParticleSystemRenderer::SetBounds(const AABB& bounds)
{
    m_Bounds = bounds;
    SetInUpdateList(true);
}

void ParticleSystemRenderer::SetMesh(PPtr<Mesh> mesh)
{
    // FillRenderData reads the cache and not this reference, so changing one without rebuilding
    // the other would keep drawing the old mesh.
    m_Mesh = mesh;
    UpdateCachedMesh();
}

void ParticleSystemRenderer::UpdateCachedMesh()
{
    // Cleared before any check, so each early return leaves a null mesh, which DrawMeshes takes as
    // nothing to draw.
    m_CachedMesh = nullptr;
    m_CachedIndices.clear();
    Mesh* mesh = m_Mesh;
    if (mesh == nullptr || mesh->GetSubMeshCount() != 1)
        return;
    Mesh::TemporaryIndexContainer triangles(kMemTempAlloc);
    mesh->GetTrianglesOfSubMesh(triangles, 0);
    if (!m_CachedIndices.resize_raw(triangles.size()))
        return;
    for (std::uint32_t i = 0; i < triangles.size(); ++i)
        m_CachedIndices[i] = UInt16(triangles[i]);
    // Set last: a non-null cached mesh therefore means that its index list is complete.
    m_CachedMesh = mesh;
}

// Rounds up so that a partial slice gets its own job. 1535 particles give 0, 1536 give 2559 / 1024
// = 2, and a full chunk of 5333 gives 6356 / 1024 = 6.
int ParticleSystemRenderer::GetBuildJobCount(int n)
{
    return n < kMinParticlesForJobs ? 0 : (n + kParticlesPerJob - 1) / kParticlesPerJob;
}

void ParticleSystemRenderer::FillRenderData(const ParticleSystem& system, ParticleRenderData& data) const
{
    const GfxDevice& device = CurrentGfxDevice();
    // Kept for the whole draw: DrawBillboards swaps the device's view matrix and puts this one
    // back.
    data.viewMatrix = Matrix4x4f(device.ReadViewMatrix());
    // With moveWithTransform the particles are simulated in the system's local space and still
    // need its matrix; otherwise their positions are world positions already.
    data.particleToWorld =
        system.GetSettings().moveWithTransform ? system.GetState().localToWorld : Matrix4x4f::identity;
    // Without a manager or a current camera these four fields stay as the caller's data held them.
    if (const RenderManager* manager = RenderManager::Instance())
    {
        if (const Camera* camera = manager->GetCurrentCamera())
        {
            data.cameraVelocity = camera->GetVelocity();
            data.farPlaneWorldWidth = camera->GetFarPlaneWorldWidth();
            data.farClip = camera->GetFar();
            data.orthographic = camera->GetOrthographic();
        }
    }
    // Both pointers refer to this renderer's cache and hold only until UpdateCachedMesh runs
    // again.
    data.mesh = m_CachedMesh;
    data.meshIndices = m_CachedIndices.data();
    data.meshIndexCount = int(m_CachedIndices.size());
    data.renderMode = m_RenderMode;
    data.tilesX = system.GetState().tilesX;
    data.tilesY = system.GetState().tilesY;
    data.maxParticleSize = m_MaxParticleSize;
    data.cameraVelocityScale = m_CameraVelocityScale;
    data.lengthScale = m_LengthScale;
    data.velocityScale = m_VelocityScale;
    data.swapRedBlue = GetDeviceCaps().swappedVertexColorOrder;
}

void ParticleSystemRenderer::Render(int, const VertexChannelBindings& channels)
{
    GameObject* gameObject = ResolveGameObject();
    ParticleSystem* system = gameObject != nullptr ? gameObject->FindComponent<ParticleSystem>() : nullptr;
    if (system == nullptr)
        return;
    // The system and the sub-emitters without a renderer of their own, which this renderer draws too.
    dynamic_array<ParticleSystem*> systems(kMemTempAlloc);
    system->CollectRendererlessSubEmitters(systems);
    const bool meshes = m_RenderMode == kParticleRenderMesh;
    if (meshes)
    {
        // Done before the sets are gathered or drawn: the gathered copy takes the axes from them,
        // and DrawMeshes skips a set that has none.
        for (ParticleSystem* drawn : systems)
            drawn->GetParticleArrays().EnsureRotationAxes();
    }
    ParticleArrays& particles = system->GetParticleArrays();
    if (particles.GetParticleCount() == 0)
        return;
    ParticleRenderData data;
    FillRenderData(*system, data);

    // Distance depends on the view being drawn, so it is sorted here. The orders by age need no
    // camera and are made in ParticleSystem::Update.
    if (m_SortMode == kParticleSortByDistance)
    {
        std::size_t total = 0;
        for (ParticleSystem* drawn : systems)
            total += drawn->GetParticleArrays().GetParticleCount();
        const Matrix4x4f toView = data.viewMatrix * data.particleToWorld;
        // An equal total means that no other set holds particles, so the system's own arrays are
        // sorted in place without a copy. A total beyond 32 bits cannot be gathered; then this set
        // alone is sorted and the others follow it unsorted.
        if (total == particles.GetParticleCount() || total > 0xFFFFFFFFu)
        {
            SortParticles(toView, particles, kParticleSortByDistance);
        }
        else
        {
            // Sorted together, the sets are drawn as one with this system's modules. Mesh drawing turns particles
            // about their axes, so the gathered copy carries them too.
            dynamic_array<UInt8> block(kMemTempAlloc);
            if (!block.resize_raw(ParticleArrays::GetWrapBytes(std::uint32_t(total), meshes)))
                return;
            ParticleArrays gathered(kMemTempAlloc);
            // The gathered arrays live inside block, which is declared first and so outlives them.
            gathered.WrapMemory(block.data(), std::uint32_t(total), meshes);
            // Sets are laid end to end: with 100 and 40 particles the second starts at slot 100.
            std::uint32_t offset = 0;
            for (ParticleSystem* drawn : systems)
            {
                gathered.AppendFrom(drawn->GetParticleArrays(), offset);
                offset += drawn->GetParticleArrays().GetParticleCount();
            }
            SortParticles(toView, gathered, kParticleSortByDistance);
            DrawParticleSet(*system, gathered, channels, data);
            return;
        }
    }
    // One set after the other, each with its own system's modules, all in this system's space and tiles.
    for (ParticleSystem* drawn : systems)
        DrawParticleSet(*drawn, drawn->GetParticleArrays(), channels, data);
}

void ParticleSystemRenderer::DrawParticleSet(ParticleSystem& system, ParticleArrays& particles,
                                             const VertexChannelBindings& channels, const ParticleRenderData& data)
{
    if (particles.GetParticleCount() == 0)
        return;
    // Computed after any sorting, because values are matched to particles by index; reordering the
    // particles later would give them each other's colours and sizes.
    ParticleRenderValues values;
    if (!system.ComputeRenderValues(particles, values))
        return;
    if (data.renderMode == kParticleRenderMesh)
        DrawMeshes(data, values, particles, channels);
    else
        DrawBillboards(data, values, particles, channels);
}

void ParticleSystemRenderer::DrawBillboards(const ParticleRenderData& data, const ParticleRenderValues& values,
                                            const ParticleArrays& particles, const VertexChannelBindings& channels)
{
    // Only modes 0 to 3 have quads; a mode from a file or a script beyond them draws nothing.
    if (data.renderMode < kParticleRenderBillboard || data.renderMode > kParticleRenderVertical)
        return;
    GfxDevice& device = CurrentGfxDevice();
    ChunkedVBO* vbo = device.GetChunkedVBO();
    if (vbo == nullptr)
        return;
    const int total = int(particles.GetParticleCount());
    for (int first = 0; first < total;)
    {
        // 12000 particles make chunks of 5333, 5333 and 1334; the last is below the job threshold
        // and is built inline.
        const int n = std::min(total - first, kMaxParticlesPerChunk);
        void* vertices = nullptr;
        UInt16* indices = nullptr;
        // A refused chunk ends the set: asking again would meet the same refusal.
        if (!vbo->GetChunk(kParticleChannels, n * 4, 0, ChunkedVBO::kQuads, &vertices, &indices))
            return;
        ParticleVertex* out = static_cast<ParticleVertex*>(vertices);
        const int jobs = GetBuildJobCount(n);
        JobScheduler* scheduler = JobScheduler::Instance();
        // A group of -1 stands for too few particles, no scheduler or a group that could not be
        // opened; all lead to the inline build.
        const JobScheduler::JobGroupID group = jobs > 0 && scheduler != nullptr ? scheduler->OpenGroup(0) : -1;
        if (group < 0)
        {
            BuildParticleQuads(data, values, particles, std::uint32_t(first), std::uint32_t(first + n), out);
        }
        else
        {
            // Sized for the job count of a full chunk, 6. The workers read these entries in place,
            // so the array must stay in scope until FinishGroup returns.
            BuildJob slices[(kMaxParticlesPerChunk + kParticlesPerJob - 1) / kParticlesPerJob];
            for (int j = 0; j < jobs; ++j)
            {
                const int begin = j * kParticlesPerJob;
                // The last slice takes what is left: in a full chunk, slice 5 runs from 5120 to
                // 5333, which is 213 particles.
                const int end = std::min(n, begin + kParticlesPerJob);
                slices[j] = {
                    &data,          &values, &particles, std::uint32_t(first + begin), std::uint32_t(first + end),
                    out + begin * 4};
                if (!scheduler->AddJob(group, &RunBuildJob, &slices[j]))
                    RunBuildJob(&slices[j]);
            }
            // The workers write into the chunk, so they have to be done before it is released.
            scheduler->FinishGroup(group);
        }
        vbo->ReleaseChunk(n * 4, 0);
        // The corners are in view space already.
        device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());
        vbo->DrawChunk(channels, n * 2);
        // Put back after each chunk, so that whatever is drawn next does not inherit the identity
        // view.
        device.LoadViewMatrix(data.viewMatrix.GetPtr());
        first += n;
    }
}

void ParticleSystemRenderer::DrawMeshes(const ParticleRenderData& data, const ParticleRenderValues& values,
                                        const ParticleArrays& particles, const VertexChannelBindings& channels)
{
    const Mesh* mesh = data.mesh;
    if (mesh == nullptr || !particles.usesAxisOfRotation)
        return;
    const int vertexCount = mesh->GetVertexCount();
    const int indexCount = data.meshIndexCount;
    // Limits the copies in one draw so that the offset indices written below still fit in 16 bits.
    const int perDraw = GetMeshParticlesPerDraw(vertexCount, indexCount);
    if (perDraw <= 0)
        return;
    GfxDevice& device = CurrentGfxDevice();
    ChunkedVBO* vbo = device.GetChunkedVBO();
    if (vbo == nullptr)
        return;
    // Channels a mesh lacks take neutral values.
    const bool hasNormals = mesh->HasChannel(kVertexChannelNormal);
    const bool hasColors = mesh->HasChannel(kVertexChannelColor);
    const bool hasUVs = mesh->HasChannel(kVertexChannelTexCoord0);
    const bool hasTangents = mesh->HasChannel(kVertexChannelTangent);
    // Fetched even for channels the mesh lacks, but read only behind the matching flag.
    const auto positions = mesh->GetVertexBegin();
    const auto normals = mesh->GetNormalBegin();
    const auto colors = mesh->GetColorBegin();
    const auto uvs = mesh->GetUvBegin(0);
    const auto tangents = mesh->GetTangentBegin();

    const int total = int(particles.GetParticleCount());
    for (int first = 0; first < total;)
    {
        const int n = std::min(total - first, perDraw);
        void* vertices = nullptr;
        UInt16* indices = nullptr;
        if (!vbo->GetChunk(kParticleChannels, n * vertexCount, n * indexCount, ChunkedVBO::kTriangles, &vertices,
                           &indices))
            return;
        ParticleVertex* out = static_cast<ParticleVertex*>(vertices);
        for (int k = 0; k < n; ++k)
        {
            const std::uint32_t j = std::uint32_t(first + k);
            // A turn by an angle about a unit axis is the quaternion of axis times sin(half) and
            // cos(half). Half a turn about y gives half = pi / 2 and so (0, 1, 0, 0).
            const float half = particles.rotation[j] * 0.5f;
            const Vector3f axis = particles.axisOfRotation[j] * std::sin(half);
            const Quaternionf q(axis.x, axis.y, axis.z, std::cos(half));
            const float size = values.sizes[j];
            // Positions use the scaled matrix, normals and tangents the rigid one. With a size of
            // 3 the scaled matrix would make a unit normal three units long.
            Matrix4x4f scaled, rigid;
            scaled.MakeTranslationRotationScale(particles.position[j], q, Vector3f(size, size, size));
            rigid.MakeTranslationRotation(particles.position[j], q);
            const Matrix4x4f t1 = data.particleToWorld * scaled;
            const Matrix4x4f t2 = data.particleToWorld * rigid;
            ColorRGBA32 tint = values.colors[j];
            for (int v = 0; v < vertexCount; ++v, ++out)
            {
                out->position = t1.TransformPoint(positions[v]);
                out->normal = t2.TransformVector(hasNormals ? normals[v] : Vector3f(0.0f, 1.0f, 0.0f));
                const ColorRGBA32 c = hasColors ? colors[v] : ColorRGBA32(255, 255, 255, 255);
                ColorRGBA32 mixed = MultiplyColors(tint, c);
                // Swapped after the multiplication, while tint and mesh colour still share one
                // channel order.
                if (data.swapRedBlue)
                    mixed = ColorRGBA32(mixed.b, mixed.g, mixed.r, mixed.a);
                out->color = mixed;
                out->uv = hasUVs ? uvs[v] : Vector2f();
                const Vector4f tangent = hasTangents ? tangents[v] : Vector4f(1.0f, 0.0f, 0.0f, 1.0f);
                const Vector3f direction = t2.TransformVector(Vector3f(tangent.x, tangent.y, tangent.z));
                // The w component is a sign, not a direction, so it passes through unrotated.
                out->tangent = Vector4f(direction.x, direction.y, direction.z, tangent.w);
            }
            // Indices count from the start of the chunk, so the offset uses k and not j. With 24
            // vertices per mesh, index 5 of the third copy becomes 5 + 2 * 24 = 53.
            for (int i = 0; i < indexCount; ++i)
                *indices++ = UInt16(data.meshIndices[i] + k * vertexCount);
        }
        vbo->ReleaseChunk(n * vertexCount, n * indexCount);
        // The vertices are in world space.
        device.LoadViewMatrix(data.viewMatrix.GetPtr());
        vbo->DrawChunk(channels, n * indexCount / 3);
        first += n;
    }
}

template <class TransferFunction> void ParticleSystemRenderer::Transfer(TransferFunction& transfer)
{
    // The bounds and the mesh cache are not stored: the first come from the next update, the
    // second from AwakeObject.
    Super::Transfer(transfer);
    transfer.TransferAsInt(m_RenderMode, "m_RenderMode");
    transfer.Transfer(m_MaxParticleSize, "m_MaxParticleSize");
    transfer.Transfer(m_CameraVelocityScale, "m_CameraVelocityScale");
    transfer.Transfer(m_VelocityScale, "m_VelocityScale");
    transfer.Transfer(m_LengthScale, "m_LengthScale");
    transfer.Transfer(m_SortingFudge, "m_SortingFudge");
    transfer.TransferAsInt(m_SortMode, "m_SortMode");
    transfer.Transfer(m_Mesh, "m_Mesh");
}

TAVIX_IMPLEMENT_TRANSFER(ParticleSystemRenderer)
TAVIX_IMPLEMENT_OBJECT_CLASS(ParticleSystemRenderer, kConcreteClass)
