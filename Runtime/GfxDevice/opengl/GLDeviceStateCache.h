#pragma once
// GLDeviceStateCache: the last value the OpenGL device sent to the API for every piece of state it filters, and the
// state objects it made per descriptor. A value may be stale (integers -1, floats -1, some fog and light values
// -1000, a mip bias of 1000000); a stale value never equals a real one, so the next set call reaches the API.
// Invalidate makes everything stale; the state objects stay, as their addresses are handed out for the device's
// whole life. State objects are kept in the shared per-descriptor maps (equal descriptors, one object).

#include "Runtime/GfxDevice/GfxDeviceStates.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

enum
{
    kGLMaxLights = 8,
    kGLMaxTextureUnits = 8,
};

// The translated API values of a blend descriptor.
struct BlendStateGL : DeviceBlendState
{
    unsigned alphaFunc = 0; // 0: alpha test off
};

struct DepthStateGL : DeviceDepthState
{
    unsigned depthFunc = 0; // 0: depth test off
};

struct StencilStateGL : DeviceStencilState
{
    struct Face
    {
        unsigned func = 0;
        unsigned failOp = 0;
        unsigned depthFailOp = 0;
        unsigned passOp = 0;
    };
    Face front;
    Face back;
};

struct RasterStateGL : DeviceRasterState
{
};

struct GLDeviceStateCache
{
    GLDeviceStateCache() { Invalidate(); }

    // Every cached value stale, no current raster object; the object maps stay.
    void Invalidate();

    // Blend.
    int colorWriteMask = -1; // bit 3 red, 2 green, 1 blue, 0 alpha
    int blending = -1;
    int srcBlend = -1, dstBlend = -1, srcBlendAlpha = -1, dstBlendAlpha = -1;
    int blendOp = -1, blendOpAlpha = -1;
    int alphaFunc = -1;
    float alphaValue = -1.0f;

    // Depth.
    int depthFunc = -1;
    int depthWrite = -1;

    // Raster.
    const RasterStateGL* rasterState = nullptr;
    int cullMode = -1;
    float slopeDepthBias = -1.0f;
    float depthBias = -1.0f;

    // Front face and normals.
    bool flipBackfacing = false; // negative scale
    bool revertBackfacing = false;
    int normalization = -1;

    // Fixed function.
    int lighting = -1;
    int separateSpecular = -1;
    int colorMaterial = -1;
    Vector4f matAmbient, matDiffuse, matSpecular, matEmission;
    float matShininess = -1.0f;
    Vector4f ambient;
    int lightEnabled[kGLMaxLights];
    float lightQuadAtten[kGLMaxLights];
    float lightSpotAngle[kGLMaxLights];

    // Scissor test on or off.
    int scissor = -1;

    // Immediate mode.
    int immPrimitive = 0;
    int immVertices = 0;

    DeviceStateCache<BlendStateDesc, BlendStateGL> blendStates;
    DeviceStateCache<DepthStateDesc, DepthStateGL> depthStates;
    DeviceStateCache<StencilStateDesc, StencilStateGL> stencilStates;
    DeviceStateCache<RasterStateDesc, RasterStateGL> rasterStates;
};
