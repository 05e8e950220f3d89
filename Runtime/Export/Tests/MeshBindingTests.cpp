// Mesh channels, strips, skin and mesh filters driven from scripts, and the mesh calls this player refuses.

#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Filters/Deformation/SkinnedMeshRenderer.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Filters/Mesh/Stripifier.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Mono/GameObjectScriptHelpers.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Testing/LogCapture.h"
#include "Testing/ObjectsOfClassCleanup.h"

#include <algorithm>
#include <array>
#include <climits>

namespace bindingtest
{
// Fixture for the mesh tests. Tests hold managed wrappers and pass them to script probes, then use
// MeshOf to inspect the native mesh behind a wrapper. The other helpers build managed int arrays,
// unbox ints and bring triangle lists into a comparable form.
class MeshBindingTest : public BindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Renderer();
        RegisterClass_MeshRenderer();
        RegisterClass_SkinnedMeshRenderer();
        RegisterClass_MeshFilter();
        RegisterClass_Mesh();
    }

    void SetUp() override
    {
        // As the player does at start-up, so Optimize can build strips.
        InstallMeshStripifier();
        BindingTest::SetUp();
    }

    // Script-made meshes belong to no game object here, so they are destroyed by class, before the
    // base fixture takes down what it set up.
    void TearDown() override
    {
        DestroyObjectsOfClassForTests(kClassIDMesh);
        BindingTest::TearDown();
    }

    // A script's unit quad: four vertices, triangles 0 1 2 0 2 3.
    MonoObject* NewQuad()
    {
        // A non-fatal check, because the fatal googletest assertions work only in functions
        // returning void. Callers therefore get the null back if the probe raised.
        MonoObject* wrapper = Call("NewQuad");
        EXPECT_NE(wrapper, nullptr) << m_LastException;
        return wrapper;
    }

    // Looks the mesh up by instance ID on each call instead of keeping a pointer. The cast is
    // unchecked, so the wrapper must be one for a Mesh.
    static Mesh* MeshOf(MonoObject* wrapper)
    {
        return static_cast<Mesh*>(Object::FindByInstanceID(ManagedWrapperInstanceID(wrapper)));
    }

    static MonoArray* IntArray(std::initializer_list<int> values)
    {
        MonoArray* array = gMono.mono_array_new(gMono.mono_domain_get(), gMono.mono_get_int32_class(), values.size());
        // Ints are plain values, so they can be copied straight into the array's storage; an array
        // of object references would need the runtime's write barrier.
        std::copy(values.begin(), values.end(), static_cast<int*>(ManagedArrayData(array)));
        return array;
    }

    static int IntResult(MonoObject* result)
    {
        // A null result becomes -1, which cannot be confused with a count of 0.
        return result != nullptr ? *static_cast<int*>(ManagedObjectPayload(result)) : -1;
    }

    // Each triangle turned to start at its smallest index (winding kept), in sorted order: what a list and a strip
    // of the same faces have in common.
    static std::vector<std::array<int, 3>> Faces(const std::vector<int>& indices)
    {
        std::vector<std::array<int, 3>> faces;
        // Writing the bound as t + 2 < size avoids unsigned underflow on an empty list and ignores
        // a trailing partial triangle.
        for (std::size_t t = 0; t + 2 < indices.size(); t += 3)
        {
            std::array<int, 3> face = {indices[t], indices[t + 1], indices[t + 2]};
            // Rotating keeps the winding where sorting the three would lose it: 2 3 0 becomes 0 2
            // 3, while the opposite face 0 3 2 stays different.
            std::rotate(face.begin(), std::min_element(face.begin(), face.end()), face.end());
            faces.push_back(face);
        }
        std::sort(faces.begin(), faces.end());
        return faces;
    }

    // The components (i + 1) * 10 + c that the channel probe writes, for count vertices of width components.
    static std::vector<float> ChannelValues(int count, int width)
    {
        // For width 2, vertex 0 gives 10 11 and vertex 1 gives 20 21, so a swapped component or a
        // shifted vertex shows up in the comparison.
        std::vector<float> values;
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < width; ++c)
                values.push_back(float((i + 1) * 10 + c));
        return values;
    }
};

TEST_F(MeshBindingTest, ChannelsRoundTripAndWrongLengthsKeepTheOldData)
{
    MonoObject* quad = NewQuad();
    struct Case
    {
        int channel;
        const char* name;
        int width;
    };
    // The numbers are the probe's own channel selectors, with 2 used for colours below. Width is
    // the number of floats per vertex.
    for (const Case& c : {Case{0, "tangents", 4}, Case{1, "uv2", 2}})
    {
        SCOPED_TRACE(c.name);
        int channel = c.channel, four = 4, three = 3;
        EXPECT_EQ(Floats("ChannelRoundTrip", {quad, &channel, &four}), ChannelValues(4, c.width));
        LogCapture log;
        // Three entries for four vertices are refused, so the probe reads back the four written
        // just before.
        EXPECT_EQ(Floats("ChannelRoundTrip", {quad, &channel, &three}), ChannelValues(4, c.width));
        EXPECT_NE(log.Text().find(std::string("Mesh.") + c.name +
                                  " is out of bounds. The supplied array needs to be the same size as the "
                                  "Mesh.vertices array."),
                  std::string::npos)
            << log.Text();
    }

    // Colours come back in red, green, blue, alpha order, also once the mesh holds them in the device's order.
    const std::vector<float> colors = {0, 51, 255, 0, 1, 51, 255, 0, 2, 51, 255, 0, 3, 51, 255, 0};
    int colorChannel = 2, four = 4, five = 5;
    EXPECT_EQ(Floats("ChannelRoundTrip", {quad, &colorChannel, &four}), colors);
    // Puts the stored colours into the form used for rendering. The read that follows must convert
    // back, or red and blue could come out exchanged; red runs from 0 to 3 and blue is 255, so an
    // exchange would be visible.
    MeshOf(quad)->PrepareChannelsForRendering(1u << kVertexChannelColor);
    EXPECT_EQ(Floats("ChannelRoundTrip", {quad, &colorChannel, &four}), colors);
    LogCapture log;
    EXPECT_EQ(Floats("ChannelRoundTrip", {quad, &colorChannel, &five}), colors);
    EXPECT_NE(log.Text().find("Mesh.colors is out of bounds"), std::string::npos) << log.Text();

    // A mesh without the channel gives an empty array; a destroyed mesh raises.
    MonoObject* bare = Call("NewMesh");
    // The new mesh has no tangents, and reading them is not an error: the length is 0, not the -1
    // that IntResult gives for a failed call.
    EXPECT_EQ(IntResult(Call("TangentCount", {bare})), 0);
    DestroyObjectImmediately(MeshOf(quad));
    // The managed wrapper outlives the native mesh, so the call can still be made; it raises and
    // returns null.
    EXPECT_EQ(Call("TangentCount", {quad}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(MeshBindingTest, BoundsNormalsAndClear)
{
    MonoObject* quad = NewQuad();
    // The set box stays until recalculated from the positions; Clear leaves no vertices.
    EXPECT_EQ(Floats("BoundsSteps", {quad}), (std::vector<float>{5, 6, 7, 1, 2, 3, 0.5f, 0.5f, 0, 0.5f, 0.5f, 0, 0}));
    MonoObject* other = NewQuad();
    // The quad lies in the xy plane, so its four normals are the same unit z vector.
    EXPECT_EQ(Floats("RecalculatedNormals", {other}), (std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1}));
}

TEST_F(MeshBindingTest, StripsAndRefusedIndexRanges)
{
    MonoObject* quad = NewQuad();
    const std::vector<std::array<int, 3>> quadFaces = {{0, 1, 2}, {0, 2, 3}};
    int zero = 0;
    // A list submesh has no strip; Optimize turns it into one with the same faces.
    EXPECT_EQ(Ints("GetTriangleStrip", {quad, &zero}), std::vector<int>{});
    // The probe returns the strip, then -1, then the triangle list; -1 can serve as the separator
    // because it is never a valid index.
    const std::vector<int> optimized = Ints("OptimizedStrip", {quad});
    const auto separator = std::find(optimized.begin(), optimized.end(), -1);
    // Must be fatal: the next line steps one past the separator, which would be invalid if none
    // was found.
    ASSERT_NE(separator, optimized.end());
    EXPECT_EQ(Faces(std::vector<int>(separator + 1, optimized.end())), quadFaces);
    // A strip of n indices describes n - 2 triangles, so two faces need at least four.
    EXPECT_GE(separator - optimized.begin(), 4);

    Call("SetTriangleStrip", {quad, IntArray({0, 1, 2, 3}), &zero});
    EXPECT_EQ(Ints("GetTriangleStrip", {quad, &zero}), (std::vector<int>{0, 1, 2, 3}));
    // Each second triangle of a strip has its winding reversed. The strip 0 1 2 3 gives 0 1 2 and
    // then 2 1 3, which Faces rotates to 1 3 2.
    EXPECT_EQ(Faces(Ints("MeshTriangles", {quad})), (std::vector<std::array<int, 3>>{{0, 1, 2}, {1, 3, 2}}));

    LogCapture log;
    // The quad has one submesh, so index 0 is the only valid one and these two lie just outside on
    // either side.
    for (int submesh : {-1, 1})
    {
        EXPECT_EQ(Ints("GetTriangleStrip", {quad, &submesh}), std::vector<int>{});
        EXPECT_NE(log.Text().find("Failed getting triangles. Submesh index is out of bounds."), std::string::npos);
    }
    // Indices past the vertices, a list that is not whole triangles, a missing submesh: refused, the strip stays.
    bool list = false, strip = true;
    int one = 1;
    // With four vertices the valid indices are 0 to 3, so 7 and -1 fail at either end. Four
    // indices are fine for a strip but not for a list, and submesh 1 does not exist yet.
    Call("SetTriangleStrip", {quad, IntArray({0, 1, 2, 7}), &zero});
    Call("SetTrianglesDirect", {quad, IntArray({0, 1, 2, -1}), &strip, &zero});
    Call("SetTrianglesDirect", {quad, IntArray({0, 1, 2, 3}), &list, &zero});
    Call("SetTrianglesDirect", {quad, IntArray({0, 1, 2}), &list, &one});
    // These refusals are only logged, unlike the bad submesh counts further down, which raise an
    // exception.
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_EQ(Ints("GetTriangleStrip", {quad, &zero}), (std::vector<int>{0, 1, 2, 3}));
    for (const char* refusal : {"Failed setting triangles. Some indices are referencing out of bounds vertices.",
                                "Failed setting triangles. The number of supplied triangle indices must be a multiple "
                                "of 3.",
                                "Failed setting triangles. Submesh index is out of bounds."})
        EXPECT_NE(log.Text().find(refusal), std::string::npos) << refusal;

    // The direct setter takes lists and strips, here into a second submesh.
    int two = 2;
    // Raising the count keeps submesh 0, whose strip still contributes two of the three faces
    // checked below.
    Call("SetSubMeshCount", {quad, &two});
    Call("SetTrianglesDirect", {quad, IntArray({2, 3, 0}), &list, &one});
    // The submesh now holds a list, so asking for its strip gives an empty array, as for the fresh
    // quad.
    EXPECT_EQ(Ints("GetTriangleStrip", {quad, &one}), std::vector<int>{});
    EXPECT_EQ(Faces(Ints("MeshTriangles", {quad})), (std::vector<std::array<int, 3>>{{0, 1, 2}, {0, 2, 3}, {1, 3, 2}}));
    // Replaces the list in submesh 1 with a strip; the flag passed with the indices decides how
    // they are stored.
    Call("SetTrianglesDirect", {quad, IntArray({3, 2, 1, 0}), &strip, &one});
    EXPECT_EQ(Ints("GetTriangleStrip", {quad, &one}), (std::vector<int>{3, 2, 1, 0}));

    // A count the engine cannot hold is the script's error, not the process's end.
    for (int count : {INT_MAX, Mesh::kMaxSubMeshCount + 1, -1})
    {
        Call("SetSubMeshCount", {quad, &count});
        EXPECT_EQ(m_LastException, "System.ArgumentException: Mesh.subMeshCount must lie between 0 and 65536") << count;
        // The rejected count must leave the mesh as it was, with the two submeshes set above.
        EXPECT_EQ(MeshOf(quad)->GetSubMeshCount(), 2) << count;
    }
}

TEST_F(MeshBindingTest, SkinAndBindPoses)
{
    MonoObject* quad = NewQuad();
    std::vector<float> weights;
    // Each vertex gets eight floats: four weights i to i + 0.75, then four bone indices from 4i.
    // The weights need not sum to 1, because the round trip is expected to return them
    // unnormalised.
    for (int i = 0; i < 4; ++i)
        for (float value : {float(i), i + 0.25f, i + 0.5f, i + 0.75f, float(i * 4), float(i * 4 + 1), float(i * 4 + 2),
                            float(i * 4 + 3)})
            weights.push_back(value);
    int four = 4, three = 3, zero = 0;
    EXPECT_EQ(Floats("BoneWeightRoundTrip", {quad, &four}), weights);
    ASSERT_EQ(MeshOf(quad)->GetSkin().size(), 4u);
    // Checked on the native side too: vertex 3 has bone indices 12 to 15, so slot 2 holds 14.
    EXPECT_EQ(MeshOf(quad)->GetSkin()[3].boneIndex[2], 14);

    LogCapture log;
    EXPECT_EQ(Floats("BoneWeightRoundTrip", {quad, &three}), weights);
    EXPECT_NE(log.Text().find("Mesh.boneWeights is out of bounds. The supplied array needs to be the same size as "
                              "the Mesh.vertices array."),
              std::string::npos)
        << log.Text();
    // An empty array is the exception to the length rule: it removes the skin instead of being
    // refused.
    EXPECT_EQ(Floats("BoneWeightRoundTrip", {quad, &zero}), std::vector<float>{});

    int two = 2, none = -1;
    // Bind poses are not tied to the vertex count, so two are accepted on a mesh of four vertices.
    // The second has its translation 1 2 3 in elements 12 to 14, column by column like the other
    // matrices.
    EXPECT_EQ(Floats("BindposeRoundTrip", {quad, &two}),
              (std::vector<float>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                  1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}));
    EXPECT_EQ(MeshOf(quad)->GetBindposes().size(), 2u);
    EXPECT_EQ(Floats("BindposeRoundTrip", {quad, &none}), std::vector<float>{});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
}

TEST_F(MeshBindingTest, MeshFilterSharedAndOwnMeshes)
{
    Transform* transform = NewTransform("Filtered", nullptr, Vector3f(0, 0, 0));
    auto* filter = static_cast<MeshFilter*>(AddComponentByName(transform->GetGameObject(), "MeshFilter"));
    ASSERT_NE(filter, nullptr);
    MonoObject* wrapper = GetScriptWrapper(filter);
    // A filter without a mesh returns null, and the exception check after it tells this from a
    // failed call.
    EXPECT_EQ(Call("FilterSharedMesh", {wrapper}), nullptr);
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;

    MonoObject* quad = NewQuad();
    MeshOf(quad)->SetName("Quad");
    Call("SetFilterSharedMesh", {wrapper, quad});
    // Compares managed object pointers: the script must get back the very wrapper it assigned, not
    // a second one for the same mesh.
    EXPECT_EQ(Call("FilterSharedMesh", {wrapper}), quad);

    // The filter's own copy replaces the shared mesh and is handed out again on later calls.
    MonoObject* own = Call("FilterMesh", {wrapper});
    ASSERT_NE(own, nullptr) << m_LastException;
    EXPECT_NE(own, quad);
    EXPECT_STREQ(MeshOf(own)->GetName(), "Quad Instance");
    EXPECT_EQ(MeshOf(own)->GetVertexCount(), 4);
    // Asking for the filter's own mesh changed the filter: its shared mesh is now the copy, and
    // the original quad is no longer referenced by it.
    EXPECT_EQ(Call("FilterSharedMesh", {wrapper}), own);
    EXPECT_EQ(Call("FilterMesh", {wrapper}), own);

    // A destroyed mesh argument counts as none.
    MonoObject* gone = NewQuad();
    DestroyObjectImmediately(MeshOf(gone));
    Call("SetFilterMesh", {wrapper, gone});
    // Instance ID 0 means no object. The filter held its own copy until now, so this also shows
    // that the assignment cleared it.
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), 0);
    Call("SetFilterSharedMesh", {wrapper, quad});
    EXPECT_EQ(filter->GetSharedMesh().GetInstanceID(), MeshOf(quad)->GetInstanceID());

    // A destroyed filter raises, in contrast to a destroyed mesh passed as an argument, which is
    // taken as null.
    DestroyObjectImmediately(filter);
    EXPECT_EQ(Call("FilterMesh", {wrapper}), nullptr);
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(MeshBindingTest, SkinnedRendererPropertiesReachTheRenderer)
{
    Transform* transform = NewTransform("Skinned", nullptr, Vector3f(0, 0, 0));
    auto* renderer =
        static_cast<SkinnedMeshRenderer*>(AddComponentByName(transform->GetGameObject(), "SkinnedMeshRenderer"));
    ASSERT_NE(renderer, nullptr);
    Transform* a = NewTransform("A", transform, Vector3f(1, 0, 0));
    Transform* b = NewTransform("B", transform, Vector3f(2, 0, 0));
    MonoObject* quad = NewQuad();
    // Bones a and b are passed in, and the checks below find three slots with b last and an empty
    // one in the middle.
    EXPECT_EQ(Floats("SkinnedRoundTrip", {GetScriptWrapper(renderer), quad, GetScriptWrapper(a), GetScriptWrapper(b)}),
              (std::vector<float>{1, 2, 3, 1, 1, 1, 1, 2, 3}))
        << m_LastException;
    EXPECT_EQ(renderer->GetCachedMesh(), MeshOf(quad));
    EXPECT_EQ(renderer->GetQuality(), 2);
    // Fatal, since the following checks index the bones directly.
    ASSERT_EQ(renderer->GetBones().size(), 3u);
    EXPECT_EQ(renderer->GetBones()[2].GetInstanceID(), b->GetInstanceID());
    // An empty bone keeps its slot. Skin weights refer to bones by position, so dropping it would
    // shift the ones after it.
    EXPECT_TRUE(renderer->GetBones()[1].IsNull());

    // Wrappers that name no renderer raise.
    for (const char* probe : {"SkinnedQuality", "SetSkinnedBones"})
    {
        Call(probe);
        EXPECT_EQ(m_LastException, "System.NullReferenceException: ") << probe;
    }
}

TEST_F(MeshBindingTest, CombineMeshesReadsTheScriptsRecords)
{
    MonoObject* target = NewQuad();
    MonoObject* source = NewQuad();
    Call("CombineMoved", {target, source});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    // The target's wrapper still names the same mesh; combining replaces its contents in place.
    Mesh* combined = MeshOf(target);
    // The target cannot be one of its own sources, so the eight vertices are two copies of the
    // four-vertex source, each in its own submesh.
    ASSERT_EQ(combined->GetVertexCount(), 8);
    ASSERT_EQ(combined->GetSubMeshCount(), 2);
    EXPECT_EQ(combined->GetSubMeshFast(1).firstVertex, 4u);
    // Vertices 0 and 4 are the same source corner in the two copies, so their difference is the
    // relative move of 10 along x.
    EXPECT_EQ(combined->GetVertexBegin()[4].x - combined->GetVertexBegin()[0].x, 10.0f);

    // The target among the sources is refused and logged; a destroyed target raises.
    LogCapture log;
    Call("CombineInto", {target, target});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_NE(log.Text().find("Output mesh can't be the same as one of the input meshes!"), std::string::npos);
    // The refusal comes before the target is touched, so the earlier combined result is still
    // there.
    EXPECT_EQ(MeshOf(target)->GetVertexCount(), 8);
    DestroyObjectImmediately(MeshOf(target));
    Call("CombineInto", {target, source});
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(MeshBindingTest, StaticBatchingStepsReadTheScriptsRecords)
{
    MonoObject* quad = NewQuad();
    MonoObject* combined = Call("StaticBatch", {quad});
    ASSERT_NE(combined, nullptr) << m_LastException;
    Mesh* mesh = MeshOf(combined);
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->GetName(), "Combined Mesh");
    ASSERT_EQ(mesh->GetVertexCount(), 4);
    // The transform in the script's record moves the source by 10 along x, applied to the copied
    // vertices while the source stays where it was.
    EXPECT_EQ(mesh->GetVertexBegin()[0].x - MeshOf(quad)->GetVertexBegin()[0].x, 10.0f);
    // The quad's triangles 0 1 2 0 2 3, flipped.
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    const UInt16* indices = mesh->GetSubMeshIndices(0);
    // Flipping reads the index list back to front, which reverses each triangle's winding and also
    // the order of the triangles: 0 1 2 0 2 3 becomes 3 2 0 2 1 0.
    EXPECT_EQ(std::vector<UInt16>(indices, indices + mesh->GetSubMeshFast(0).indexCount),
              (std::vector<UInt16>{3, 2, 0, 2, 1, 0}));
}
} // namespace bindingtest
