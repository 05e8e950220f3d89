// One GUI event pair of a GUILayout window holding 100 labelled buttons in the game skin, through the managed GUI on
// the real runtime (a script compiled with mcs; the engine's layout event, the window's own layout pass and the
// repaint), next to the same 100 button backgrounds and labels drawn straight with DrawGUITextureWithBorders and
// the cached TextMeshGenerator2 meshes, at the rectangles the layout handed out. Both draw on the OpenGL device,
// headless on the software driver, into the same small surface. Counters: "managed_us_per_pass",
// "direct_us_per_pass" and "ratio", the direct drawing's time over the managed pass's (the aim is 0.25 or more).

#include "Benchmarks/HeadlessGLSession.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/RenderLayers/GUITexture.h"
#include "Runtime/Export/GUIWindowListHooks.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Misc/Font.h"
#include "Runtime/GUI/GUIClip.h"
#include "Runtime/GUI/GUIStyle.h"
#include "Runtime/GUI/TextMeshGenerator2.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Graphics/BuiltinTextures.h"
#include "Runtime/Graphics/CubemapTexture.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderGlobals.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/ForgeBuiltinGUISkin.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Also fixes the size of the float array ReadRects copies: 4 for the window plus 4 * 100 for the
// buttons, 404 in all, so the script's Rects has to hand back at least that many.
constexpr int kButtons = 100;
// Passes per timed block. One glFinish closes the whole block, so its cost is spread over 20
// passes.
constexpr int kPasses = 20;

// Reports the same 32 x 32 size that Start gives the device's viewport, so layout and drawing
// agree on the surface.
class SurfaceScreen : public ScreenManager
{
public:
    int GetWidth() override { return 32; }
    int GetHeight() override { return 32; }
};

// The labels as the script makes them, in UTF-16.
std::vector<std::u16string> Labels()
{
    std::vector<std::u16string> labels;
    for (int i = 0; i < kButtons; ++i)
    {
        const std::string text = "Button " + std::to_string(i);
        // Widens char by char, which is right only because the text is plain ASCII ("Button 0" to
        // "Button 99").
        labels.emplace_back(text.begin(), text.end());
    }
    return labels;
}

// Borrows the script test fixture outside a test runner, so the benchmark calls Start and Stop
// itself. Stop has to follow Start even when Start returned false, because Start leaves whatever
// it had already set up in place.
class GUIBenchScene : public ScriptTest
{
public:
    bool Start()
    {
        InstallGUIWindowListHooks();
        StartScriptTest(
            {.installer = &InstallInternalCallTables,
             .classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                         &RegisterClass_Behaviour, &RegisterClass_MonoScript, &RegisterClass_MonoBehaviour,
                         &RegisterClass_Shader, &RegisterClass_Material, &RegisterClass_Texture2D, &RegisterClass_Font,
                         &RegisterClass_Mesh, &RegisterClass_Cubemap, &RegisterClass_Texture3D},
             .messages = true});
        // The device comes before the error shader, the builtin textures and the resources. On
        // failure m_Device stays null, which Stop checks before destroying it.
        m_Device = StartHeadlessGLDevice();
        if (m_Device == nullptr)
            return false;
        m_Device->SetViewport(0, 0, 32, 32);
        CreateGlobalPropertySheet();
        Shader::CreateErrorShader();
        GenerateBuiltinTextures();
        // The builtin resources, with the GUI ones added by AddBuiltinGUIResources, are written to
        // a temporary file. The remap below then points kBuiltinResourcesPath at it, which has to
        // happen before DefaultResources is initialised.
        const EngineString path = m_Folder.Path("tavix default resources");
        if (!WriteEngineBuiltinResources(path, dynamic_array<BuiltinResourceObject>(kMemTempAlloc), DataForgeOptions(),
                                         &AddBuiltinGUIResources))
            return false;
        m_Persistent = std::make_unique<PlayerPersistentManager>(2);
        m_Persistent->SetPathRemap(kBuiltinResourcesPath, path);
        DefaultResources::Instance().Initialize();
        // The global manager points at a member of this scene, so Stop has to clear it before the
        // scene is destroyed.
        SetScreenManagerInstance(&m_Screen);
        CreateGUIClipState();
        EventQueue::Create();
        LoadScripts({"GUIBenchScripts.dll"});
        if (m_Manager == nullptr)
            return false;

        // The object is put together by hand: created, reset, given its Transform and made active
        // before the script is attached to it.
        auto* gameObject = static_cast<GameObject*>(
            Object::CreateObjectOfClass(GameObject::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        gameObject->Reset();
        gameObject->AttachComponent(*static_cast<Transform*>(
            Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
        gameObject->MakeActive();
        m_Script = AttachTestScript(*gameObject, NewTestScript("GUIBenchScripts.dll", "GUIBench", "ButtonWindow"));
        if (m_Script == nullptr)
            return false;
        // Two passes: the window learns its size in the first.
        RunManaged();
        RunManaged();
        // The direct drawing uses these two resources without a null check, so Start succeeds only
        // if both were found. ReadRects comes last because it needs the rectangles that the passes
        // above laid out.
        m_Button = dynamic_cast<Texture2D*>(
            DefaultResources::Instance().GetResource(Texture2D::kClassID, "GameSkin/button.png"));
        m_Font = dynamic_cast<Font*>(DefaultResources::Instance().GetResource(Font::kClassID, "Arial.ttf"));
        return m_Button != nullptr && m_Font != nullptr && ReadRects();
    }

    // Takes down the GUI and script state first, then the cached text meshes and resources, and
    // the device last, since textures, shaders and meshes may still hold GL objects. It also runs
    // after a Start that stopped halfway.
    void Stop()
    {
        EventQueue::Destroy();
        DestroyGUIClipState();
        SetScreenManagerInstance(nullptr);
        StopScriptTest();
        SetGUIWindowListHooks(nullptr);
        TextMeshGenerator2::Flush();
        DefaultResources::Instance().Clear();
        ReleaseBuiltinTextures();
        Shader::CleanupClass();
        m_Persistent.reset();
        if (m_Device != nullptr)
            DestroyGfxDevice();
    }

    // The managed pass: the engine's layout event and the repaint of the script and its window.
    void RunManaged() { EventQueue::Instance()->SendRepaint(); }

    // The same backgrounds and labels drawn straight, in the window's group.
    void RunDirect()
    {
        // A made-up repaint event is enough here: no event queue or script is involved, only the
        // clip state that the drawing reads.
        Event repaint;
        repaint.type = kEventRepaint;
        GUIClipState& clip = GetGUIClipState();
        clip.Begin(repaint, kEventRepaint);
        // The button rectangles are relative to the window, so its rectangle is pushed as a group
        // before any of them is drawn. The Pop after the loop has to match it, ahead of the
        // end-of-event check.
        clip.Push(repaint, kEventRepaint, m_Window, Vector2f(0, 0), Vector2f(0, 0), false);
        Material* blend = GUI::GetBlendMaterial();
        Material* text = GUI::GetTextClipMaterial();
        GfxDevice& device = CurrentGfxDevice();
        const ColorRGBA32 white(255, 255, 255, 255);
        for (int i = 0; i < kButtons; ++i)
        {
            const Rectf& rect = m_Rects[i];
            DrawGUITextureWithBorders(rect, m_Button, 6, 6, 6, 6, white, blend);
            // The lookup sits inside the loop, so finding the cached mesh counts towards the
            // direct time. The cast works because char16_t and UInt16 are both 16 bits wide.
            TextMeshGenerator2& generator = TextMeshGenerator2::Get(
                UTF16String(reinterpret_cast<const UInt16*>(m_Labels[i].data()), int(m_Labels[i].size())), m_Font, 4,
                0.0f, 16.0f, 0, 0);
            SetGUIClipRect(rect);
            // Colour and texture are set before SetPass, which is what applies the material for
            // the draw.
            text->SetColor(FastPropertyName("_Color"), ColorRGBA(0.9f, 0.9f, 0.9f, 1.0f));
            text->SetTexture(FastPropertyName("_MainTex"), m_Font->GetTexture());
            // The label's view load replaces the current matrices, so they are saved here and
            // restored after the label. Otherwise the next button's background would be drawn with
            // this label's offset.
            DeviceMatrixState saved;
            saved.Save(device);
            const Vector2f offset = generator.GetTextOffset(rect);
            Matrix4x4f view;
            view.MakeTranslation(Vector3f(offset.x, offset.y, 0.0f));
            device.LoadViewMatrix(view.GetPtr());
            // SetPass returns null for a pass that is not to be drawn, and that pass is skipped.
            for (int pass = 0; pass < text->GetPassCount(); ++pass)
                if (const VertexChannelBindings* channels = text->SetPass(pass, 0, false))
                    generator.Render(*channels);
            saved.Restore(device);
        }
        clip.Pop(repaint, kEventRepaint);
        clip.EndOfEventCheck(kEventRepaint);
    }

    // Blocks until GL has completed all issued work. Called before the clock is read, it charges
    // each block with its own drawing and leaves nothing queued for the next one.
    void Finish() { GetGLFunctions().glFinish(); }

private:
    // The test base class leaves this pure virtual; the empty body only lets the scene be created
    // as an ordinary object.
    void TestBody() override {}

    bool ReadRects()
    {
        // A managed exception comes back through this pointer instead of being thrown in C++, so
        // both it and a null result count as failure.
        MonoObject* exception = nullptr;
        MonoObject* result =
            gMono.mono_runtime_invoke(gMono.mono_class_get_method_from_name(m_Script->GetClass(), "Rects", 0),
                                      m_Script->GetInstance(), nullptr, &exception);
        if (exception != nullptr || result == nullptr)
            return false;
        // Layout: the window's x, y, width and height, then four floats per button. Button 2, for
        // example, starts at 4 + 2 * 4 = 12 and ends at 15.
        std::vector<float> values(4 + 4 * kButtons);
        // Copied out at once, so nothing here keeps a pointer into the managed array, which the
        // garbage collector may free later.
        std::memcpy(values.data(),
                    gMono.mono_array_addr_with_size(reinterpret_cast<MonoArray*>(result), sizeof(float), 0),
                    values.size() * sizeof(float));
        m_Window = Rectf(values[0], values[1], values[2], values[3]);
        for (int i = 0; i < kButtons; ++i)
            m_Rects.emplace_back(values[4 + i * 4], values[5 + i * 4], values[6 + i * 4], values[7 + i * 4]);
        // The layout stacked the buttons down the window.
        return m_Rects.back().y > m_Rects.front().y;
    }

    // Not owned through this pointer: DestroyGfxDevice in Stop ends the device's life.
    GfxDeviceGL* m_Device = nullptr;
    SurfaceScreen m_Screen;
    TemporaryFolder m_Folder;
    std::unique_ptr<PlayerPersistentManager> m_Persistent;
    MonoBehaviour* m_Script = nullptr;
    Texture2D* m_Button = nullptr;
    Font* m_Font = nullptr;
    Rectf m_Window;
    std::vector<Rectf> m_Rects;
    // Built once with the scene, so making the strings is not part of the direct time.
    const std::vector<std::u16string> m_Labels = Labels();
};

void BM_GUILayoutWindowAgainstDirectDrawing(benchmark::State& state)
{
    GUIBenchScene scene;
    if (!scene.Start())
    {
        state.SkipWithError("the script runtime, the GL device or the game skin could not be set up");
        scene.Stop();
        return;
    }
    double managed = 0.0, direct = 0.0;
    for (auto _ : state)
    {
        // Each iteration times 20 managed passes and then 20 direct ones, adding to separate
        // totals, so both sides run under the same conditions and the same number of times.
        std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPasses; ++i)
            scene.RunManaged();
        scene.Finish();
        managed += SecondsSince(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kPasses; ++i)
            scene.RunDirect();
        scene.Finish();
        direct += SecondsSince(start);
    }
    // With 5 iterations this is 20 * 5 = 100 passes, so a managed total of 0.05 s would be
    // reported as 0.05 * 1e6 / 100 = 500 us per pass.
    const double passes = double(kPasses) * double(state.iterations());
    state.counters["managed_us_per_pass"] = managed * 1e6 / passes;
    state.counters["direct_us_per_pass"] = direct * 1e6 / passes;
    // Below 1 the managed GUI is the slower side; 0.25 means it takes four times as long as the
    // direct drawing. A zero managed time gives 0 instead of a division by zero.
    state.counters["ratio"] = managed > 0.0 ? direct / managed : 0.0;
    scene.Stop();
}
// A fixed count keeps the library from calling the function again and again to find one, which
// would repeat the whole scene setup each time.
BENCHMARK(BM_GUILayoutWindowAgainstDirectDrawing)->Unit(benchmark::kMillisecond)->Iterations(5);
} // namespace

BENCHMARK_MAIN();
