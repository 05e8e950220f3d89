#pragma once
// OcclusionArea: a box of space for the offline visibility bake (where cameras may stand and which geometry is a
// target). At run time it only carries its data for scripts; the baked visibility data does the culling.

#include "Runtime/GameCode/Component.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/TransferMacros.h"

class OcclusionArea : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(OcclusionArea, Component, kClassIDOcclusionArea)
    TAVIX_DECLARE_TRANSFER(OcclusionArea)
public:
    OcclusionArea(MemLabel label, SInt32 creationMode);

    // Unit size at the centre, resolution 0, both a view and a target volume.
    void Reset() override;
    // Registers the former name of the target resolution field.
    static void InitializeClass();

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center) { m_Center = center; }
    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size) { m_Size = size; }
    int GetTargetResolution() const { return m_TargetResolution; }
    void SetTargetResolution(int resolution) { m_TargetResolution = resolution; }
    bool IsViewVolume() const { return m_IsViewVolume; }
    void SetIsViewVolume(bool value) { m_IsViewVolume = value; }
    bool IsTargetVolume() const { return m_IsTargetVolume; }
    void SetIsTargetVolume(bool value) { m_IsTargetVolume = value; }

protected:
    ~OcclusionArea() override;

private:
    Vector3f m_Size{1.0f, 1.0f, 1.0f};
    Vector3f m_Center{0.0f, 0.0f, 0.0f};
    int m_TargetResolution = 0;
    bool m_IsViewVolume = true;
    bool m_IsTargetVolume = true;
};

void RegisterClass_OcclusionArea();
