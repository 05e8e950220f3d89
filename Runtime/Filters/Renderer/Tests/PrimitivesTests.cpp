// The built-in primitive meshes as DataForge writes them into the built-in resources file and the engine reads them
// back, and the game objects CreatePrimitive builds from them.

#include "Runtime/Filters/Renderer/Primitives.h"

#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Persistence/DefaultResources.h"
#include "Runtime/Persistence/PersistentManager.h"
#include "Runtime/Shaders/BuiltinShaders.h"
#include "Testing/LogCapture.h"
#include "Testing/TemporaryFolder.h"
#include "Tools/DataForge/ForgeBuiltinShaders.h"

#include <memory>
#include <string>
#include <vector>

namespace
{
// The engine's built-in resources as DataForge writes them, reached through the built-in table.
class PrimitivesTest : public rendertest::RendererTest
{
protected:
    void SetUp() override
    {
        // The base fixture comes first because it registers the classes and installs the device
        // and the scene that the meshes, materials and game objects of these tests rely on.
        RendererTest::SetUp();
        const EngineString path = m_Folder.Path("tavix default resources");
        // A fatal failure here leaves m_Manager empty and skips the test body. TearDown still runs
        // and copes, since resetting an empty pointer does nothing.
        ASSERT_TRUE(
            WriteEngineBuiltinResources(path, dynamic_array<BuiltinResourceObject>(kMemTempAlloc), DataForgeOptions()));
        m_Manager = std::make_unique<PlayerPersistentManager>(2);
        // The remap stands before Initialize so that lookups under the built-in path reach the
        // file just written in the temporary folder.
        m_Manager->SetPathRemap(kBuiltinResourcesPath, path);
        DefaultResources::Instance().Initialize();
    }
    void TearDown() override
    {
        // The table is emptied before the base fixture destroys the leftover objects, and the
        // manager goes last, after both.
        DefaultResources::Instance().Clear();
        RendererTest::TearDown();
        m_Manager.reset();
    }

    static Object* Builtin(SInt32 classID, const char* name)
    {
        return DefaultResources::Instance().GetResource(classID, name);
    }

    TemporaryFolder m_Folder;
    // Reset in TearDown, so the manager is gone before m_Folder is destroyed with the fixture.
    std::unique_ptr<PlayerPersistentManager> m_Manager;
};

// Keeps the order of the components on the game object, so comparing the result also checks the
// order of attachment.
std::vector<std::string> ComponentClassNames(const GameObject& gameObject)
{
    std::vector<std::string> names;
    for (int i = 0; i < gameObject.GetComponentCount(); ++i)
        names.push_back(Object::ClassNameOf(gameObject.GetComponentAtIndex(i)->GetClassID()));
    return names;
}

// Asks the object system instead of the scene, so a game object that was created and then
// abandoned is counted too.
int CountGameObjects()
{
    dynamic_array<Object*> found(kMemTempAlloc);
    Object::FindObjectsOfClass(kClassIDGameObject, &found, false);
    return int(found.size());
}
} // namespace

TEST_F(PrimitivesTest, BuiltinMeshesReadBackClosedAndWoundOutward)
{
    struct Case
    {
        const char* resource;
        int vertices, triangles;
        // Half the size along each axis: the capsule's 1.0 in y means a shape two units tall.
        Vector3f extent;
        bool closed; // every face looks away from the centre
    };
    // The counts include vertices repeated for hard edges: the cube has 6 faces * 4 corners = 24.
    // The plane's numbers fit a grid of 11 * 11 = 121 vertices with 10 * 10 * 2 = 200 triangles.
    const Case kCases[] = {
        {"New-Sphere.fbx", 425, 720, {0.5f, 0.5f, 0.5f}, true},
        {"New-Capsule.fbx", 450, 768, {0.5f, 1.0f, 0.5f}, true},
        {"New-Cylinder.fbx", 100, 96, {0.5f, 1.0f, 0.5f}, true},
        {"Cube.fbx", 24, 12, {0.5f, 0.5f, 0.5f}, true},
        {"New-Plane.fbx", 121, 200, {5.0f, 0.0f, 5.0f}, false},
    };
    // Compared for equality below, so an extra channel fails just as a missing one does.
    const UInt32 kChannels = (1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                             (1u << kVertexChannelTexCoord0) | (1u << kVertexChannelTangent);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.resource);
        auto* mesh = dynamic_cast<Mesh*>(Builtin(kClassIDMesh, c.resource));
        // Null for a missing resource as well as for one of another class. A fatal failure ends
        // the whole test, not just this case.
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->GetVertexCount(), c.vertices);
        EXPECT_EQ(mesh->GetAvailableChannels(), kChannels);
        ASSERT_EQ(mesh->GetSubMeshCount(), 1);
        // The loop below takes three indices per triangle, which is right for a list but not for a
        // strip.
        EXPECT_EQ(mesh->GetSubMeshFast(0).isTriStrip, 0u);
        // Fatal because c.triangles bounds the index loop; a smaller mesh would be read past its
        // end.
        ASSERT_EQ(mesh->GetTriangleCount(), c.triangles);
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_NEAR(mesh->GetBounds().m_Center[axis], 0.0f, 1e-5f);
            EXPECT_NEAR(mesh->GetBounds().m_Extent[axis], c.extent[axis], 1e-5f);
        }

        const UInt16* indices = mesh->GetSubMeshIndices(0);
        StrideIterator<Vector3f> positions = mesh->GetVertexBegin();
        StrideIterator<Vector3f> normals = mesh->GetNormalBegin();
        StrideIterator<Vector4f> tangents = mesh->GetTangentBegin();
        // Faults are summed so that a broken mesh gives one failure instead of thousands.
        int wrong = 0;
        for (int t = 0; t < c.triangles; ++t)
        {
            const UInt16* corner = indices + t * 3;
            const Vector3f p0 = positions[corner[0]];
            // The winding gives the direction: edges (0, 0, 1) and (1, 0, 0) yield (0, 1, 0), a
            // face looking up. A degenerate triangle yields zero and counts as wrong below.
            const Vector3f facing = Cross(positions[corner[1]] - p0, positions[corner[2]] - p0);
            const Vector3f centroid = (p0 + positions[corner[1]] + positions[corner[2]]) / 3.0f;
            // A closed shape surrounds the origin, so the centroid itself points outward. The
            // plane's centroids lie at y = 0, where that product would be zero, so up is used
            // instead.
            const Vector3f outward = c.closed ? centroid : Vector3f(0.0f, 1.0f, 0.0f);
            // Written as a negation so that NaN counts as wrong too.
            if (!(Dot(facing, outward) > 0.0f))
                ++wrong;
            for (int k = 0; k < 3; ++k)
            {
                if (!(Dot(facing, normals[corner[k]]) > 0.0f))
                    ++wrong;
                // Tangents lie in the surface: unit length, across the normal.
                const Vector4f tangent = tangents[corner[k]];
                // The w component is a sign, not part of the direction, so it stays out of the
                // length and must be exactly 1 or -1.
                const Vector3f direction(tangent.x, tangent.y, tangent.z);
                if (std::abs(Magnitude(direction) - 1.0f) > 1e-4f ||
                    std::abs(Dot(direction, normals[corner[k]])) > 1e-4f || std::abs(tangent.w) != 1.0f)
                    ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PrimitivesTest, EachTypeBuildsItsShapeWithTheBuiltinMeshAndDefaultMaterial)
{
    struct Case
    {
        int type;
        const char* name;
        const char* mesh;
    };
    const Case kCases[] = {
        {kPrimitiveSphere, "Sphere", "New-Sphere.fbx"},       {kPrimitiveCapsule, "Capsule", "New-Capsule.fbx"},
        {kPrimitiveCylinder, "Cylinder", "New-Cylinder.fbx"}, {kPrimitiveCube, "Cube", "Cube.fbx"},
        {kPrimitivePlane, "Plane", "New-Plane.fbx"},
    };
    Object* material = Builtin(kClassIDMaterial, kDefaultDiffuseMaterialResource);
    ASSERT_NE(material, nullptr);
    LogCapture log;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        GameObject* gameObject = CreatePrimitive(c.type);
        ASSERT_NE(gameObject, nullptr);
        EXPECT_STREQ(gameObject->GetName(), c.name);
        EXPECT_TRUE(gameObject->IsActive());
        // No collider class is registered here: the shape comes without one.
        EXPECT_EQ(ComponentClassNames(*gameObject),
                  (std::vector<std::string>{"Transform", "MeshFilter", "MeshRenderer"}));
        // Taken from the same table as the primitive's mesh; equal instance IDs mean the shape
        // shares the built-in mesh and holds no copy.
        Object* mesh = Builtin(kClassIDMesh, c.mesh);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(gameObject->FindComponent<MeshFilter>()->GetSharedMesh().GetInstanceID(), mesh->GetInstanceID());
        auto* renderer = gameObject->FindComponent<MeshRenderer>();
        // The renderer keeps its own mesh reference beside the filter's, and both have to name the
        // same object.
        EXPECT_EQ(renderer->GetSharedMesh().GetInstanceID(), mesh->GetInstanceID());
        ASSERT_EQ(renderer->GetMaterialCount(), 1);
        EXPECT_EQ(renderer->GetMaterial(0).GetInstanceID(), material->GetInstanceID());
    }
    // A missing collider class is not an error of the shape.
    EXPECT_EQ(log.Entries(), 0u) << log.Text();
}

TEST_F(PrimitivesTest, TypesOutsideTheFiveCreateNothing)
{
    // Taken as a baseline, so the check holds whatever game objects already exist.
    const int before = CountGameObjects();
    LogCapture log;
    for (int type : {5, -1, 1000})
        EXPECT_EQ(CreatePrimitive(type), nullptr) << type;
    // A null result alone would not show a game object made before the type was rejected; the
    // unchanged count does.
    EXPECT_EQ(CountGameObjects(), before);
    EXPECT_EQ(log.Entries(), 0u);
}
