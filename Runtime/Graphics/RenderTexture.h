#pragma once
// RenderTexture: the texture the render device draws into, a colour surface and a depth surface made on the device
// and sampled afterwards like any texture. It counts as created while either surface exists; until then it is only
// a description (size, formats, cube-map, mip-map and sRGB flags), and while created that description is fixed:
// its setters report and change nothing.
//
// Every render texture is in one process-wide list from its awake call to its destruction, so that a device reset
// or the global switch can release them all; they are created again on their next use. The device holds the active
// render texture (null for the back buffer); SetActive binds one and turns the projection over on devices whose
// render targets are upside down against the back buffer.
//
// Main thread only.

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Graphics/Texture.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/IntrusiveList.h"

struct FastPropertyName;
class TexEnv;

// Codes of RenderTextureFormat; the device decides what each is on its API.
enum : RenderTextureFormat
{
    kRTFormatARGB32 = 0,
    kRTFormatDepth = 1,
    kRTFormatARGBHalf = 2,
    kRTFormatShadowMap = 3,
    kRTFormatRGB565 = 4,
    kRTFormatARGB4444 = 5,
    kRTFormatARGB1555 = 6,
    kRTFormatDefault = 7, // the device's default colour format
    kRTFormatARGB2101010 = 8,
    kRTFormatDefaultHDR = 9, // the device's default HDR format
    kRTFormatARGB64 = 10,
};

// Depth buffers of a render texture.
enum : SInt32
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2,
};

// Flags of RenderTexture::SetActive and SetActiveBuffers.
enum : UInt32
{
    kRTActiveKeepViewport = 1 << 0, // leave the viewport as it is
    // Bits 1 and 2, shifted down by one, and bit 3 as it stands reach the device's target binding.
};

// The colour formats that are depth formats (1 and 3).
bool IsDepthRTFormat(RenderTextureFormat format);
// Bytes the device is expected to use for a render texture of this description on the current device.
SInt64 EstimateRenderTextureMemory(int width, int height, RenderTextureFormat colorFormat, int depthFormat,
                                   bool cubemap, bool mipMap);

class RenderTexture : public Texture
{
    TAVIX_DECLARE_OBJECT_CLASS(RenderTexture, Texture, kClassIDRenderTexture)
    TAVIX_DECLARE_TRANSFER(RenderTexture)
public:
    RenderTexture(MemLabel label, SInt32 creationMode);

    // --- Object ---
    // Makes the description consistent (sizes of at least 1, square cube maps, clamped wrap where repeat cannot
    // work) and joins the list of all render textures.
    void AwakeObject(AwakeMode awakeMode) override;
    // The memory estimate of the description.
    SInt32 MemoryFootprint() const override;
    bool SkipsDependencyTracking() const override { return true; }

    // --- Texture ---
    TextureDimension GetDimension() const override { return m_IsCubemap ? kTexDimCUBE : kTexDim2D; }
    bool ExtractImage(Image*, int) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return m_MipMap; }
    // Depth formats and separately sampled depth are never filtered anisotropically.
    void ApplySettings() override;
    // Surfaces are made again on their next use, not here.
    void ReloadToGfxDevice() override {}

    // --- Device surfaces ---
    // Makes the surfaces (freeing existing ones first); false, with the reason logged, when the description or the
    // device does not allow it. A size the device refuses is halved until it fits.
    bool Create();
    // Frees the surfaces; the object stays and can be created again.
    void Release();
    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    // The surfaces, created on demand (null when creation fails).
    RenderSurfaceHandle GetColorSurface();
    RenderSurfaceHandle GetDepthSurface();
    // Copies a rectangle of the current render target into the texture, cut to the texture's size; creates it first.
    void GrabPixels(int x, int y, int width, int height);
    // Gives the vertical texel size the sign the device's render-target orientation needs.
    void CorrectVerticalTexelSize(bool flipped);
    // Binds the texture to a global shader texture property; its environment, or null without a shader system.
    TexEnv* SetGlobalShaderProperty(const FastPropertyName& name);

    // --- Description: each refuses, with a message, while created ---
    void SetWidth(int width);
    void SetHeight(int height);
    void SetDepthFormat(int depthFormat);
    // 7 becomes the device's default format.
    void SetColorFormat(RenderTextureFormat format);
    void SetIsCubemap(bool cubemap);
    // False on a device without mip-mapped render textures.
    void SetMipMap(bool mipMap);
    // True only while rendering in linear space, and never for the device's default HDR format.
    void SetSRGBReadWrite(bool sRGB);
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetDepthFormat() const { return m_DepthFormat; }
    RenderTextureFormat GetColorFormat() const { return m_ColorFormat; }
    bool IsCubemap() const { return m_IsCubemap; }
    bool GetMipMap() const { return m_MipMap; }
    bool GetSRGBReadWrite() const { return m_SRGB; }
    // Only a hint to the device when the surfaces are made.
    void SetSurfaceHint(bool hint) { m_SurfaceHint = hint; }
    bool GetSurfaceHint() const { return m_SurfaceHint; }
    TextureID GetDepthTextureID() const { return m_DepthTextureID; }
    // Whether the depth surface is sampled under its own texture ID.
    bool HasSeparateDepth() const { return m_SeparateDepth; }

    // --- The active render target ---
    // Binds the texture (null: the back buffer) as the target, creating it on demand; the back buffer when render
    // textures are off or the texture cannot be created. False when the same surfaces were bound already.
    static bool SetActive(RenderTexture* texture, int cubeFace = -1, UInt32 flags = 0);
    static RenderTexture* GetActive();
    // Binds surfaces (null: the back buffer) as the target and records the texture they belong to.
    static bool SetActiveBuffers(int count, RenderSurfaceHandle* colors, RenderSurfaceHandle depth,
                                 RenderTexture* texture, int width, int height, int cubeFace, UInt32 flags);
    // sRGB writes on while rendering in linear space into the back buffer or an sRGB texture.
    static void SetSRGBWrite(RenderTexture* texture);

    // --- Process-wide ---
    // Off makes the back buffer active and releases every render texture.
    static void SetEnabled(bool enabled);
    // The device supports render textures and the switch is on.
    static bool IsEnabled();
    // Back buffer active, then every render texture released (after a device reset too).
    static void ReleaseAll();
    // Bytes of render textures that are created now, by their estimates.
    static SInt64 GetCreatedMemory();

protected:
    ~RenderTexture() override;

private:
    // Frees both surfaces and takes their estimate off the memory count.
    void FreeSurfaces();
    bool FailCreate(const char* message);

    SInt32 m_Width = 256;
    SInt32 m_Height = 256;
    RenderTextureFormat m_ColorFormat = kRTFormatARGB32;
    SInt32 m_DepthFormat = kDepthFormat24;
    bool m_IsCubemap = false;
    bool m_MipMap = false;
    bool m_SRGB = false;
    bool m_SeparateDepth = false;
    bool m_SurfaceHint = false;
    TextureID m_DepthTextureID = 0;
    RenderSurfaceHandle m_ColorSurface = nullptr;
    RenderSurfaceHandle m_DepthSurface = nullptr;
    SInt64 m_CreatedMemory = 0; // the estimate counted when the surfaces were made
    ListNode<RenderTexture> m_ListNode{this};
};

void RegisterClass_RenderTexture();

// Calls into the render manager, which sits above this library and registers them when it starts. With nothing
// registered no camera is current and binding the back buffer leaves the viewport as it is.
struct RenderTextureHooks
{
    // The render manager's current viewport in the device's vertical origin; false when there is none.
    bool (*GetCurrentViewport)(int viewport[4]);
    // The pixel-rectangle size of the render manager's current camera; false when no camera is current.
    bool (*GetCurrentCameraPixelSize)(float& width, float& height);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetRenderTextureHooks(const RenderTextureHooks* hooks);

// Registered by the shader system, which owns the global shader properties.
struct RenderTextureShaderHooks
{
    // Binds the texture to the global texture property and answers its environment.
    TexEnv* (*SetGlobalTexture)(const FastPropertyName& name, Texture* texture);
};
// Registers the hooks (the table must outlive its use); null removes them.
void SetRenderTextureShaderHooks(const RenderTextureShaderHooks* hooks);
// The registered render-manager hooks, or null.
const RenderTextureHooks* GetRenderTextureHooks();
