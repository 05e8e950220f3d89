/*
 * Maps the project-wide player options to their stored form and answers two questions derived from
 * them: whether a screen shape is accepted and which colour space rendering uses. One Transfer
 * template describes the layout for every transfer direction; when reading, it ends in
 * CheckConsistency, so the queries work on clamped values. Neither query changes a field.
 */
#include "Runtime/Misc/PlayerSettings.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>
#include <cmath>

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(PlayerSettings, kConcreteClass, &PlayerSettings::InitializeClass, nullptr)

template <class TransferFunction> void AspectRatios::Transfer(TransferFunction& transfer)
{
    // The names are spelled out because text like "4:3" cannot be a member name.
    transfer.Transfer(m_4_3, "4:3");
    transfer.Transfer(m_5_4, "5:4");
    transfer.Transfer(m_16_10, "16:10");
    transfer.Transfer(m_16_9, "16:9");
    transfer.Transfer(m_Others, "Others");
    transfer.Align();
}

PlayerSettings* PlayerSettings::Instance()
{
    // The cast is unchecked, so the slot must hold a PlayerSettings or null; callers have to
    // handle null.
    return static_cast<PlayerSettings*>(GetManagerSlot(kPlayerSettingsSlot));
}

void PlayerSettings::InitializeClass()
{
    // The older name comes first, then the name Transfer uses now.
    SafeBinaryRead::RegisterRenamedField("PlayerSettings", "defaultWebScreenWidth", "defaultScreenWidthWeb");
    SafeBinaryRead::RegisterRenamedField("PlayerSettings", "defaultWebScreenHeight", "defaultScreenHeightWeb");
}

template <class TransferFunction> void PlayerSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.SetVersion(2);
    TRANSFER(AndroidProfiler);
    transfer.Align();
    TRANSFER_AS_INT(defaultScreenOrientation);
    TRANSFER_AS_INT(targetDevice);
    TRANSFER_AS_INT(targetPlatform);
    TRANSFER_AS_INT(targetResolution);
    TRANSFER_AS_INT(accelerometerFrequency);
    transfer.Align();
    TRANSFER(companyName);
    transfer.Align();
    TRANSFER(productName);
    transfer.Align();
    TRANSFER_AS_INT(defaultScreenWidth);
    TRANSFER_AS_INT(defaultScreenHeight);
    TRANSFER_AS_INT(defaultScreenWidthWeb);
    TRANSFER_AS_INT(defaultScreenHeightWeb);
    TRANSFER_AS_INT(m_RenderingPath);
    TRANSFER_AS_INT(m_ActiveColorSpace);
    TRANSFER(m_MTRendering);
    transfer.Align();
    TRANSFER_AS_INT(iosShowActivityIndicatorOnLoading);
    TRANSFER_AS_INT(androidShowActivityIndicatorOnLoading);
    TRANSFER_AS_INT(displayResolutionDialog);
    // Seven flags run together with one Align after the last; moving a field or an Align changes
    // the stored layout.
    TRANSFER(allowedAutorotateToPortrait);
    TRANSFER(allowedAutorotateToPortraitUpsideDown);
    TRANSFER(allowedAutorotateToLandscapeRight);
    TRANSFER(allowedAutorotateToLandscapeLeft);
    TRANSFER(useOSAutorotation);
    TRANSFER(use32BitDisplayBuffer);
    TRANSFER(use24BitDepthBuffer);
    transfer.Align();
    TRANSFER(defaultIsFullScreen);
    TRANSFER(runInBackground);
    TRANSFER(captureSingleScreen);
    transfer.Transfer(overrideIPodMusic, "Override IPod Music");
    TRANSFER(usePlayerLog);
    TRANSFER(xboxSkinOnGPU);
    TRANSFER(xboxEnableAvatar);
    TRANSFER(xboxEnableKinect);
    TRANSFER(xboxEnableKinectAutoTracking);
    TRANSFER(xboxEnableSpeech);
    transfer.Align();
    TRANSFER_AS_INT(wiiHio2Usage);
    TRANSFER_AS_INT(wiiLoadingScreenRectPlacement);
    TRANSFER(wiiLoadingScreenBackground);
    TRANSFER_AS_INT(wiiLoadingScreenPeriod);
    TRANSFER(wiiLoadingScreenFileName);
    transfer.Align();
    TRANSFER(wiiLoadingScreenRect);
    TRANSFER(m_SupportedAspectRatios);

    // The loader runs no consistency pass of its own, so a stored value out of range is clamped as it is read.
    if constexpr (TransferFunction::IsReading())
        CheckConsistency();
}

TAVIX_IMPLEMENT_TRANSFER(PlayerSettings)

void PlayerSettings::CheckConsistency()
{
    Super::CheckConsistency();
    // A stored 7 becomes 2 and a stored -1 becomes 0. The casts give std::clamp one type for all
    // three arguments.
    m_RenderingPath = std::clamp(m_RenderingPath, SInt32(0), SInt32(2));
    m_ActiveColorSpace = std::clamp(m_ActiveColorSpace, SInt32(0), SInt32(1));
}

bool PlayerSettings::IsSupportedAspectRatio(int width, int height) const
{
    // The ratios and the tolerance are single-precision values, and so is every step of the comparison: a size on
    // the edge of the tolerance must land on the same side wherever it is tested.
    const float kRatios[4] = {4.0f / 3.0f, 5.0f / 4.0f, 16.0f / 10.0f, 16.0f / 9.0f};
    // Same order as kRatios, since the loop uses one index for both.
    const bool enabled[4] = {m_SupportedAspectRatios.m_4_3, m_SupportedAspectRatios.m_5_4,
                             m_SupportedAspectRatios.m_16_10, m_SupportedAspectRatios.m_16_9};
    const float kTolerance = 0.05f;
    bool matchedDisabled = false;
    if (width != 0 && height != 0)
    {
        const float ratio = float(width) / float(height);
        for (int i = 0; i < 4; ++i)
        {
            const float difference = ratio - kRatios[i];
            if (std::fabs(difference) < kTolerance)
            {
                // A disabled match does not end the search, because the 4:3 and 5:4 ranges
                // overlap. 1290 by 1000 gives 1.29, which is 0.043 from 4:3 and 0.04 from 5:4, so
                // with 4:3 off and 5:4 on it is still accepted.
                if (enabled[i])
                    return true;
                matchedDisabled = true;
            }
        }
    }
    // With 4:3 off, 1024 by 768 is refused even when m_Others is on; 2560 by 1080 (about 2.37)
    // matches nothing and follows m_Others.
    return matchedDisabled ? false : m_SupportedAspectRatios.m_Others;
}

int PlayerSettings::ActiveColorSpace() const
{
    // The stored wish stays as it is: a 1 yields 0 on a device without sRGB support.
    return GetDeviceCaps().supportsSRGB ? m_ActiveColorSpace : 0;
}
