/*
 * Checks the stored form of the player settings, and the few rules the class applies on top of its
 * data. The layout is pinned twice, as a list of field names and as bytes built by hand, so
 * adding, moving or resizing a field shows up in both. Further tests read those bytes back through
 * the available readers, read an older layout by field name, and try values out of range. The rest
 * covers aspect ratios, the colour space in effect, and access through the manager slot. Settings
 * made here are left for TearDown to destroy.
 */
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/TransferUtility.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/Serialize/StoredLayout.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace transfertest;

namespace
{
// Gives a test one settings object with default values. It is not put into the manager slot, so
// PlayerSettings::Instance() stays null unless a test installs it.
class PlayerSettingsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry(
            {&RegisterClass_GameManager, &RegisterClass_GlobalGameManager, &RegisterClass_PlayerSettings});
        m_Settings = NewSettings();
    }
    // The device capabilities are shared by the whole process, so the sRGB support that one test
    // switches on is switched off again here for the next.
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(Object::kClassID);
        GetDeviceCaps().supportsSRGB = false;
    }
    // Lets a test make further objects with untouched defaults, for instance one per reader. The
    // caller does not free them: TearDown destroys objects by class, not by pointer.
    static PlayerSettings* NewSettings()
    {
        return static_cast<PlayerSettings*>(
            Object::CreateObjectOfClass(PlayerSettings::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    }
    PlayerSettings* m_Settings = nullptr;
};

// A bool takes one byte with no padding of its own; a run of them is closed with Pad.
void PutBool(Bytes& out, bool value)
{
    out.push_back(value ? 1 : 0);
}
// Writes the float's bit pattern through the integer helper, so 1.0f becomes the four bytes of
// 0x3F800000. The memcpy copies the bits without converting the value.
void PutFloat(Bytes& out, float value)
{
    SInt32 bits;
    std::memcpy(&bits, &value, 4);
    PutSInt32(out, bits);
}
// Counts from the start of the buffer: 1 byte grows to 4, 10 more bytes after offset 8 would grow
// from 18 to 20, and a length already divisible by four stays as it is. The expected bytes must
// therefore be built from the object's beginning.
void Pad(Bytes& out)
{
    while (out.size() % 4 != 0)
        out.push_back(0);
}

// The stored field names in stored order.
const std::vector<std::string> kFieldOrder = {"AndroidProfiler",
                                              "defaultScreenOrientation",
                                              "targetDevice",
                                              "targetPlatform",
                                              "targetResolution",
                                              "accelerometerFrequency",
                                              "companyName",
                                              "productName",
                                              "defaultScreenWidth",
                                              "defaultScreenHeight",
                                              "defaultScreenWidthWeb",
                                              "defaultScreenHeightWeb",
                                              "m_RenderingPath",
                                              "m_ActiveColorSpace",
                                              "m_MTRendering",
                                              "iosShowActivityIndicatorOnLoading",
                                              "androidShowActivityIndicatorOnLoading",
                                              "displayResolutionDialog",
                                              "allowedAutorotateToPortrait",
                                              "allowedAutorotateToPortraitUpsideDown",
                                              "allowedAutorotateToLandscapeRight",
                                              "allowedAutorotateToLandscapeLeft",
                                              "useOSAutorotation",
                                              "use32BitDisplayBuffer",
                                              "use24BitDepthBuffer",
                                              "defaultIsFullScreen",
                                              "runInBackground",
                                              "captureSingleScreen",
                                              "Override IPod Music",
                                              "usePlayerLog",
                                              "xboxSkinOnGPU",
                                              "xboxEnableAvatar",
                                              "xboxEnableKinect",
                                              "xboxEnableKinectAutoTracking",
                                              "xboxEnableSpeech",
                                              "wiiHio2Usage",
                                              "wiiLoadingScreenRectPlacement",
                                              "wiiLoadingScreenBackground",
                                              "wiiLoadingScreenPeriod",
                                              "wiiLoadingScreenFileName",
                                              "wiiLoadingScreenRect",
                                              "m_SupportedAspectRatios"};
} // namespace

TEST_F(PlayerSettingsTest, TypeTreeListsTheFortyTwoFieldsInStoredOrderWithoutMetaFlags)
{
    const TypeTree tree = TreeOf(*m_Settings);
    EXPECT_EQ(tree.m_Type, "PlayerSettings");
    // The version is part of the stored type, so a change to it changes what files record.
    EXPECT_EQ(tree.m_Version, 2);
    // Has to stop the test on a mismatch, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(tree.m_Children.size(), kFieldOrder.size());
    std::size_t i = 0;
    for (const TypeTree& field : tree.m_Children)
    {
        SCOPED_TRACE(kFieldOrder[i]);
        // The index moves on here, after the trace above has used it, so both lines speak of the
        // same field.
        EXPECT_EQ(std::string(field.m_Name.c_str()), kFieldOrder[i++]);
        // The two alignment bits are masked out, as they describe padding; no other bit may be set
        // on a field.
        EXPECT_EQ(field.m_MetaFlags & ~UInt32(kAlignAfter | kChildAligns), 0u);
    }
    const TypeTree* ratios = FindTypeTreeNodeByPath(tree, "m_SupportedAspectRatios");
    ASSERT_NE(ratios, nullptr);
    EXPECT_EQ(ratios->m_Type, "AspectRatios");
    const char* ratioNames[] = {"4:3", "5:4", "16:10", "16:9", "Others"};
    ASSERT_EQ(ratios->m_Children.size(), 5u);
    i = 0;
    for (const TypeTree& ratio : ratios->m_Children)
        EXPECT_EQ(ratio.m_Name, ratioNames[i++]);
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "wiiLoadingScreenBackground")->m_Type, "ColorRGBA");
    // The dotted path steps into a child of the field.
    EXPECT_EQ(FindTypeTreeNodeByPath(tree, "wiiLoadingScreenRect.height")->m_Type, "float");

    // Plain data: nothing is referenced.
    EngineSet<SInt32> dependencies;
    // The object's own ID is in the result, so a set holding just that one means nothing else was
    // reached.
    CollectDependencies(*m_Settings, dependencies);
    EXPECT_EQ(dependencies, EngineSet<SInt32>{m_Settings->GetInstanceID()});
}

TEST_F(PlayerSettingsTest, DefaultsAreWrittenFieldByFieldWithPaddingAfterEachRunOfBytes)
{
    m_Settings->companyName = "Tavix";
    m_Settings->productName = "Demo!";
    Bytes expected;
    // AndroidProfiler stands alone before an integer, so its single byte is followed by three
    // bytes of padding.
    PutBool(expected, false);
    Pad(expected);
    // The five integers from defaultScreenOrientation to accelerometerFrequency.
    for (SInt32 value : {0, 2, 1, 0, 60})
        PutSInt32(expected, value);
    PutString(expected, "Tavix", true);
    PutString(expected, "Demo!", true);
    // Both screen sizes, the player's and then the web player's, followed by rendering path 1 and
    // colour space 0.
    for (SInt32 value : {1024, 768, 960, 600, 1, 0})
        PutSInt32(expected, value);
    PutBool(expected, true); // m_MTRendering
    Pad(expected);
    // The two activity indicator settings, then displayResolutionDialog.
    for (SInt32 value : {-1, -1, 1})
        PutSInt32(expected, value);
    // The four autorotation directions and useOSAutorotation are on, the two buffer settings off.
    // Seven bytes need one byte of padding.
    for (bool value : {true, true, true, true, true, false, false})
        PutBool(expected, value);
    Pad(expected);
    // A new run of ten bytes, from defaultIsFullScreen to xboxEnableSpeech, padded to twelve. The
    // two that are on are usePlayerLog and xboxSkinOnGPU. The padding between the runs matters:
    // without it these bytes would start one position too early.
    for (bool value : {false, false, false, false, true, true, false, false, false, false})
        PutBool(expected, value);
    Pad(expected);
    // From here on come the wii fields: usage, placement, a background of four floats, period,
    // file name and rectangle.
    PutSInt32(expected, -1);
    PutSInt32(expected, 0);
    for (float channel : {1.0f, 1.0f, 1.0f, 1.0f})
        PutFloat(expected, channel);
    PutSInt32(expected, 1000);
    PutString(expected, "", true);
    for (float side : {0.0f, 0.0f, 0.0f, 0.0f})
        PutFloat(expected, side);
    // The aspect ratio flags come last, five bytes padded to eight.
    for (int ratio = 0; ratio < 5; ++ratio)
        PutBool(expected, true);
    Pad(expected);
    EXPECT_EQ(Written(*m_Settings), expected);
}

TEST_F(PlayerSettingsTest, EveryReaderRestoresEveryField)
{
    m_Settings->companyName = "Company";
    m_Settings->productName = "Product Name";
    m_Settings->defaultScreenWidth = 800;
    m_Settings->defaultScreenHeight = 600;
    m_Settings->defaultScreenWidthWeb = 300;
    // This value and the colour space below lie inside their valid ranges. Reading clamps them, so
    // anything outside would make the bytes written afterwards differ from the stored ones.
    m_Settings->m_RenderingPath = 2;
    m_Settings->m_ActiveColorSpace = 1;
    m_Settings->m_MTRendering = false;
    m_Settings->displayResolutionDialog = 0;
    m_Settings->defaultIsFullScreen = true;
    m_Settings->runInBackground = true;
    m_Settings->usePlayerLog = false;
    m_Settings->wiiLoadingScreenBackground = ColorRGBA(0.25f, 0.5f, 0.75f, 1.0f);
    m_Settings->wiiLoadingScreenFileName = "x";
    m_Settings->wiiLoadingScreenRect = Rectf(1, 2, 3, 4);
    // Two of the five flags are turned off and the others left on, so flags read in the wrong
    // order would be noticed.
    m_Settings->m_SupportedAspectRatios.m_16_10 = false;
    m_Settings->m_SupportedAspectRatios.m_Others = false;
    const StoredForm stored = Store(*m_Settings);

    for (Reader reader : kEveryReader)
    {
        SCOPED_TRACE(NameOf(reader));
        // A fresh object for each reader, so a field that one reader misses shows its default and
        // not a value left by the reader before.
        PlayerSettings* read = NewSettings();
        LogCapture log;
        ASSERT_TRUE(ReadThrough(reader, *read, stored));
        EXPECT_EQ(log.Entries(), 0u);
        // Writing the object again and comparing the bytes covers the whole layout, including
        // fields with no check of their own below.
        EXPECT_EQ(Written(*read), stored.bytes);
        EXPECT_EQ(read->productName, "Product Name");
        EXPECT_EQ(read->m_ActiveColorSpace, 1);
        EXPECT_TRUE(read->runInBackground);
        EXPECT_EQ(read->wiiLoadingScreenRect, Rectf(1, 2, 3, 4));
        EXPECT_FALSE(read->m_SupportedAspectRatios.m_16_10);
        EXPECT_TRUE(read->m_SupportedAspectRatios.m_16_9);
    }
}

namespace
{
// PlayerSettings as older files stored it: the web player's size under its former names, and an out-of-range
// rendering path and colour space.
struct OlderPlayerSettingsLayout
{
    // Carries the type name of the real class, so the stored tree looks like one of
    // PlayerSettings.
    static const char* GetTypeString() { return "PlayerSettings"; }
    // The strings given here become the field names in the stored tree, and reading by name
    // depends on them. The alignment after the company name puts the integers on a multiple of
    // four whatever the length of the text.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(companyName, "companyName");
        transfer.Align();
        transfer.Transfer(defaultWebScreenWidth, "defaultWebScreenWidth");
        transfer.Transfer(defaultWebScreenHeight, "defaultWebScreenHeight");
        transfer.Transfer(renderingPath, "m_RenderingPath");
        transfer.Transfer(colorSpace, "m_ActiveColorSpace");
    }
    EngineString companyName = "Old";
    // Both web sizes differ from the current defaults of 960 and 600, so a test can tell a value
    // that was read from one that was never touched.
    SInt32 defaultWebScreenWidth = 640;
    SInt32 defaultWebScreenHeight = 400;
    SInt32 renderingPath = 0;
    SInt32 colorSpace = 0;
};
} // namespace

TEST_F(PlayerSettingsTest, FormerWebScreenFieldNamesAreReadUnderTheirNewNamesOnceTheClassIsInitialized)
{
    StartTestMessageHandling();
    OlderPlayerSettingsLayout older;
    const serializetest::StoredLayout stored = serializetest::StoreLayout(older);
    // The old layout has neither the order nor the number of the current fields, so it can only be
    // read with its own tree, field by field.
    ASSERT_TRUE(SafeRead(*m_Settings, stored.tree, stored.bytes));
    EXPECT_EQ(m_Settings->companyName, "Old");
    // The value comes from defaultWebScreenWidth; had the former name not been recognised, the
    // default of 960 would still be here.
    EXPECT_EQ(m_Settings->defaultScreenWidthWeb, 640);
    EXPECT_EQ(m_Settings->defaultScreenHeightWeb, 400);
    // Fields the old file lacks keep their defaults.
    EXPECT_EQ(m_Settings->defaultScreenWidth, 1024);
    EXPECT_TRUE(m_Settings->usePlayerLog);
}

TEST_F(PlayerSettingsTest, OutOfRangeRenderingPathAndColorSpaceAreClampedAsTheyAreRead)
{
    // The rendering path is held to 0 to 2 and the colour space to 0 to 1. So 5 becomes 2 and -3
    // becomes 0, then -1 becomes 0 and 7 becomes 1; the last two cases are in range and come back
    // unchanged.
    const struct
    {
        SInt32 renderingPath, colorSpace, expectedPath, expectedSpace;
    } cases[] = {{5, -3, 2, 0}, {-1, 7, 0, 1}, {0, 1, 0, 1}, {2, 0, 2, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.renderingPath << ", " << c.colorSpace);
        // By name, from a file that stores them.
        OlderPlayerSettingsLayout older;
        older.renderingPath = c.renderingPath;
        older.colorSpace = c.colorSpace;
        const serializetest::StoredLayout stored = serializetest::StoreLayout(older);
        PlayerSettings* byName = NewSettings();
        ASSERT_TRUE(SafeRead(*byName, stored.tree, stored.bytes));
        EXPECT_EQ(byName->m_RenderingPath, c.expectedPath);
        EXPECT_EQ(byName->m_ActiveColorSpace, c.expectedSpace);

        // Directly, from bytes of the current layout.
        m_Settings->m_RenderingPath = c.renderingPath;
        // The members are plain data and take any number, so the out-of-range values are set on
        // the source, and the clamped ones are expected on the object that reads it.
        m_Settings->m_ActiveColorSpace = c.colorSpace;
        // Read without a tree, straight from the bytes. The limits have to hold on this path as
        // well as on the one by name.
        PlayerSettings* direct = NewSettings();
        Read(*direct, Written(*m_Settings));
        EXPECT_EQ(direct->m_RenderingPath, c.expectedPath);
        EXPECT_EQ(direct->m_ActiveColorSpace, c.expectedSpace);
    }
}

TEST_F(PlayerSettingsTest, AspectRatiosFollowTheirFlagsAndUnmatchedSizesFollowOthers)
{
    // Listed in the same order as the members of m_SupportedAspectRatios, which are filled from
    // these by position further down.
    struct Flags
    {
        bool r4_3, r5_4, r16_10, r16_9, others;
    };
    const Flags all = {true, true, true, true, true};
    const Flags none = {false, false, false, false, false};
    // A size that matches a known ratio follows that ratio's flag alone, and Others decides just
    // for sizes that match none. 1366 by 768 is 1.7786, close enough to 16:9 at 1.7778. 1000 by
    // 300 is 3.33 and fits nothing, and a size with a zero side is treated as unmatched too.
    const struct
    {
        const char* name;
        Flags flags;
        int width, height;
        bool supported;
    } cases[] = {
        {"5:4 off rejects 1280x1024 although Others is on", {true, false, true, true, true}, 1280, 1024, false},
        {"16:10 off rejects 1280x800 although Others is on", {true, true, false, true, true}, 1280, 800, false},
        {"1366x768 counts as 16:9", {false, false, false, true, false}, 1366, 768, true},
        {"1366x768 is not Others", {true, true, true, false, true}, 1366, 768, false},
        {"4:3 accepts 1024x768", {true, false, false, false, false}, 1024, 768, true},
        {"every flag off rejects a 4:3 size", none, 1024, 768, false},
        {"every flag off rejects an odd size", none, 1000, 300, false},
        {"an odd size follows Others (on)", {false, false, false, false, true}, 1000, 300, true},
        {"an odd size follows Others (off)", {true, true, true, true, false}, 1000, 300, false},
        {"a zero width follows Others (on)", {false, false, false, false, true}, 0, 768, true},
        {"a zero height follows Others (off)", {true, true, true, true, false}, 1024, 0, false},
        {"all on accepts 16:10", all, 1680, 1050, true},
        // Just inside and just outside the tolerance around 4:3 (1.3333334): 1.38 and 1.3834.
        {"within 0.05 of 4:3", {true, false, false, false, false}, 138, 100, true},
        {"beyond 0.05 of 4:3", {true, false, false, false, false}, 13834, 10000, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Sets all five flags in each round, so no case inherits one from the case before.
        m_Settings->m_SupportedAspectRatios = {c.flags.r4_3, c.flags.r5_4, c.flags.r16_10, c.flags.r16_9,
                                               c.flags.others};
        EXPECT_EQ(m_Settings->IsSupportedAspectRatio(c.width, c.height), c.supported);
    }
}

TEST_F(PlayerSettingsTest, ActiveColorSpaceIsGammaOnADeviceWithoutSRGBSupport)
{
    // The stored setting stays 1 while the device changes below, which shows that the answer is
    // worked out at each call and that the setting is not overwritten.
    m_Settings->m_ActiveColorSpace = 1;
    GetDeviceCaps().supportsSRGB = false;
    EXPECT_EQ(m_Settings->ActiveColorSpace(), 0);
    GetDeviceCaps().supportsSRGB = true;
    EXPECT_EQ(m_Settings->ActiveColorSpace(), 1);
    // sRGB support is still on here: it permits colour space 1 but does not force it.
    m_Settings->m_ActiveColorSpace = 0;
    EXPECT_EQ(m_Settings->ActiveColorSpace(), 0);
}

TEST_F(PlayerSettingsTest, InstanceIsTheManagerInSlotZero)
{
    // Making the object in SetUp was not enough; it has to be put into the slot before it is
    // found.
    EXPECT_EQ(PlayerSettings::Instance(), nullptr);
    SetManagerSlot(kPlayerSettingsSlot, m_Settings);
    EXPECT_EQ(PlayerSettings::Instance(), m_Settings);
    // Destroying the manager must also empty its slot, or Instance would hand out a pointer to a
    // dead object. m_Settings itself still holds the old address, so it may not be used after this
    // line.
    DestroyObjectInstance(m_Settings);
    EXPECT_EQ(PlayerSettings::Instance(), nullptr);
}
