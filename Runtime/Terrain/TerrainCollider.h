#pragma once
// TerrainCollider: the collider of a terrain, a kit height-field shape over its asset's height field. The shape
// stands at the game object's position and ignores its rotation and scale, as terrains do. While the shape exists
// the collider is linked into its height field's collider list, so height edits rebuild it; when the asset is being
// destroyed ("OnTerrainChanged" with 256) it lets go of its shape before the height field goes. While playing it
// also stands an upright capsule on every tree whose prefab has a capsule collider (TerrainCollider_Trees.cpp).

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Utilities/dynamic_array.h"

class TerrainData;
class Heightmap;

class TerrainCollider : public Collider
{
    TAVIX_DECLARE_OBJECT_CLASS(TerrainCollider, Collider, kClassIDTerrainCollider)
    TAVIX_DECLARE_TRANSFER(TerrainCollider)
public:
    TerrainCollider(MemLabel label, SInt32 creationMode);

    static void InitializeClass();
    void Reset() override;
    void Create(Rigidbody* ignoredBody) override;
    // Terrains are never scaled.
    void ScaleChanged() override {}
    void Cleanup() override;

    TerrainData* GetTerrainData() const;
    // Another asset rebuilds the shape; the same one does nothing.
    void SetTerrainData(TerrainData* data);
    bool GetCreateTreeColliders() const { return m_CreateTreeColliders; }
    void SetCreateTreeColliders(bool create) { m_CreateTreeColliders = create; }
    // 1 / the terrain's world size at the last shape creation, for the texture coordinate of a ray hit.
    const Vector3f& GetInverseTerrainSize() const { return m_InverseTerrainSize; }
    // The hit's place over the terrain's square: (0, 0) at its corner, (1, 1) at the far one.
    bool GetHitTextureCoord(const Vector3f& point, Vector2f& textureCoord) const override;

protected:
    ~TerrainCollider() override;
    Quaternionf GetShapeWorldRotation() const override;

private:
    void Unlink();
    void CreateTreeColliders();
    void ReleaseTreeColliders();

    PPtr<TerrainData> m_TerrainData;
    bool m_CreateTreeColliders = true;
    Vector3f m_InverseTerrainSize = Vector3f(1.0f, 1.0f, 1.0f);
    Heightmap* m_LinkedHeightmap = nullptr;
    dynamic_array<PhysKitActor*> m_TreeActors{kMemPhysics};
};

void RegisterClass_TerrainCollider();
