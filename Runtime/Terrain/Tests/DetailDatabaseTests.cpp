/*
 * Pins down the behaviour of a terrain's detail layers from grid set-up to finished patch mesh.
 * Most cases take one path: build a small hilly terrain, give the database its prototypes, write
 * instance counts with SetLayers, then read them back through patches, layer maps or meshes.
 * Prototypes come before layers because a layer number is checked against the prototype count.
 * Refusals are observed through a LogCapture, which has to exist before the call whose message it
 * counts. The dither case needs no terrain, since it calls a static function.
 */
#include "Runtime/Terrain/DetailDatabase.h"

#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <vector>

using namespace transfertest;

namespace
{
constexpr const char* kSource = "Runtime/Terrain/DetailDatabase";

class DetailDatabaseTest : public TerrainPrefabTest
{
protected:
    // A 64 x 16 x 64 terrain with gentle hills and the given detail grid.
    static TerrainData* Terrain(int resolution, int perPatch)
    {
        // The sample heights run from 0.25 to about 0.336 of the 16 units, so the ground lies
        // between 4 and roughly 5.4 units high. The mesh bounds test relies on that lower figure.
        TerrainData* data = NewTerrainData();
        data->GetHeightmap().SetSize(Vector3f(64.0f, 16.0f, 64.0f));
        std::vector<float> heights(33 * 33);
        // Seven does not divide the row length of 33, so the pattern shifts from row to row and
        // the ground slopes along both axes.
        for (int i = 0; i < 33 * 33; ++i)
            heights[i] = 0.25f + 0.1f * float(i % 7) / 7.0f;
        data->GetHeightmap().SetHeights(0, 0, 33, 33, heights.data(), false);
        data->GetDetailDatabase().SetDetailResolution(resolution, perPatch);
        return data;
    }
    // Grass prototypes drawn as billboards, each with its own small texture.
    static void BillboardPrototypes(DetailDatabase& details, int count)
    {
        std::vector<DetailPrototype> prototypes(count);
        for (int i = 0; i < count; ++i)
        {
            prototypes[i].renderMode = kDetailBillboard;
            // The red channel tells the textures apart, but UInt8 wraps from the sixth prototype
            // on: index 5 gives 300, stored as 44.
            prototypes[i].prototypeTexture =
                PPtr<Texture2D>(NewTexture(8, 8, [&](int, int) { return ColorRGBA32(UInt8(i * 60), 200, 0, 255); }));
        }
        details.SetDetailPrototypes(prototypes.data(), count);
    }
    static std::vector<int> Fill(int count, int value) { return std::vector<int>(count, value); }
    static std::vector<int> Layer(const DetailDatabase& details, int layer)
    {
        // Reads the whole grid at once, row by row: sample (x, y) is element y * resolution + x,
        // so in a grid of 32 the sample (7, 6) is element 199.
        const int resolution = details.GetResolution();
        std::vector<int> map(resolution * resolution, 0);
        details.GetLayer(0, 0, resolution, resolution, layer, map.data());
        return map;
    }
};
} // namespace

TEST_F(DetailDatabaseTest, ResolutionKeepsTheAskedSizeWithinBounds)
{
    const struct
    {
        // The first two numbers are the request, the last two the patches per side and samples per
        // patch that must result. Samples are held within 8 to 1000 first and the resolution is
        // then divided by them: 1024 with 4 becomes 1024 / 8 = 128, while 100 with 2000 becomes
        // 100 / 1000, which is zero patches. An oversized request stops at 512 patches and a
        // negative one gives an empty grid.
        int resolution, perPatch, patches, samples;
    } cases[] = {{1024, 16, 64, 16},   {1024, 4, 128, 8},   {1024, 0, 128, 8},
                 {100, 2000, 0, 1000}, {100000, 8, 512, 8}, {-5, 8, 0, 8}};
    TerrainData* data = NewTerrainData();
    DetailDatabase& details = data->GetDetailDatabase();
    for (const auto& c : cases)
    {
        // The same database is resized for every case, so a large grid followed by an empty one
        // also shows that the patch array shrinks with the request.
        details.SetDetailResolution(c.resolution, c.perPatch);
        EXPECT_EQ(details.GetPatchCount(), c.patches) << c.resolution << " / " << c.perPatch;
        EXPECT_EQ(details.GetPatchSamples(), c.samples) << c.resolution << " / " << c.perPatch;
        EXPECT_EQ(details.GetPatches().size(), std::size_t(c.patches) * c.patches);
    }
}

TEST_F(DetailDatabaseTest, SetLayersWritesClampsAndDropsEmptyLayers)
{
    // 32 samples at 8 per patch make a grid of 4 x 4 patches; patch (0, 0) holds samples 0 to 7 on
    // both axes.
    TerrainData* data = Terrain(32, 8);
    DetailDatabase& details = data->GetDetailDatabase();
    BillboardPrototypes(details, 3);

    // Zeros on a layer no patch lists leave every patch as it was.
    std::vector<int> zeros = Fill(32 * 32, 0);
    details.SetLayers(0, 0, 32, 32, 1, zeros.data());
    for (const DetailPatch& patch : details.GetPatches())
        EXPECT_TRUE(patch.layerIndices.empty() && patch.numberOfObjects.empty());

    // Values out of byte range are clamped; the layer lands in the patches the rectangle touches.
    const int values[4] = {-5, 300, 7, 0};
    // The rectangle covers samples 6 and 7 on both axes, the last ones of patch (0, 0), so patch
    // (1, 1), which starts at sample 8, must not receive layer 2.
    details.SetLayers(6, 6, 2, 2, 2, values);
    details.SetLayers(0, 0, 32, 32, 0, Fill(32 * 32, 3).data());
    const std::vector<int> layer2 = Layer(details, 2);
    EXPECT_EQ(layer2[6 * 32 + 6], 0);
    EXPECT_EQ(layer2[6 * 32 + 7], 255);
    EXPECT_EQ(layer2[7 * 32 + 6], 7);
    EXPECT_EQ(details.GetPatch(0, 0).layerIndices.size(), 2u);
    EXPECT_EQ(details.GetPatch(1, 1).layerIndices.size(), 1u);
    int supported[3] = {};
    // Layer 2 was written before layer 0, yet the supported layers are expected in ascending
    // order.
    EXPECT_EQ(details.GetSupportedLayers(0, 0, 8, 8, supported), 2);
    EXPECT_EQ(supported[0], 0);
    EXPECT_EQ(supported[1], 2);
    // Passing null for the output asks for the count alone. The region starts at sample 8, inside
    // patch (1, 1), where layer 0 is the sole entry.
    EXPECT_EQ(details.GetSupportedLayers(8, 8, 4, 4, nullptr), 1);

    // Clearing layer 2 removes it; layer 0's bytes move down to the first S x S.
    details.SetLayers(0, 0, 32, 32, 2, zeros.data());
    const DetailPatch& patch = details.GetPatch(0, 0);
    ASSERT_EQ(patch.layerIndices.size(), 1u);
    EXPECT_EQ(patch.layerIndices[0], 0);
    // One layer left means 8 x 8 = 64 counts. The first must be layer 0's value 3; a leftover from
    // layer 2 would show up here as 0, its count at that sample.
    ASSERT_EQ(patch.numberOfObjects.size(), 64u);
    EXPECT_EQ(patch.numberOfObjects[0], 3);
    EXPECT_FALSE(details.IsPatchDirty(0, 0));
    details.SetLayers(0, 0, 32, 32, 0, zeros.data());
    EXPECT_EQ(details.GetSupportedLayers(0, 0, 32, 32, nullptr), 0);
}

TEST_F(DetailDatabaseTest, BadLayersAndEmptyGridsAreRefusedWithAnError)
{
    // Resolution 0 gives a grid without patches, so the write and the query below each have
    // nothing to work on and each log the same message, hence the count of two.
    TerrainData* data = Terrain(0, 8);
    DetailDatabase& details = data->GetDetailDatabase();
    BillboardPrototypes(details, 2);
    const int value = 5;
    LogCapture log;
    details.SetLayers(0, 0, 1, 1, 0, &value);
    EXPECT_EQ(details.GetSupportedLayers(0, 0, 1, 1, nullptr), 0);
    EXPECT_EQ(log.Count("Terrain has zero detail resolution", kSource), 2u);

    details.SetDetailResolution(16, 8);
    // With two prototypes the valid layers are 0 and 1. The value 2 is the first one past the end,
    // and 256 would turn into the valid layer 0 if it were cut to eight bits before the check.
    for (int layer : {-1, 2, 256})
        details.SetLayers(0, 0, 1, 1, layer, &value);
    EXPECT_EQ(log.Count("Detail index out of bounds in DetailDatabase.SetLayers", kSource), 3u);
    EXPECT_TRUE(details.IsPatchEmpty(0, 0));

    // The call reports itself as unavailable and leaves both prototypes in place.
    details.RemoveDetailPrototype(0);
    EXPECT_EQ(log.Count("only implemented in editor", kSource), 1u);
    EXPECT_EQ(details.GetDetailPrototypes().size(), 2u);
}

TEST_F(DetailDatabaseTest, PrototypesGetGeometryAndAtlasUvs)
{
    TerrainData* data = Terrain(16, 8);
    DetailDatabase& details = data->GetDetailDatabase();
    // A mesh prototype whose renderer has two materials cannot be drawn: no geometry, no texture, no message.
    Material* material = Material::CreateWithShaderText("Shader \"Test/Rock\" { SubShader { Pass { } } }", 0);
    // The one triangle mesh comes with two materials, the mismatch that the first half of the test
    // depends on.
    GameObject* prefab = Prefab("Rock", TriangleMesh(), {material, material});
    auto* renderer = prefab->FindComponent<MeshRenderer>();

    std::vector<DetailPrototype> prototypes(3);
    prototypes[0].prototypeTexture = PPtr<Texture2D>(NewTexture(8, 8, [](int, int) { return ColorRGBA32(); }));
    prototypes[1].prototypeTexture = PPtr<Texture2D>(NewTexture(8, 8, [](int, int) { return ColorRGBA32(); }));
    prototypes[2].usePrototypeMesh = 1;
    prototypes[2].prototype = PPtr<GameObject>(prefab);
    LogCapture log;
    details.SetDetailPrototypes(prototypes.data(), 3);
    // This is a reference, not a copy: the checks after RefreshPrototypes read the rebuilt
    // geometry through it.
    const EngineVector<DetailPrototype>& refreshed = details.GetDetailPrototypes();
    EXPECT_TRUE(refreshed[2].vertices.empty());
    EXPECT_EQ(log.Entries(), 0u);

    // The two billboards sit side by side in a 16 x 8 atlas: their unit uvs land in their halves.
    ASSERT_NE(details.GetAtlasTexture(), nullptr);
    EXPECT_EQ(details.GetAtlasTexture()->GetDataWidth(), 16);
    // Each billboard is a quad of four corners. The second texture starts at pixel 8 of 16, so its
    // corner (0, 0) maps to u = 0.5, and the first texture's corner (1, 1) ends at that same u.
    ASSERT_EQ(refreshed[1].uvs.size(), 4u);
    EXPECT_EQ(refreshed[0].uvs[2], Vector2f(0.5f, 1.0f));
    EXPECT_EQ(refreshed[1].uvs[0], Vector2f(0.5f, 0.0f));
    EXPECT_EQ(refreshed[1].colors[0].a, 0);
    EXPECT_EQ(refreshed[1].colors[1].a, 255);

    // With one material the mesh is taken, white where it has no colours and facing up where it has no normals.
    renderer->SetMaterialCount(1);
    details.RefreshPrototypes();
    ASSERT_EQ(refreshed[2].vertices.size(), 3u);
    EXPECT_EQ(refreshed[2].triangles.size(), 3u);
    EXPECT_EQ(refreshed[2].colors[1].GetUInt32(), ColorRGBA32(255, 255, 255, 255).GetUInt32());
    EXPECT_EQ(refreshed[2].normals[2], Vector3f(0, 1, 0));
}

TEST_F(DetailDatabaseTest, LoadedLayersWithUnknownPrototypesAreDropped)
{
    TerrainData* source = Terrain(16, 8);
    DetailDatabase& details = source->GetDetailDatabase();
    BillboardPrototypes(details, 2);
    // The layers get different counts, 1 and 2, so the last check can tell which layer's values
    // survived.
    details.SetLayers(0, 0, 16, 16, 0, Fill(256, 1).data());
    details.SetLayers(0, 0, 16, 16, 1, Fill(256, 2).data());
    // The stored form then names layer 1 while holding one prototype.
    std::vector<DetailPrototype> one(1);
    // Shrinking the prototype list leaves the patches naming layer 1, which is how the
    // inconsistent stored form comes about.
    details.SetDetailPrototypes(one.data(), 1);
    const StoredForm stored = Store(*source);

    TerrainData* loaded = NewResetObject<TerrainData>(kMemTerrain);
    ASSERT_TRUE(ReadThrough(Reader::kBinary, *loaded, stored));
    LogCapture log;
    // Loading succeeds as it is; the damaged layers are found and dropped when the object awakes.
    loaded->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_EQ(log.Count("Terrain detail layers are damaged; the unusable ones were dropped.", kSource), 1u);
    const DetailDatabase& copy = loaded->GetDetailDatabase();
    for (const DetailPatch& patch : copy.GetPatches())
    {
        ASSERT_EQ(patch.layerIndices.size(), 1u);
        // Dropping a layer must also drop its counts: two layers of 64 become 64, keeping both
        // arrays in step.
        EXPECT_EQ(patch.numberOfObjects.size(), 64u);
    }
    EXPECT_EQ(Layer(copy, 0)[17], 1);
}

TEST(DetailInstanceCountTest, DitherSpreadsFractionalDensities)
{
    int full = 0, half = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            // The comparison adds one for each sample that keeps its full count, so full density
            // must score on all 64 samples. At half density a single instance becomes 0 or 1, and
            // the sum over the 8 x 8 block has to be exactly half.
            full += DetailDatabase::DitheredInstanceCount(255, 1.0f, x, y) == 255;
            half += DetailDatabase::DitheredInstanceCount(1, 0.5f, x, y);
        }
    EXPECT_EQ(full, 64);
    EXPECT_EQ(half, 32);
    // Entry 33 (row 1, column 0) is the smallest that rounds up.
    EXPECT_EQ(DetailDatabase::DitheredInstanceCount(1, 0.5f, 1, 0), 1);
    EXPECT_EQ(DetailDatabase::DitheredInstanceCount(1, 0.5f, 0, 1), 1);
    EXPECT_EQ(DetailDatabase::DitheredInstanceCount(1, 0.5f, 0, 0), 0);
}

TEST_F(DetailDatabaseTest, PatchMeshesArePlacedTheSameEveryBuild)
{
    TerrainData* data = Terrain(32, 8);
    DetailDatabase& details = data->GetDetailDatabase();
    BillboardPrototypes(details, 1);
    // Samples 8 to 15 are patch (1, 1) alone. On a 64 unit terrain with 4 patches per side it
    // spans 16 to 32 units on x and z, the limits checked below.
    details.SetLayers(8, 8, 8, 8, 0, Fill(64, 2).data());
    const Vector3f size = data->GetHeightmap().GetSize();

    // Layers of another mode give no mesh.
    EXPECT_EQ(details.BuildPatchMesh(1, 1, size, kDetailMeshGrass, 1.0f), nullptr);
    EXPECT_EQ(details.BuildPatchMesh(0, 0, size, kDetailBillboard, 1.0f), nullptr);

    Mesh* first = details.BuildPatchMesh(1, 1, size, kDetailBillboard, 1.0f);
    Mesh* again = details.BuildPatchMesh(1, 1, size, kDetailBillboard, 1.0f);
    ASSERT_NE(first, nullptr);
    // 64 samples with 2 instances each, at 4 vertices per quad, make 512 vertices.
    ASSERT_EQ(first->GetVertexCount(), 64 * 2 * 4);
    ASSERT_EQ(again->GetVertexCount(), first->GetVertexCount());
    auto va = first->GetVertexBegin(), vb = again->GetVertexBegin();
    auto ta = first->GetTangentBegin(), tb = again->GetTangentBegin();
    auto ca = first->GetColorBegin(), cb = again->GetColorBegin();
    for (int i = 0; i < first->GetVertexCount(); ++i, ++va, ++vb, ++ta, ++tb, ++ca, ++cb)
    {
        ASSERT_EQ(*va, *vb) << i;
        ASSERT_EQ(*ta, *tb) << i;
        ASSERT_EQ(ca->GetUInt32(), cb->GetUInt32()) << i;
    }
    // Every instance stands inside its patch, on the ground, its four corners at one spot.
    for (auto it = first->GetVertexBegin(); it != first->GetVertexEnd(); ++it)
    {
        EXPECT_GE(it->x, 16.0f);
        EXPECT_LE(it->x, 32.0f);
        EXPECT_GE(it->z, 16.0f);
        EXPECT_LE(it->z, 32.0f);
        // The height lookup takes coordinates from 0 to 1 across the terrain, hence the division
        // by its 64 unit size.
        EXPECT_NEAR(it->y, data->GetHeightmap().GetInterpolatedHeight(it->x / 64.0f, it->z / 64.0f), 1e-4f);
    }
    // The bounds leave room for the billboards to grow up and sideways (at most 2 high, 1 wide each side).
    EXPECT_GE(first->GetBounds().GetMax().y, 2.0f + 4.0f);
}

TEST_F(DetailDatabaseTest, PatchMeshesStopAtTheVertexLimit)
{
    // 100 x 100 samples of 255 instances in one patch: far more than 50000 vertices allow.
    TerrainData* data = Terrain(100, 100);
    DetailDatabase& details = data->GetDetailDatabase();
    BillboardPrototypes(details, 2);
    details.SetLayers(0, 0, 100, 100, 0, Fill(100 * 100, 255).data());
    details.SetLayers(0, 0, 100, 100, 1, Fill(100 * 100, 255).data());
    int vertices = 0, indices = 0;
    // Two layers ask for 5.1 million instances, or 20.4 million vertices. The count stops at
    // 50000, which is 12500 quads with 6 indices each.
    details.ComputePatchVertexCount(details.GetPatch(0, 0), kDetailBillboard, 1.0f, vertices, indices);
    EXPECT_EQ(vertices, 50000);
    EXPECT_EQ(indices, 50000 / 4 * 6);
    // Even density 0.3 leaves about 1.5 million instances, so the limit applies in each pass. The
    // remainder check makes sure the cut falls between quads and not inside one.
    for (float density : {1.0f, 0.7f, 0.3f})
    {
        Mesh* mesh = details.BuildPatchMesh(0, 0, data->GetHeightmap().GetSize(), kDetailBillboard, density);
        ASSERT_NE(mesh, nullptr);
        EXPECT_LE(mesh->GetVertexCount(), 50000);
        EXPECT_EQ(mesh->GetVertexCount() % 4, 0);
    }
}
