#pragma once
// Test support for the vertex buffers: a headless context (EGL surfaceless, the master's pbuffer as the render
// target) with identity matrices and no fixed-function state but vertex colours, a null device standing in for the
// owner of the array state, and a small mesh whose pixels the tests compute: two quads side by side, each of one
// flat colour, with normals and texture coordinates in between so that the channel offsets matter.

#include "PlatformDependent/Linux/GL/GLPlatform.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/opengl/GLContext.h"
#include "Runtime/GfxDevice/opengl/GLFunctions.h"
#include "Runtime/GfxDevice/opengl/GLVertexArrayState.h"
#include "Runtime/GfxDevice/opengl/Tests/MesaAllocationShield.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace glvbotest
{
// GL calls only the tests make, looked up through the platform.
struct TestGL
{
    void(APIENTRY* ClearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
    void(APIENTRY* Clear)(GLbitfield) = nullptr;
    void(APIENTRY* ReadPixels)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*) = nullptr;
    void(APIENTRY* Viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
    void(APIENTRY* GetBufferParameteriv)(GLenum, GLenum, GLint*) = nullptr;
};

struct Color
{
    UInt8 r, g, b, a;
    bool operator==(const Color&) const = default;
};

inline constexpr Color kClearColor = {0, 0, 255, 255};
inline constexpr Color kLeftColor = {255, 0, 0, 255};
inline constexpr Color kRightColor = {0, 255, 0, 255};

// A rectangle in normalized device coordinates with one colour.
struct FlatQuad
{
    float x0, y0, x1, y1;
    Color color;
};

// Position, normal, colour and first texture coordinates of every vertex, each channel in its own array.
struct TestMesh
{
    std::vector<float> positions;
    std::vector<float> normals;
    std::vector<Color> colors;
    std::vector<float> uvs;
    std::vector<UInt16> triangles; // two triangles per quad
    std::vector<UInt16> strip;     // one strip, quads joined by degenerate triangles

    explicit TestMesh(const std::vector<FlatQuad>& quads)
    {
        for (const FlatQuad& quad : quads)
        {
            const UInt16 first = UInt16(colors.size());
            const float corners[4][2] = {
                {quad.x0, quad.y0}, {quad.x0, quad.y1}, {quad.x1, quad.y0}, {quad.x1, quad.y1}};
            for (const auto& corner : corners)
            {
                positions.insert(positions.end(), {corner[0], corner[1], 0.0f});
                normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
                colors.push_back(quad.color);
                uvs.insert(uvs.end(), {corner[0], corner[1]});
            }
            triangles.insert(triangles.end(), {first, UInt16(first + 1), UInt16(first + 2), UInt16(first + 2),
                                               UInt16(first + 1), UInt16(first + 3)});
            if (!strip.empty())
                strip.insert(strip.end(), {strip.back(), first});
            strip.insert(strip.end(), {first, UInt16(first + 1), UInt16(first + 2), UInt16(first + 3)});
        }
    }

    VBOVertexInput Input()
    {
        VBOVertexInput input;
        input.channels[kVertexChannelPosition] = positions.data();
        input.channels[kVertexChannelNormal] = normals.data();
        input.channels[kVertexChannelColor] = colors.data();
        input.channels[kVertexChannelTexCoord0] = uvs.data();
        input.vertexCount = int(colors.size());
        return input;
    }
    VBOIndexInput Indices(bool asStrip) const
    {
        const std::vector<UInt16>& indices = asStrip ? strip : triangles;
        VBOIndexInput input;
        input.indices = indices.data();
        input.count = int(indices.size());
        return input;
    }
};

// Two flat quads side by side over the lower three quarters of the target.
inline std::vector<FlatQuad> TwoQuads()
{
    return {{-1.0f, -1.0f, 0.0f, 0.5f, kLeftColor}, {0.0f, -1.0f, 1.0f, 0.5f, kRightColor}};
}

// Position to vertex, colour to colour.
inline VertexChannelBindings PositionAndColor()
{
    VertexChannelBindings bindings;
    bindings.slots[kVertexTargetVertex] = kVertexChannelPosition;
    bindings.slots[kVertexTargetColor] = kVertexChannelColor;
    bindings.targetMask = (1u << kVertexTargetVertex) | (1u << kVertexTargetColor);
    bindings.sourceMask = (1u << kVertexChannelPosition) | (1u << kVertexChannelColor);
    return bindings;
}

class GLVertexBufferTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::unique_ptr<GLPlatform> platform = CreateEGLSurfacelessGLPlatform();
        ASSERT_NE(platform, nullptr) << GLPlatformErrorText();
        SetGLPlatform(std::move(platform));
        ASSERT_TRUE(StartGLBackend());
        m_SavedCaps = GetDeviceCaps();
        ShieldMesaAllocations();
        m_SavedFunctions = GetGLFunctions();
        ASSERT_TRUE(GetDeviceCaps().supportsVBO) << "llvmpipe offers buffer objects";

        GLPlatform* gl = GetGLPlatform();
        m_TestGL.ClearColor = reinterpret_cast<decltype(m_TestGL.ClearColor)>(gl->GetProcAddress("glClearColor"));
        m_TestGL.Clear = reinterpret_cast<decltype(m_TestGL.Clear)>(gl->GetProcAddress("glClear"));
        m_TestGL.ReadPixels = reinterpret_cast<decltype(m_TestGL.ReadPixels)>(gl->GetProcAddress("glReadPixels"));
        m_TestGL.Viewport = reinterpret_cast<decltype(m_TestGL.Viewport)>(gl->GetProcAddress("glViewport"));
        m_TestGL.GetBufferParameteriv =
            reinterpret_cast<decltype(m_TestGL.GetBufferParameteriv)>(gl->GetProcAddress("glGetBufferParameterivARB"));
        GLint viewport[4] = {};
        GetGLFunctions().glGetIntegerv(GL_VIEWPORT, viewport);
        m_Width = viewport[2];
        m_Height = viewport[3];
        ASSERT_GE(m_Width, 8);
        ASSERT_GE(m_Height, 8);

        m_Device = std::make_unique<NullGfxDevice>();
        m_Arrays = std::make_unique<GLVertexArrayState>(*m_Device);
    }

    void TearDown() override
    {
        GetGLFunctions() = m_SavedFunctions;
        for (VBO* vbo : m_VBOs)
            m_Device->FreeVBO(vbo);
        m_Arrays.reset();
        m_Device.reset();
        GetDeviceCaps() = m_SavedCaps;
        DestroyMasterGLContext();
        SetGLPlatform(nullptr);
    }

    // A VBO of the kind the capabilities choose, freed by the fixture.
    VBO* NewVBO()
    {
        VBO* vbo = m_Arrays->NewVBO();
        m_VBOs.push_back(vbo);
        return vbo;
    }

    void ClearTarget()
    {
        m_TestGL.ClearColor(kClearColor.r / 255.0f, kClearColor.g / 255.0f, kClearColor.b / 255.0f, 1.0f);
        m_TestGL.Clear(GL_COLOR_BUFFER_BIT);
    }

    std::vector<Color> ReadTarget()
    {
        std::vector<Color> pixels(std::size_t(m_Width) * std::size_t(m_Height));
        m_TestGL.ReadPixels(0, 0, m_Width, m_Height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    // What the quads should leave: a pixel takes the colour of the quad that holds its centre, else the clear
    // colour (no quad edge passes through a pixel centre).
    std::vector<Color> Expected(const std::vector<FlatQuad>& quads) const
    {
        std::vector<Color> pixels(std::size_t(m_Width) * std::size_t(m_Height), kClearColor);
        for (int y = 0; y < m_Height; ++y)
        {
            for (int x = 0; x < m_Width; ++x)
            {
                const float cx = -1.0f + 2.0f * (float(x) + 0.5f) / float(m_Width);
                const float cy = -1.0f + 2.0f * (float(y) + 0.5f) / float(m_Height);
                for (const FlatQuad& quad : quads)
                {
                    if (cx > quad.x0 && cx < quad.x1 && cy > quad.y0 && cy < quad.y1)
                        pixels[std::size_t(y) * std::size_t(m_Width) + std::size_t(x)] = quad.color;
                }
            }
        }
        return pixels;
    }

    // Draws a whole uploaded mesh from its index data.
    void DrawAll(VBO* vbo, const TestMesh& mesh, bool asStrip)
    {
        const int count = int(asStrip ? mesh.strip.size() : mesh.triangles.size());
        const int triangles = asStrip ? count - 2 : count / 3;
        vbo->DrawVBO(PositionAndColor(), 0, count, asStrip ? 1 : 0, triangles, 0, int(mesh.colors.size()), 0, 0x1f);
    }

    DeviceCaps m_SavedCaps;
    GLFunctions m_SavedFunctions;
    TestGL m_TestGL;
    int m_Width = 0;
    int m_Height = 0;
    std::unique_ptr<NullGfxDevice> m_Device;
    std::unique_ptr<GLVertexArrayState> m_Arrays;
    std::vector<VBO*> m_VBOs;
};
} // namespace glvbotest

namespace glvbotest
{
// Pixels whose channels differ by more than 1 (rasterisation of flat colours is exact; 1 covers conversion).
inline int Mismatches(const std::vector<Color>& actual, const std::vector<Color>& expected)
{
    int count = 0;
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i)
    {
        const Color& a = actual[i];
        const Color& e = expected[i];
        if (std::abs(a.r - e.r) > 1 || std::abs(a.g - e.g) > 1 || std::abs(a.b - e.b) > 1 || std::abs(a.a - e.a) > 1)
            ++count;
    }
    return count + int(actual.size() != expected.size()) * 1000000;
}
} // namespace glvbotest
