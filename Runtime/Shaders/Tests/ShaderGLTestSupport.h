#pragma once
// Shader tests on the OpenGL device (software driver, headless): the device fixture with the shader system started,
// and a quad over the whole surface whose centre pixel the tests compare with colours they work out themselves.

#include "Runtime/GfxDevice/opengl/Tests/GfxDeviceGLTestSupport.h"
#include "Runtime/Shaders/ShaderGlobals.h"

#include <algorithm>
#include <array>
#include <cstdlib>

class ShaderGLTest : public gltest::GfxDeviceGLTest
{
protected:
    void SetUp() override
    {
        gltest::GfxDeviceGLTest::SetUp();
        if (HasFatalFailure())
            return;
        CreateGlobalPropertySheet();
    }
    void TearDown() override
    {
        CleanupLustrelGlobals();
        gltest::GfxDeviceGLTest::TearDown();
    }

    // Clears colour (to the given colour, black when none) and depth.
    void ClearSurface(const float colour[4] = nullptr)
    {
        const float black[4] = {0, 0, 0, 0};
        m_Device->Clear(kGfxClearColor | kGfxClearDepth, colour != nullptr ? colour : black, 1.0f, 0);
    }

    // Draws a quad over the whole surface with whatever is applied, clockwise from the viewer (the device's front
    // faces) and with a normal facing the viewer, and answers its centre pixel.
    std::array<int, 4> DrawQuadAndReadCentre()
    {
        m_Device->ImmBegin(kPrimitiveQuads);
        m_Device->ImmNormal(0, 0, 1);
        m_Device->ImmVertex(-1, -1, 0);
        m_Device->ImmVertex(-1, 1, 0);
        m_Device->ImmVertex(1, 1, 0);
        m_Device->ImmVertex(1, -1, 0);
        m_Device->ImmEnd();
        const std::vector<UInt8> pixels = ReadSurface();
        const UInt8* p = &pixels[(std::size_t(kSize / 2) * kSize + kSize / 2) * 4];
        return {p[0], p[1], p[2], p[3]};
    }

    // Every channel within the tolerance (in bytes) of the expected value, which is clamped to 0-1 as the target
    // stores it.
    static void ExpectColour(const std::array<int, 4>& pixel, const float expected[4], int tolerance = 1)
    {
        for (int c = 0; c < 4; ++c)
            EXPECT_LE(std::abs(pixel[c] - int(std::clamp(expected[c], 0.0f, 1.0f) * 255.0f + 0.5f)), tolerance)
                << "channel " << c;
    }
};
