// The cost of finding one directional light's shadow casters: 100,000 renderers scattered in a cube of 1,000 units
// around a 60 degree camera with a shadow distance of 150 and four cascades, culled by CullShadowCasters (the
// caster culling planes, the scene's plane test, the caster filter and the material look-up of every caster). The
// baseline is a plain loop over the same boxes against the same caster planes that writes the index of each box
// inside.
//
// Counters: renderers per second of each, and "casters_vs_plain", the caster cull's time over the plain loop's (1
// would be the plain loop's speed; the aim is at most 1.5).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Shadows.h"
#include "Runtime/Camera/TavixScene.h"
#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int kRenderers = 100000;

// A shadow-casting renderer with nothing behind it: fixed transform info and one caster material.
class CasterRenderer : public BaseRenderer
{
public:
    CasterRenderer(const AABB& bounds, Material* material) : BaseRenderer(kRendererUnknown), m_Material(material)
    {
        m_TransformInfo.worldAABB = bounds;
        m_TransformInfo.localAABB = bounds;
        m_TransformDirty = m_BoundsDirty = false;
    }
    void Render(int, const VertexChannelBindings&) override {}
    void UpdateTransformInfo() override {}
    int GetLayer() const override { return 0; }
    int GetMaterialCount() const override { return 1; }
    PPtr<Material> GetMaterial(int) const override { return PPtr<Material>(m_Material); }

private:
    Material* m_Material;
};

struct CasterWorld
{
    CasterWorld()
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_Component,
                                &RegisterClass_Behaviour, &RegisterClass_GameManager, &RegisterClass_LevelGameManager,
                                &RegisterClass_TavixScene, &RegisterClass_Camera, &RegisterClass_Light,
                                &RegisterClass_Material, &RegisterClass_Shader});
        scene = static_cast<TavixScene*>(
            Object::CreateObjectOfClass(TavixScene::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        SetManagerSlot(kSceneSlot, scene);
        // Materials need a device for their property sheets; nothing is drawn.
        SetGfxDevice(CreateNullGfxDevice());
        material = Material::CreateWithShaderText(
            EngineString("Shader \"Bench/Caster\" { SubShader { Pass { Color (1,1,1,1) } "
                         "Pass { Tags { LightMode = ShadowCaster } } } }"),
            0);
        camera = NewResetObject<Camera>();
        // Unplaced, the light keeps the identity pose: it shines along +z, towards the camera's side of the world.
        light = NewResetObject<Light>();
        light->SetType(kLightDirectional);

        std::mt19937 random(7);
        std::uniform_real_distribution<float> position(-500.0f, 500.0f);
        std::uniform_real_distribution<float> size(0.5f, 4.0f);
        for (int i = 0; i < kRenderers; ++i)
        {
            const AABB bounds(Vector3f(position(random), position(random), position(random)),
                              Vector3f(size(random), size(random), size(random)));
            renderers.push_back(std::make_unique<CasterRenderer>(bounds, material));
            scene->AddNode(renderers.back().get(), 0, bounds);
            boxes.push_back(bounds);
        }

        // A camera at the origin looking down -z, as the projection does; shadows end at 150.
        cullData.camera = camera;
        cullData.cameraNear = 0.3f;
        cullData.cameraFar = 1000.0f;
        cullData.shadowDistance = 150.0f;
        cullData.shadowDistanceRatio = 0.15f;
        cullData.viewportWidth = cullData.viewportHeight = 1024.0f;
        cullData.worldToClip.MakePerspective(60.0f, 1.0f, 0.3f, 1000.0f);
        InvertMatrix4x4General(cullData.worldToClip, cullData.clipToWorld);
        ExtractProjectionPlanes(cullData.worldToClip, cullData.cameraFrustumPlanes);
        std::copy(std::begin(cullData.cameraFrustumPlanes), std::end(cullData.cameraFrustumPlanes),
                  cullData.shadowFrustumPlanes);
        cullData.shadowFrustumPlanes[5].d = 150.0f;
        cullData.cascadeCount = 4;
        CalculateSplits(0.3f, 150.0f, 4, cullData.splitDistances, cullData.splitFractions);
        planeCount = BuildCasterCullingPlanes(cullData.shadowFrustumPlanes, cullData.clipToWorld, Vector3f::zero, 1.0f,
                                              cullData.shadowDistanceRatio, kLightDirectional,
                                              Vector3f(0.0f, 0.0f, 1.0f), 0, planes);
    }
    ~CasterWorld()
    {
        SetManagerSlot(kSceneSlot, nullptr);
        renderers.clear();
        DestroyObjectsOfClassForTests(Object::kClassID);
        Shader::CleanupClass();
        DestroyGfxDevice();
        CleanupAllClassRecords();
    }

    TavixScene* scene = nullptr;
    Material* material = nullptr;
    Camera* camera = nullptr;
    Light* light = nullptr;
    std::vector<std::unique_ptr<CasterRenderer>> renderers;
    std::vector<AABB> boxes;
    ShadowCullData cullData;
    Plane planes[kMaxCasterCullPlanes];
    int planeCount = 0;
};

CasterWorld& World()
{
    static CasterWorld world;
    return world;
}

void BM_CullShadowCastersVersusPlainPlanes(benchmark::State& state)
{
    CasterWorld& world = World();
    ShadowCasterList casters;
    std::vector<int> inside;
    inside.reserve(kRenderers);
    double cullSeconds = 0.0, plainSeconds = 0.0;
    std::size_t found = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        casters.Clear();
        CullShadowCasters(*world.light, world.cullData, false, casters);
        benchmark::DoNotOptimize(casters.casters.data());
        const auto middle = std::chrono::steady_clock::now();

        inside.clear();
        for (int i = 0; i < kRenderers; ++i)
        {
            if (BoundsInsidePlanes(world.boxes[std::size_t(i)], world.planes, world.planeCount))
                inside.push_back(i);
        }
        benchmark::DoNotOptimize(inside.data());
        const auto end = std::chrono::steady_clock::now();

        cullSeconds += Seconds(middle - start);
        plainSeconds += Seconds(end - middle);
        found = casters.casters.size();
        if (found != inside.size())
            state.SkipWithError("the caster cull and the plain loop disagree");
    }
    state.counters["casters"] = double(found);
    state.counters["planes"] = double(world.planeCount);
    state.counters["casters_renderers_per_s"] = double(kRenderers) * double(state.iterations()) / cullSeconds;
    state.counters["plain_renderers_per_s"] = double(kRenderers) * double(state.iterations()) / plainSeconds;
    state.counters["casters_vs_plain"] = cullSeconds / plainSeconds;
}
BENCHMARK(BM_CullShadowCastersVersusPlainPlanes)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
