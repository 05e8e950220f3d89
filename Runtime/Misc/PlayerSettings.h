#pragma once
// PlayerSettings: the global manager (slot 0) that carries the game's project-wide player options from "mainData":
// company and product names, the default window size and full-screen wish, whether the launcher is shown, running in
// the background, the log switch, the rendering defaults and the accepted screen aspect ratios. It is plain data;
// many fields serve other platforms and are only carried so that the stored form stays whole. Stored values are
// clamped as they are read (rendering path 0..2, colour space 0..1). Main thread only.

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineString.h"

// Which screen aspect ratios the display-mode list offers; all on by default.
struct AspectRatios
{
    DECLARE_SERIALIZE(AspectRatios)
    bool m_4_3 = true;
    bool m_5_4 = true;
    bool m_16_10 = true;
    bool m_16_9 = true;
    // Sizes that match none of the four ratios.
    bool m_Others = true;
};

class PlayerSettings : public GlobalGameManager
{
    TAVIX_DECLARE_OBJECT_CLASS(PlayerSettings, GlobalGameManager, kClassIDPlayerSettings)
    TAVIX_DECLARE_TRANSFER(PlayerSettings)
public:
    PlayerSettings(MemLabel label, SInt32 creationMode) : GlobalGameManager(label, creationMode) {}

    // The manager in slot 0, or null before the global managers are loaded.
    static PlayerSettings* Instance();
    // Registers the field names older files used.
    static void InitializeClass();

    // Clamps the rendering path to 0..2 and the colour space to 0..1.
    void CheckConsistency() override;

    // Whether a screen of this size has an accepted aspect ratio: a size within 0.05 of a known ratio follows that
    // ratio's flag (the first enabled match accepts); a size that matches none, or has a zero side, follows "Others".
    bool IsSupportedAspectRatio(int width, int height) const;
    // The colour space rendering uses: the project's wish when the device can read and write sRGB surfaces, else 0
    // (gamma).
    int ActiveColorSpace() const;

    // --- Stored fields, in stored order ---
    bool AndroidProfiler = false;
    SInt32 defaultScreenOrientation = 0;
    SInt32 targetDevice = 2;
    SInt32 targetPlatform = 1;
    SInt32 targetResolution = 0;
    SInt32 accelerometerFrequency = 60;
    EngineString companyName;
    EngineString productName;
    SInt32 defaultScreenWidth = 1024;
    SInt32 defaultScreenHeight = 768;
    SInt32 defaultScreenWidthWeb = 960;
    SInt32 defaultScreenHeightWeb = 600;
    SInt32 m_RenderingPath = 1;
    SInt32 m_ActiveColorSpace = 0;
    bool m_MTRendering = true;
    SInt32 iosShowActivityIndicatorOnLoading = -1;
    SInt32 androidShowActivityIndicatorOnLoading = -1;
    SInt32 displayResolutionDialog = 1;
    bool allowedAutorotateToPortrait = true;
    bool allowedAutorotateToPortraitUpsideDown = true;
    bool allowedAutorotateToLandscapeRight = true;
    bool allowedAutorotateToLandscapeLeft = true;
    bool useOSAutorotation = true;
    bool use32BitDisplayBuffer = false;
    bool use24BitDepthBuffer = false;
    bool defaultIsFullScreen = false;
    bool runInBackground = false;
    bool captureSingleScreen = false;
    bool overrideIPodMusic = false; // stored as "Override IPod Music"
    bool usePlayerLog = true;
    bool xboxSkinOnGPU = true;
    bool xboxEnableAvatar = false;
    bool xboxEnableKinect = false;
    bool xboxEnableKinectAutoTracking = false;
    bool xboxEnableSpeech = false;
    SInt32 wiiHio2Usage = -1;
    SInt32 wiiLoadingScreenRectPlacement = 0;
    ColorRGBA wiiLoadingScreenBackground = ColorRGBA(1.0f, 1.0f, 1.0f, 1.0f);
    SInt32 wiiLoadingScreenPeriod = 1000;
    EngineString wiiLoadingScreenFileName;
    Rectf wiiLoadingScreenRect;
    AspectRatios m_SupportedAspectRatios;

protected:
    ~PlayerSettings() override = default;
};

void RegisterClass_PlayerSettings();
