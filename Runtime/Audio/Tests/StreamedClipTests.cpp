// Clips that stream from a streamed resource image ("resS"), written by the forge and read by the persistent manager:
// beside their serialized file, inside an uncompressed bundle file, and inside a bundle made from a stream.

#include "Runtime/Audio/Tests/AudioTestSupport.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Misc/AssetBundle.h"
#include "Runtime/Misc/AssetBundleCreation.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/TavixWebStream.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "Testing/LogCapture.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/DataForge.h"
#include "Tools/DataForge/ForgeWebStream.h"

#include <memory>
#include <string>

namespace
{
// 3000 stereo frames of 16 bits make 12000 bytes of samples, about 0.14 s of sound at this rate.
constexpr int kRate = 22050;
constexpr int kFrames = 3000;

// Runs the whole path: forge a clip whose sound bytes go to a separate image, store both, load the
// clip through the persistent manager or a bundle, and check the sound it opened. The fixture
// keeps what must outlive a single helper call: the folder, the persistent manager, the decoded
// streams and the forged WAV that loaded clips are compared with.
class StreamedClipTest : public AudioTest
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager, &RegisterClass_AudioManager, &RegisterClass_AudioClip,
                                &RegisterClass_AssetBundle});
        m_Kit.SetManualClock(true);
        // The kit is installed before StartManager, and TearDown takes it out only after the
        // objects are destroyed.
        SetAudioKit(&m_Kit);
        SetBaseFolder(m_Folder.Path("").c_str());
        ResetObjectRegistryForTests();
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
        StartManager();
        m_Wave = ForgeWave(ForgeSine(440.0, 0.5f, kRate, kFrames, 2), 2, kRate, 16);
    }
    void TearDown() override
    {
        // A failed assertion can leave a test before it unloads its bundles, so those still loaded
        // are unloaded here. The IDs are gathered first and each is looked up again, since the
        // bundle may be gone by then.
        dynamic_array<SInt32> bundles;
        Object::FindInstanceIDsOfClass(AssetBundle::kClassID, &bundles, true);
        for (SInt32 id : bundles)
        {
            if (AssetBundle* bundle = PPtrToAssetBundle(id))
                UnloadAssetBundle(*bundle, true);
        }
        // Gives back the reference DecodedStream took on each stream, once the bundles made from
        // them are unloaded.
        for (TavixWebStream* stream : m_Streams)
            stream->Release();
        DestroyPreloadManager();
        DestroyObjectsOfClassForTests(Object::kClassID);
        m_Manager.reset();
        SetAudioKit(nullptr);
        ResetClassRegistry();
    }

    // The serialized file of a bundle naming one clip that streams from disk, whose bytes go to image; the bundle
    // object is left out for a plain file.
    std::vector<UInt8> WriteClipFile(dynamic_array<UInt8>& image, bool withBundle)
    {
        AudioClip* clip = NewResetObject<AudioClip>();
        clip->SetName("tone");
        // The clip is set to stream from disc, the load type ExpectTheTone looks for after
        // loading.
        clip->InitWithData(m_Wave.data(), m_Wave.size(), false, false, kAudioClipStreamFromDisc, kAudioKitSoundWAV, 0);
        AssetBundle* bundle = NewResetObject<AssetBundle>();
        AssetInfo info;
        info.asset = PPtr<Object>(clip);
        // The same key that ClipOf searches for in the loaded bundle.
        bundle->m_Container.insert({"tone", info});
        DataForge forge;
        if (withBundle)
            forge.AddObject(1, *bundle);
        // The clip keeps local ID 2 even when no bundle object takes 1, so the plain-file test can
        // look it up by that number.
        forge.AddObject(2, *clip);
        DataForgeOptions options;
        // With an image given, the forge puts the clip's sound bytes there, and the caller must
        // store the image next to the returned file for the clip to find them.
        options.streamedResourceImage = &image;
        dynamic_array<UInt8> bytes(kMemTempAlloc);
        EXPECT_TRUE(forge.WriteToMemory(options, bytes));
        // Both source objects go away before anything is loaded, so the clip a test gets back
        // comes from the written bytes and not from this one.
        DestroyObjectInstance(bundle);
        DestroyObjectInstance(clip);
        return std::vector<UInt8>(bytes.begin(), bytes.end());
    }
    TavixWebStream* DecodedStream(const std::vector<WebStreamForgeFile>& files)
    {
        WebStreamForgeOptions options;
        options.compressed = true;
        dynamic_array<UInt8> bytes(kMemTempAlloc);
        EXPECT_TRUE(WriteWebStream(files, options, bytes));
        TavixWebStream* stream = TAVIX_NEW(TavixWebStream, kMemFile)(nullptr, 0);
        // This reference belongs to the fixture and keeps the stream alive until TearDown,
        // whatever the bundle made from it does.
        stream->Retain();
        m_Streams.push_back(stream);
        stream->FeedData(bytes.data(), bytes.size(), true);
        // Waits for the decoding to end, so callers get a stream whose entries can be used at
        // once.
        stream->WaitForCompletion();
        return stream;
    }
    static AudioClip* ClipOf(AssetBundle& bundle)
    {
        // An empty range means the bundle does not name the clip; the null is left for the caller
        // to assert on.
        const AssetBundle::Range range = bundle.FindAssets("tone");
        return range.first != range.second
                   ? static_cast<AudioClip*>(LoadObjectByInstanceID(range.first->second.asset.GetInstanceID()))
                   : nullptr;
    }
    // The clip plays the forged tone: its header was found where the stored location says.
    void ExpectTheTone(AudioClip* clip, bool bytesInMemory)
    {
        // A fatal assertion here leaves only this helper, and the calling test goes on.
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetLoadType(), kAudioClipStreamFromDisc);
        ASSERT_NE(clip->GetSound(), nullptr);
        EXPECT_EQ(clip->GetSamples(), UInt32(kFrames));
        EXPECT_EQ(clip->GetFrequency(), kRate);
        EXPECT_EQ(clip->GetChannelCount(), 2);
        // Tells the two ways of streaming apart: a clip read from a file holds no sound bytes
        // itself, while one from a decoded stream holds the whole WAV.
        EXPECT_EQ(clip->GetAudioData().size(), bytesInMemory ? m_Wave.size() : 0u);
    }

    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Manager;
    std::vector<TavixWebStream*> m_Streams;
    std::vector<UInt8> m_Wave;
};

TEST_F(StreamedClipTest, AClipBesideItsStreamedImagePlaysFromThatFile)
{
    dynamic_array<UInt8> image(kMemTempAlloc);
    const std::vector<UInt8> file = WriteClipFile(image, false);
    // At least, not exactly, the WAV's size: the image has to hold all of the sound but may be
    // larger.
    ASSERT_GE(image.size(), m_Wave.size());
    ASSERT_TRUE(WriteWholeFile(file.data(), file.size(), m_Folder.Path("sharedassets1.assets")));
    // The image takes the serialized file's full name with ".resS" added, and the bundle entries
    // below are paired in the same way.
    ASSERT_TRUE(WriteWholeFile(image.data(), image.size(), m_Folder.Path("sharedassets1.assets.resS")));
    ExpectTheTone(static_cast<AudioClip*>(
                      LoadObjectByInstanceID(m_Manager->GetInstanceIDFromPathAndLocalID("sharedassets1.assets", 2))),
                  false);
}

// In a bundle file the image is a region of the bundle file; in a bundle from a stream it is held in memory. An image
// entry cut short leaves the clip silent, with the reason, rather than reading past it.
TEST_F(StreamedClipTest, AClipInABundleStreamsFromTheBundlesImage)
{
    dynamic_array<UInt8> image(kMemTempAlloc);
    const std::vector<UInt8> file = WriteClipFile(image, true);
    const std::vector<UInt8> imageBytes(image.begin(), image.end());
    const std::vector<WebStreamForgeFile> files = {{"CustomAssetBundle-clip", file},
                                                   {"CustomAssetBundle-clip.resS", imageBytes}};
    const EngineString path = m_Folder.Path("clip.bundle");
    ASSERT_TRUE(WriteWebStreamToFile(files, WebStreamForgeOptions(), path));
    AssetBundle* fromFile = CreateAssetBundleFromFile(path);
    ASSERT_NE(fromFile, nullptr);
    ExpectTheTone(ClipOf(*fromFile), false);
    // Unloaded before the same path is written again with the cut image.
    UnloadAssetBundle(*fromFile, true);

    AssetBundle* fromStream = CreateAssetBundleFromWebStream(DecodedStream(files), "clip");
    ASSERT_NE(fromStream, nullptr);
    ExpectTheTone(ClipOf(*fromStream), true);
    UnloadAssetBundle(*fromStream, true);

    // Begins after both good loads, so the count at the end covers only the cut bundles.
    LogCapture log;
    // Only the image loses its last byte. The serialized file is unchanged and still describes the
    // full sound, so the location it stores no longer fits the entry.
    const std::vector<WebStreamForgeFile> cut = {
        {"CustomAssetBundle-clip", file},
        {"CustomAssetBundle-clip.resS", std::vector<UInt8>(imageBytes.begin(), imageBytes.end() - 1)}};
    ASSERT_TRUE(WriteWebStreamToFile(cut, WebStreamForgeOptions(), path));
    auto expectSilence = [&](AssetBundle* bundle)
    {
        ASSERT_NE(bundle, nullptr);
        AudioClip* clip = ClipOf(*bundle);
        // The clip object itself must still load; only its sound is missing.
        ASSERT_NE(clip, nullptr);
        EXPECT_EQ(clip->GetSound(), nullptr);
        UnloadAssetBundle(*bundle, true);
    };
    expectSilence(CreateAssetBundleFromFile(path));
    expectSilence(CreateAssetBundleFromWebStream(DecodedStream(cut), "cut"));
    // Two messages, one for the bundle read from the file and one for the bundle from the stream.
    EXPECT_EQ(log.Count("' is corrupted! Remove it and launch tavix again!", "Runtime/Serialize/BlockCacheReader"), 2u)
        << log.Text();
}
} // namespace
