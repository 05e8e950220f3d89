#pragma once
// What the render loop tests share: the lit level of LitSceneTestSupport.h with the camera's own render loop; quads
// drawn by mesh renderers with materials made from shader text; and a recording device whose draws note the pass
// colour and the light colour they drew with.

#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/RenderLoops/ForwardLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/Tests/LitSceneTestSupport.h"
#include "Runtime/GfxDevice/FastPropertyName.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace renderlooptest
{
using namespace litscene;

// One draw as the vertex buffer received it.
struct Draw
{
    std::string passColour; // the last vertex colour a pass set, as the device logged it
    Vector4f lightColor;    // "_LightColor0"
    const VBO* vbo;
};

// Events of the whole frame, in order: draws ("draw " + pass colour) and whatever a test adds.
inline std::vector<std::string>& Events()
{
    static std::vector<std::string> events;
    return events;
}

class DrawLogDevice;

class DrawLogVBO : public NullVBO
{
public:
    explicit DrawLogVBO(DrawLogDevice& device) : m_Device(device) {}
    void DrawVBO(const VertexChannelBindings&, int, int, int, int, int, int, UInt32, UInt32) override;

private:
    DrawLogDevice& m_Device;
};

class DrawLogDevice : public RecordingGfxDevice
{
public:
    VBO* NewVBO() override
    {
        VBO* vbo = TAVIX_NEW(DrawLogVBO, kMemVertexData)(*this);
        RegisterVBO(vbo);
        return vbo;
    }
    void EnableSRGBWrite(bool enable) override
    {
        RecordingGfxDevice::EnableSRGBWrite(enable);
        Events().push_back(enable ? "srgb on" : "srgb off");
    }
    void LoadProjectionMatrix(const float proj[16], bool flag) override
    {
        RecordingGfxDevice::LoadProjectionMatrix(proj, flag);
        Events().push_back("projection");
    }
    // Which surface's texture took the depth, and the depth surface bound when it did.
    void ResolveDepthToTexture(RenderSurfaceHandle surface) override
    {
        RecordingGfxDevice::ResolveDepthToTexture(surface);
        m_Resolves.push_back({surface, ActiveDepthSurface()});
        Events().push_back("resolve depth");
    }
    std::string LastVertexColour() const
    {
        for (auto it = Calls().rbegin(); it != Calls().rend(); ++it)
            if (it->rfind("SetVertexColor(", 0) == 0)
                return it->substr(15, it->size() - 16);
        return "";
    }
    std::vector<Draw> m_Draws;
    struct Resolve
    {
        RenderSurfaceHandle into;
        RenderSurfaceHandle boundDepth;
    };
    std::vector<Resolve> m_Resolves;
};

inline void DrawLogVBO::DrawVBO(const VertexChannelBindings&, int, int, int, int, int, int, UInt32, UInt32)
{
    const FastPropertyName lightColor("_LightColor0");
    Draw draw{m_Device.LastVertexColour(), m_Device.GetBuiltinParamValues().GetVector(lightColor.BuiltinIndex()), this};
    m_Device.m_Draws.push_back(draw);
    Events().push_back("draw " + draw.passColour);
}

// Calls a test's function when the render loop reaches its queue.
struct TestRenderable : QueueRenderable
{
    std::function<void()> action;
    void Render() override { action(); }
};

// The lit level on the draw-logging device, with four pixel lights, the test's own render loop for the camera, and a
// quad to draw objects with.
class RenderLoopTest : public LitSceneTestOn<DrawLogDevice>
{
protected:
    void SetUp() override
    {
        LitSceneTestOn::SetUp();
        m_Quality->AssignPixelLightCount(4);
        m_Loop = CreateRenderLoop(*m_Camera);
        m_Cube = rendertest::NewMesh(
            {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}}, {{0, 1, 2, 0, 2, 3}});
        Events().clear();
    }
    void TearDown() override
    {
        GetLightRegistry().EndCamera();
        DeleteRenderLoop(m_Loop);
        LitSceneTestOn::TearDown();
    }

    // A shader of the passes (each "Pass { ... }"), on a new material.
    static Material* MaterialWithPasses(const std::string& passes, const std::string& extra = "")
    {
        const std::string text = "Shader \"Test/Loop\" { " + extra + " SubShader { " + passes + " } }";
        return Material::CreateWithShaderText(EngineString(text.c_str()), 0);
    }
    // One pass of the light mode drawing the colour ("r, g, b, a").
    static std::string PassOf(const char* lightMode, const char* colour, const char* extraTags = "")
    {
        return std::string("Pass { Tags { \"LIGHTMODE\"=\"") + lightMode + "\" " + extraTags + " } Color (" + colour +
               ") } ";
    }

    // A quad facing the camera at the position, drawn with the material.
    MeshRenderer* NewQuad(const Vector3f& position, Material* material)
    {
        MeshRenderer* renderer = rendertest::NewMeshRendererAt(m_Cube, position);
        renderer->SetMaterialCount(1);
        renderer->SetMaterial(PPtr<Material>(material), 0);
        return renderer;
    }

    // The visible nodes of the renderers, as a cull would report them.
    static CameraCullOutput& Output(const std::vector<MeshRenderer*>& renderers, float lodFade = kLODFade)
    {
        static CameraCullOutput output;
        output.visible.clear();
        for (MeshRenderer* renderer : renderers)
        {
            VisibleRendererNode& node = *output.visible.push_back();
            node = VisibleRendererNode();
            node.transformInfo = renderer->GetTransformInfo();
            node.renderer = renderer;
            node.lodFade = lodFade;
        }
        return output;
    }

    // Draws the renderers' opaque or transparent entries through the forward path, as DrawCulledScene does.
    ForwardLoop& DrawForward(CameraCullOutput& output, bool opaque = true)
    {
        RenderLoop& loop = *m_Loop;
        loop.PrepareForCamera(false);
        GetLightRegistry().CullForCamera(loop.GetShadowCullData(), false);
        loop.GetQueues().BuildEntries(output);
        RenderQueueContext& context = loop.GetContext();
        context.queueBegin = opaque ? kOpaquePassQueueBegin : kTransparentPassQueueBegin;
        context.queueEnd = opaque ? kOpaquePassQueueEnd : kTransparentPassQueueEnd;
        ForwardPath::Draw(loop.GetForwardLoop(), loop, opaque ? loop.GetQueues().opaque : loop.GetQueues().transparent,
                          opaque, false, false);
        GetLightRegistry().EndCamera();
        return loop.GetForwardLoop();
    }

    // The pass colours of the draws, in order.
    std::vector<std::string> DrawnColours() const
    {
        std::vector<std::string> colours;
        for (const Draw& draw : m_Device->m_Draws)
            colours.push_back(draw.passColour);
        return colours;
    }

    static constexpr float kLODFade = 0.999f; // not fading

    RenderLoop* m_Loop = nullptr; // the test's own loop for the camera
    Mesh* m_Cube = nullptr;
};
} // namespace renderlooptest
