#pragma once
// LensFlare: puts one flare at its game object (or, when directional, in the direction its transform faces), as a
// record of the FlareManager while it is in the update lists. FlareLayer: a camera on the same game object draws
// flares while the layer is enabled. Main thread only.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Flare.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Serialize/TransferMacros.h"

class LensFlare : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(LensFlare, Behaviour, kClassIDLensFlare)
    TAVIX_DECLARE_TRANSFER(LensFlare)
public:
    LensFlare(MemLabel label, SInt32 creationMode);

    // Brightness 1, colour (1, 1, 1, 0), ignoring layers 1 and 2, not directional.
    void Reset() override;
    void AwakeObject(AwakeMode awakeMode) override;
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;
    // Registers the transform-changed handler.
    static void InitializeClass();

    // Each setter refreshes the record while the flare has one.
    PPtr<Flare> GetFlare() const { return m_Flare; }
    void SetFlare(PPtr<Flare> flare);
    float GetBrightness() const { return m_Brightness; }
    void SetBrightness(float brightness);
    const ColorRGBA& GetColor() const { return m_Color; }
    void SetColor(const ColorRGBA& color);
    UInt32 GetIgnoreLayers() const { return m_IgnoreLayers.m_Bits; }
    void SetIgnoreLayers(UInt32 layers) { m_IgnoreLayers.m_Bits = layers; }
    bool GetDirectional() const { return m_Directional; }
    void SetDirectional(bool directional) { m_Directional = directional; }
    // The manager's record index; -1 while it has none.
    int GetHandle() const { return m_Handle; }
    // Hands the record the current flare, place or direction, brightness, colour and layers.
    void UpdateFlare();

protected:
    ~LensFlare() override;

private:
    static void OnTransformChanged(Object* receiver, int messageIndex, MessageArgument* argument);

    PPtr<Flare> m_Flare;
    ColorRGBA m_Color{1.0f, 1.0f, 1.0f, 0.0f};
    float m_Brightness = 1.0f;
    BitField m_IgnoreLayers{6u};
    bool m_Directional = false;
    int m_Handle = -1;
};

class FlareLayer : public Behaviour
{
    TAVIX_DECLARE_OBJECT_CLASS(FlareLayer, Behaviour, kClassIDFlareLayer)
    TAVIX_DECLARE_TRANSFER(FlareLayer)
public:
    FlareLayer(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}
    // The camera on the game object starts or stops drawing flares; all its fades start at 0.
    void JoinUpdateLists() override;
    void LeaveUpdateLists() override;

protected:
    ~FlareLayer() override = default;
};

void RegisterClass_LensFlare();
void RegisterClass_FlareLayer();
