#pragma once
// DeviceCaps: what the render device can do, one process-wide record that the whole render system reads. It holds
// conservative starting values from process start; each back end overwrites the fields it knows before its device
// is built, and every field it does not write keeps its starting value.

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/Utilities/EngineString.h"

enum
{
    kTextureFormatCount = 41,
    kRenderTextureFormatCount = 11,
};

struct DeviceCaps
{
    DeviceCaps();

    EngineString graphicsDeviceName;
    EngineString graphicsDeviceVendor;
    EngineString driverVersionString;
    EngineString graphicsDeviceVersion;
    EngineString driverString;
    int graphicsDeviceVendorID = 0;
    int graphicsDeviceID = 0;
    int graphicsShaderLevel = 5;
    float graphicsMemorySize = 16.0f; // MB

    int maxLights = 8;
    int maxAnisotropy = 1;
    int maxTextureImageUnits = 1;
    int maxTextureCoords = 1;
    int maxTextureUnits = 1;
    int maxTextureSize = 256;
    int maxCubeMapSize = 64;
    int maxRenderTextureSize = 128;
    int supportedRenderTargetCount = 1;

    int vertexProgramMaxInstructions = 0;
    int maxVertexProgramAttribs = 0;
    int fragmentProgramMaxInstructions = 0;
    int fragmentProgramMaxTemporaries = 0;
    int fragmentProgramMaxAluInstructions = 0;
    int fragmentProgramMaxTexInstructions = 0;
    int npotSupport = 0;

    bool hasFixedFunctionPipeline = true;
    bool supportsRGBMLightmapPasses = true;
    bool swappedVertexColorOrder = false;
    bool supportsMultitexture = false;
    bool supportsAnisotropy = false;
    bool supportsMipLodBias = false;
    bool supportsVertexPrograms = false;
    bool supportsFragmentPrograms = false;
    bool supportsGLSL = false;
    bool supportsMultisample = false;
    bool supportsBlendSquare = false;
    bool supportsSeparateBlend = false;
    bool supportsBlendSubtractMinMax = false;
    bool supportsEdgeClamp = false;
    bool supportsS3TC = false;
    bool supportsMipmapGeneration = false;
    bool supportsCubeMaps = false;
    bool supports3DTextures = false;
    bool supportsCombine3 = false;
    bool supportsCombine4 = false;
    bool supportsDot3 = false;
    bool supportsLevel7Texturing = false;
    bool supportsVBO = false;
    bool supportsRescaleNormal = false;
    bool supportsSeparateSpecular = false;
    bool supportsBGRA = false;
    bool supportsTimerQuery = false;
    bool supportsWGLPixelFormat = false;
    bool supportsWGLSwapControl = false;
    bool supportsSRGB = false;
    bool supportsRenderTextures = false;
    bool supportsRenderToCubemap = false;
    bool supportsPackedDepthStencil = false;
    bool supportsTwoSidedStencil = false;
    bool supportsFramebufferBlit = false;
    bool nativeDepthTexture = false;
    bool nativeShadowMap = false;
    // Depth render textures can be sampled by shaders and the depth buffer read back: depth textures and the
    // collection of shadows read depth this way.
    bool supportsDepthTextureReads = false;
    // The deferred path draws depth in a pass of its own instead of taking it from the base pass.
    bool separateDepthPrePass = false;
    // ResolveDepthToTexture copies the bound depth buffer into a texture: the deferred path's depth texture on a
    // device whose depth buffer cannot be sampled where it is.
    bool supportsDepthResolve = false;
    bool supportsShadows = false;
    bool supportsImageEffects = false;
    bool disableSoftShadows = false; // a driver workaround: soft shadows draw hard
    bool renderTextureStencil = false;
    bool depthTargetColorBuffer = false;
    bool supportsTextureFormat[kTextureFormatCount] = {};
    bool supportsRenderTextureFormat[kRenderTextureFormatCount] = {};

    // Driver workarounds.
    bool noFullscreenToggle = false;
    bool noFullscreen = false;
    bool brokenGL = false;
    bool noTangentBatching = false;
};

// The process-wide capability record.
DeviceCaps& GetDeviceCaps();

// Bytes a pixel of a render-texture colour format for memory accounting; 0 outside 0..10.
int RenderTextureFormatBytesPerPixel(RenderTextureFormat format);

// Whether the blank-separated extension list holds the name as a whole word. False for a null or empty name, a
// name holding a blank, or a null list.
bool ExtensionListContains(const char* list, const char* name);
