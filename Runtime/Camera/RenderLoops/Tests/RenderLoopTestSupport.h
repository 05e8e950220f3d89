#pragma once
// What the render loop tests share: a level with its render manager, quality and render settings, scene and light
// registry; a camera at the origin looking along +z; unit cubes drawn by mesh renderers with materials made from
// shader text; lights; and a recording device whose draws note the pass colour and the light colour they drew with.

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Culler.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightRegistry.h"
#include "Runtime/Camera/RenderLoops/ForwardLoop.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Filters/Tests/RendererTestSupport.h"
#include "Runtime/GfxDevice/ColorSpace.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Shaders/ShaderKeywords.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace renderlooptest
{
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
    std::string LastVertexColour() const
    {
        for (auto it = Calls().rbegin(); it != Calls().rend(); ++it)
            if (it->rfind("SetVertexColor(", 0) == 0)
                return it->substr(15, it->size() - 16);
        return "";
    }
    std::vector<Draw> m_Draws;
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

inline void DeclareRenderSettings()
{
    RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
}

class RenderLoopTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_SavedCaps = GetDeviceCaps();
        StartTestClassRegistry({&RegisterClass_EditorExtension,
                                &RegisterClass_NamedObject,
                                &RegisterClass_GameObject,
                                &RegisterClass_Component,
                                &RegisterClass_Transform,
                                &RegisterClass_Behaviour,
                                &RegisterClass_GameManager,
                                &RegisterClass_GlobalGameManager,
                                &RegisterClass_LevelGameManager,
                                &RegisterClass_RenderManager,
                                &RegisterClass_Camera,
                                &RegisterClass_TavixScene,
                                &RegisterClass_Renderer,
                                &RegisterClass_MeshRenderer,
                                &RegisterClass_Pipeline,
                                &RegisterClass_Mesh,
                                &RegisterClass_MeshFilter,
                                &RegisterClass_Material,
                                &RegisterClass_Shader,
                                &RegisterClass_Texture,
                                &RegisterClass_Texture2D,
                                &RegisterClass_RenderTexture,
                                &RegisterClass_PlayerSettings,
                                &RegisterClass_QualitySettings,
                                &RegisterClass_Light,
                                &DeclareRenderSettings});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(DrawLogDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        m_Manager.Make(kRenderManagerSlot);
        m_Manager->SetWindowRect(Rectf(0.0f, 0.0f, 64.0f, 32.0f));
        m_Quality.Make(kQualitySettingsSlot);
        m_Quality->Reset();
        m_Quality->AssignPixelLightCount(4);
        m_Settings.Make(kRenderSettingsSlot);
        m_Scene.Make(kSceneSlot);
        GameObject* cameraObject = NewPlacedObject("Camera", Vector3f(0.0f, 0.0f, 0.0f));
        m_Camera = NewReset<Camera>();
        cameraObject->AttachComponent(*m_Camera);
        cameraObject->MakeActive();
        m_Camera->SetFar(100.0f);
        m_Loop = CreateRenderLoop(*m_Camera);
        m_Cube = rendertest::NewMesh(
            {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}}, {{0, 1, 2, 0, 2, 3}});
        Events().clear();
    }
    void TearDown() override
    {
        GetLightRegistry().EndCamera();
        DeleteRenderLoop(m_Loop);
        UpdateQueuedRenderers();
        DestroyObjectsOfClassForTests(Light::kClassID);
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        m_Settings.Reset();
        m_Scene.Reset();
        m_Quality.Reset();
        m_Manager.Reset();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        SetGfxDevice(nullptr);
        TAVIX_DELETE(m_Device, kMemRenderer);
        GetDeviceCaps() = m_SavedCaps;
        SetCurrentColorSpace(kGammaColorSpace);
        CleanupShaderKeywords();
        CleanupAllClassRecords();
    }

    template <class T> static T* NewReset()
    {
        T* object = static_cast<T*>(Object::CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        object->Reset();
        return object;
    }

    static GameObject* NewPlacedObject(const char* name, const Vector3f& position)
    {
        GameObject* gameObject = NewTestGameObject(name, false);
        Transform* transform = NewReset<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        return gameObject;
    }

    // A point light of range 10 and the intensity at the position, white.
    static Light* NewPoint(const Vector3f& position, float intensity)
    {
        GameObject* gameObject = NewPlacedObject("Light", position);
        Light* light = NewReset<Light>();
        light->SetType(kLightPoint);
        light->SetIntensity(intensity);
        gameObject->AttachComponent(*light);
        gameObject->MakeActive();
        return light;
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

    DrawLogDevice* m_Device = nullptr;
    ScopedManager<RenderManager> m_Manager;
    ScopedManager<QualitySettings> m_Quality;
    ScopedManager<RenderSettings> m_Settings;
    ScopedManager<TavixScene> m_Scene;
    Camera* m_Camera = nullptr;
    RenderLoop* m_Loop = nullptr; // the test's own loop for the camera
    Mesh* m_Cube = nullptr;
    DeviceCaps m_SavedCaps;
};
} // namespace renderlooptest
