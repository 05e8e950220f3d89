/*
 * Gives a terrain asset's heights a physics shape and keeps the two in step. Create drops whatever
 * shape exists, takes the height field from the asset's Heightmap, makes the shape and then
 * registers with that Heightmap. Cleanup undoes all of it, and Create, the destructor, a change of
 * asset and the asset's destruction message all go through it. m_LinkedHeightmap is a plain
 * pointer into the asset, so it has to be cleared before the asset's members go.
 */
#include "Runtime/Terrain/TerrainCollider.h"

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferImplementation.h"
#include "Runtime/Terrain/TerrainData.h"

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(TerrainCollider, kConcreteClass, &TerrainCollider::InitializeClass, nullptr)

namespace
{
void HandleTerrainChanged(Object* receiver, int, MessageArgument* argument)
{
    // The asset sends this at the start of its destructor, so its Heightmap still exists and
    // Unlink can take this collider off the list.
    if (argument != nullptr && argument->GetInt() == kTerrainChangedWillBeDestroyed)
        static_cast<TerrainCollider*>(receiver)->Cleanup();
}
} // namespace

TerrainCollider::TerrainCollider(MemLabel label, SInt32 creationMode) : Collider(label, creationMode) {}

TerrainCollider::~TerrainCollider()
{
    // The base destructor's Cleanup is the base's own: the link goes here.
    Cleanup();
}

void TerrainCollider::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnTerrainChanged, &HandleTerrainChanged, MessageIdentifier::kIntParameter);
}

template <class TransferFunction> void TerrainCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(1);
    transfer.Align();
    TRANSFER(m_TerrainData);
    TRANSFER(m_CreateTreeColliders);
}

TAVIX_IMPLEMENT_TRANSFER(TerrainCollider)

void TerrainCollider::Reset()
{
    Super::Reset();
    m_CreateTreeColliders = true;
}

TerrainData* TerrainCollider::GetTerrainData() const
{
    return m_TerrainData;
}

void TerrainCollider::SetTerrainData(TerrainData* data)
{
    const SInt32 id = data != nullptr ? data->GetInstanceID() : 0;
    // IDs are compared, with 0 for no asset, so passing null to a collider without an asset also
    // ends here.
    if (id == m_TerrainData.GetInstanceID())
        return;
    m_TerrainData = PPtr<TerrainData>(id);
    // Unlink works from m_LinkedHeightmap and not from m_TerrainData, so the old asset still loses
    // its link although the reference has already changed.
    Cleanup();
    CreateIgnoringRigidbody(nullptr);
}

Quaternionf TerrainCollider::GetShapeWorldRotation() const
{
    return Quaternionf::identity();
}

bool TerrainCollider::GetHitTextureCoord(const Vector3f& point, Vector2f& textureCoord) const
{
    // The shape is never rotated, so a subtraction is enough to reach terrain space. On a terrain
    // 200 wide, a hit 50 from the corner gives 50 * 0.005 = 0.25.
    const Vector3f local = point - GetShapeWorldPosition();
    textureCoord = Vector2f(local.x * m_InverseTerrainSize.x, local.z * m_InverseTerrainSize.z);
    return true;
}

void TerrainCollider::Unlink()
{
    if (m_LinkedHeightmap != nullptr)
        m_LinkedHeightmap->RemoveCollider(this);
    m_LinkedHeightmap = nullptr;
}

void TerrainCollider::Cleanup()
{
    Collider::Cleanup();
    ReleaseTreeColliders();
    Unlink();
}

void TerrainCollider::Create(Rigidbody* ignoredBody)
{
    Cleanup();
    TerrainData* data = m_TerrainData;
    if (data == nullptr)
        return;
    Heightmap& heightmap = data->GetHeightmap();
    PhysKitHeightField* field = heightmap.CreatePhysicsHeightField();
    if (field == nullptr)
        return;
    const Vector3f scale = heightmap.GetScale();
    PhysKitShapeDesc desc;
    desc.type = kPhysKitShapeHeightField;
    desc.heightField = field;
    // Spreads scale.y over the integer sample range, so a sample of kMaxSample ends up scale.y
    // high.
    desc.heightScale = scale.y / float(Heightmap::kMaxSample);
    desc.rowScale = scale.x;
    desc.columnScale = scale.z;
    // Keeps the bits of the material index above the lowest seven: index 300 gives 2.
    desc.materialIndexHighBits = UInt16(heightmap.GetPhysicMaterialIndex() >> 7);
    desc.holeMaterial = 1;
    desc.meshFlags = 1;
    const Vector3f size = heightmap.GetSize();
    m_InverseTerrainSize = Vector3f(1.0f / size.x, 1.0f / size.y, 1.0f / size.z);
    CreateShape(desc, true, ignoredBody);
    // Linked only once the shape exists; after a failed creation m_LinkedHeightmap stays null and
    // Unlink has nothing to remove.
    if (GetShapeIfExists() != nullptr)
    {
        heightmap.AddCollider(this);
        m_LinkedHeightmap = &heightmap;
    }
    if (m_CreateTreeColliders && IsGamePlaying())
        CreateTreeColliders();
}
