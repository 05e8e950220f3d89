/*
 * Finds out what the current OpenGL context can do and records it in DeviceCaps. InitGLCaps drives
 * it all: it reads the version and identity strings, then the extension list and limits, then
 * tests render texture formats by building small framebuffers with FBOFormatProbe. Driver
 * workarounds run over those raw results, and only afterwards are the combined features and the
 * shader level derived, so these reflect any correction. It needs a current context with the GL
 * functions already loaded.
 */
#include "Runtime/GfxDevice/opengl/GLCaps.h"

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLDriverWorkarounds.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace
{
// Reported by drivers that know their memory; others get a guess.
constexpr GLenum kGLGpuMemoryDedicatedNVX = 0x9047; // kilobytes
constexpr GLenum kGLTextureFreeMemoryATI = 0x87FC;  // kilobytes, first of four
// Used only when neither memory extension nor the platform gives a figure.
constexpr int kGuessedVideoMemoryMB = 64;
// More compressed formats than any driver lists means the count is garbage.
constexpr GLint kMaxCompressedFormats = 4096;
// Small enough that one more digit still fits an int: 1000000 * 10 + 9 is 10000009.
constexpr int kMaxMajorVersion = 1000000;

GLint GetInteger(GLenum name)
{
    // GL leaves the variable untouched when it rejects a name, so an unknown limit reads as 0.
    // InitGLCaps relies on this for the texture image units.
    GLint value = 0;
    GetGLFunctions().glGetIntegerv(name, &value);
    return value;
}

GLint GetProgramLimit(GLenum target, GLenum name)
{
    GLint value = 0;
    GetGLFunctions().glGetProgramivARB(target, name, &value);
    return value;
}

const char* GetGLString(GLenum name)
{
    const GLubyte* text = GetGLFunctions().glGetString(name);
    // GL answers null on an error; the empty string lets callers build strings from the result
    // without a check.
    return text != nullptr ? reinterpret_cast<const char*>(text) : "";
}

// Video memory in MB and where the figure came from.
int DetectVideoMemory(const char* extensions, int platformVideoMemoryMB, const char** source)
{
    GLFunctions& gl = GetGLFunctions();
    // Sources are tried from the most direct to the least, and the first that applies wins. The
    // driver's kilobytes are cut down to whole megabytes: 524288 gives 512.
    if (ExtensionListContains(extensions, "GL_NVX_gpu_memory_info"))
    {
        *source = "GL_NVX_gpu_memory_info";
        return GetInteger(kGLGpuMemoryDedicatedNVX) / 1024;
    }
    if (ExtensionListContains(extensions, "GL_ATI_meminfo"))
    {
        // The query writes four integers, so the array must hold four even though only the first
        // is used.
        GLint values[4] = {};
        gl.glGetIntegerv(kGLTextureFreeMemoryATI, values);
        *source = "GL_ATI_meminfo";
        return values[0] / 1024;
    }
    if (platformVideoMemoryMB > 0)
    {
        *source = "renderer query";
        return platformVideoMemoryMB;
    }
    *source = "guess";
    return kGuessedVideoMemoryMB;
}

// True only when the driver lists every wanted format; one missing format fails the whole set.
bool ListsCompressedFormats(std::initializer_list<GLint> wanted)
{
    const GLint count = GetInteger(GL_NUM_COMPRESSED_TEXTURE_FORMATS);
    // Checked before the count sizes the vector, so a bad answer cannot cause a huge allocation.
    if (count <= 0 || count > kMaxCompressedFormats)
        return false;
    std::vector<GLint> formats(std::size_t(count), 0);
    GetGLFunctions().glGetIntegerv(GL_COMPRESSED_TEXTURE_FORMATS, formats.data());
    for (GLint format : wanted)
        if (std::find(formats.begin(), formats.end(), format) == formats.end())
            return false;
    return true;
}
} // namespace

// Packs the version as major * 10 + minor for simple comparisons: "2.1.2 Mesa" gives 21 and "1.5"
// gives 15. Only the first minor digit counts, so "3.10" gives 31. Null text, or text that does
// not start with a digit, gives 0. Either output pointer may be null.
int ParseGLVersion(const char* text, int* major, int* minor)
{
    int majorNumber = 0, minorNumber = 0;
    if (text != nullptr)
    {
        const char* at = text;
        // A driver's text is outside input: a runaway digit string saturates instead of overflowing.
        for (; *at >= '0' && *at <= '9'; ++at)
            majorNumber = std::min(majorNumber * 10 + (*at - '0'), kMaxMajorVersion);
        if (*at == '.' && at[1] >= '0' && at[1] <= '9')
            minorNumber = at[1] - '0';
    }
    if (major != nullptr)
        *major = majorNumber;
    if (minor != nullptr)
        *minor = minorNumber;
    return majorNumber * 10 + minorNumber % 10;
}

// Creates the objects that all format tests share and leaves the framebuffer bound, which
// IsSupported depends on. No other framebuffer may be bound while the probe is in use.
FBOFormatProbe::FBOFormatProbe()
{
    GLFunctions& gl = GetGLFunctions();
    gl.glGenFramebuffersEXT(1, &m_Framebuffer);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, m_Framebuffer);
    gl.glGenRenderbuffersEXT(1, &m_DepthBuffer);
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, m_DepthBuffer);
    // The depth buffer is 8x8 like the texture in IsSupported, because this extension requires all
    // attachments to have the same size.
    gl.glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH_COMPONENT, 8, 8);
    gl.glGenTextures(1, &m_Texture);
}

FBOFormatProbe::~FBOFormatProbe()
{
    GLFunctions& gl = GetGLFunctions();
    // Attachments are removed while the probe's framebuffer is still bound, since these calls act
    // on the bound one. After that the default framebuffer is restored and the objects are
    // deleted.
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, 0, 0);
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, 0);
    gl.glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    gl.glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    gl.glDeleteFramebuffersEXT(1, &m_Framebuffer);
    gl.glDeleteRenderbuffersEXT(1, &m_DepthBuffer);
    gl.glDeleteTextures(1, &m_Texture);
    // Undoes the enable done by IsSupported.
    gl.glDisable(GL_TEXTURE_2D);
}

// Gives the shared texture new 8x8 storage in the wanted format, attaches it with the depth buffer
// and asks the driver whether the result is complete. Each call replaces the previous format, so
// one probe can test several in a row.
bool FBOFormatProbe::IsSupported(unsigned internalFormat, unsigned format, unsigned type)
{
    GLFunctions& gl = GetGLFunctions();
    gl.glBindTexture(GL_TEXTURE_2D, m_Texture);
    gl.glEnable(GL_TEXTURE_2D);
    // Without mipmap filtering, and with the top level as the last one, the single level makes a
    // complete texture. Otherwise the default filter would expect a mipmap chain.
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    gl.glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    gl.glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), 8, 8, 0, format, type, nullptr);
    gl.glFramebufferTexture2DEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_TEXTURE_2D, m_Texture, 0);
    gl.glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, m_DepthBuffer);
    return gl.glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT) == GL_FRAMEBUFFER_COMPLETE_EXT;
}

// Climbs a ladder in which each test assumes the earlier ones passed, and the first missing
// feature fixes the level. One texture unit gives 5 whatever else is present; fragment programs
// with 96 instructions, 32 texture and 64 ALU instructions and 16 temporaries give 20.
int ComputeGLShaderLevel(const DeviceCaps& caps)
{
    if (!caps.supportsMultitexture || caps.maxTextureUnits <= 1)
        return 5;
    if (!caps.supportsCubeMaps || !caps.supportsDot3)
        return 6;
    if (!caps.supportsVertexPrograms || caps.maxTextureUnits < 4 || !caps.supports3DTextures ||
        !caps.supportsLevel7Texturing)
        return 7;
    if (!caps.supportsFragmentPrograms || caps.fragmentProgramMaxInstructions < 96 ||
        caps.fragmentProgramMaxTexInstructions < 32 || caps.fragmentProgramMaxAluInstructions < 64 ||
        caps.fragmentProgramMaxTemporaries < 16)
        return 10;
    // All four limits must reach the higher mark: 1024 instructions with only 31 temporaries stays
    // at 20.
    if (caps.fragmentProgramMaxInstructions >= 1024 && caps.fragmentProgramMaxTexInstructions >= 512 &&
        caps.fragmentProgramMaxAluInstructions >= 512 && caps.fragmentProgramMaxTemporaries >= 32)
        return 30;
    return 20;
}

// Order matters here: the version is settled before anything tests it, raw detection comes before
// the workarounds, and the derived capabilities come last.
void InitGLCaps(DeviceCaps& caps)
{
    // Kept for the whole run: later queries test against this one copy.
    static EngineString s_Extensions;

    const EngineString versionString = GetGLString(GL_VERSION);
    int major = 0, minor = 0;
    int version = ParseGLVersion(versionString.c_str(), &major, &minor);
    caps.driverVersionString = versionString;
    caps.graphicsDeviceName = GetGLString(GL_RENDERER);
    caps.graphicsDeviceVendor = GetGLString(GL_VENDOR);

    // Runs before the version text is built and before the version tests below, so whatever it
    // changes reaches both.
    FixReportedGLVersion(caps.graphicsDeviceName.c_str(), caps.graphicsDeviceVendor.c_str(), version, major, minor);

    char text[1024];
    // A long driver string is cut to fit the buffer, still terminated.
    std::snprintf(text, sizeof(text), "OpenGL %d.%d [%s]", major, minor, versionString.c_str());
    caps.graphicsDeviceVersion = text;
    // No display-device identifiers or driver file on this platform.
    caps.graphicsDeviceVendorID = 0;
    caps.graphicsDeviceID = 0;
    caps.driverString = "n/a";
    ConsolePrintf("OpenGL:\n");
    ConsolePrintf("    Version:  %s\n", caps.graphicsDeviceVersion.c_str());
    ConsolePrintf("    Renderer: %s\n", caps.graphicsDeviceName.c_str());
    ConsolePrintf("    Vendor:   %s\n", caps.graphicsDeviceVendor.c_str());

    s_Extensions = GetGLString(GL_EXTENSIONS);
    const char* extensions = s_Extensions.c_str();
    // Captures a pointer into s_Extensions, so that string must not be reassigned while the lambda
    // or facts.extensions is in use.
    auto has = [extensions](const char* name) { return ExtensionListContains(extensions, name); };
    const char* memorySource = "";
    const GLPlatformFeatures platform = GetGLPlatformFeatures();
    caps.graphicsMemorySize = float(DetectVideoMemory(extensions, platform.videoMemoryMB, &memorySource));
    ConsolePrintf("    VRAM:     %i MB (via %s)\n", int(caps.graphicsMemorySize), memorySource);
    ConsolePrintf("    Extensions: %s\n", extensions);

    caps.swappedVertexColorOrder = false;
    caps.maxLights = std::clamp(GetInteger(GL_MAX_LIGHTS), 0, 8);
    caps.maxTextureSize = GetInteger(GL_MAX_TEXTURE_SIZE);
    caps.maxCubeMapSize = GetInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE);
    caps.maxRenderTextureSize = caps.maxTextureSize;
    caps.supportsBlendSquare = has("GL_NV_blend_square");
    caps.supportsSeparateBlend = has("GL_EXT_blend_func_separate");
    // The separate equation extension is demanded only when separate blending is present; without
    // separate blending, min/max and subtract are enough.
    caps.supportsBlendSubtractMinMax = has("GL_EXT_blend_minmax") && has("GL_EXT_blend_subtract") &&
                                       (!caps.supportsSeparateBlend || has("GL_EXT_blend_equation_separate"));
    caps.supportsVertexPrograms = has("GL_ARB_vertex_program");
    caps.supportsFragmentPrograms = has("GL_ARB_fragment_program");
    caps.supportsGLSL = has("GL_ARB_shader_objects") && has("GL_ARB_vertex_shader") && has("GL_ARB_fragment_shader");
    caps.vertexProgramMaxInstructions = 0;
    caps.maxVertexProgramAttribs = 0;
    // Program limits are queried only when the extension exists. Otherwise they stay 0, which
    // keeps stale values out of a reused DeviceCaps.
    if (caps.supportsVertexPrograms)
    {
        caps.vertexProgramMaxInstructions =
            GetProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
        caps.maxVertexProgramAttribs = std::min(GetProgramLimit(GL_VERTEX_PROGRAM_ARB, GL_MAX_PROGRAM_ATTRIBS_ARB), 16);
    }
    caps.fragmentProgramMaxInstructions = 0;
    caps.fragmentProgramMaxTemporaries = 0;
    caps.fragmentProgramMaxAluInstructions = 0;
    caps.fragmentProgramMaxTexInstructions = 0;
    if (caps.supportsFragmentPrograms)
    {
        caps.fragmentProgramMaxInstructions =
            GetProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_INSTRUCTIONS_ARB);
        caps.fragmentProgramMaxTemporaries =
            GetProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEMPORARIES_ARB);
        caps.fragmentProgramMaxAluInstructions =
            GetProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_ALU_INSTRUCTIONS_ARB);
        caps.fragmentProgramMaxTexInstructions =
            GetProgramLimit(GL_FRAGMENT_PROGRAM_ARB, GL_MAX_PROGRAM_NATIVE_TEX_INSTRUCTIONS_ARB);
    }
    caps.supportsCubeMaps = has("GL_ARB_texture_cube_map");
    caps.supportsCombine3 = has("GL_ATI_texture_env_combine3");
    caps.supportsCombine4 = has("GL_NV_texture_env_combine4");
    caps.supportsDot3 = has("GL_ARB_texture_env_dot3");
    caps.supportsLevel7Texturing = true;
    caps.supportsMultitexture = has("GL_ARB_multitexture");
    if (caps.supportsMultitexture)
    {
        caps.maxTextureUnits = GetInteger(GL_MAX_TEXTURE_UNITS_ARB);
        const GLint imageUnits = GetInteger(GL_MAX_TEXTURE_IMAGE_UNITS_ARB);
        // Drivers without the image unit limit report 0, and the fixed-function unit count stands
        // in. The cap works on either: 32 units become 16.
        caps.maxTextureImageUnits = std::min(imageUnits != 0 ? imageUnits : caps.maxTextureUnits, 16);
        caps.maxTextureCoords =
            std::min(caps.supportsFragmentPrograms ? GetInteger(GL_MAX_TEXTURE_COORDS_ARB) : caps.maxTextureUnits, 8);
    }
    else
    {
        caps.maxTextureUnits = caps.maxTextureImageUnits = caps.maxTextureCoords = 1;
    }
    // Comes after the image unit and coordinate counts, which use the raw figure. The lower bound
    // turns a reported 0 into 1.
    caps.maxTextureUnits = std::clamp(caps.maxTextureUnits, 1, 16);
    caps.supportsAnisotropy = has("GL_EXT_texture_filter_anisotropic");
    caps.maxAnisotropy = caps.supportsAnisotropy ? GetInteger(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT) : 1;
    caps.supportsMipLodBias = version >= 14 || has("GL_EXT_texture_lod_bias");
    // The extension name alone is not enough: the driver must also list DXT1, DXT3 and DXT5 among
    // its compressed formats.
    caps.supportsS3TC = has("GL_EXT_texture_compression_s3tc") &&
                        ListsCompressedFormats({GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT,
                                                GL_COMPRESSED_RGBA_S3TC_DXT5_EXT});
    caps.supportsVBO = has("GL_ARB_vertex_buffer_object");
    // Version 12 stands for OpenGL 1.2, where this became part of the core, so a driver may offer
    // it without listing the extension. The other version tests here work the same way.
    caps.supports3DTextures = has("GL_EXT_texture3D") || version >= 12;
    caps.npotSupport = has("GL_ARB_texture_non_power_of_two") ? 2 : 0;
    caps.supportsEdgeClamp = has("GL_SGIS_texture_edge_clamp") || version >= 12;
    caps.supportsRescaleNormal = has("GL_EXT_rescale_normal") || version >= 12;
    caps.supportsSeparateSpecular = version >= 12;
    caps.supportsBGRA = version >= 12;
    caps.supportsTimerQuery = has("GL_EXT_timer_query");

    caps.supportsWGLPixelFormat = platform.pixelFormatChoice;
    caps.supportsMultisample = has("GL_ARB_multisample") && platform.multisample && caps.supportsWGLPixelFormat;
    caps.supportsWGLSwapControl = platform.swapControl;

    caps.supportsSRGB = has("GL_EXT_texture_sRGB") && has("GL_EXT_framebuffer_sRGB");
    caps.supportsRenderTextures = has("GL_EXT_framebuffer_object");
    caps.supportsRenderToCubemap = caps.supportsRenderTextures && caps.supportsCubeMaps;
    caps.supportsPackedDepthStencil = has("GL_EXT_packed_depth_stencil");
    // Kept within 1 to 4: a driver reporting 8 draw buffers gives 4, and one without the extension
    // gives 1.
    caps.supportedRenderTargetCount =
        has("GL_ARB_draw_buffers") ? std::clamp(GetInteger(GL_MAX_DRAW_BUFFERS_ARB), 1, 4) : 1;
    caps.supportsTwoSidedStencil = version >= 20;
    caps.nativeDepthTexture = true;
    caps.renderTextureStencil = true;
    caps.nativeShadowMap = false;
    caps.supportsDepthTextureReads = has("GL_ARB_depth_texture");
    caps.separateDepthPrePass = true;
    for (int format = 0; format <= 12; ++format)
        caps.supportsTextureFormat[format] = true;
    // Everything is cleared first, so a format not set below stays unsupported.
    for (bool& format : caps.supportsRenderTextureFormat)
        format = false;
    caps.supportsRenderTextureFormat[kRTFormatARGB32] = caps.supportsRenderTextures;
    caps.supportsRenderTextureFormat[kRTFormatDefault] = caps.supportsRenderTextures;
    caps.supportsRenderTextureFormat[kRTFormatDepth] = has("GL_ARB_depth_texture");
    caps.supportsRenderTextureFormat[kRTFormatARGBHalf] =
        caps.supportsRenderTextures && has("GL_ARB_texture_float") && has("GL_ARB_half_float_pixel");
    caps.supportsFramebufferBlit = has("GL_EXT_framebuffer_blit");
    caps.supportsMipmapGeneration = version >= 14 || has("GL_SGIS_generate_mipmap");
    // The probe calls framebuffer functions, so it runs only when the extension is there. Its
    // scope ends before the workarounds, by which time the default framebuffer is bound again.
    if (caps.supportsRenderTextures)
    {
        FBOFormatProbe probe;
        caps.supportsRenderTextureFormat[kRTFormatRGB565] = probe.IsSupported(GL_RGB5, GL_RGB, GL_UNSIGNED_SHORT_5_6_5);
        caps.supportsRenderTextureFormat[kRTFormatARGB4444] =
            probe.IsSupported(GL_RGBA4, GL_BGRA, GL_UNSIGNED_SHORT_4_4_4_4);
        caps.supportsRenderTextureFormat[kRTFormatARGB1555] =
            probe.IsSupported(GL_RGB5_A1, GL_BGRA, GL_UNSIGNED_SHORT_5_5_5_1);
    }

    // The facts only point into strings owned by caps and this function, all of which outlive the
    // call.
    GLDriverFacts facts;
    facts.vendor = caps.graphicsDeviceVendor.c_str();
    facts.renderer = caps.graphicsDeviceName.c_str();
    facts.versionString = versionString.c_str();
    facts.extensions = extensions;
    ApplyGLDriverWorkarounds(caps, version, facts);

    // Has to come before the image effect and shadow flags, which depend on render textures.
    if (caps.noFullscreenToggle)
        DisableRenderTextures(caps);
    // The workarounds may have withdrawn vertex programs after the attribute count was read, so
    // the two are brought back in line.
    if (!caps.supportsVertexPrograms)
        caps.maxVertexProgramAttribs = 0;
    // After the workarounds, which may take render textures or programs away.
    caps.supportsImageEffects = caps.supportsRenderTextures && caps.supportsFragmentPrograms;
    // Builds on the image effects flag set just above, so shadows also require render textures and
    // fragment programs.
    caps.supportsShadows =
        caps.supportsImageEffects && caps.supportsRenderTextureFormat[kRTFormatDepth] && caps.supportsDepthTextureReads;
    // Computed last because it reads the limits and flags that the workarounds may have changed.
    caps.graphicsShaderLevel = ComputeGLShaderLevel(caps);
}
