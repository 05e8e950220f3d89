/*
 * Carries a mesh through a kit cloth simulation and back into arrays that can be drawn.
 * SetupMeshData fills the buffers and decides whether a vertex remap is needed, then FillClothDesc
 * cooks the mesh and gives the kit the addresses of those buffers and their counters, so the
 * set-up must come first. Once the kit has written results, ProcessKitResults takes in torn
 * particles and refreshes the mesh-ordered copies. Setters store a value, pass it to a live kit
 * cloth and raise m_ParametersChanged, which FixedUpdate turns into a wake-up. Pauses are counted
 * separately, and a cloth they put to sleep is not woken by a changed setting.
 */
#include "Runtime/Dynamics/Cloth.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsMemoryStream.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/RandomGenerator.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

TAVIX_IMPLEMENT_OBJECT_CLASS(Cloth, kAbstractClass)

namespace
{
const char* const kAtLeastZero = "value must be greater than or equal to 0";
const char* const kAboveZero = "value must be greater than 0";
const char* const kAtMostOne = "value must be smaller than or equal to 1";

// All cloths draw from this one sequence, so for a given seed the values a cloth gets depend on
// the order in which the cloths update.
RandomGenerator gClothRandom(1);

} // namespace

Cloth::Cloth(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

float Cloth::ClampAtLeastZero(float value)
{
    if (value < 0.0f)
    {
        ErrorString(kAtLeastZero);
        return 0.0f;
    }
    return value;
}

float Cloth::ClampToUnit(float value)
{
    value = ClampAtLeastZero(value);
    if (value > 1.0f)
    {
        ErrorString(kAtMostOne);
        return 1.0f;
    }
    return value;
}

// Zero or less is stored as 0: the kit takes it (no stretch resistance, no thickness) rather than refusing it.
float Cloth::ClampAboveZero(float value)
{
    if (value <= 0.0f)
    {
        ErrorString(kAboveZero);
        return 0.0f;
    }
    return value;
}

Cloth::~Cloth()
{
    // A virtual call in a destructor runs this class's version, so a subclass that overrides the
    // release must do its own clean-up in its own destructor.
    ReleaseKitCloth();
}

void Cloth::SeedRandom(UInt32 seed)
{
    gClothRandom.SetSeed(seed);
}

template <class TransferFunction> void Cloth::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_BendingStiffness, "m_BendingStiffness");
    transfer.Transfer(m_StretchingStiffness, "m_StretchingStiffness");
    transfer.Transfer(m_Damping, "m_Damping");
    transfer.Transfer(m_Thickness, "m_Thickness");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    transfer.Transfer(m_SelfCollision, "m_SelfCollision");
    // The two bools before this leave the stream at an odd offset, and the vectors after it start
    // aligned. Moving a field or the alignment changes the serialized layout.
    transfer.Align();
    transfer.Transfer(m_ExternalAcceleration, "m_ExternalAcceleration");
    transfer.Transfer(m_RandomAcceleration, "m_RandomAcceleration");
}

TAVIX_IMPLEMENT_TRANSFER(Cloth)
TAVIX_INSTANTIATE_TRANSFER(Cloth)

void Cloth::Reset()
{
    // The fields are written directly, not through the setters, so a live kit cloth keeps its old
    // settings until AwakeObject sends the new ones.
    Super::Reset();
    m_BendingStiffness = 0.0f;
    m_StretchingStiffness = 1.0f;
    m_Damping = 0.0f;
    m_Thickness = 0.2f;
    m_UseGravity = true;
    m_SelfCollision = false;
    m_ExternalAcceleration = Vector3f::zero;
    m_RandomAcceleration = Vector3f::zero;
}

void Cloth::ChangeKitParameters(const std::function<void(PhysKitClothParameters&)>& change)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr)
        return;
    // The current settings are read first so that whatever the callback leaves alone keeps its
    // value. Without a kit or a kit cloth the callback is not run at all.
    PhysKitClothParameters parameters = kit->GetClothParameters(m_Cloth);
    change(parameters);
    kit->SetClothParameters(m_Cloth, parameters);
}

// --- Settings ---

void Cloth::SetBendingStiffness(float value)
{
    value = ClampToUnit(value);
    // The flag is only ever raised by a setter, so one that changes nothing cannot hide an earlier
    // change before FixedUpdate has seen it.
    m_ParametersChanged = m_ParametersChanged || value != m_BendingStiffness;
    m_BendingStiffness = value;
    ChangeKitParameters(
        [&](PhysKitClothParameters& p)
        {
            // Zero switches bending off by its flag and leaves the old coefficient in the kit.
            // FillClothDesc follows the same rule at creation.
            if (value > 0.0f)
                p.bendingStiffness = value;
            SetKitFlag(p.flags, kPhysKitClothBending, value > 0.0f);
        });
}

void Cloth::SetStretchingStiffness(float value)
{
    // Two clamps are needed because the range excludes zero but includes one, and each end has its
    // own message: 1.5 becomes 1, 0.5 passes, and -1 becomes 0.
    value = value > 1.0f ? ClampToUnit(value) : ClampAboveZero(value);
    m_ParametersChanged = m_ParametersChanged || value != m_StretchingStiffness;
    m_StretchingStiffness = value;
    ChangeKitParameters([&](PhysKitClothParameters& p) { p.stretchingStiffness = value; });
}

void Cloth::SetDamping(float value)
{
    value = ClampToUnit(value);
    m_ParametersChanged = m_ParametersChanged || value != m_Damping;
    m_Damping = value;
    ChangeKitParameters(
        [&](PhysKitClothParameters& p)
        {
            if (value > 0.0f)
                p.dampingCoefficient = value;
            SetKitFlag(p.flags, kPhysKitClothDamping, value > 0.0f);
        });
}

void Cloth::SetThickness(float value)
{
    value = ClampAboveZero(value);
    m_ParametersChanged = m_ParametersChanged || value != m_Thickness;
    m_Thickness = value;
    ChangeKitParameters(
        [&](PhysKitClothParameters& p)
        {
            // Self collision uses the same thickness, so both fields must change together here and
            // in FillClothDesc.
            p.thickness = value;
            p.selfCollisionThickness = value;
        });
}

void Cloth::SetUseGravity(bool value)
{
    m_ParametersChanged = m_ParametersChanged || value != m_UseGravity;
    m_UseGravity = value;
    ChangeKitParameters([&](PhysKitClothParameters& p) { SetKitFlag(p.flags, kPhysKitClothGravity, value); });
}

void Cloth::SetSelfCollision(bool value)
{
    m_ParametersChanged = m_ParametersChanged || value != m_SelfCollision;
    m_SelfCollision = value;
    ChangeKitParameters([&](PhysKitClothParameters& p) { SetKitFlag(p.flags, kPhysKitClothSelfCollision, value); });
}

// --- Life cycle ---

void Cloth::AwakeObject(AwakeMode awakeMode)
{
    // Loading or Reset may have changed the fields without the kit knowing. Passing each through
    // its own setter clamps it and sends it on.
    if (m_Cloth != nullptr)
    {
        SetThickness(m_Thickness);
        SetBendingStiffness(m_BendingStiffness);
        SetStretchingStiffness(m_StretchingStiffness);
        SetDamping(m_Damping);
        SetUseGravity(m_UseGravity);
        SetSelfCollision(m_SelfCollision);
    }
    Super::AwakeObject(awakeMode);
    GameObject* gameObject = ResolveGameObject();
    // An inactive or missing game object gives up the kit cloth, an active one with a kit cloth
    // keeps it and has it woken by the next FixedUpdate, and otherwise a new one is made.
    if (gameObject == nullptr || !gameObject->IsActive())
        ReleaseKitCloth();
    else if (m_Cloth != nullptr)
        m_ParametersChanged = true;
    else
        CreateKitCloth();
    // Counting starts again from zero, which drops earlier requests. A disabled component then
    // holds exactly one pause, the one that SetEnabled(true) releases.
    m_PauseCount = 0;
    if (!GetEnabled())
    {
        m_PauseCount = 1;
        if (m_Cloth != nullptr)
            PutToSleep();
    }
}

void Cloth::WillDeactivate(DeactivateMode mode)
{
    Super::WillDeactivate(mode);
    ReleaseKitCloth();
}

void Cloth::SetEnabled(bool enabled)
{
    // Setting the same state twice must not reach Pause, or the count would no longer match the
    // requests.
    if (enabled == GetEnabled())
        return;
    Super::SetEnabled(enabled);
    Pause(!enabled);
}

void Cloth::Pause(bool pause)
{
    // The count moves even without a kit cloth, so that a later release still finds its request. A
    // disabled and invisible cloth stands at 2; becoming visible gives 1 and it sleeps on, and
    // enabling it gives 0 and wakes it.
    m_PauseCount += pause ? 1 : -1;
    if (m_Cloth == nullptr)
        return;
    if (m_PauseCount != 0)
        PutToSleep();
    else
        WakeUp();
}

void Cloth::PutToSleep()
{
    PhysKit* kit = GetPhysKit();
    // A cloth already asleep in the kit is not marked, so WakeUp leaves alone one that came to
    // rest by itself.
    if (kit == nullptr || m_Cloth == nullptr || kit->IsClothSleeping(m_Cloth))
        return;
    m_PutToSleep = true;
    kit->PutClothToSleep(m_Cloth);
}

void Cloth::WakeUp()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr || !m_PutToSleep)
        return;
    m_PutToSleep = false;
    kit->WakeUpCloth(m_Cloth, kPhysKitDefaultWakeCounter);
}

Vector3f Cloth::DrawAcceleration() const
{
    // Each axis is drawn on its own, from minus to plus its bound. With a random acceleration of
    // (1, 0, 0) and an external one of (0, 2, 0), x falls between -1 and 1 while y is 2.
    const Vector3f random(gClothRandom.Range(-m_RandomAcceleration.x, m_RandomAcceleration.x),
                          gClothRandom.Range(-m_RandomAcceleration.y, m_RandomAcceleration.y),
                          gClothRandom.Range(-m_RandomAcceleration.z, m_RandomAcceleration.z));
    return random + m_ExternalAcceleration;
}

void Cloth::FixedUpdate()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr)
        return;
    // A new acceleration is sent on every call but does not raise m_ParametersChanged, so it does
    // not by itself request a wake-up.
    const Vector3f acceleration = DrawAcceleration();
    ChangeKitParameters([&](PhysKitClothParameters& p) { p.externalAcceleration = acceleration; });
    // Changed settings wake a resting cloth, but not one that a pause put to sleep. The flag is
    // cleared in both cases, since WakeUp will wake the paused one when its last pause ends.
    if (m_ParametersChanged && !m_PutToSleep)
        kit->WakeUpCloth(m_Cloth, kPhysKitDefaultWakeCounter);
    m_ParametersChanged = false;
}

void Cloth::ReleaseKitCloth()
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr || m_Cloth == nullptr)
        return;
    // The mesh can be asked for only while the cloth exists, and it is released after the cloth
    // that uses it.
    PhysKitClothMesh* mesh = kit->GetClothMesh(m_Cloth);
    kit->ReleaseCloth(m_Cloth);
    if (mesh != nullptr)
        kit->ReleaseClothMesh(mesh);
    // A null pointer makes a second release do nothing, as when WillDeactivate is followed by the
    // destructor. The counts drop to zero, but the arrays keep their contents.
    m_Cloth = nullptr;
    m_ClothScene = nullptr;
    m_VertexCount = m_KitVertexCount = m_RenderVertexCount = 0;
    m_IndexCount = m_KitIndexCount = m_RenderIndexCount = 0;
}

// --- Mesh set-up ---

namespace
{
// Copies a channel of the mesh into a render array of the capacity, or frees the array when the mesh lacks it.
template <class T, class Begin>
void CopyChannel(const Mesh& mesh, int channel, Begin begin, dynamic_array<T>& out, UInt32 capacity, UInt32 count)
{
    if (!mesh.HasChannel(channel))
    {
        out.clear();
        return;
    }
    // Entries past the mesh's own vertices start at zero and wait for ProcessKitResults to fill
    // them when particles tear.
    out.resize_zeroed(capacity);
    auto it = begin;
    for (UInt32 i = 0; i < count && i < (UInt32)mesh.GetVertexCount(); i++, ++it)
        out[i] = *it;
}
} // namespace

bool Cloth::SetupMeshData(bool worldSpace, bool keepRemap, UInt32 capacityFactor)
{
    // ExtractCollisionData welds the mesh's vertices into particles, and m_VertexRemap gives the
    // particle for each mesh vertex. With keepRemap the remap is kept in any case, and neither
    // mesh-ordered copies nor attribute channels are built here. A capacityFactor above 1 reserves
    // room for tearing.
    Mesh* mesh = m_Mesh.Get();
    if (mesh == nullptr || !ExtractCollisionData(*mesh, m_Vertices, m_Indices, m_VertexRemap))
        return false;
    const UInt32 welded = (UInt32)m_Vertices.size();
    const UInt32 indexCount = (UInt32)m_Indices.size();
    const UInt32 meshVertices = (UInt32)mesh->GetVertexCount();
    m_VertexCount = welded;
    m_IndexCount = indexCount;

    // Render straight from the particles only when mesh vertex i is particle i for every particle and every later
    // vertex repeats the attributes of the one it welded onto.
    bool needRemap = keepRemap;
    for (UInt32 i = 0; i < welded && !needRemap; i++)
        needRemap = m_VertexRemap[i] != i;
    if (!needRemap)
    {
        const bool uv0 = mesh->HasChannel(kVertexChannelTexCoord0), uv1 = mesh->HasChannel(kVertexChannelTexCoord1);
        const bool colors = mesh->HasChannel(kVertexChannelColor);
        // Take six mesh vertices with the remap 0, 1, 2, 3, 0, 2. Vertices 4 and 5 are compared
        // with 0 and 2, and one differing texture coordinate or colour is enough to need the
        // remap. Normals and tangents are not compared.
        for (UInt32 i = welded; i < meshVertices && !needRemap; i++)
        {
            const UInt32 j = m_VertexRemap[i];
            if (uv0)
                needRemap = std::memcmp(&mesh->GetUvBegin(0)[i], &mesh->GetUvBegin(0)[j], sizeof(Vector2f)) != 0;
            if (uv1 && !needRemap)
                needRemap = std::memcmp(&mesh->GetUvBegin(1)[i], &mesh->GetUvBegin(1)[j], sizeof(Vector2f)) != 0;
            if (colors && !needRemap)
                needRemap = std::memcmp(&mesh->GetColorBegin()[i], &mesh->GetColorBegin()[j], sizeof(ColorRGBA32)) != 0;
        }
    }
    // From here on an empty remap means that the particle arrays are drawn directly; the render
    // getters and ProcessKitResults test for exactly this.
    if (!needRemap)
        m_VertexRemap.clear();

    // With 100 particles and a factor of 2 there is room for 200. The other terms keep the buffer
    // from being smaller than the particles themselves or the kit's present count.
    const UInt32 vertexCapacity = std::max({welded * capacityFactor, welded, m_KitVertexCount});
    const UInt32 indexCapacity = std::max(indexCount, indexCount * capacityFactor);
    m_Vertices.resize_zeroed(vertexCapacity);
    // The kit may write a normal for every particle it holds, torn ones included.
    m_Normals.resize_zeroed(vertexCapacity);
    m_Indices.resize_zeroed(indexCapacity);
    if (capacityFactor > 1)
        m_ParentIndices.resize_zeroed(vertexCapacity);
    else
        m_ParentIndices.clear();

    UInt32 renderCapacity = vertexCapacity;
    if (needRemap && !keepRemap)
    {
        Mesh::TemporaryIndexContainer triangles;
        mesh->GetTriangles(triangles);
        // The spare indices at the end are left unset, and m_RenderIndexCount keeps them from
        // being drawn.
        m_RenderIndices.resize_raw(triangles.size() + (capacityFactor - 1) * indexCount);
        for (std::size_t i = 0; i < triangles.size(); i++)
            m_RenderIndices[i] = UInt16(triangles[i]);
        m_RenderIndexCount = (UInt32)triangles.size();
        // Each torn particle adds one render vertex behind the mesh's own: 150 mesh vertices, 100
        // particles and a factor of 2 give 150 + 100 = 250.
        renderCapacity = meshVertices + (capacityFactor - 1) * welded;
        m_RenderVertices.resize_zeroed(renderCapacity);
        m_RenderNormals.resize_zeroed(renderCapacity);
        m_RenderVertexCount = meshVertices;
    }
    else
    {
        m_RenderIndices.clear();
        m_RenderVertices.clear();
        m_RenderNormals.clear();
        m_RenderVertexCount = welded;
        m_RenderIndexCount = indexCount;
    }

    if (!mesh->HasChannel(kVertexChannelNormal))
    {
        // The missing normals are reported, but the set-up goes on with zero normals.
        ErrorStringObject("Cloth simulation requires normals!", this);
        std::fill(m_Normals.begin(), m_Normals.begin() + welded, Vector3f::zero);
    }
    else if (needRemap)
    {
        // Several mesh vertices can share a particle, and the last one visited gives it its
        // normal.
        StrideIterator<Vector3f> normal = mesh->GetNormalBegin();
        for (UInt32 i = 0; i < meshVertices; i++, ++normal)
            m_Normals[m_VertexRemap.empty() ? i : m_VertexRemap[i]] = *normal;
    }
    else
    {
        StrideIterator<Vector3f> normal = mesh->GetNormalBegin();
        for (UInt32 i = 0; i < welded; i++, ++normal)
            m_Normals[i] = *normal;
    }

    if (!keepRemap)
    {
        // The channels get the same capacity as the render positions, so one vertex number is
        // valid in each of them after a tear.
        CopyChannel(*mesh, kVertexChannelTexCoord0, mesh->GetUvBegin(0), m_UV0, renderCapacity, m_RenderVertexCount);
        CopyChannel(*mesh, kVertexChannelTexCoord1, mesh->GetUvBegin(1), m_UV1, renderCapacity, m_RenderVertexCount);
        CopyChannel(*mesh, kVertexChannelColor, mesh->GetColorBegin(), m_Colors, renderCapacity, m_RenderVertexCount);
        CopyChannel(*mesh, kVertexChannelTangent, mesh->GetTangentBegin(), m_Tangents, renderCapacity,
                    m_RenderVertexCount);
    }

    if (worldSpace)
    {
        GameObject* gameObject = ResolveGameObject();
        Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
        if (transform != nullptr)
        {
            const Matrix4x4f matrix = transform->GetLocalToWorldMatrixInto();
            const Quaternionf rotation = transform->GetRotation();
            // This has to follow the filling of the normals. Only the real particles are moved,
            // not the spare entries, and normals are rotated without the matrix so that scale does
            // not change their length.
            for (UInt32 i = 0; i < welded; i++)
            {
                m_Vertices[i] = matrix.TransformPoint(m_Vertices[i]);
                if (mesh->HasChannel(kVertexChannelNormal))
                    m_Normals[i] = rotation * m_Normals[i];
            }
        }
    }
    // Starting equal to m_VertexCount means that no tear is seen until the kit reports more
    // particles.
    m_KitVertexCount = welded;
    return true;
}

PhysKitClothMesh* Cloth::CookClothMesh(bool tearable)
{
    PhysKit* kit = GetPhysKit();
    if (kit == nullptr)
        return nullptr;
    PhysKitClothMeshDesc desc;
    // The counts come from the mesh, not from the array sizes, which include zeroed room for
    // tearing.
    desc.numVertices = m_VertexCount;
    desc.numTriangles = m_IndexCount / 3;
    desc.points = m_Vertices.data();
    desc.triangles = m_Indices.data();
    desc.flags = kPhysKitClothMesh16BitIndices | (tearable ? kPhysKitClothMeshTearable : 0);
    // The stream starts empty, takes the cooked data and is then read back to create the mesh. The
    // result belongs to the cloth made from it, and ReleaseKitCloth frees it.
    PhysicsMemoryStream stream(nullptr, 0);
    PhysKitClothMesh* mesh = kit->CookClothMesh(desc, stream) ? kit->CreateClothMesh(stream) : nullptr;
    if (mesh == nullptr)
        ErrorStringObject("Failed cooking cloth", this);
    return mesh;
}

bool Cloth::FillClothDesc(PhysKitClothDesc& desc, bool tearable)
{
    // The kit receives raw addresses of these arrays and counters, so they must not be resized or
    // moved while the kit cloth lives.
    desc.meshData.positions = m_Vertices.data();
    desc.meshData.normals = m_Normals.empty() ? nullptr : m_Normals.data();
    desc.meshData.maxVertices = (UInt32)m_Vertices.size();
    desc.meshData.numVertices = &m_KitVertexCount;
    desc.meshData.indices = m_Indices.data();
    desc.meshData.maxIndices = (UInt32)m_Indices.size();
    desc.meshData.numIndices = &m_KitIndexCount;
    // The parent array exists only when room for tearing was asked for. Without it the kit is
    // given no place to report what a particle was torn from.
    if (!m_ParentIndices.empty())
    {
        desc.meshData.parentIndices = m_ParentIndices.data();
        desc.meshData.maxParentIndices = (UInt32)m_ParentIndices.size();
        desc.meshData.numParentIndices = &m_KitParentIndexCount;
    }
    GameObject* gameObject = ResolveGameObject();
    desc.collisionGroup = gameObject != nullptr ? UInt16(gameObject->GetLayer()) : 0;
    desc.clothMesh = CookClothMesh(tearable);
    PhysKitClothParameters& p = desc.parameters;
    if (m_BendingStiffness > 0.0f)
        p.bendingStiffness = m_BendingStiffness;
    p.stretchingStiffness = m_StretchingStiffness;
    if (m_Damping > 0.0f)
        p.dampingCoefficient = m_Damping;
    p.thickness = m_Thickness;
    p.selfCollisionThickness = m_Thickness;
    desc.userData = this;
    SetKitFlag(p.flags, kPhysKitClothBending, m_BendingStiffness > 0.0f);
    SetKitFlag(p.flags, kPhysKitClothDamping, m_Damping > 0.0f);
    SetKitFlag(p.flags, kPhysKitClothGravity, m_UseGravity);
    SetKitFlag(p.flags, kPhysKitClothSelfCollision, m_SelfCollision);
    return desc.clothMesh != nullptr;
}

// --- Results ---

// The kit splits a particle by re-pointing the indices of the triangles on one side to the new particle, in place.
// The mesh-ordered indices still name a vertex of the old one: each that now disagrees with the kit's index takes the
// render vertex of the new particle. Torn particles are appended to the remap in particle order, so particle p draws
// as render vertex p + (remap size - particle count).
void Cloth::RepointTornRenderIndices()
{
    const UInt32 renderVertices = (UInt32)m_VertexRemap.size();
    for (UInt32 i = 0; i < m_RenderIndexCount && i < m_RenderIndices.size() && i < m_Indices.size(); i++)
    {
        const UInt32 particle = m_Indices[i];
        if (m_RenderIndices[i] < renderVertices && m_VertexRemap[m_RenderIndices[i]] == particle)
            continue;
        // With 6 mesh vertices, 4 particles and one tear, the remap has 7 entries and
        // m_VertexCount is 5, so particle 4 draws as vertex 7 - 5 + 4 = 6. The check below leaves
        // the index alone when that vertex does not draw the particle, as for particles from
        // before the tear.
        const UInt32 vertex = renderVertices - m_VertexCount + particle;
        if (particle < m_VertexCount && vertex < renderVertices && m_VertexRemap[vertex] == particle)
            m_RenderIndices[i] = UInt16(vertex);
    }
}

const ColorRGBA32* Cloth::GetRenderColors()
{
    const UInt32 size = GetRenderArraySize();
    const UInt32 old = m_Colors.size();
    // Colours that came from the mesh already have this size and stay as they are. With none, the
    // whole array is made and filled with white.
    if (old != size && !m_Colors.resize_raw(size))
        return nullptr;
    for (UInt32 i = old; i < size; i++)
        m_Colors[i] = ColorRGBA32(255, 255, 255, 255);
    return m_Colors.data();
}

void Cloth::ProcessKitResults()
{
    // A count that the renderer has set to 0 with ConsumeKitResults does not pass for a tear.
    const bool tore = m_KitVertexCount > m_VertexCount;
    if (tore)
    {
        // Torn particles: each new one draws with the attributes of the vertex it was torn from.
        const UInt32 added = m_KitVertexCount - m_VertexCount;
        // New vertices go behind the existing ones: after the particles when these are drawn
        // directly, or after the remap's entries otherwise.
        const UInt32 base = m_VertexRemap.empty() ? m_VertexCount : (UInt32)m_VertexRemap.size();
        for (UInt32 i = 0; i < added; i++)
        {
            const UInt32 particle = m_VertexCount + i;
            UInt32 parent = particle < m_ParentIndices.size() ? m_ParentIndices[particle] : particle;
            if (!m_VertexRemap.empty())
            {
                // Attributes are numbered by mesh vertex: find one that draws the parent particle.
                const auto it = std::find(m_VertexRemap.begin(), m_VertexRemap.end(), UInt16(parent));
                parent = it != m_VertexRemap.end() ? UInt32(it - m_VertexRemap.begin()) : 0;
                // Adding the entry inside the loop lets a later particle find a parent that was
                // itself added in this same pass.
                m_VertexRemap.push_back(UInt16(particle));
            }
            auto copy = [&](auto& array)
            {
                // Channels the mesh lacks are empty and skipped, and a vertex beyond the reserved
                // room is dropped, not written.
                if (!array.empty() && base + i < array.size() && parent < array.size())
                    array[base + i] = array[parent];
            };
            copy(m_UV0);
            copy(m_UV1);
            copy(m_Colors);
            copy(m_Tangents);
        }
        // Both counts move forward so that the next call does not take in the same tear again.
        m_RenderVertexCount += added;
        m_VertexCount = m_KitVertexCount;
    }
    if (m_VertexRemap.empty())
    {
        // The counts can rise here but not fall, so a kit count of 0 keeps the triangles known so
        // far. No copying is needed, because the renderer reads the particle arrays themselves.
        if (m_KitIndexCount > m_IndexCount)
            m_IndexCount = m_RenderIndexCount = m_KitIndexCount;
        else
            m_RenderIndexCount = std::max(m_RenderIndexCount, m_KitIndexCount);
        return;
    }
    // Indices are compared position by position, which has meaning only when both lists have the
    // same length. The remap and m_VertexCount must already include the new particles.
    if (tore && m_KitIndexCount == m_RenderIndexCount)
        RepointTornRenderIndices();
    // Mesh vertices welded to one particle get the same position and normal. When keepRemap left
    // the render arrays empty, the limit is 0 and nothing is copied.
    const UInt32 renderVertices = std::min<UInt32>((UInt32)m_VertexRemap.size(), (UInt32)m_RenderVertices.size());
    for (UInt32 i = 0; i < renderVertices; i++)
    {
        m_RenderVertices[i] = m_Vertices[m_VertexRemap[i]];
        m_RenderNormals[i] = m_Normals[m_VertexRemap[i]];
    }
}
