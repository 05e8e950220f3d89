/*
 * Checks full-screen blits, the chain of image filters on a camera, and grab passes. Blits are
 * judged by the calls a recording device notes or by the pixels of an OpenGL surface. For the
 * chain, filters share a callback that notes source and destination in file-level variables and
 * then runs a body supplied by the test, so a test can look at the state in the middle of a
 * render. Temporaries come from the RenderBufferManager, which the chain and grab tests start
 * before rendering; several tests check that none stays taken.
 */
#include "Runtime/Camera/ImageFilters.h"

#include "Runtime/Camera/CameraHooks.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/GrabPass.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Shaders/Tests/ShaderGLTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/ScopedManager.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
// Builds a shader with the given number of identical passes, so a test can tell from the number of
// quads how many were drawn. The passes ignore depth and culling and use no texture.
Material* MaterialWithPasses(int passes)
{
    std::string text = "Shader \"Test/Passes\" { SubShader {";
    for (int i = 0; i < passes; ++i)
        text += " Pass { ZTest Always Cull Off Color (1, 0, 0, 1) }";
    text += " } }";
    return Material::CreateWithShaderText(EngineString(text.c_str()), 0);
}

// Blits on a recording device, without a level or camera. The device is destroyed last, after the
// objects and shaders made while it was current.
class ImageFiltersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&litscene::RegisterLitSceneClasses});
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        CleanupAllClassRecords();
        DestroyGfxDevice();
    }

    std::vector<float> Projection() const
    {
        // Copied out, because the pointer is into state of the device that a later blit may
        // change.
        const float* m = m_Device->ReadProjectionMatrix();
        return std::vector<float>(m, m + 16);
    }

    RecordingGfxDevice* m_Device = nullptr;
};
} // namespace

TEST_F(ImageFiltersTest, BlitDrawsOneQuadPerChosenPassAndKeepsTheMatrices)
{
    Material* material = MaterialWithPasses(3);
    // -1 asks for all passes, 0 to 2 for a single one. 3 is just past the last and -2 is negative
    // without being -1; both draw nothing and log the message.
    const struct
    {
        int pass;
        std::size_t quads;
        bool refused;
    } cases[] = {{-1, 3, false}, {0, 1, false}, {2, 1, false}, {3, 0, true}, {-2, 0, true}};
    // Taken once before the loop, so a drift building up over several blits would show too. The
    // refused blits are held to it as well.
    const std::vector<float> projection = Projection();
    for (const auto& c : cases)
    {
        m_Device->ClearCalls();
        // One capture per case, so that a message from an earlier case is not counted.
        LogCapture log;
        ImageFilters::Blit(nullptr, nullptr, *material, c.pass, true);
        EXPECT_EQ(m_Device->CallsNamed("ImmBegin").size(), c.quads) << c.pass;
        EXPECT_EQ(log.Text().find("Invalid pass number for Graphics.Blit") != std::string::npos, c.refused) << c.pass;
        EXPECT_EQ(Projection(), projection) << c.pass;
    }
    // The quad's corners and their texture coordinates, unflipped.
    m_Device->ClearCalls();
    ImageFilters::Blit(nullptr, nullptr, *material, 0, false);
    EXPECT_EQ(m_Device->CallsNamed("ImmVertex"),
              (std::vector<std::string>{"ImmVertex(0, 0, 0.1)", "ImmVertex(0, 1, 0.1)", "ImmVertex(1, 1, 0.1)",
                                        "ImmVertex(1, 0, 0.1)"}));
    // Each corner's texture coordinate equals its position, in the same order around the quad.
    EXPECT_EQ(m_Device->CallsNamed("ImmTexCoordAll"),
              (std::vector<std::string>{"ImmTexCoordAll(0, 0, 0)", "ImmTexCoordAll(0, 1, 0)", "ImmTexCoordAll(1, 1, 0)",
                                        "ImmTexCoordAll(1, 0, 0)"}));
}

TEST_F(ImageFiltersTest, MultiTapGivesEachOffsetItsUnit)
{
    Material* material = MaterialWithPasses(2);
    const Vector2f offsets[2] = {Vector2f(1, 2), Vector2f(-1, 0)};
    ImageFilters::BlitMultiTap(nullptr, nullptr, *material, 2, offsets);
    // Two passes, four corners, two units; without a source the texel size is 0, so every unit gets the corner.
    const std::vector<std::string> coords = m_Device->CallsNamed("ImmTexCoord");
    // 2 passes * 4 corners * 2 units = 16 calls. At each corner the units come in turn, so entries
    // 0 and 1 are units 0 and 1 at (0, 0) and entry 2 is unit 0 at (0, 1).
    ASSERT_EQ(coords.size(), 2u * 4u * 2u);
    EXPECT_EQ(coords[0], "ImmTexCoord(0, 0, 0, 0)");
    EXPECT_EQ(coords[1], "ImmTexCoord(1, 0, 0, 0)");
    EXPECT_EQ(coords[2], "ImmTexCoord(0, 0, 1, 0)");
    EXPECT_EQ(m_Device->CallsNamed("ImmBegin").size(), 2u);

    // No offsets: the quads come without per-unit coordinates.
    m_Device->ClearCalls();
    ImageFilters::BlitMultiTap(nullptr, nullptr, *material, 0, nullptr);
    EXPECT_TRUE(m_Device->CallsNamed("ImmTexCoord").empty());
    // 2 passes * 4 corners: the quads themselves are still drawn.
    EXPECT_EQ(m_Device->CallsNamed("ImmVertex").size(), 8u);
}

namespace
{
// Blits and grab passes with real pixels. The classes are registered only if the base fixture came
// up without a fatal failure.
class ImageFiltersGLTest : public ShaderGLTest
{
protected:
    void SetUp() override
    {
        ShaderGLTest::SetUp();
        if (HasFatalFailure())
            return;
        StartTestClassRegistry({&litscene::RegisterLitSceneClasses});
    }
    void TearDown() override
    {
        DestroyLeftoverObjectsForTests();
        // Back to the screen before the base teardown, in case a test stopped half way with a
        // texture active.
        RenderTexture::SetActive(nullptr);
        Shader::CleanupClass();
        ShaderGLTest::TearDown();
    }
};
} // namespace

TEST_F(ImageFiltersGLTest, AMaterialBlitCoversTheWholeTarget)
{
    ClearSurface();
    // The quad is white; the pass writes only red and green, so yellow everywhere shows both the pass and the cover.
    Material* material = Material::CreateWithShaderText(
        EngineString("Shader \"Test/Blit\" { SubShader { Pass { ZTest Always Cull Off ColorMask RG } } }"), 0);
    ImageFilters::Blit(nullptr, nullptr, *material, -1, true);
    // Red and green come from the quad; blue 0 and alpha 255 are those of the cleared surface,
    // kept by the colour mask.
    EXPECT_TRUE(ShowsRects(ReadSurface(), {{-1.0f, -1.0f, 1.0f, 1.0f, {255, 255, 0, 255}}}));
}

TEST_F(ImageFiltersGLTest, ACopyBlitShowsTheSourceOnTheTarget)
{
    auto* source = static_cast<RenderTexture*>(
        Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemTexture, kCreateObjectDefault));
    source->Reset();
    source->SetWidth(kSize);
    source->SetHeight(kSize);
    source->AwakeObject(kAwakeFromCode);
    ASSERT_TRUE(source->Create());
    RenderTexture::SetActive(source);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    // This clear goes into the source, since it is the active texture.
    ClearSurface(colour);

    RenderTexture::SetActive(nullptr);
    // The screen is cleared after the source was filled, so the colour can only have come through
    // the copy.
    ClearSurface();
    ImageFilters::BlitCopy(source, nullptr);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    // 0.25, 0.5 and 0.75 of 255 are 63.75, 127.5 and 191.25, which round to 64, 128 and 191.
    EXPECT_TRUE(ShowsRects(ReadSurface(), {{-1.0f, -1.0f, 1.0f, 1.0f, {64, 128, 191, 255}}}));
}

// --- The camera's chain ---

namespace
{
// One filter call as it was made. The pointers are for comparing; the temporaries among them
// belong to the pool and not to this record.
struct FilterCall
{
    Object* component;
    RenderTexture* source;
    RenderTexture* destination;
};
// The render callback is a plain function pointer and cannot capture, so the tests reach it
// through these two variables, which the fixture resets.
std::vector<FilterCall> s_FilterCalls;
std::function<void(RenderTexture*, RenderTexture*)> s_FilterBody;

// The call is noted before the body runs, so a body that finds one entry in s_FilterCalls is
// inside the first filter. Calling an empty std::function would throw, hence the check.
void RecordFilter(Object* component, RenderTexture* source, RenderTexture* destination)
{
    s_FilterCalls.push_back({component, source, destination});
    if (s_FilterBody)
        s_FilterBody(source, destination);
}

// Lives until the program ends, because SetCameraHooks is handed its address. The braces zero the
// hooks that FillImageFilterCameraHooks does not set.
const CameraHooks kChainHooks = []
{
    CameraHooks hooks{};
    FillImageFilterCameraHooks(hooks);
    return hooks;
}();

// A lit scene whose camera runs image filters. The hooks, the pool and the capabilities are in
// place before a test adds its first filter.
class ImageFilterChainTest : public litscene::LitSceneTest
{
protected:
    void SetUp() override
    {
        litscene::LitSceneTest::SetUp();
        // The device only records, so the abilities the chain may ask for are declared here, with
        // all render texture formats allowed.
        DeviceCaps& caps = GetDeviceCaps();
        caps.supportsRenderTextures = true;
        caps.maxRenderTextureSize = 4096;
        caps.npotSupport = 2;
        for (bool& supported : caps.supportsRenderTextureFormat)
            supported = true;
        RenderBufferManager::InitRenderBufferManager();
        SetCameraHooks(&kChainHooks);
        m_Manager->SetCurrentCamera(m_Camera);
        s_FilterCalls.clear();
        s_FilterBody = nullptr;
    }
    void TearDown() override
    {
        // The bodies capture locals of the test by reference, and those are gone by now, so the
        // body is dropped before the rest of the teardown.
        s_FilterBody = nullptr;
        SetCameraHooks(nullptr);
        // The active texture is let go before the pool that may own it is cleaned up.
        RenderTexture::SetActive(nullptr);
        RenderBufferManager::CleanupRenderBufferManager();
        litscene::LitSceneTest::TearDown();
    }

    // A filter of a new light on the camera's game object (any behaviour serves as the component).
    ImageFilter AddFilter(bool afterOpaque, bool toLDR = false)
    {
        // A new component for each filter, attached behind the earlier ones; its place on the game
        // object is what the chain orders by.
        Light* light = NewResetObject<Light>();
        m_Camera->GetGameObject().AttachComponent(*light);
        ImageFilter filter;
        filter.component = light;
        filter.render = &RecordFilter;
        filter.afterOpaque = afterOpaque;
        filter.transformsToLDR = toLDR;
        m_Camera->AddImageFilter(filter);
        // A copy, which the caller needs to remove the filter again or to recognise its component
        // in the list.
        return filter;
    }
    ImageFilters& Chain() { return GetCameraImageFilters(*m_Camera); }
    // Textures the pool has handed out and not got back; 0 after a render means the chain returned
    // what it took.
    int TakenTextures() const { return RenderBufferManager::Instance()->GetTakenCount(); }
};
} // namespace

TEST_F(ImageFilterChainTest, FiltersPingPongFromTheFirstTargetToTheFinalOne)
{
    // Expected (source, destination) per call; F the first target, T the one temporary, 0 the screen.
    const struct
    {
        int filters;
        std::vector<std::pair<char, char>> calls;
    } cases[] = {{1, {{'F', '0'}}}, {2, {{'F', 'T'}, {'T', '0'}}}, {3, {{'F', 'T'}, {'T', 'F'}, {'F', '0'}}}};
    for (const auto& c : cases)
    {
        std::vector<ImageFilter> added;
        for (int i = 0; i < c.filters; ++i)
            added.push_back(AddFilter(false));
        s_FilterCalls.clear();
        RenderTexture* first = nullptr;
        RenderTexture* temp = nullptr;
        s_FilterBody = [&](RenderTexture*, RenderTexture*)
        {
            // The call is already noted, so size 1 means the first filter, whose source is the
            // target the camera drew into.
            if (s_FilterCalls.size() == 1)
                first = s_FilterCalls[0].source;
        };
        m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
        ASSERT_EQ(s_FilterCalls.size(), std::size_t(c.filters));
        for (int i = 0; i < c.filters; ++i)
        {
            EXPECT_EQ(s_FilterCalls[i].component, added[i].component) << c.filters;
            // Both ends of a call go through the same rules. With three filters, T is learned from
            // the destination of call 0 and must return as the source of call 1, while F comes
            // back as the destination of call 1 and the source of call 2.
            for (auto [texture, expected] : {std::pair{s_FilterCalls[i].source, c.calls[i].first},
                                             std::pair{s_FilterCalls[i].destination, c.calls[i].second}})
            {
                if (expected == 'F')
                    EXPECT_EQ(texture, first) << c.filters << " call " << i;
                else if (expected == '0')
                    EXPECT_EQ(texture, nullptr) << c.filters << " call " << i;
                else
                {
                    ASSERT_NE(texture, nullptr);
                    EXPECT_NE(texture, first);
                    // The first T seen fixes the temporary, and later ones must be the same
                    // texture: two targets suffice for three filters.
                    if (temp == nullptr)
                        temp = texture;
                    EXPECT_EQ(texture, temp) << c.filters << " call " << i;
                }
            }
        }
        ASSERT_NE(first, nullptr);
        EXPECT_NE(first->GetDepthFormat(), 0) << "the camera's depth is in the first target";
        // Every texture of the frame went back to the pool.
        EXPECT_EQ(TakenTextures(), 0) << c.filters;
        // The filters come off so that the next case starts with an empty chain; their lights stay
        // on the game object.
        for (const ImageFilter& filter : added)
            m_Camera->RemoveImageFilter(filter);
        temp = nullptr;
    }
}

TEST_F(ImageFilterChainTest, ACameraWithoutFiltersTakesNoTemporaries)
{
    m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    // A temporary that had been taken and given back would be counted as free, so this is stricter
    // than the check for taken ones.
    EXPECT_EQ(RenderBufferManager::Instance()->GetFreeCount(), 0);
    EXPECT_EQ(TakenTextures(), 0);
    EXPECT_EQ(m_Camera->GetCurrentTargetTexture(), nullptr);
}

TEST_F(ImageFilterChainTest, FiltersRunInComponentOrderWhateverTheirEnablingOrder)
{
    const ImageFilter a = AddFilter(false);
    const ImageFilter b = AddFilter(false);
    // b comes later on the game object; re-adding a after b still runs a first.
    m_Camera->RemoveImageFilter(a);
    m_Camera->AddImageFilter(a);
    // A reference to the chain's own list, so the changes made below show in it.
    const auto& list = Chain().GetAfterEverythingFilters();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].component, a.component);
    EXPECT_EQ(list[1].component, b.component);
    // An equal index goes after the existing ones; removing an unknown filter changes nothing.
    ImageFilter again = a;
    again.render = [](Object*, RenderTexture*, RenderTexture*) {};
    m_Camera->AddImageFilter(again);
    // The list is now a, again, b: sharing a's component gives the same index, so the newcomer
    // lands behind a but before b.
    EXPECT_EQ(list[1].render, again.render);
    m_Camera->RemoveImageFilter(ImageFilter{});
    EXPECT_EQ(list.size(), 3u);
}

TEST_F(ImageFilterChainTest, AnOpaqueFilterLeavesTheTransparentQueuesDrawingIntoItsOutput)
{
    AddFilter(true);
    AddFilter(false);
    RenderTexture* targetAfterOpaque = nullptr;
    s_FilterBody = [&](RenderTexture*, RenderTexture*)
    {
        // By the second filter the transparent queues have been drawn, so the camera's current
        // target is the one they went into.
        if (s_FilterCalls.size() == 2)
            targetAfterOpaque = m_Camera->GetCurrentTargetTexture();
    };
    m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    ASSERT_EQ(s_FilterCalls.size(), 2u);
    // After opaque: (first, second); after everything: (second, screen), the transparent objects drawn into second.
    RenderTexture* first = s_FilterCalls[0].source;
    RenderTexture* second = s_FilterCalls[0].destination;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    // The output has no depth of its own; the scene's depth stays with the first target.
    EXPECT_EQ(second->GetDepthFormat(), 0);
    EXPECT_EQ(s_FilterCalls[1].source, second);
    EXPECT_EQ(s_FilterCalls[1].destination, nullptr);
    EXPECT_EQ(targetAfterOpaque, second);
    EXPECT_EQ(TakenTextures(), 0);
}

TEST_F(ImageFilterChainTest, AnLDRFilterInAnHDRChainGetsAnLDRDestinationAndFreesItsSource)
{
    AddFilter(false);
    AddFilter(false, true);
    AddFilter(false);
    GfxDevice& device = CurrentGfxDevice();
    std::vector<int> destinationFormats;
    std::vector<int> sourceFormats;
    s_FilterBody = [&](RenderTexture* source, RenderTexture* destination)
    {
        // -1 stands for the screen, which has no texture to ask for a format.
        sourceFormats.push_back(source != nullptr ? int(source->GetColorFormat()) : -1);
        destinationFormats.push_back(destination != nullptr ? int(destination->GetColorFormat()) : -1);
    };
    // The chain is driven directly here instead of through Camera::Render.
    ImageFilters& chain = Chain();
    chain.Prepare(false, true);
    ASSERT_EQ(chain.DoRender(*m_Camera, nullptr, false, false, false, true), true);
    const int hdr = int(device.DefaultHDRRenderTextureFormat());
    const int ldr = int(device.DefaultRenderTextureFormat());
    // With equal formats the expectations below would prove nothing.
    ASSERT_NE(hdr, ldr);
    EXPECT_EQ(sourceFormats, (std::vector<int>{hdr, hdr, ldr}));
    // The middle filter makes the switch: it reads HDR and writes LDR, so the third reads LDR and
    // goes to the screen.
    EXPECT_EQ(destinationFormats, (std::vector<int>{hdr, ldr, -1}));
    EXPECT_EQ(TakenTextures(), 0);
}

TEST_F(ImageFilterChainTest, ABlitIntoTheChainDestinationKeepsTheSceneDepthOnlyAtTheSameSize)
{
    AddFilter(true);
    AddFilter(false);
    auto* otherSize = static_cast<RenderTexture*>(
        Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemTexture, kCreateObjectDefault));
    otherSize->Reset();
    otherSize->SetWidth(8);
    otherSize->SetHeight(8);
    otherSize->AwakeObject(kAwakeFromCode);
    std::vector<bool> sharedDepth;
    s_FilterBody = [&](RenderTexture* source, RenderTexture* destination)
    {
        // Only the first call is examined; the second writes to the screen, so its destination is
        // null and has no surface to compare.
        if (s_FilterCalls.size() != 1)
            return;
        ImageFilters::SetRenderTargetForBlit(destination);
        // Colour goes to the destination while depth stays with the source, the target that holds
        // the scene's depth.
        sharedDepth.push_back(m_Device->ActiveDepthSurface() == source->GetDepthSurface() &&
                              m_Device->ActiveColorSurface(0) == destination->GetColorSurface());
        ImageFilters::SetRenderTargetForBlit(otherSize);
        // Expected to be false: the scene's depth does not fit a colour surface of another size.
        sharedDepth.push_back(m_Device->ActiveDepthSurface() == source->GetDepthSurface());
    };
    m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    // Exactly two entries also show that the body got past its check in one call only.
    EXPECT_EQ(sharedDepth, (std::vector<bool>{true, false}));
}

TEST_F(ImageFilterChainTest, ACameraRenderedInsideAFilterLeavesTheOuterChainAsItWas)
{
    AddFilter(true);
    AddFilter(false);
    // A second camera with a filter of its own, rendered from inside the outer camera's first filter.
    Camera* inner = litscene::NewCameraAtOrigin();
    Light* innerComponent = NewResetObject<Light>();
    inner->GetGameObject().AttachComponent(*innerComponent);
    ImageFilter innerFilter;
    innerFilter.component = innerComponent;
    // An empty callback instead of RecordFilter, so s_FilterCalls counts the outer camera's
    // filters alone and the body is not entered again from within.
    innerFilter.render = [](Object*, RenderTexture*, RenderTexture*) {};
    inner->AddImageFilter(innerFilter);
    bool sharedDepth = false;
    s_FilterBody = [&](RenderTexture* source, RenderTexture* destination)
    {
        if (s_FilterCalls.size() != 1)
            return;
        inner->Render(kRenderFlagSetRenderTarget | kRenderFlagStandalone, nullptr, EngineString());
        // The outer camera is made current again before the blit, which has to work on the outer
        // chain.
        m_Manager->SetCurrentCamera(m_Camera);
        ImageFilters::SetRenderTargetForBlit(destination);
        sharedDepth = m_Device->ActiveDepthSurface() == source->GetDepthSurface();
    };
    m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    EXPECT_EQ(s_FilterCalls.size(), 2u);
    EXPECT_TRUE(sharedDepth) << "the inner render took over the outer chain's source and destination";
    EXPECT_EQ(TakenTextures(), 0);
}

TEST_F(ImageFilterChainTest, AFilterThatDestroysItsCameraEndsTheRender)
{
    AddFilter(false);
    AddFilter(false);
    s_FilterBody = [&](RenderTexture*, RenderTexture*)
    {
        // The camera goes with its game object while its own render is still running. The render
        // has to leave out the second filter and still give its textures back.
        if (s_FilterCalls.size() == 1)
            DestroyObjectImmediately(&m_Camera->GetGameObject());
    };
    m_Camera->Render(kRenderFlagSetRenderTarget, nullptr, EngineString());
    EXPECT_EQ(s_FilterCalls.size(), 1u);
    EXPECT_EQ(TakenTextures(), 0);
    // The camera no longer exists, so the fixture must not carry the pointer into its teardown.
    m_Camera = nullptr;
}

// --- Grab passes ---

TEST_F(ImageFiltersGLTest, AGrabPassTintsWhatLiesBehindTheQuad)
{
    // This fixture brings no level, so the test supplies the render manager, the window size, the
    // texture pool and the grab hooks itself.
    ScopedManager<RenderManager> manager(kRenderManagerSlot);
    manager->SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
    RenderBufferManager::InitRenderBufferManager();
    InstallGrabPassHooks(true);
    Camera* camera = litscene::NewCameraAtOrigin();
    manager->SetCurrentCamera(camera);

    // The left half one colour, the right half another.
    const float left[4] = {0.8f, 0.4f, 0.2f, 1.0f};
    const float right[4] = {0.2f, 0.6f, 1.0f, 1.0f};
    // The whole surface gets the right colour first; the scissor then limits the second clear to
    // the left half.
    ClearSurface(right);
    m_Device->SetScissorRect(0, 0, kSize / 2, kSize);
    m_Device->Clear(kGfxClearColor, left, 1.0f, 0);
    // Off again, or the quad drawn below would be cut to the left half too.
    m_Device->DisableScissor();

    const float tint[4] = {0.5f, 1.0f, 0.5f, 1.0f};
    Material* material = Material::CreateWithShaderText(
        EngineString("Shader \"Test/Grab\" { SubShader { GrabPass { } Pass { ZTest Always Cull Off Lighting Off"
                     " SetTexture [_GrabTexture] { constantColor (0.5, 1, 0.5, 1) combine texture * constant } } } }"),
        0);
    // The GrabPass counts as a pass: it is number 0 and the textured pass number 1.
    ASSERT_EQ(material->GetPassCount(), 2);
    // The full-screen matrix is meant for this one quad, so the device's matrices are saved and
    // put back around it.
    DeviceMatrixState matrices;
    matrices.Save(*m_Device);
    LoadFullScreenOrthoMatrix();
    // The grab pass draws nothing itself; the pass after it reads the copy.
    EXPECT_EQ(material->SetPass(0, 0, true), nullptr);
    ASSERT_NE(material->SetPass(1, 0, true), nullptr);
    DrawBlitQuad(false, 1.0f, 1.0f);
    matrices.Restore(*m_Device);

    const std::vector<UInt8> pixels = ReadSurface();
    // One sample inside each half, so a mirrored copy would show. Left: 0.8 * 0.5, 0.4 * 1 and 0.2
    // * 0.5 of 255 are 102, 102 and 25.5; right: 25.5, 153 and 127.5.
    for (const auto& [x, colour] : {std::pair{4, left}, std::pair{kSize - 5, right}})
    {
        const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + std::size_t(x)) * 4];
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], colour[c] * tint[c] * 255.0f, 3.0) << "x " << x << " channel " << c;
    }
    // The copy is the camera's until its render ends.
    EXPECT_EQ(camera->GetRenderLoop()->GetTempRenderTextureCount(), 1);
    // No camera render ends in this test, so the copy is given back by hand, and before the pool
    // is cleaned up.
    camera->GetRenderLoop()->ReleaseTempRenderTextures();
    InstallGrabPassHooks(false);
    RenderBufferManager::CleanupRenderBufferManager();
}
