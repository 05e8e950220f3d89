#pragma once
// Vendor- and driver-specific corrections to the OpenGL capabilities. Each rule turns off what a known driver
// reports but gets wrong. The rules depend only on the strings and numbers in GLDriverFacts and on the
// capabilities already read, so they are tested as a table without the drivers they are about. Setting the
// environment variable "TAVIX_DISABLE_GRAPHICS_DRIVER_WORKAROUNDS" to "yes" (any case) switches them all off.

#include "Runtime/Utilities/Types.h"

struct DeviceCaps;

// What the rules look at besides the capabilities.
struct GLDriverFacts
{
    const char* vendor = "";        // GL_VENDOR
    const char* renderer = "";      // GL_RENDERER
    const char* versionString = ""; // GL_VERSION as reported
    const char* extensions = "";    // GL_EXTENSIONS
    // The display driver's file name and four-part version, when the system names them.
    bool driverFound = false;
    const char* driverName = "";
    UInt16 driverVersion[4] = {};
    int windowsVersion = 0; // the Windows version number the rules ask about; 0 elsewhere
};

// Whether the environment switches the workarounds off.
bool AreGLDriverWorkaroundsDisabled();
// Treats the version some drivers over-report as 1.1; logs when it does (or that workarounds are off).
void FixReportedGLVersion(const char* renderer, const char* vendor, int& version, int& major, int& minor);
// Applies the driver rules to the capabilities in their fixed order, logging each one that applies.
void ApplyGLDriverWorkarounds(DeviceCaps& caps, int version, const GLDriverFacts& facts);
// Turns render textures off altogether: no render textures, no cube targets, no formats, one target.
void DisableRenderTextures(DeviceCaps& caps);
