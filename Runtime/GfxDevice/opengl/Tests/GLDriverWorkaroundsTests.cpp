/*
 * Tests the tables of rules that turn raw driver facts into usable capabilities: version parsing,
 * driver workarounds and the shader level. No context is needed, because vendor, renderer and
 * version are plain strings made up by the tests. Most checks start from one capable set of
 * capabilities, change a little, run the function and look at what was lost. The environment
 * variable that switches the workarounds off is shared by the whole process, so the tests that
 * depend on it set or clear it first.
 */
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/opengl/GLCaps.h"
#include "Runtime/GfxDevice/opengl/GLDriverWorkarounds.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace
{
// A capable card with every render-texture format on, so each rule's effect shows.
DeviceCaps CapableCaps()
{
    DeviceCaps caps;
    caps.supportsRenderTextures = true;
    caps.supportsRenderToCubemap = true;
    for (bool& format : caps.supportsRenderTextureFormat)
        format = true;
    // Starts above 1, so that the drop to a single target is visible in RenderTexturesOff.
    caps.supportedRenderTargetCount = 4;
    caps.supportsVertexPrograms = true;
    caps.supportsFragmentPrograms = true;
    caps.supports3DTextures = true;
    caps.supportsMipmapGeneration = true;
    caps.supportsVBO = true;
    caps.npotSupport = 2;
    // Well above the 32 MB limit, so the low-memory rule stays quiet unless a case lowers the
    // amount.
    caps.graphicsMemorySize = 256.0f;
    return caps;
}

// One row of the table: prepare alters the capable set before the rules run, and check looks at
// the result. Without a message nothing is asserted about the log.
struct WorkaroundCase
{
    const char* name;
    GLDriverFacts facts;
    int version;
    std::function<void(DeviceCaps&)> prepare;
    std::function<void(const DeviceCaps&)> check;
    const char* message; // logged line, or nullptr
};

GLDriverFacts Facts(const char* vendor, const char* renderer, const char* version = "2.1.0",
                    const char* extensions = "")
{
    // The installed-driver fields keep their defaults here; the NVIDIA cases fill them in by hand.
    GLDriverFacts facts;
    facts.vendor = vendor;
    facts.renderer = renderer;
    facts.versionString = version;
    facts.extensions = extensions;
    return facts;
}

// True only when everything about render textures is off, each format included. The target count
// falls to 1 and not 0.
bool RenderTexturesOff(const DeviceCaps& caps)
{
    for (bool format : caps.supportsRenderTextureFormat)
        if (format)
            return false;
    return !caps.supportsRenderTextures && !caps.supportsRenderToCubemap && caps.supportedRenderTargetCount == 1;
}
} // namespace

// The version is major * 10 plus the first minor digit, so "2.12" gives 2 * 10 + 1 = 21. A huge
// major is capped at 1000000, which gives 1000000 * 10 + 1 = 10000001 instead of overflowing. Text
// that does not start with a digit gives 0.
TEST(GLVersionTest, ParsesMajorAndTheFirstMinorDigit)
{
    struct Case
    {
        const char* text;
        int version, major, minor;
    } cases[] = {
        {"1.5.0", 15, 1, 5},
        {"2.0.6347 Release Build", 20, 2, 0},
        {"10.2", 102, 10, 2},
        {"3", 30, 3, 0},
        {"4.5 (Compatibility Profile) Mesa", 45, 4, 5},
        {"2.12", 21, 2, 1},
        {"3.x", 30, 3, 0},
        {"", 0, 0, 0},
        {"OpenGL 2.1", 0, 0, 0},
        {"99999999999999999999.1", 10000001, 1000000, 1},
    };
    for (const Case& c : cases)
    {
        // Preset to -1, a value no case expects, so the zeros expected for unreadable text prove
        // that the outputs were written.
        int major = -1, minor = -1;
        EXPECT_EQ(ParseGLVersion(c.text, &major, &minor), c.version) << c.text;
        EXPECT_EQ(major, c.major) << c.text;
        EXPECT_EQ(minor, c.minor) << c.text;
    }
    // Null text and null outputs are all accepted.
    EXPECT_EQ(ParseGLVersion(nullptr, nullptr, nullptr), 0);
}

TEST(GLDriverWorkaroundsTest, RulesApplyToTheDriversTheyNameOnly)
{
    // With the switch on in the environment none of the expected losses would happen.
    unsetenv("TAVIX_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS");
    GLDriverFacts oldNvidia = Facts("NVIDIA Corporation", "GeForce", "2.1.2");
    oldNvidia.driverFound = true;
    oldNvidia.driverName = "nv4_disp";
    // The driver reads 6.13.10.3081, whose last part stands for release 30.81, one step below the
    // 30.82 that the rule asks for.
    oldNvidia.driverVersion[0] = 6;
    oldNvidia.driverVersion[1] = 13;
    oldNvidia.driverVersion[2] = 10;
    oldNvidia.driverVersion[3] = 3081;
    GLDriverFacts newNvidia = oldNvidia;
    // Exactly at the limit: 3082 is no longer older than 30.82, so render textures stay.
    newNvidia.driverVersion[3] = 3082;
    const auto nothing = [](DeviceCaps&) {};
    // Several rows come with a near miss. The second has the first one's renderer plus a trailing
    // blank and keeps its 3D textures, so that rule compares the whole string.
    const WorkaroundCase cases[] = {
        {"Radeon 7500 loses 3D textures", Facts("ATI", "ATI Radeon 7500 OpenGL Engine"), 13, nothing,
         [](const DeviceCaps& c) { EXPECT_FALSE(c.supports3DTextures); },
         "GL: disabling 3D textures due to Radeon7x00 quirkiness\n"},
        {"a trailing blank is another renderer", Facts("ATI", "ATI Radeon 7500 OpenGL Engine "), 13, nothing,
         [](const DeviceCaps& c) { EXPECT_TRUE(c.supports3DTextures); }, nullptr},
        {"any ATI Radeon loses render-to-cubemap", Facts("ATI Technologies Inc.", "Radeon X1600"), 20, nothing,
         [](const DeviceCaps& c)
         {
             EXPECT_FALSE(c.supportsRenderToCubemap);
             // The loss must stay narrow: this Radeon keeps ordinary render textures and mipmap
             // generation, while the HD row that follows loses the latter too.
             EXPECT_TRUE(c.supportsRenderTextures);
             EXPECT_TRUE(c.supportsMipmapGeneration);
         },
         "GL: disabling render-to-cubemap due to Radeon driver bugs\n"},
        {"Radeon HD also loses mipmapped render textures", Facts("ATI Technologies Inc.", "ATI Radeon HD 4800"), 20,
         nothing, [](const DeviceCaps& c) { EXPECT_FALSE(c.supportsMipmapGeneration); },
         "GL: disabling mipmapped render textures due to Radeon driver bugs\n"},
        {"Radeon without vertex programs loses VBOs", Facts("ATI Technologies Inc.", "RADEON 9000"), 13,
         [](DeviceCaps& c) { c.supportsVertexPrograms = false; },
         [](const DeviceCaps& c) { EXPECT_FALSE(c.supportsVBO); }, "GL: disabling VBOs due to Radeon driver bugs\n"},
        {"old NVIDIA driver loses render textures", oldNvidia, 21, nothing,
         [](const DeviceCaps& c) { EXPECT_TRUE(RenderTexturesOff(c)); },
         "GL: Disabling render textures (nvidia driver older than 30.82)\n"},
        {"NVIDIA driver 30.82 keeps them", newNvidia, 21, nothing,
         [](const DeviceCaps& c) { EXPECT_TRUE(c.supportsRenderTextures); }, nullptr},
        {"old NVIDIA GL loses 3D textures and vertex programs", Facts("NVIDIA Corporation", "GeForce2", "1.5.1"), 15,
         nothing,
         [](const DeviceCaps& c)
         {
             // Two features go, but the row's message covers only the vertex programs.
             EXPECT_FALSE(c.supports3DTextures);
             EXPECT_FALSE(c.supportsVertexPrograms);
         },
         "GL: Disabling software vertex programs\n"},
        {"S3 Savage on GL 1.1 keeps its first screen mode", Facts("S3 Graphics", "Savage4"), 11, nothing,
         [](const DeviceCaps& c)
         {
             EXPECT_TRUE(c.noFullscreenToggle);
             EXPECT_TRUE(RenderTexturesOff(c));
         },
         "GL: Disabling fullscreen toggle due to S3 Savage crashes\n"},
        {"old Intel build", Facts("Intel", "GMA", "1.4.0 - Build 4.14.10.3690"), 14, nothing,
         [](const DeviceCaps& c)
         {
             EXPECT_TRUE(c.noFullscreen);
             EXPECT_TRUE(RenderTexturesOff(c));
         },
         "GL: Disabling fullscreen and render textures due to old Intel driver\n"},
        {"an Intel build number too long for 32 bits is not old", Facts("Intel", "GMA", "2.0.0 - Build 99999.99.99.9"),
         20, nothing, [](const DeviceCaps& c) { EXPECT_FALSE(c.noFullscreen); }, nullptr},
        {"Intel without fragment programs", Facts("Intel", "GMA 900"), 14,
         [](DeviceCaps& c) { c.supportsFragmentPrograms = false; },
         [](const DeviceCaps& c)
         {
             // Both are on in the capable set and prepare removes only fragment programs, so these
             // losses are the work of the rules.
             EXPECT_FALSE(c.supports3DTextures);
             EXPECT_FALSE(c.supportsVertexPrograms);
         },
         "GL: disabling 3D textures on Intel 8xx or earlier\n"},
        {"SiS Mirage is broken", Facts("SiS", "Mirage Graphics"), 14, nothing,
         [](const DeviceCaps& c) { EXPECT_TRUE(c.brokenGL); }, "GL: SiS Mirage, broken OpenGL\n"},
        {"16 MB with fragment programs counts as 32", Facts("Mesa", "llvmpipe"), 45,
         [](DeviceCaps& c) { c.graphicsMemorySize = 16.0f; },
         [](const DeviceCaps& c) { EXPECT_EQ(c.graphicsMemorySize, 32.0f); },
         "D3D: VRAM amount suspiciously low (less than 32MB for fragment program card)\n"},
        {"16 MB without fragment programs stays", Facts("Mesa", "llvmpipe"), 45,
         [](DeviceCaps& c)
         {
             c.graphicsMemorySize = 16.0f;
             // The partner of the row before: the same 16 MB, but without fragment programs the
             // amount is believed and not raised to 32.
             c.supportsFragmentPrograms = false;
         },
         [](const DeviceCaps& c) { EXPECT_EQ(c.graphicsMemorySize, 16.0f); }, nullptr},
        {"a driver no rule names keeps everything", Facts("Mesa", "llvmpipe (LLVM 15.0.6, 256 bits)"), 45, nothing,
         [](const DeviceCaps& c)
         {
             EXPECT_TRUE(c.supportsRenderToCubemap);
             // This flag and the next are on for a driver that no rule names, so they do not
             // depend on the vendor.
             EXPECT_TRUE(c.depthTargetColorBuffer);
             EXPECT_TRUE(c.noTangentBatching);
             EXPECT_FALSE(c.brokenGL || c.noFullscreen || c.noFullscreenToggle);
         },
         nullptr},
    };
    for (const WorkaroundCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh set for each row, so a feature lost in one cannot carry over to the next.
        DeviceCaps caps = CapableCaps();
        c.prepare(caps);
        LogCapture log;
        // The number is passed separately from facts.versionString. Many rows leave that string at
        // its default "2.1.0" while passing 13 or 20, so a rule's effect depends on which of the
        // two it reads.
        ApplyGLDriverWorkarounds(caps, c.version, c.facts);
        c.check(caps);
        if (c.message != nullptr)
        {
            // Looks for the message anywhere in the log, so a row may trigger further rules that
            // log lines of their own.
            EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
        }
    }
}

TEST(GLDriverWorkaroundsTest, EnvironmentSwitchTurnsEveryRuleOff)
{
    // Upper case here shows that the value is accepted in capitals.
    setenv("TAVIX_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS", "YES", 1);
    DeviceCaps caps = CapableCaps();
    // Set to false beforehand, so that finding it still false shows the workarounds did not turn
    // it on.
    caps.noTangentBatching = false;
    caps.brokenGL = true; // cleared even so
    LogCapture log;
    int version = 21, major = 2, minor = 1;
    FixReportedGLVersion("630/730", "SiS", version, major, minor);
    // This renderer would lose 3D textures and render-to-cubemap under the rules tested above, so
    // keeping both shows that they were skipped.
    ApplyGLDriverWorkarounds(caps, version, Facts("ATI Technologies Inc.", "ATI Radeon 7500 OpenGL Engine"));
    EXPECT_EQ(version, 21);
    EXPECT_TRUE(caps.supports3DTextures);
    EXPECT_TRUE(caps.supportsRenderToCubemap);
    EXPECT_FALSE(caps.noTangentBatching);
    EXPECT_FALSE(caps.brokenGL);
    EXPECT_FALSE(caps.depthTargetColorBuffer);
    const std::string text = log.Text();
    const std::string line = "GL: disabling graphics workarounds\n";
    const std::size_t first = text.find(line);
    ASSERT_NE(first, std::string::npos) << text;
    // Two functions ran with the switch on and the notice must appear at least twice; the second
    // search starts one character past the first hit.
    EXPECT_NE(text.find(line, first + 1), std::string::npos) << text;

    // The variable is still set, but "no" leaves the rules on: its value decides, not its
    // presence.
    setenv("TAVIX_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS", "no", 1);
    FixReportedGLVersion("SiS 630/730", "SiS", version, major, minor);
    // The reported 2.1 is rewritten in place to 1.1, so the combined number and both of its parts
    // must change together from 21 to 11.
    EXPECT_EQ(version, 11);
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 1);
}

// Each row weakens one thing in a set that reaches level 30, so the level it drops to shows which
// requirement failed.
TEST(GLShaderLevelTest, FirstRuleThatAppliesGivesTheLevel)
{
    DeviceCaps full = CapableCaps();
    full.supportsMultitexture = true;
    full.maxTextureUnits = 8;
    full.supportsCubeMaps = full.supportsDot3 = full.supportsLevel7Texturing = true;
    full.fragmentProgramMaxInstructions = 1024;
    full.fragmentProgramMaxTexInstructions = 512;
    full.fragmentProgramMaxAluInstructions = 512;
    // Exactly what level 30 needs: the row with 31 temporaries falls to 20.
    full.fragmentProgramMaxTemporaries = 32;
    // Units count apart from fragment programs: with those still present, 3 units give only 7 and
    // a single unit gives 5, lower than the 6 for missing dot3.
    struct Case
    {
        const char* name;
        std::function<void(DeviceCaps&)> change;
        int level;
    } cases[] = {
        {"everything", [](DeviceCaps&) {}, 30},
        {"one temporary short of 30", [](DeviceCaps& c) { c.fragmentProgramMaxTemporaries = 31; }, 20},
        {"95 instructions", [](DeviceCaps& c) { c.fragmentProgramMaxInstructions = 95; }, 10},
        {"no fragment programs", [](DeviceCaps& c) { c.supportsFragmentPrograms = false; }, 10},
        {"three units", [](DeviceCaps& c) { c.maxTextureUnits = 3; }, 7},
        {"no 3D textures", [](DeviceCaps& c) { c.supports3DTextures = false; }, 7},
        {"no dot3", [](DeviceCaps& c) { c.supportsDot3 = false; }, 6},
        {"one unit", [](DeviceCaps& c) { c.maxTextureUnits = 1; }, 5},
    };
    for (const Case& c : cases)
    {
        // Works on a copy, so every row starts from the full set again.
        DeviceCaps caps = full;
        c.change(caps);
        EXPECT_EQ(ComputeGLShaderLevel(caps), c.level) << c.name;
    }
}
