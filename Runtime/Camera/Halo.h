#pragma once
// Halo: the component that puts a glow of its colour and size at its game object's position, as a record of the
// scene's HaloManager. It holds a handle exactly while it is in the update lists (enabled on an active game object)
// and keeps its record at its transform's position. HaloLayer is a registered component with no fields and no
// behaviour: halos are drawn whether or not a camera carries one. Main thread only.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferMacros.h"

class Halo : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(Halo, Behaviour, kClassIDHalo)
    TAVIX_DECLARE_TRANSFER(Halo)
public:
    Halo(MemLabel label, SInt32 creationMode);

    // Colour (128, 128, 128, 255), size 5.
    void Reset() override;
    void AwakeObject(AwakeMode awakeMode) override;
    void JoinUpdateLists() override { AddToManager(); }
    void LeaveUpdateLists() override { RemoveFromManager(); }
    // Registers the transform-changed handler.
    static void InitializeClass();

    const ColorRGBA32& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA32& color) { m_Color = color; }
    float GetSize() const { return m_Size; }
    void SetSize(float size) { m_Size = size; }
    // 0 while the halo has no record.
    int GetHandle() const { return m_Handle; }
    // Hands the record the current position, colour, size and layer.
    void UpdateHalo();

protected:
    ~Halo() override;

private:
    void AddToManager();
    void RemoveFromManager();
    static void OnTransformChanged(Object* receiver, int messageIndex, MessageArgument* argument);

    ColorRGBA32 m_Color{128, 128, 128, 255};
    float m_Size = 5.0f;
    int m_Handle = 0;
};

class HaloLayer : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(HaloLayer, Behaviour, kClassIDHaloLayer)
    TAVIX_DECLARE_TRANSFER(HaloLayer)
public:
    HaloLayer(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}
    void JoinUpdateLists() override {}
    void LeaveUpdateLists() override {}

protected:
    ~HaloLayer() override = default;
};

void RegisterClass_Halo();
void RegisterClass_HaloLayer();
