// A render texture asset on the OpenGL device on Mesa: made active, it is created as a framebuffer target, takes the
// whole texture as its viewport without a projection flip, and holds the colour it was cleared with once the window
// is the target again. The expected bytes are computed from the clear colour.

#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <cmath>
#include <vector>

namespace
{
class RenderTextureAssetGLTest : public gltest::GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        GfxDeviceGLTest::SetUp();
        StartTestClassRegistry({&RegisterClass_RenderTexture});
    }
    void TearDown() override
    {
        RenderTexture::SetActive(nullptr);
        DestroyObjectsOfClassForTests(kClassIDTexture);
        GfxDeviceGLTest::TearDown();
    }
};

TEST_F(RenderTextureAssetGLTest, AnActiveRenderTextureHoldsItsClearColour)
{
    constexpr int kSide = 16;
    auto* texture = static_cast<RenderTexture*>(
        Object::CreateObjectOfClass(kClassIDRenderTexture, 0, kMemTexture, kCreateObjectDefault));
    ASSERT_NE(texture, nullptr);
    texture->Reset();
    texture->SetWidth(kSide);
    texture->SetHeight(kSide);
    texture->AwakeObject(kAwakeFromCode);

    ASSERT_TRUE(RenderTexture::SetActive(texture));
    ASSERT_TRUE(texture->IsCreated());
    EXPECT_EQ(RenderTexture::GetActive(), texture);
    EXPECT_FALSE(m_Device->GetFlipProjectionY()); // the API's origin is the back buffer's
    int viewport[4];
    m_Device->GetViewport(viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{0, 0, kSide, kSide}));

    const float clear[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    m_Device->Clear(kGfxClearAll, clear, 1.0f, 0);
    ASSERT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);

    m_Device->BindTextureUnit(0, texture->GetTextureID(), kTexDim2D);
    std::vector<UInt8> bytes(kSide * kSide * 4);
    GetGLFunctions().glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data());
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const int expected = int(std::lround(clear[i % 4] * 255.0f));
        ASSERT_NEAR(int(bytes[i]), expected, 1) << "byte " << i;
    }
}
} // namespace
