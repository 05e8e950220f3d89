// Shaders, materials, property blocks and renderer settings driven from scripts, with the real engine classes
// (textures included) registered.

#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Export/InternalCallTables.h"
#include "Runtime/Export/ScriptAppliedPass.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Misc/PlayerLevels.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/GameObjectScriptHelpers.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Persistence/ResourceManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RuntimePropertySheet.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <cstring>

namespace bindingtest
{
namespace
{
// The tests rely on both properties by name: _Color is blended and copied, and _MainTex takes the
// main texture.
constexpr const char* kProbeShader = "Shader \"Probe\" { Properties { _Color (\"Main\", Color) = (1,1,1,1) "
                                     "_MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Pass { } } }";

// Copies the elements of a managed array into a vector. T must have the size and layout of the
// array's element type, because the bytes are copied unchecked. A null result, as after an
// exception, gives an empty vector, so a comparison fails instead of crashing.
template <class T> std::vector<T> ArrayOf(MonoObject* result)
{
    std::vector<T> values;
    if (result == nullptr)
        return values;
    MonoArray* array = reinterpret_cast<MonoArray*>(result);
    values.resize(std::size_t(GetManagedArrayLength(array)));
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (!values.empty())
        std::memcpy(values.data(), ManagedArrayData(array), values.size() * sizeof(T));
    return values;
}

MonoString* Text(const char* text)
{
    return CreateManagedString(text);
}
} // namespace

// The binding fixture with the real texture classes in place of the stand-in, and the render classes.
class MaterialShaderBindingTest : public BindingTest
{
protected:
    // Replaces the base set-up, since the class list differs. The order matters: device, classes,
    // managers, then scripts.
    void SetUp() override
    {
        // Materials build their property sheets against the current device; draws are recorded.
        m_Device = new RecordingGfxDevice();
        // From here on the device is released by DestroyGfxDevice in TearDown; m_Device is only a
        // pointer for reading the recorded calls and must not be deleted.
        SetGfxDevice(m_Device);
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.installer = &InstallInternalCallTables,
             .classes = {&RegisterClass_TimeManager, &RegisterClass_BuildSettings, &RegisterClass_Texture2D,
                         &RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                         &RegisterClass_PlayerSettings, &RegisterClass_ResourceManager, &RegisterClass_Renderer,
                         &RegisterClass_MeshRenderer, &RegisterClass_MeshFilter, &RegisterClass_Mesh,
                         &RegisterClass_Material, &RegisterClass_Shader},
             .messages = true}));
        m_Time.Make(kTimeManagerSlot);
        m_Settings.Make(kBuildSettingsSlot);
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"BindingProbes.dll"}));
    }

    void TearDown() override
    {
        // Takes SetUp apart in reverse. The renderers go while the runtime and their classes still
        // exist, the shader class is cleaned up after the base has finished, and the device, which
        // was installed first, goes last.
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        BindingTest::TearDown();
        Shader::CleanupClass();
        DestroyGfxDevice();
    }

    Shader* NewShader(const char* text)
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        // The object is created bare and gets its name, properties and passes from this text.
        shader->SetScript(EngineString(text));
        return shader;
    }

    // Builds the material through the script constructor, so the binding itself is exercised. A
    // failure is only recorded here and does not stop the test, which is why callers assert that
    // the result is not null before using it.
    Material* NewMaterial(const char* shaderText = kProbeShader)
    {
        MonoObject* wrapper = Call("NewMaterial", {GetScriptWrapper(NewShader(shaderText))});
        EXPECT_NE(wrapper, nullptr) << m_LastException;
        return ScriptWrapperToObject<Material>(wrapper);
    }

    MonoObject* NewTexture()
    {
        int size = 2, format = 5;
        bool mipmap = false;
        // Plain values are passed by address and objects as the wrapper pointer itself. One
        // variable serves as both width and height, giving a 2 x 2 texture.
        MonoObject* texture = Call("NewTexture", {&size, &size, &format, &mipmap});
        EXPECT_NE(texture, nullptr) << m_LastException;
        return texture;
    }

    MeshRenderer* NewRenderer(const Vector3f& position)
    {
        Transform* transform = NewTransform("Drawn", nullptr, position);
        // The renderer is added by class name to a game object that already has a transform at the
        // position, and the placement checks depend on that transform.
        auto* renderer = static_cast<MeshRenderer*>(AddComponentByName(transform->GetGameObject(), "MeshRenderer"));
        EXPECT_NE(renderer, nullptr);
        return renderer;
    }

    // A unit cube's corners as the mesh of the renderer.
    void GiveCubeMesh(MeshRenderer& renderer)
    {
        auto* mesh = static_cast<Mesh*>(Object::CreateObjectOfClass(kClassIDMesh, 0, kMemBaseObject, 0));
        // An object made by CreateObjectOfClass has not been initialised, so it is reset and woken
        // before it takes vertices.
        mesh->Reset();
        mesh->AwakeObject(kAwakeFromCode);
        const Vector3f corners[2] = {Vector3f(0, 0, 0), Vector3f(1, 1, 1)};
        // Two opposite corners are enough to fix the bounds: centre 0.5 and half size 0.5 on each
        // axis.
        mesh->SetVertices(corners, 2);
        auto* filter = static_cast<MeshFilter*>(AddComponentByName(renderer.GetGameObject(), "MeshFilter"));
        // A failed assertion only leaves this helper, so callers wrap it in
        // ASSERT_NO_FATAL_FAILURE to stop the test as well.
        ASSERT_NE(filter, nullptr);
        filter->SetSharedMesh(PPtr<Mesh>(mesh->GetInstanceID()));
    }

    static std::vector<float> Colour(const ColorRGBA& c) { return {c.r, c.g, c.b, c.a}; }

    // Set anew by SetUp and dangling once TearDown has destroyed the device.
    RecordingGfxDevice* m_Device = nullptr;
};

TEST_F(MaterialShaderBindingTest, GlobalShaderValuesReachTheGlobalSheet)
{
    // The player starts the shader system before any script runs.
    Shader::CreateErrorShader();
    ASSERT_NE(GlobalPropertySheet, nullptr);
    float value = 0.75f;
    // The script sets a float, a colour and a matrix from this one value; in the colour only red
    // follows it, the other channels being fixed at 0.5, 0.25 and 1.
    Call("SetGlobals", {&value});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    const float* single = GlobalPropertySheet->FindFloat(FastPropertyName("_ProbeFloat"));
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(*single, 0.75f);
    const Vector4f* colour = GlobalPropertySheet->FindVector(FastPropertyName("_ProbeColor"));
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ((std::vector<float>{colour->x, colour->y, colour->z, colour->w}),
              (std::vector<float>{0.75f, 0.5f, 0.25f, 1.0f}));
    const Matrix4x4f* matrix = GlobalPropertySheet->FindMatrix(FastPropertyName("_ProbeMatrix"));
    ASSERT_NE(matrix, nullptr);
    // Get takes the row first and then the column, so this is the x translation of the matrix.
    EXPECT_EQ(matrix->Get(0, 3), 0.75f);
    EXPECT_EQ(matrix->Get(3, 3), 1.0f);

    // A texture gives the global sheet an environment that takes generation modes and a matrix property.
    MonoObject* texture = NewTexture();
    Call("SetGlobalTexture", {Text("_ProbeTex"), texture});
    // The pointer is kept for the checks below, which all look at this same environment while the
    // script changes it by name.
    TexEnv* env = GlobalPropertySheet->GetTexEnv(FastPropertyName("_ProbeTex"));
    ASSERT_NE(env, nullptr) << m_LastException;
    int mode = kTexGenSphereMap;
    Call("SetGlobalTexGen", {Text("_ProbeTex"), &mode});
    EXPECT_EQ(env->GetTexGen(), kTexGenSphereMap);
    for (int unknown : {-1, 6, 1000})
    {
        // The mode was sphere map before the loop, so an unknown value that was stored, or that
        // reset the mode, would show.
        Call("SetGlobalTexGen", {Text("_ProbeTex"), &unknown});
        EXPECT_EQ(env->GetTexGen(), kTexGenSphereMap) << unknown;
    }
    // Names without an environment are left alone.
    Call("SetGlobalTexGen", {Text("_NoSuchTex"), &mode});
    Call("SetGlobalTextureMatrix", {Text("_NoSuchTex"), Text("_ProbeMatrix")});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    // The matrix call for the unknown name must not have landed on the environment that does
    // exist.
    EXPECT_TRUE(env->IsIdentityMatrix());
    Call("SetGlobalTextureMatrix", {Text("_ProbeTex"), Text("_ProbeMatrix")});
    EXPECT_FALSE(env->IsIdentityMatrix());
    // The environment remembers the name of the matrix property, so the matrix is tied to a global
    // value and not just copied once.
    EXPECT_EQ(env->GetMatrix().property, FastPropertyName("_ProbeMatrix"));

    // A null texture and a destroyed one raise the same exception. The material's main texture
    // differs: there null is accepted and clears the slot.
    Call("SetGlobalTexture", {Text("_ProbeTex"), nullptr});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
    DestroyObjectImmediately(ScriptWrapperToObject<Texture2D>(texture));
    Call("SetGlobalTexture", {Text("_ProbeTex"), texture});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(MaterialShaderBindingTest, KeywordsLodsQueuesAndBuiltins)
{
    bool on = true;
    Call("SetKeyword", {Text("PROBE_ON"), &on});
    // The keyword keeps its index when it is switched off, so one lookup serves both checks.
    const int index = ShaderKeywordIndex("PROBE_ON");
    EXPECT_TRUE(GlobalShaderKeywords().IsEnabled(index));
    on = false;
    Call("SetKeyword", {Text("PROBE_ON"), &on});
    EXPECT_FALSE(GlobalShaderKeywords().IsEnabled(index));

    // Once the table holds 64 names a new one has no bit to set.
    for (int i = 0; ShaderKeywordIndex(("FILL_" + std::to_string(i)).c_str()) < kMaxShaderKeywords; ++i)
    {
    }
    // Each lookup in the loop above adds its name to the table, and the loop ends at the first
    // name whose index is not below kMaxShaderKeywords, so the table is full here. The whole bit
    // set is saved because the surplus keyword must not disturb a bit that belongs to another
    // name.
    const UInt64 before = GlobalShaderKeywords().Bits();
    on = true;
    Call("SetKeyword", {Text("ONE_TOO_MANY"), &on});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_EQ(GlobalShaderKeywords().Bits(), before);

    Shader* shader = NewShader("Shader \"Queued\" { SubShader { Tags { \"Queue\"=\"Transparent\" } Pass { } } }");
    int lod = 150, globalLod = 300;
    // The first two results are the limits just set, 150 for this shader and 300 for all shaders;
    // 3000 is the render queue that the Transparent tag stands for.
    EXPECT_EQ(Ints("ShaderFacts", {GetScriptWrapper(shader), &lod, &globalLod}), (std::vector<int>{150, 300, 3000, 1}));
    EXPECT_EQ(Shader::GetGlobalMaximumLOD(), 300);

    // Without built-in resources no name is found; warming up on a device without buffers does nothing.
    EXPECT_EQ(Call("FindBuiltinShader", {Text("Diffuse")}), nullptr);
    Call("Warmup");
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;

    // Fetched while the shader is alive, because the pointer must not be used after the next line.
    MonoObject* wrapper = GetScriptWrapper(shader);
    DestroyObjectImmediately(shader);
    EXPECT_EQ(Call("ShaderFacts", {wrapper, &lod, &globalLod}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(MaterialShaderBindingTest, MaterialTexturesMatricesAndTags)
{
    Material* material = NewMaterial();
    ASSERT_NE(material, nullptr);
    MonoObject* wrapper = GetScriptWrapper(material);
    MonoObject* texture = NewTexture();
    // The script sets the main texture and reads it back. Comparing pointers shows that the same
    // wrapper comes back and not a second one for the same texture.
    EXPECT_EQ(Call("MainTextureRoundTrip", {wrapper, texture}), texture) << m_LastException;
    EXPECT_EQ(material->GetTexture(FastPropertyName("_MainTex")), ScriptWrapperToObject<Texture2D>(texture));
    EXPECT_EQ(Call("MainTextureRoundTrip", {wrapper, nullptr}), nullptr);
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;

    float x = 0.25f, y = 2.0f;
    // The two inputs differ, and the script also uses them swapped, so mixing up the axes or the
    // two pairs would change the result.
    EXPECT_EQ(Floats("TextureTransform", {wrapper, &x, &y}), (std::vector<float>{0.25f, 2, 2, 0.25f, 1, 1}));

    float value = 3.0f;
    // Two matrices of 16 floats, column by column: first the one that was set, then the one read
    // for a name that was never set. An element lies at column * 4 + row, so m12 is at 9 and the
    // diagonal of the second matrix is at 16, 21, 26 and 31.
    std::vector<float> expected(32, 0.0f);
    expected[0] = 3.0f;
    expected[2 * 4 + 1] = 2.0f; // m12: column 2, row 1
    expected[15] = 1.0f;
    for (int i : {16, 21, 26, 31}) // identity for a name never set
        expected[std::size_t(i)] = 1.0f;
    EXPECT_EQ(Floats("MatrixRoundTrip", {wrapper, &value}), expected);

    // Only the second subshader has the tag. Without the search the first one is asked and the
    // answer is the default "none"; with it the later subshader is found.
    Material* tagged = NewMaterial("Shader \"Tagged\" { SubShader { Pass { } } "
                                   "SubShader { Tags { \"RenderType\"=\"Opaque\" } Pass { } } }");
    ASSERT_NE(tagged, nullptr);
    bool fallbacks = false;
    // Returns the exception text when the call gives no string, so a failed comparison shows what
    // was raised.
    auto tag = [&](bool search)
    {
        MonoObject* result = Call("Tag", {GetScriptWrapper(tagged), Text("RenderType"), &search});
        return result != nullptr ? std::string(ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str())
                                 : m_LastException;
    };
    EXPECT_EQ(tag(fallbacks), "none");
    EXPECT_EQ(tag(true), "Opaque");
}

TEST_F(MaterialShaderBindingTest, MaterialsBlendCopyAndAreMadeFromText)
{
    Material* target = NewMaterial();
    Material* start = NewMaterial();
    Material* end = NewMaterial();
    ASSERT_TRUE(target != nullptr && start != nullptr && end != nullptr);
    // The two colours differ in red, green and alpha and share blue 0, so a blend at t gives t in
    // three channels and 0 in blue. The factor is limited to 0..1: 2 gives the end colour and -1
    // the start colour.
    start->SetColor(FastPropertyName("_Color"), ColorRGBA(0, 0, 0, 0));
    end->SetColor(FastPropertyName("_Color"), ColorRGBA(1, 1, 0, 1));
    for (auto [t, expected] : {std::pair{0.25f, 0.25f}, {2.0f, 1.0f}, {-1.0f, 0.0f}})
        EXPECT_EQ(Floats("LerpColors", {GetScriptWrapper(target), GetScriptWrapper(start), GetScriptWrapper(end), &t}),
                  (std::vector<float>{expected, expected, 0, expected}))
            << t;
    float t = 0.5f;
    EXPECT_EQ(Call("LerpColors", {GetScriptWrapper(target), nullptr, GetScriptWrapper(end), &t}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");

    // A null or destroyed source is logged and changes nothing; a live one gives its values.
    LogCapture log;
    // Taken after the blends and the refused one, so it is exactly what the failed copies must
    // leave in place.
    const std::vector<float> before = Colour(target->GetColor(FastPropertyName("_Color")));
    EXPECT_EQ(Floats("CopyProperties", {GetScriptWrapper(target), nullptr}), before);
    EXPECT_NE(log.Text().find("Trying to copy properties from null material."), std::string::npos) << log.Text();
    // The wrapper has to be fetched before the material is destroyed; it then stands for a source
    // that is not null in the script but has no native object.
    MonoObject* gone = GetScriptWrapper(start);
    DestroyObjectImmediately(start);
    EXPECT_EQ(Floats("CopyProperties", {GetScriptWrapper(target), gone}), before);
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    // The end colour differs from the start colour that the last blend left in the target, so this
    // result can only come from the copy.
    EXPECT_EQ(Floats("CopyProperties", {GetScriptWrapper(target), GetScriptWrapper(end)}),
              (std::vector<float>{1, 1, 0, 1}));

    // Materials made by scripts, and the shader parsed for one, outlive level loads.
    MonoObject* fromText = Call("NewMaterialFromText", {Text(kProbeShader)});
    ASSERT_NE(fromText, nullptr) << m_LastException;
    Material* made = ScriptWrapperToObject<Material>(fromText);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetShader()->GetName(), "Probe");
    EXPECT_TRUE(made->HasProperty(FastPropertyName("_MainTex")));
    EXPECT_TRUE(IsKeptAcrossLevels(made->GetInstanceID()));
    // The shader is an object of its own with its own instance ID, so it has to be kept as well,
    // or the material would outlive it.
    EXPECT_TRUE(IsKeptAcrossLevels(made->GetShaderRef()));
    MonoObject* copy = Call("CopyMaterial", {fromText});
    ASSERT_NE(copy, nullptr) << m_LastException;
    // A copy is a new object and does not get by on the mark of its source.
    EXPECT_TRUE(IsKeptAcrossLevels(ManagedWrapperInstanceID(copy)));
}

TEST_F(MaterialShaderBindingTest, PropertyBlocksCarryVectorsAndMatrices)
{
    MeshRenderer* renderer = NewRenderer(Vector3f(0, 0, 0));
    ASSERT_NE(renderer, nullptr);
    float value = 5.0f;
    Call("SetVectorAndMatrixBlock", {GetScriptWrapper(renderer), &value});
    ASSERT_NE(renderer->GetCustomProperties(), nullptr) << m_LastException;
    // A reference into the renderer's own block, valid only while the renderer keeps it.
    const MaterialPropertyBlock& block = *renderer->GetCustomProperties();
    // The records follow the order in which the script adds them: vector, matrix, float.
    ASSERT_EQ(block.GetProperties().size(), 3u);
    const PropertyBlockRecord& vector = block.GetProperties()[0];
    EXPECT_EQ(vector.name, FastPropertyName("_ProbeVector").index);
    EXPECT_EQ((std::vector<int>{vector.rows, vector.columns, vector.arraySize}), (std::vector<int>{1, 4, 1}));
    // A record only describes the shape; GetValue finds its floats, and their number is rows times
    // columns, here 4.
    EXPECT_EQ(std::vector<float>(block.GetValue(vector), block.GetValue(vector) + 4), (std::vector<float>{5, 2, 3, 4}));
    const PropertyBlockRecord& matrix = block.GetProperties()[1];
    EXPECT_EQ(matrix.name, FastPropertyName("_ProbeMatrix").index);
    EXPECT_EQ((std::vector<int>{matrix.rows, matrix.columns, matrix.arraySize}), (std::vector<int>{4, 4, 1}));
    std::vector<float> columns(16, 0.0f);
    // Matrix values are stored column by column, so m01 lies at 1 * 4 + 0 = 4.
    columns[4] = 5.0f; // m01: column 1, row 0
    EXPECT_EQ(std::vector<float>(block.GetValue(matrix), block.GetValue(matrix) + 16), columns);
    const PropertyBlockRecord& single = block.GetProperties()[2];
    EXPECT_EQ((std::vector<int>{single.rows, single.columns}), (std::vector<int>{1, 1}));
    EXPECT_EQ(*block.GetValue(single), 5.0f);
}

TEST_F(MaterialShaderBindingTest, RendererSettingsPlacementAndRefusals)
{
    MeshRenderer* renderer = NewRenderer(Vector3f(2, 3, 4));
    ASSERT_NE(renderer, nullptr);
    MonoObject* wrapper = GetScriptWrapper(renderer);
    // Both values are tried because a flag that ignored its setter would still match one of them
    // by its default.
    for (bool value : {false, true})
        EXPECT_EQ(Ints("RendererFlags", {wrapper, &value}), std::vector<int>(3, value ? 1 : 0));

    Transform* anchor = NewTransform("Anchor", nullptr, Vector3f(0, 0, 0));
    Transform* root = NewTransform("Root", nullptr, Vector3f(0, 0, 0));
    MonoObject* pair = Call("RendererTransforms", {wrapper, GetScriptWrapper(anchor), GetScriptWrapper(root)});
    // The pair comes back as the wrappers that were passed in, anchor first and root second.
    EXPECT_EQ(ArrayOf<MonoObject*>(pair), (std::vector<MonoObject*>{GetScriptWrapper(anchor), GetScriptWrapper(root)}));
    EXPECT_EQ(renderer->GetLightProbeAnchor().GetInstanceID(), anchor->GetInstanceID());
    // Null is a valid argument for both and clears the reference, which then reads as instance ID
    // 0.
    pair = Call("RendererTransforms", {wrapper, nullptr, nullptr});
    EXPECT_EQ(ArrayOf<MonoObject*>(pair), (std::vector<MonoObject*>{nullptr, nullptr}));
    EXPECT_EQ(renderer->GetStaticBatchRoot().GetInstanceID(), 0);

    // Lightmap indices 0..255 are kept (255 meaning none); others are refused with an error and mean none.
    LogCapture log;
    float tiling = 2.0f;
    // Index 3 comes back as 3. The other four read -1: 255 because it is the stored value for
    // none, 300 and -7 because they are refused. The tiling values are the same in each round, so
    // a refused index does not spoil them.
    for (auto [index, read] : {std::pair{3, 3}, {-1, -1}, {255, -1}, {300, -1}, {-7, -1}})
        EXPECT_EQ(Floats("RendererLightmap", {wrapper, &index, &tiling}),
                  (std::vector<float>{float(read), 2, 2, 0.5f, 0.25f, 0, 0, 0}))
            << index;
    EXPECT_NE(log.Text().find("Lightmap index must be less than 256"), std::string::npos) << log.Text();

    // A unit cube mesh at (2, 3, 4): the world box and both matrices follow the transform.
    ASSERT_NO_FATAL_FAILURE(GiveCubeMesh(*renderer));
    // The box centre is the position plus 0.5, which is (2.5, 3.5, 4.5), and the half size stays
    // 0.5. The last six values are the translations of the two matrices: (2, 3, 4) to the world
    // and, as its inverse, (-2, -3, -4) back.
    EXPECT_EQ(Floats("RendererPlacement", {wrapper}),
              (std::vector<float>{2.5f, 3.5f, 4.5f, 0.5f, 0.5f, 0.5f, 2, 3, 4, -2, -3, -4}));

    DestroyObjectImmediately(renderer);
    bool value = true;
    EXPECT_EQ(Call("RendererFlags", {wrapper, &value}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
    EXPECT_EQ(Call("RendererPlacement", {wrapper}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}
} // namespace bindingtest

namespace bindingtest
{
// The steps share one recorded call list, one log and the last applied pass, which outlives a
// single script call, so their order cannot be changed freely.
TEST_F(MaterialShaderBindingTest, RenderDrawsWithTheLastAppliedPass)
{
    MeshRenderer* renderer = NewRenderer(Vector3f(2, 3, 4));
    ASSERT_NE(renderer, nullptr);
    ASSERT_NO_FATAL_FAILURE(GiveCubeMesh(*renderer));
    Material* material = NewMaterial();
    ASSERT_NE(material, nullptr);
    MonoObject* wrapper = GetScriptWrapper(renderer);
    MonoObject* materialWrapper = GetScriptWrapper(material);
    // The matrix is written column by column, so the translation (2, 3, 4) stands in its last
    // column. The text stops after the matrix because the call has further arguments that do not
    // matter here.
    const std::string placed = "SetWorldMatrixAndKind([1 0 0 0 0 1 0 0 0 0 1 0 2 3 4 1]";

    // Before any pass is applied nothing is drawn.
    LastScriptAppliedPass() = ScriptAppliedPass();
    LogCapture log;
    // With a pass of -1 the script applies no pass itself and draws with whatever was applied
    // last; 0 applies the first pass.
    int noPass = -1, pass = 0, subset = 0;
    m_Device->ClearCalls();
    Call("RenderSubset", {wrapper, materialWrapper, &noPass, &subset});
    EXPECT_NE(log.Text().find("Render requires material.SetPass before!"), std::string::npos) << log.Text();
    EXPECT_TRUE(m_Device->CallsNamed("SetWorldMatrixAndKind").empty());

    // Placed by the renderer's transform; the matrices the device had come back afterwards.
    Matrix4x4f world = Matrix4x4f::identity, view = Matrix4x4f::identity;
    // Neither matrix is left at identity, so a draw that reset them instead of restoring them
    // would be noticed.
    world.Get(0, 3) = 9.0f;
    view.Get(1, 3) = -5.0f;
    // Loading the view resets the world matrix, so the world goes second.
    m_Device->LoadViewMatrix(view.GetPtr());
    m_Device->LoadWorldMatrix(world.GetPtr());
    // Drops the calls made by loading the matrices, so that the placements counted below come from
    // the draws alone.
    m_Device->ClearCalls();
    Call("RenderSubset", {wrapper, materialWrapper, &pass, &subset});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    const std::vector<std::string> placements = m_Device->CallsNamed("SetWorldMatrixAndKind");
    ASSERT_EQ(placements.size(), 1u) << ::testing::PrintToString(m_Device->Calls());
    // rfind with position 0 matches only at the start, so this tests for a prefix.
    EXPECT_EQ(placements[0].rfind(placed, 0), 0u) << placements[0];
    EXPECT_EQ(std::vector<float>(m_Device->ReadWorldMatrix(), m_Device->ReadWorldMatrix() + 16),
              std::vector<float>(world.GetPtr(), world.GetPtr() + 16));
    EXPECT_EQ(std::vector<float>(m_Device->ReadViewMatrix(), m_Device->ReadViewMatrix() + 16),
              std::vector<float>(view.GetPtr(), view.GetPtr() + 16));

    // Subsets past the mesh's draw its last one; the pass stays applied for further draws.
    subset = 7;
    Call("RenderSubset", {wrapper, materialWrapper, &noPass, &subset});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    // The list has not been cleared since the first draw, so 2 means one more placement.
    EXPECT_EQ(m_Device->CallsNamed("SetWorldMatrixAndKind").size(), 2u);

    // Once the pass's shader is gone, so is the pass.
    DestroyObjectImmediately(material->GetShader());
    // The material is still alive and only its shader is gone, yet the applied pass no longer
    // counts: the call logs the message and draws nothing.
    Call("RenderSubset", {wrapper, materialWrapper, &noPass, &subset});
    const std::string text = log.Text();
    // The log still holds the message from the first step, so the search goes on behind it for a
    // second one.
    const std::size_t first = text.find("Render requires material.SetPass before!");
    EXPECT_NE(text.find("Render requires material.SetPass before!", first + 1), std::string::npos) << text;
    EXPECT_EQ(m_Device->CallsNamed("SetWorldMatrixAndKind").size(), 2u);

    DestroyObjectImmediately(renderer);
    // A missing renderer raises an exception, unlike a missing pass, which is only logged.
    Call("RenderSubset", {wrapper, materialWrapper, &noPass, &subset});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}
} // namespace bindingtest
