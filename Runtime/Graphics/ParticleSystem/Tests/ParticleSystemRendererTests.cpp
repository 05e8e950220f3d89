/*
 * Checks what the particle renderer sends to the graphics device by installing a device whose
 * chunk buffer records it. A test fills a system with known particles, calls Render, and reads
 * back chunk sizes, vertex bytes or the number of chunk requests. The renderer asks for a chunk,
 * fills and releases it, then draws it, and the recorder files all of that under the latest chunk.
 * The recorder lives as long as the device, so tests clear its list between draws or rely on the
 * request total carrying over. Further tests cover bounds, sort modes, renderer creation and
 * sub-emitters.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Graphics/ParticleSystem/Tests/ParticleSystemTestSupport.h"

#include "Runtime/Filters/Renderer/Renderer.h"
#include "Runtime/GameCode/AddComponent.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/GfxDevice/VertexChannelBindings.h"
#include "Runtime/Threads/JobScheduler.h"

#include <cstring>
#include <vector>

namespace
{
// The device's per-frame buffer, keeping what each chunk received; it refuses chunks on request.
class RecordingChunkedVBO : public ChunkedVBO
{
public:
    struct Chunk
    {
        int maxVertices, maxIndices, mode, usedVertices, primitives;
        std::vector<UInt8> vertices;
    };

    bool GetChunk(UInt32, int maxVertices, int maxIndices, int mode, void** outVertices, UInt16** outIndices) override
    {
        // Counted before the refusal, so a refused request shows in m_Requests while m_Chunks
        // stays as it was.
        ++m_Requests;
        if (m_Refuse)
            return false;
        // Used vertices and primitives start at 0 and are filled in by ReleaseChunk and DrawChunk,
        // which both act on the last entry and so need a granted chunk first.
        m_Chunks.push_back({maxVertices, maxIndices, mode, 0, 0, {}});
        // 52 bytes a vertex, zeroed so that nothing from an earlier chunk shows through. The next
        // request may move this storage, so the pointers handed out hold only until then.
        m_Vertices.assign(std::size_t(maxVertices) * 52, 0);
        // One spare index keeps the pointer non-null when no indices are requested.
        m_Indices.assign(std::size_t(maxIndices) + 1, 0);
        *outVertices = m_Vertices.data();
        *outIndices = m_Indices.data();
        return true;
    }
    void ReleaseChunk(int usedVertices, int) override
    {
        m_Chunks.back().usedVertices = usedVertices;
        // Copied out because the next chunk reuses the scratch buffer, and cut to the vertices
        // reported as used.
        m_Chunks.back().vertices.assign(m_Vertices.begin(), m_Vertices.begin() + std::size_t(usedVertices) * 52);
    }
    void DrawChunk(const VertexChannelBindings&, int primitives) override { m_Chunks.back().primitives = primitives; }

    std::vector<Chunk> m_Chunks;
    int m_Requests = 0;
    bool m_Refuse = false;

private:
    std::vector<UInt8> m_Vertices;
    std::vector<UInt16> m_Indices;
};

class ChunkRecordingDevice : public NullGfxDevice
{
public:
    ChunkedVBO* GetChunkedVBO() override { return &m_Chunked; }
    // A camera at the origin looking down its negative z axis, so depth sorting has depths to sort by.
    const float* ReadViewMatrix() const override { return Matrix4x4f::identity.GetPtr(); }
    RecordingChunkedVBO m_Chunked;
};

class ParticleRendererTest : public ParticleSystemTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_Renderer();
        RegisterClass_ParticleSystemRenderer();
    }
    void SetUp() override
    {
        ParticleSystemTest::SetUp();
        m_Device = TAVIX_NEW(ChunkRecordingDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        // The base fixture tears down while the device is still installed; the device goes last,
        // and m_Device must not be used afterwards.
        ParticleSystemTest::TearDown();
        DestroyGfxDevice();
    }

    // A system with its renderer, holding n particles in a row.
    std::pair<ParticleSystem*, ParticleSystemRenderer*> NewDrawnSystem(int n)
    {
        ParticleSystem* system = NewSystem();
        auto* renderer = NewResetObject<ParticleSystemRenderer>();
        system->GetGameObject().AttachComponent(*renderer);
        std::vector<ParticleSystemParticle> records(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            records[std::size_t(i)] = {};
            // Position and rotation vary with the index, so misplaced quads change the bytes; all
            // lie at depth -10, in front of the camera.
            records[std::size_t(i)].position = Vector3f(float(i) * 0.01f, float(i % 7), -10.0f);
            records[std::size_t(i)].size = 1.0f;
            records[std::size_t(i)].lifetime = 1.0f;
            records[std::size_t(i)].rotation = float(i) * 0.1f;
            // Red wraps at 256, so particle 300 gets 44. Green is 2 for all of them, which the
            // sub-emitter test uses to recognise them.
            records[std::size_t(i)].color = ColorRGBA32(UInt8(i), 2, 3, 4);
        }
        system->SetParticles(records.data(), n);
        return {system, renderer};
    }

    RecordingChunkedVBO& Chunked() { return m_Device->m_Chunked; }

    ChunkRecordingDevice* m_Device = nullptr;
    VertexChannelBindings m_Channels;
};
} // namespace

TEST_F(ParticleRendererTest, ChunksAndBuildJobs)
{
    struct Case
    {
        int particles;
        std::vector<int> chunks;
        std::vector<int> jobs;
    };
    // A chunk holds at most 5333 particles, so 5334 spill one into a second chunk. The cases of
    // 1535 and 1536 sit on either side of the size where building is split into jobs: none below,
    // two at it.
    const Case cases[] = {{5334, {5333, 1}, {6, 0}}, {1535, {1535}, {0}}, {1536, {1536}, {2}}, {3, {3}, {0}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.particles);
        auto [system, renderer] = NewDrawnSystem(c.particles);
        Chunked().m_Chunks.clear();
        renderer->Render(0, m_Channels);
        ASSERT_EQ(c.chunks.size(), Chunked().m_Chunks.size());
        for (std::size_t i = 0; i < c.chunks.size(); ++i)
        {
            const RecordingChunkedVBO::Chunk& chunk = Chunked().m_Chunks[i];
            // Four vertices and two triangles per particle: 5333 particles need 21332 vertices and
            // 10666 primitives.
            EXPECT_EQ(c.chunks[i] * 4, chunk.maxVertices);
            EXPECT_EQ(c.chunks[i] * 4, chunk.usedVertices);
            EXPECT_EQ(c.chunks[i] * 2, chunk.primitives);
            EXPECT_EQ(ChunkedVBO::kQuads, chunk.mode);
            EXPECT_EQ(c.jobs[i], ParticleSystemRenderer::GetBuildJobCount(c.chunks[i]));
        }
        DestroyObjectImmediately(&system->GetGameObject());
    }
}

TEST_F(ParticleRendererTest, ChunksBuiltOnWorkerThreadsMatchChunksBuiltInline)
{
    auto draw = [&]
    {
        // 4000 particles are enough to be split into jobs yet fit into one chunk, so chunk 0 holds
        // the whole drawing.
        auto [system, renderer] = NewDrawnSystem(4000);
        Chunked().m_Chunks.clear();
        renderer->Render(0, m_Channels);
        std::vector<UInt8> bytes = Chunked().m_Chunks.at(0).vertices;
        DestroyObjectImmediately(&system->GetGameObject());
        return bytes;
    };
    const std::vector<UInt8> inline0 = draw();
    // The scheduler exists for the second drawing alone; the first has to be finished before this
    // call to count as the inline one.
    CreateJobScheduler(4);
    const std::vector<UInt8> workers = draw();
    DestroyJobScheduler();
    // Rules out a match between two empty buffers: 4000 particles take 832000 bytes.
    ASSERT_EQ(4000u * 4 * 52, inline0.size());
    EXPECT_TRUE(inline0 == workers);
}

TEST_F(ParticleRendererTest, RefusedChunksUnknownModesAndEmptySystemsDrawNothing)
{
    // 6000 particles need two chunks, so a renderer that went on after a refusal would raise the
    // count to 2.
    auto [system, renderer] = NewDrawnSystem(6000);
    Chunked().m_Refuse = true;
    renderer->Render(0, m_Channels);
    EXPECT_EQ(1, Chunked().m_Requests); // gives up on the set instead of asking again
    Chunked().m_Refuse = false;

    renderer->SetRenderMode(7); // a mode read from a file with no geometry
    renderer->Render(0, m_Channels);
    // The count is not reset in this test, so still being 1 means this drawing asked for no chunk.
    EXPECT_EQ(1, Chunked().m_Requests);

    renderer->SetRenderMode(kParticleRenderMesh); // no mesh
    renderer->Render(0, m_Channels);
    EXPECT_EQ(1, Chunked().m_Requests);
    EXPECT_TRUE(system->GetParticleArrays().usesAxisOfRotation);

    renderer->SetRenderMode(kParticleRenderBillboard);
    system->Clear();
    renderer->Render(0, m_Channels);
    EXPECT_EQ(1, Chunked().m_Requests);
}

TEST_F(ParticleRendererTest, SystemHandsWorldBoundsAndSortModeToItsRenderer)
{
    auto [system, renderer] = NewDrawnSystem(2);
    system->GetGameObject().FindComponent<Transform>()->SetLocalPosition(Vector3f(10, 0, 0));
    renderer->SetSortMode(kParticleSortOldestFirst);
    system->GetParticleArrays().lifetime[0] = 3.0f;
    system->GetParticleArrays().lifetime[1] = 2.0f;
    system->Play();
    // Sorting and bounds are worked out in the simulated frame, not in Render, which this test
    // doesn't call.
    Frame(0.01f);
    EXPECT_EQ(kParticleSortOldestFirst, system->GetState().sortMode);
    // The remaining lifetimes of about 3 and 2 have changed places: the particle with less
    // lifetime left counts as older.
    EXPECT_LT(system->GetParticleArrays().lifetime[0], system->GetParticleArrays().lifetime[1]);
    // Local particles, moved with the transform; the margin is half the largest size times 1.42.
    const AABB& bounds = renderer->GetWorldBounds();
    EXPECT_NEAR(10.0f - 0.71f, bounds.GetMin().x, 1e-3f);
    EXPECT_TRUE(renderer->IsInUpdateList());
}

TEST_F(ParticleRendererTest, EnsureRendererAddsOneRendererWithOneMaterialSlot)
{
    GameObject* gameObject = NewTestGameObject("Particles", true);
    gameObject->AttachComponent(*NewResetObject<Transform>());
    EngineString message;
    auto* system = static_cast<ParticleSystem*>(
        AddComponentWithRequirements(*gameObject, kClassIDParticleSystem, nullptr, &message));
    ASSERT_NE(nullptr, system);
    auto* renderer = gameObject->FindComponent<ParticleSystemRenderer>();
    ASSERT_NE(nullptr, renderer);
    EXPECT_EQ(1, renderer->GetMaterialCount());
    system->EnsureRenderer(); // a renderer there already: nothing added
    // Counted by class over all components, since a lookup by type would not reveal a second
    // renderer.
    int renderers = 0;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        renderers += gameObject->GetComponentAtIndex(i)->GetClassID() == kClassIDParticleSystemRenderer ? 1 : 0;
    EXPECT_EQ(1, renderers);
}

TEST_F(ParticleRendererTest, MaxParticleSizeIsNeverNegative)
{
    auto [system, renderer] = NewDrawnSystem(1);
    renderer->SetMaxParticleSize(-1.0f);
    renderer->CheckConsistency();
    EXPECT_EQ(0.0f, renderer->GetMaxParticleSize());
}

TEST_F(ParticleRendererTest, SubEmittersWithoutARendererAreDrawnByTheirParents)
{
    // The parent's two particles lie at depth -10 (green 2); its death sub-emitter's at -20 and -5 (green 9).
    auto [parent, renderer] = NewDrawnSystem(2);
    ParticleSystem* child = NewSystem();
    ParticleSystemParticle records[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        records[i].position = Vector3f(0, 0, i == 0 ? -20.0f : -5.0f);
        records[i].size = 1.0f;
        records[i].lifetime = 1.0f;
        records[i].color = ColorRGBA32(1, 9, 3, 4);
    }
    child->SetParticles(records, 2);
    parent->GetSubModule().SetEnabled(true);
    parent->GetSubModule().SetSubEmitter(kSubEmitterDeath, PPtr<ParticleSystem>(child));
    // The green of each drawn quad, chunk by chunk.
    auto greens = [this]
    {
        std::vector<std::vector<int>> chunks;
        for (const RecordingChunkedVBO::Chunk& chunk : Chunked().m_Chunks)
        {
            std::vector<int> quads;
            // A quad is four vertices of 52 bytes, a stride of 208; byte 25 of its first vertex is
            // the green channel.
            for (std::size_t at = 0; at < chunk.vertices.size(); at += 4 * 52)
                quads.push_back(chunk.vertices[at + 25]);
            chunks.push_back(quads);
        }
        // Emptied on reading, so a call reports what was drawn since the one before.
        Chunked().m_Chunks.clear();
        return chunks;
    };

    // Unsorted, one set after the other; sorted by depth, one set of both, farthest first.
    renderer->Render(0, m_Channels);
    EXPECT_EQ((std::vector<std::vector<int>>{{2, 2}, {9, 9}}), greens());
    renderer->SetSortMode(kParticleSortByDistance);
    // Farthest first gives depths -20, -10, -10, -5, hence greens 9, 2, 2, 9 in one chunk; drawing
    // the sets separately could not interleave them.
    renderer->Render(0, m_Channels);
    EXPECT_EQ((std::vector<std::vector<int>>{{9, 2, 2, 9}}), greens());
    renderer->SetRenderMode(kParticleRenderMesh);
    renderer->Render(0, m_Channels);
    EXPECT_TRUE(child->GetParticleArrays().usesAxisOfRotation);
    renderer->SetRenderMode(kParticleRenderBillboard);

    // A sub-emitter with a renderer of its own draws itself; a parent without particles draws nothing.
    child->GetGameObject().AttachComponent(*NewResetObject<ParticleSystemRenderer>());
    // The child's own renderer isn't asked to draw here, so its quads are absent from the record.
    renderer->Render(0, m_Channels);
    EXPECT_EQ((std::vector<std::vector<int>>{{2, 2}}), greens());
    parent->Clear();
    renderer->Render(0, m_Channels);
    EXPECT_TRUE(greens().empty());
}
