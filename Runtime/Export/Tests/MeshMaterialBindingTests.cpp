// Meshes, materials and renderers driven from scripts, with the real engine classes registered.

#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/GfxDevice/MaterialPropertyBlock.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Mono/GameObjectScriptHelpers.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"

namespace bindingtest
{
// Fixture that runs the script bindings against real meshes, materials and renderers on a null
// graphics device. Its helpers make an object, partly through probe scripts, and hand back the
// native pointer, so that a test can change the object from one side and check it from the other.
// Scripts reach the object through its wrapper, which carries the instance ID.
class MeshMaterialBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Renderer();
        RegisterClass_MeshRenderer();
        RegisterClass_MeshFilter();
        RegisterClass_Mesh();
        RegisterClass_Material();
        RegisterClass_Shader();
    }

    void SetUp() override
    {
        // Materials build their property sheets against the current device.
        SetGfxDevice(new NullGfxDevice());
        BindingTest::SetUp();
    }

    // Undoes SetUp in reverse: the device was installed first and goes last, after the renderers,
    // the base fixture and the shader class are cleaned up, so that those steps still find a
    // device.
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        BindingTest::TearDown();
        Shader::CleanupClass();
        DestroyGfxDevice();
    }

    // The script constructs the mesh. The native object behind it is found through the instance ID
    // stored in the wrapper, and the cast relies on the script having made a Mesh.
    Mesh* NewScriptMesh()
    {
        MonoObject* wrapper = Call("NewMesh");
        EXPECT_NE(wrapper, nullptr) << m_LastException;
        return static_cast<Mesh*>(Object::FindByInstanceID(ManagedWrapperInstanceID(wrapper)));
    }

    // Adds the component by class name to a fresh game object called "Drawn". The new renderer has
    // no materials yet, which RendererMaterialSlots counts on.
    MeshRenderer* NewRenderer()
    {
        Transform* transform = NewTransform("Drawn", nullptr, Vector3f(0, 0, 0));
        auto* renderer = static_cast<MeshRenderer*>(AddComponentByName(transform->GetGameObject(), "MeshRenderer"));
        EXPECT_NE(renderer, nullptr);
        return renderer;
    }

    // Makes the shader natively and lets the script build a material from it. The source has one
    // colour property and one pass; MaterialsKeepScriptColoursAndQueues depends on that single
    // pass.
    Material* NewMaterial()
    {
        auto* shader =
            static_cast<Shader*>(Object::CreateObjectOfClass(kClassIDShader, 0, kMemBaseObject, kCreateObjectDefault));
        shader->SetScript(EngineString("Shader \"Probe\" { Properties { _Color (\"Main\", Color) = (1,1,1,1) } "
                                       "SubShader { Pass { } } }"));
        MonoObject* wrapper = Call("NewMaterial", {GetScriptWrapper(shader)});
        EXPECT_NE(wrapper, nullptr) << m_LastException;
        return static_cast<Material*>(Object::FindByInstanceID(ManagedWrapperInstanceID(wrapper)));
    }

    // Unboxes an int. A null result, as after an exception, becomes -1, which differs from the
    // counts and queues expected here, as those are zero or more.
    static int IntResult(MonoObject* result)
    {
        return result != nullptr ? *static_cast<int*>(ManagedObjectPayload(result)) : -1;
    }
};

TEST_F(MeshMaterialBindingTest, VerticesUpToTheIndexLimitAreAccepted)
{
    Mesh* mesh = NewScriptMesh();
    ASSERT_NE(mesh, nullptr);
    // Capturing starts after the mesh exists, so the entry count covers the SetVertexCount calls
    // alone.
    LogCapture log;
    MonoObject* wrapper = GetScriptWrapper(mesh);
    int count = 65535;
    EXPECT_EQ(IntResult(Call("SetVertexCount", {wrapper, &count})), 65535);
    EXPECT_EQ(log.Entries(), 0u) << log.Text();
    // One more than the largest accepted count. The call is refused as a whole: the script still
    // reads 65535 vertices, and so does the native mesh below. The 65000 is part of the message
    // text, not the boundary tried here.
    count = 65536;
    EXPECT_EQ(IntResult(Call("SetVertexCount", {wrapper, &count})), 65535);
    EXPECT_NE(log.Text().find("Mesh.vertices is too large. A mesh may not have more than 65000 vertices."),
              std::string::npos)
        << log.Text();
    EXPECT_EQ(mesh->GetVertexCount(), 65535);
}

TEST_F(MeshMaterialBindingTest, ChannelsRoundTripAndMismatchedSizesAreRefused)
{
    Mesh* mesh = NewScriptMesh();
    ASSERT_NE(mesh, nullptr);
    MonoObject* wrapper = GetScriptWrapper(mesh);
    // A new mesh gives scripts an empty array, not null.
    EXPECT_EQ(IntResult(Call("VertexArrayLength", {wrapper})), 0);
    // Four corners of three floats each, flattened to twelve values. The two triangles below share
    // the diagonal from corner 0 to corner 2.
    EXPECT_EQ(Floats("QuadVertices", {wrapper}), (std::vector<float>{0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
    EXPECT_EQ(Ints("Triangles", {wrapper}), (std::vector<int>{0, 1, 2, 0, 2, 3}));

    // Matches the four vertices, so the channel is accepted and reads back as four normals along
    // z.
    int four = 4;
    EXPECT_EQ(Floats("Normals", {wrapper, &four}), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));

    LogCapture log;
    // Three coordinates for four vertices are refused, so the script still reads four pairs, eight
    // floats.
    int shorter = 3;
    // The old coordinates stay.
    EXPECT_EQ(Floats("SetUv", {wrapper, &shorter}), (std::vector<float>{0, 0, 1, 0, 1, 1, 0, 1}));
    EXPECT_NE(log.Text().find("Mesh.uv is out of bounds"), std::string::npos) << log.Text();

    // Indices past the vertices and a submesh that does not exist are refused; the triangles stay.
    MonoArray* outside = gMono.mono_array_new(gMono.mono_domain_get(), gMono.mono_get_int32_class(), 3);
    // Mono zeroes new arrays, so the indices are 0, 0 and 9, and just the last lies past the four
    // vertices.
    static_cast<int*>(ManagedArrayData(outside))[2] = 9;
    // Submesh 0 exists, so there the index 9 is the reason for the refusal; 5 and -1 name
    // submeshes that do not exist.
    for (int submesh : {0, 5, -1})
        Call("SetTriangles", {wrapper, outside, &submesh});
    EXPECT_EQ(Ints("Triangles", {wrapper}), (std::vector<int>{0, 1, 2, 0, 2, 3}));
    // Reading from a submesh that does not exist is milder than a bad write: it answers 0 and
    // raises nothing.
    int missing = -1;
    EXPECT_EQ(IntResult(Call("TriangleCountOf", {wrapper, &missing})), 0);
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;

    // The managed wrapper outlives the native mesh. Using it afterwards has to raise a managed
    // exception instead of reaching freed memory.
    DestroyObjectImmediately(mesh);
    EXPECT_EQ(Call("VertexArrayLength", {wrapper}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(MeshMaterialBindingTest, MaterialsKeepScriptColoursAndQueues)
{
    Material* material = NewMaterial();
    ASSERT_NE(material, nullptr);
    MonoObject* wrapper = GetScriptWrapper(material);
    // These values are exact in binary floating point, so the round trip can be compared with
    // plain equality.
    float r = 0.25f, g = 0.5f, b = 0.75f, a = 1.0f;
    EXPECT_EQ(Floats("ColorRoundTrip", {wrapper, &r, &g, &b, &a}), (std::vector<float>{r, g, b, a}));
    int queue = 2000;
    EXPECT_EQ(IntResult(Call("RenderQueueRoundTrip", {wrapper, &queue})), 2000);
    // Passes outside the shader's are refused with the pass-range error.
    LogCapture log;
    const int passes = IntResult(Call("PassCount", {wrapper}));
    EXPECT_EQ(passes, 1);
    // The two values just outside the valid range: with one pass, 0 is valid, and -1 and 1 are
    // not.
    for (int pass : {-1, passes})
    {
        // A refusal comes back as a boxed false, not as an exception, so the result must be
        // non-null before it is unboxed.
        MonoObject* applied = Call("SetPass", {wrapper, &pass});
        ASSERT_NE(applied, nullptr) << m_LastException;
        EXPECT_FALSE(*static_cast<mono_byte*>(ManagedObjectPayload(applied)));
        const std::string expected = "Trying to access pass " + std::to_string(pass) + ", but material '" +
                                     material->GetName() + "' subshader (0) has only 1 valid passes.";
        EXPECT_NE(log.Text().find(expected), std::string::npos) << log.Text();
    }
    // A null shader raises in the constructor call, and the script returns no material.
    EXPECT_EQ(Call("NewMaterial", {nullptr}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(MeshMaterialBindingTest, RendererMaterialSlots)
{
    MeshRenderer* renderer = NewRenderer();
    ASSERT_NE(renderer, nullptr);
    Material* material = NewMaterial();
    MonoObject* wrapper = GetScriptWrapper(renderer);
    // A renderer without materials answers null and raises nothing.
    EXPECT_EQ(Call("SharedMaterial", {wrapper}), nullptr);
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    Call("SetSharedMaterial", {wrapper, GetScriptWrapper(material)});
    ASSERT_EQ(renderer->GetMaterialCount(), 1);
    // Compares wrapper pointers: the script gets back the very wrapper that it stored.
    EXPECT_EQ(Call("SharedMaterial", {wrapper}), GetScriptWrapper(material));

    Call("SetMaterials", {wrapper, nullptr});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: material array is null");
    EXPECT_EQ(renderer->GetMaterialCount(), 1);

    // A negative slot is refused without touching the slots; a slot past the end grows them.
    int index = -1, subset = 3;
    Call("SetSubsetIndex", {wrapper, &index, &subset});
    EXPECT_EQ(renderer->GetMaterialCount(), 1);
    // The refused call did not create the subset list either; it is still empty.
    EXPECT_TRUE(renderer->GetSubsetIndicesArray().empty());
    // Slot 2 is past the single existing slot, so the renderer grows to three slots, 0 to 2, and
    // the subset list grows with it.
    index = 2;
    Call("SetSubsetIndex", {wrapper, &index, &subset});
    EXPECT_EQ(renderer->GetMaterialCount(), 3);
    ASSERT_EQ(renderer->GetSubsetIndicesArray().size(), 3u);
    EXPECT_EQ(renderer->GetSubsetIndicesArray()[2], 3);

    // A script's block reaches the renderer as a copy; a null block drops it.
    bool clearAfter = false;
    Call("SetBlock", {wrapper, &clearAfter});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    ASSERT_NE(renderer->GetCustomProperties(), nullptr);
    EXPECT_EQ(renderer->GetCustomProperties()->GetProperties().size(), 1u);
    clearAfter = true;
    Call("SetBlock", {wrapper, &clearAfter});
    // A dropped block may show as no property block or as an empty one; both count as cleared.
    EXPECT_TRUE(renderer->GetCustomProperties() == nullptr || renderer->GetCustomProperties()->IsEmpty());

    // The renderer's own copy is a new material that the slot then holds.
    MonoObject* own = Call("OwnMaterial", {wrapper});
    ASSERT_NE(own, nullptr) << m_LastException;
    // An object keeps one wrapper, as the checks above rely on, so a different wrapper means a
    // different material.
    EXPECT_NE(own, GetScriptWrapper(material));
    EXPECT_EQ(Call("SharedMaterial", {wrapper}), own);
}
} // namespace bindingtest
