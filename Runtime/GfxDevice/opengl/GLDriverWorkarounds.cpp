/*
 * Capabilities that a driver reports but cannot deliver are switched off here, by matching vendor,
 * renderer, version and driver facts against known cases. FixReportedGLVersion corrects the
 * version number itself, while ApplyGLDriverWorkarounds edits a record whose support flags are
 * already filled. The cases run in sequence on the same record, so a later one sees what earlier
 * ones cleared. One environment variable turns both functions off.
 */
#include "Runtime/GfxDevice/opengl/GLDriverWorkarounds.h"

#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/StringUtility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// A null text counts as no match, here and in the other text helpers, so missing driver strings
// need no checks at the call sites.
bool Has(const char* text, const char* part)
{
    return text != nullptr && std::strstr(text, part) != nullptr;
}

bool StartsWith(const char* text, const char* prefix)
{
    return text != nullptr && StartsWithPrefix(text, prefix);
}

bool Equals(const char* text, const char* other)
{
    return text != nullptr && std::strcmp(text, other) == 0;
}

bool EqualsIgnoreCase(const char* text, const char* other)
{
    if (text == nullptr)
        return false;
    for (; *text != '\0' && *other != '\0'; ++text, ++other)
    {
        const char a = (*text >= 'A' && *text <= 'Z') ? char(*text - 'A' + 'a') : *text;
        const char b = (*other >= 'A' && *other <= 'Z') ? char(*other - 'A' + 'a') : *other;
        if (a != b)
            return false;
    }
    // The loop stops at the end of the shorter text, so both must end together: "ye" against "yes"
    // compares the terminator with "s" and fails. Only ASCII letters are folded.
    return *text == *other;
}

// Four 16-bit parts, most significant first, as one comparable number.
UInt64 PackDriverVersion(const UInt16 parts[4])
{
    return (UInt64(parts[0]) << 48) | (UInt64(parts[1]) << 32) | (UInt64(parts[2]) << 16) | UInt64(parts[3]);
}

UInt64 PackDriverVersion(UInt16 a, UInt16 b, UInt16 c, UInt16 d)
{
    const UInt16 parts[4] = {a, b, c, d};
    return PackDriverVersion(parts);
}

bool IsOldNVIDIAGL(int version, const GLDriverFacts& facts)
{
    // An NVIDIA driver counts as old only if both hold: version 1.5 or lower, and no
    // GL_NV_texture_shader in the extension list.
    return Has(facts.vendor, "NVIDIA") && version <= 15 &&
           !ExtensionListContains(facts.extensions, "GL_NV_texture_shader");
}
} // namespace

bool AreGLDriverWorkaroundsDisabled()
{
    const char* value = std::getenv("TAVIX_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
    return EqualsIgnoreCase(value, "yes");
}

void DisableRenderTextures(DeviceCaps& caps)
{
    caps.supportsRenderTextures = false;
    caps.supportsRenderToCubemap = false;
    // Clearing each format as well keeps code that asks for a single format in step with the main
    // flag; one target remains, the ordinary back buffer.
    for (bool& format : caps.supportsRenderTextureFormat)
        format = false;
    caps.supportedRenderTargetCount = 1;
}

void FixReportedGLVersion(const char* renderer, const char* vendor, int& version, int& major, int& minor)
{
    if (AreGLDriverWorkaroundsDisabled())
    {
        ConsolePrintf("GL: disabling graphics workarounds\n");
        return;
    }
    // Only an implausibly high claim is corrected: a matching SiS chip reporting 2.0 arrives as 20
    // and leaves as 11, with major and minor changed to match. One reporting 1.4 is left alone.
    if (StartsWith(vendor, "SiS") && (Has(renderer, "Compatible VGA") || Has(renderer, "630/730")) && version >= 20)
    {
        ConsolePrintf("GL: Wrong GL version reported, treating as GL 1.1\n");
        version = 11;
        major = 1;
        minor = 1;
    }
}

void ApplyGLDriverWorkarounds(DeviceCaps& caps, int version, const GLDriverFacts& facts)
{
    // These flags are reset before the early return, so they hold defined values even when the
    // workarounds are disabled.
    caps.depthTargetColorBuffer = false;
    caps.noFullscreenToggle = false;
    caps.noFullscreen = false;
    caps.brokenGL = false;
    if (AreGLDriverWorkaroundsDisabled())
    {
        ConsolePrintf("GL: disabling graphics workarounds\n");
        return;
    }
    caps.noTangentBatching = true;

    const char* vendor = facts.vendor;
    const char* renderer = facts.renderer;
    const bool intel = Has(vendor, "Intel");
    // An unknown driver gets version 0, which sorts below each limit used here. A version
    // comparison alone would therefore match it, which is why the NVIDIA test also asks for
    // driverFound.
    const UInt64 driverVersion = facts.driverFound ? PackDriverVersion(facts.driverVersion) : 0;
    const char* driverName = facts.driverFound ? facts.driverName : "";

    if (Equals(renderer, "ATI Radeon 7000 OpenGL Engine") || Equals(renderer, "ATI Radeon 7500 OpenGL Engine"))
    {
        caps.supports3DTextures = false;
        ConsolePrintf("GL: disabling 3D textures due to Radeon7x00 quirkiness\n");
    }
    if (caps.supportsRenderTextures)
        caps.depthTargetColorBuffer = true;
    if (IsOldNVIDIAGL(version, facts))
        caps.supports3DTextures = false;
    if (intel && !caps.supportsFragmentPrograms)
    {
        caps.supports3DTextures = false;
        ConsolePrintf("GL: disabling 3D textures on Intel 8xx or earlier\n");
    }
    // Vertex programs without fragment programs are taken as emulated on the CPU for this vendor,
    // so they are dropped.
    if (intel && caps.supportsVertexPrograms && !caps.supportsFragmentPrograms)
    {
        caps.supportsVertexPrograms = false;
        ConsolePrintf("GL: Disabling software vertex programs\n");
    }
    if (caps.supportsVertexPrograms && IsOldNVIDIAGL(version, facts))
    {
        caps.supportsVertexPrograms = false;
        ConsolePrintf("GL: Disabling software vertex programs\n");
    }
    // The limit itself passes: 6.13.10.3082 keeps render textures and 6.13.10.3081 loses them. A
    // driver named "vga" is exempt whatever its version.
    if (facts.driverFound && Has(vendor, "NVIDIA") && !EqualsIgnoreCase(driverName, "vga") &&
        driverVersion < PackDriverVersion(6, 13, 10, 3082))
    {
        DisableRenderTextures(caps);
        ConsolePrintf("GL: Disabling render textures (nvidia driver older than 30.82)\n");
    }
    if (version <= 11 && Has(renderer, "Savage") && StartsWith(vendor, "S3 "))
    {
        caps.noFullscreenToggle = true;
        DisableRenderTextures(caps);
        ConsolePrintf("GL: Disabling fullscreen toggle due to S3 Savage crashes\n");
    }
    if (intel)
    {
        // The build parts are read only if all seven fields were parsed, as the && stops before
        // them otherwise. They fold into one number: 4.14.10.3691 gives ((4 * 100 + 14) * 100 +
        // 10) * 10000 + 3691 = 414103691, which is the first build accepted.
        int v1, v2, v3, b1, b2, b3, b4;
        // Build numbers come from the driver's text: computed wide so a long number cannot overflow.
        if (std::sscanf(facts.versionString, "%i.%i.%i - Build %i.%i.%i.%i", &v1, &v2, &v3, &b1, &b2, &b3, &b4) == 7 &&
            ((SInt64(b1) * 100 + b2) * 100 + b3) * 10000 + b4 < 414103691)
        {
            caps.noFullscreen = true;
            DisableRenderTextures(caps);
            ConsolePrintf("GL: Disabling fullscreen and render textures due to old Intel driver\n");
        }
        // Testing the flag skips this case, its message and the mipmap change when the old-build
        // case above has already disabled render textures.
        if ((Has(renderer, "965/963") || Has(renderer, "Broadwater")) && caps.supportsRenderTextures)
        {
            DisableRenderTextures(caps);
            caps.supportsMipmapGeneration = false;
            ConsolePrintf("GL: Disabling render to texture on Intel card (buggy)\n");
        }
        // Colour render textures stay available here; only the depth format, cubemap targets and
        // mipmap generation are withdrawn.
        if (caps.supportsFragmentPrograms)
        {
            caps.supportsRenderTextureFormat[kRTFormatDepth] = false;
            caps.supportsRenderToCubemap = false;
            caps.supportsMipmapGeneration = false;
            ConsolePrintf("GL: disabling shadows on Intel 9xx (buggy)");
        }
    }
    // The extension list decides here, whatever the capability flag says.
    if (StartsWith(vendor, "S3 ") && !ExtensionListContains(facts.extensions, "GL_EXT_texture3D"))
    {
        caps.supports3DTextures = false;
        ConsolePrintf("GL: Disabling 3D textures because the card does not actually have them\n");
    }
    if (Equals(vendor, "SiS") && Has(renderer, "Mirage"))
    {
        // StartGLBackend reads this flag and gives up on OpenGL altogether.
        caps.brokenGL = true;
        ConsolePrintf("GL: SiS Mirage, broken OpenGL\n");
    }
    if ((Has(renderer, "Radeon") || Has(renderer, "RADEON") || Has(renderer, "FIREGL") || Has(renderer, "FireGL")) &&
        Has(vendor, "ATI "))
    {
        int v1 = 0, v2 = 0, v3 = 0;
        // The third number of the version text serves as a driver build: "2.0.4955" gives v3 =
        // 4955. The build tests below apply only when all three numbers were found.
        const bool threeFields = std::sscanf(facts.versionString, "%i.%i.%i", &v1, &v2, &v3) == 3;
        const bool ati2dvag = EqualsIgnoreCase(driverName, "ati2dvag");
        if (threeFields && version <= 20 && v3 <= 5284 && Has(renderer, "FireGL"))
        {
            DisableRenderTextures(caps);
            ConsolePrintf("GL: disabling render textures due to FireGL driver bugs\n");
        }
        // The two branches exclude each other: a card that loses vertex programs in the second
        // keeps its buffer objects, because the first looks at support as it was on entry.
        if (!caps.supportsVertexPrograms)
        {
            caps.supportsVBO = false;
            ConsolePrintf("GL: disabling VBOs due to Radeon driver bugs\n");
        }
        else if (threeFields && version <= 20 && v3 <= 4955 && ati2dvag &&
                 driverVersion <= PackDriverVersion(6, 14, 10, 6517))
        {
            caps.supportsVertexPrograms = false;
            ConsolePrintf("GL: disabling vertex programs due to Radeon driver bugs\n");
        }
        // This limit is exclusive, unlike the one above: 6.14.10.6598 loses NPOT support and
        // 6.14.10.6599 keeps it.
        if (ati2dvag && driverVersion < PackDriverVersion(6, 14, 10, 6599))
        {
            caps.npotSupport = 0;
            ConsolePrintf("GL: disabling NPOT render textures due to Radeon driver bugs\n");
        }
        caps.supportsRenderToCubemap = false;
        ConsolePrintf("GL: disabling render-to-cubemap due to Radeon driver bugs\n");
        if (facts.windowsVersion >= 60 || Has(renderer, "Radeon HD"))
        {
            caps.supportsMipmapGeneration = false;
            ConsolePrintf("GL: disabling mipmapped render textures due to Radeon driver bugs\n");
        }
    }
    // Reported memory is raised to a floor that depends on the card class: 16 becomes 32 with
    // fragment programs, but stays 16 without them, where only values under 8 are raised.
    if (caps.supportsFragmentPrograms && caps.graphicsMemorySize < 32.0f)
    {
        caps.graphicsMemorySize = 32.0f;
        ConsolePrintf("D3D: VRAM amount suspiciously low (less than 32MB for fragment program card)\n");
    }
    if (!caps.supportsFragmentPrograms && caps.graphicsMemorySize < 8.0f)
    {
        caps.graphicsMemorySize = 8.0f;
        ConsolePrintf("D3D: VRAM amount suspiciously low (less than 8MB)\n");
    }
}
