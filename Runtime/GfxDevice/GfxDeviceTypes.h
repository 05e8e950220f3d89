#pragma once
// The small value types of the render device interface: device kinds, the API-neutral enumerations of render
// state, texture and surface names, and the fixed-function records passed by pointer. Every back end reads them
// the same way; none of them owns anything.

#include "Runtime/Utilities/Types.h"

// Records of other systems that the device interface only passes along.
class VBO;
class ChunkedVBO;
class SubProgram;
class GpuProgram;
class ShaderErrors;
class MaterialPropertyBlock;
class RuntimePropertySheet;
class CapturedCommandList;
class ImageView;
class RenderTexture;
class TexEnv;
struct CombinerStage;
struct LustrelFloat;
struct LustrelVector;
struct VertexChannelBindings;
struct SkinMeshInfo;

// The kind of a device; stored in every device and handed to native render plug-ins as the device type.
enum GfxBackendKind : SInt32
{
    kGfxBackendOpenGL = 0,
    kGfxBackendD3D9 = 1,
    kGfxBackendD3D11 = 2,
    kGfxBackendNull = 4,
    kGfxBackendGLES = 7,
    kGfxBackendGLES20 = 8,
    kGfxBackendKindCount = 11, // kinds are below this; 3, 5, 6, 9 and 10 have no back end
};

enum BlendMode : SInt32
{
    kBlendZero = 0,
    kBlendOne,
    kBlendDstColor,
    kBlendSrcColor,
    kBlendOneMinusDstColor,
    kBlendSrcAlpha,
    kBlendOneMinusSrcColor,
    kBlendDstAlpha,
    kBlendOneMinusDstAlpha,
    kBlendSrcAlphaSaturate,
    kBlendOneMinusSrcAlpha,
};

enum BlendOp : SInt32
{
    kBlendOpAdd = 0,
    kBlendOpSub,
    kBlendOpRevSub,
    kBlendOpMin,
    kBlendOpMax,
};

// 0 turns the test off (alpha test, depth test).
enum CompareFunction : SInt32
{
    kFuncDisabled = 0,
    kFuncNever,
    kFuncLess,
    kFuncEqual,
    kFuncLEqual,
    kFuncGreater,
    kFuncNotEqual,
    kFuncGEqual,
    kFuncAlways,
};

enum StencilOp : SInt32
{
    kStencilOpKeep = 0,
    kStencilOpZero,
    kStencilOpReplace,
    kStencilOpIncrSat,
    kStencilOpDecrSat,
    kStencilOpInvert,
    kStencilOpIncrWrap,
    kStencilOpDecrWrap,
};

enum CullMode : SInt32
{
    kCullOff = 0,
    kCullFront,
    kCullBack,
};

enum GfxPrimitiveType : SInt32
{
    kPrimitiveTriangles = 0,
    kPrimitiveTriangleStrip = 1,
    kPrimitiveQuads = 2,
    kPrimitiveLines = 3,
};

enum TexGenMode : SInt32
{
    kTexGenDisabled = 0,
    kTexGenSphereMap,
    kTexGenObject,
    kTexGenEyeLinear,
    kTexGenCubeReflect,
    kTexGenCubeNormal,
};

enum TextureDimension : SInt32
{
    kTexDimNone = 0,
    kTexDim1D,
    kTexDim2D,
    kTexDim3D,
    kTexDimCUBE,
    kTexDimAny,
};

enum FogMode : SInt32
{
    kFogDisabled = 0,
    kFogLinear,
    kFogExp,
    kFogExp2,
};

// Pixel-format codes of textures and render textures; the device only passes them on and tests them.
using TextureFormat = SInt32;
using RenderTextureFormat = SInt32;

// A device texture name: handed out by GfxDevice::NewTextureID from 1 up, never reused; 0 is no texture.
using TextureID = UInt32;

// The part of a colour or depth surface record that every back end shares; back ends derive and add their API
// names. A handle to it is what crosses the interface; null stands for the back buffer's surface.
struct RenderSurfaceBase
{
    TextureID textureID = 0;
    SInt32 width = 0;
    SInt32 height = 0;
    SInt32 samples = 1;
    SInt32 format = 0; // RenderTextureFormat of a colour surface, depth format of a depth surface
    UInt32 flags = 0;  // creation flags
    bool colorSurface = true;
};
using RenderSurfaceHandle = RenderSurfaceBase*;

// Colour-surface creation flags.
enum : UInt32
{
    kSurfaceCreateCubemap = 1 << 0,
    kSurfaceCreateMipmap = 1 << 1,
    kSurfaceCreateSRGB = 1 << 2,
    kSurfaceCreateShadowmap = 1 << 3, // depth surfaces of the shadow-map render-texture format
};

// Clear flags of GfxDevice::Clear.
enum : UInt32
{
    kGfxClearColor = 1,
    kGfxClearDepth = 2,
    kGfxClearStencil = 4,
    kGfxClearAll = 7,
};

// A back end's fixed-function texture-combiner set; only handles cross the interface.
struct TextureCombinersRecord;
using TextureCombinersHandle = TextureCombinersRecord*;
// A platform graphics context (an OpenGL context record); only handles cross the interface.
struct GraphicsContextRecord;
using GraphicsContextHandle = GraphicsContextRecord*;

// One fixed-function light.
struct FixedLightData
{
    float position[4] = {};      // w = 0: directional (sent as the negated direction)
    float spotDirection[4] = {}; //
    float color[4] = {};         // diffuse and specular
    float unused = 0.0f;         // read by no back end
    float quadAtten = 0.0f;      // quadratic attenuation
    float spotAngle = -1.0f;     // degrees; -1 = not a spot light
    SInt32 lightType = 0;        // 1 = directional
};

// The fog state; the OpenGL-family devices keep one as their fog cache (mode -1 and floats -1 = unknown).
struct FogParams
{
    SInt32 mode = kFogDisabled;
    float color[4] = {};
    float start = 0.0f;
    float end = 0.0f;
    float density = 0.0f;
};
