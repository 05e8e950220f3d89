#pragma once
// Render-state descriptors and the state objects made from them. A descriptor is a plain record compared as a
// whole; a back end turns each distinct descriptor into one state object, once, and keeps it until the device is
// destroyed, so equal descriptors always give the same object and the Apply operations can skip redundant work by
// comparing pointers.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/EngineContainers.h"

#include <compare>

struct BlendStateDesc
{
    SInt32 srcBlend = kBlendOne;
    SInt32 dstBlend = kBlendZero;
    SInt32 srcBlendAlpha = kBlendOne;
    SInt32 dstBlendAlpha = kBlendZero;
    SInt32 blendOp = kBlendOpAdd;
    SInt32 blendOpAlpha = kBlendOpAdd;
    UInt32 renderTargetWriteMask = 15; // bit 3 red, 2 green, 1 blue, 0 alpha
    SInt32 alphaTest = kFuncDisabled;
    bool alphaToMask = false; // part of the key; no back end acts on it

    auto operator<=>(const BlendStateDesc&) const = default;
    // Blending is off when both colour and alpha are One, Zero.
    bool BlendingDisabled() const
    {
        return srcBlend == kBlendOne && dstBlend == kBlendZero && srcBlendAlpha == kBlendOne &&
               dstBlendAlpha == kBlendZero;
    }
};

struct DepthStateDesc
{
    bool depthWrite = true;
    SInt32 depthFunc = kFuncLess; // 0 turns the depth test off

    auto operator<=>(const DepthStateDesc&) const = default;
};

struct StencilStateDesc
{
    struct Face
    {
        SInt32 func = kFuncAlways;
        SInt32 failOp = kStencilOpKeep;
        SInt32 depthFailOp = kStencilOpKeep;
        SInt32 passOp = kStencilOpKeep;

        auto operator<=>(const Face&) const = default;
    };

    bool enabled = false;
    UInt8 readMask = 255;
    UInt8 writeMask = 255;
    Face front;
    Face back;

    auto operator<=>(const StencilStateDesc&) const = default;
};

// A polygon offset is on exactly when either bias is non-zero.
struct RasterStateDesc
{
    SInt32 cullMode = kCullBack;
    SInt32 depthBias = 0;              // constant units
    float slopeScaledDepthBias = 0.0f; // slope factor

    auto operator<=>(const RasterStateDesc&) const = default;
};

// The descriptor part that every back end's state object begins with; back ends derive and add their API values.
struct DeviceBlendState
{
    BlendStateDesc sourceState;
};
struct DeviceDepthState
{
    DepthStateDesc sourceState;
};
struct DeviceStencilState
{
    StencilStateDesc sourceState;
};
struct DeviceRasterState
{
    RasterStateDesc sourceState;
};

// One ordered map per state kind, keyed by the whole descriptor. Objects live in map nodes, so their addresses
// stay valid until the cache is destroyed; they are never freed one by one.
template <class Desc, class State> class DeviceStateCache
{
public:
    DeviceStateCache() : m_States(STLAllocator<std::pair<const Desc, State>>(kMemRenderer)) {}

    // The object of the descriptor. Only when it is new, fill(state) runs to add the back end's translated values
    // after the descriptor has been copied in.
    template <class Fill> const State* Make(const Desc& desc, Fill fill)
    {
        auto [it, inserted] = m_States.try_emplace(desc);
        if (inserted)
        {
            it->second.sourceState = desc;
            fill(it->second);
        }
        return &it->second;
    }
    const State* Make(const Desc& desc)
    {
        return Make(desc, [](State&) {});
    }
    std::size_t Count() const { return m_States.size(); }

private:
    EngineMap<Desc, State> m_States;
};
