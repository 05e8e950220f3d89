#pragma once
// LODGroup: the component that lists up to eight levels of detail of one object, nearest first. Each level is used
// while the group's height on screen, as a fraction of the screen height, is above the level's screen-relative
// height, and names the renderers that draw it.
//
// A group is registered with the LODGroupManager exactly while its game object is active (index 1 and up; a group
// whose m_Enabled is off holds index 0, whose mask is always empty, so its renderers are culled). While registered
// it claims the renderers its levels name: each claimed renderer points back at the group, and its scene node
// carries the group's index and the mask of the levels that list it. A renderer claimed by one group is refused by
// every other with a warning. Unregistering releases every claimed renderer. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/dynamic_array.h"

class Renderer;

class LODGroup : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(LODGroup, Component, kClassIDLODGroup)
    TAVIX_DECLARE_TRANSFER(LODGroup)
public:
    // One renderer of a level.
    struct LODRenderer
    {
        DECLARE_SERIALIZE(LODRenderer)
        PPtr<Renderer> renderer;
    };
    // One level: drawn while the group is taller on screen than screenRelativeHeight (a fraction of the screen).
    struct LOD
    {
        DECLARE_SERIALIZE(LOD)
        float screenRelativeHeight = 0.0f;
        EngineVector<LODRenderer> renderers;
    };
    using LODArray = EngineVector<LOD>;

    LODGroup(MemLabel label, SInt32 creationMode);

    // --- Object and Component overrides ---
    // Re-registers: unregistered first when registered, then registered when the game object is active.
    void AwakeObject(AwakeMode awakeMode) override;
    // Keeps at most kMaximumLODLevels levels.
    void CheckConsistency() override;
    // Reference point zero, size 1, no transition band, no levels.
    void Reset() override;
    // The default levels: 0.6, 0.3 and 0.1 of the screen, without renderers.
    void ResetFromSiblings() override;
    // Unregisters.
    void WillDeactivate(DeactivateMode mode) override;

    // --- Registration ---
    // Joins the manager (index 0 when disabled) and claims the levels' renderers.
    void Register();
    // Releases the renderers and leaves the manager; the index becomes -1.
    void Unregister();
    bool IsRegistered() const { return m_LODGroupIndex != -1; }
    // Claims each resolvable renderer of each level, in level order.
    void RegisterRenderers();
    // Releases every claimed renderer: no group, node index and mask 0.
    void ClearRenderers();
    // The group index and the OR of 1 << level over the levels that list the renderer.
    void GetLODGroupIndexAndMask(const Renderer& renderer, int& index, int& mask) const;
    int GetLODGroupIndex() const { return m_LODGroupIndex; }
    // Stores the index and writes it into the scene nodes of the claimed renderers.
    void SetLODGroupIndex(int index);
    // The renderer is being destroyed: drops it from the claimed list.
    void RemoveRenderer(Renderer& renderer);
    const dynamic_array<Renderer*>& GetClaimedRenderers() const { return m_Renderers; }

    // --- Placement ---
    // m_LocalReferencePoint in world space.
    Vector3f GetWorldReferencePoint() const;
    // The largest absolute component of the transform's lossy scale; 1 without a transform.
    float GetWorldSpaceScale() const;
    // A transform change: with the scale bit the record is refilled, otherwise only its reference point moves.
    void OnTransformChanged(int changeMask);

    // --- Settings (the setters re-register a registered group) ---
    const Vector3f& GetLocalReferencePoint() const { return m_LocalReferencePoint; }
    void SetLocalReferencePoint(const Vector3f& point);
    float GetSize() const { return m_Size; }
    void SetSize(float size);
    float GetScreenRelativeTransitionHeight() const { return m_ScreenRelativeTransitionHeight; }
    void SetScreenRelativeTransitionHeight(float height) { m_ScreenRelativeTransitionHeight = height; }
    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }
    // The levels; changes take effect at the next registration.
    LODArray& GetLODs() { return m_LODs; }
    const LODArray& GetLODs() const { return m_LODs; }
    int GetLODCount() const { return int(m_LODs.size()); }

    // Registers the "OnTransformChanged" handler and creates the manager.
    static void InitializeClass();
    // Destroys the manager.
    static void CleanupClass();

protected:
    // Releases the renderers and the index when destroyed while registered.
    ~LODGroup() override;

private:
    Vector3f m_LocalReferencePoint = Vector3f::zero;
    float m_Size = 1.0f;
    float m_ScreenRelativeTransitionHeight = 0.0f;
    LODArray m_LODs;
    bool m_Enabled = true;
    int m_LODGroupIndex = -1;
    dynamic_array<Renderer*> m_Renderers;
};

// Registers the class with the class registry.
void RegisterClass_LODGroup();
