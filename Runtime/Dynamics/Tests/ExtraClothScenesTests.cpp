// The extra cloth scenes on the real kit: where new cloth goes, the release of a scene left without cloth, the
// smoothed frame time, a frame of no time that steps nothing, and the scenes stepped on worker threads.

#include "Runtime/Dynamics/PhysicsMemoryStream.h"
#include "Runtime/Dynamics/Tests/BodyTestSupport.h"
#include "Runtime/Threads/JobScheduler.h"

#include <cmath>
#include <memory>
#include <vector>

namespace
{
class ExtraClothScenesTest : public PhysicsBulletTest
{
protected:
    void TearDown() override
    {
        for (auto& made : m_Made)
        {
            m_Kit->ReleaseCloth(made.cloth);
            m_Kit->ReleaseClothMesh(made.mesh);
        }
        m_Made.clear();
        PhysicsBulletTest::TearDown();
    }

    // A 3 x 3 grid cloth made straight in the kit scene, writing into buffers of its own, without an owner.
    PhysKitCloth* MakeCloth(PhysKitScene* scene)
    {
        Made made;
        made.positions.resize(9);
        std::vector<Vector3f> points;
        for (int z = 0; z < 3; z++)
            for (int x = 0; x < 3; x++)
                points.push_back(Vector3f(float(x), 0.0f, float(z)));
        const std::vector<UInt16> indices = {0, 3, 1, 1, 3, 4, 1, 4, 2, 2, 4, 5, 3, 6, 4, 4, 6, 7, 4, 7, 5, 5, 7, 8};
        PhysKitClothMeshDesc meshDesc;
        meshDesc.numVertices = 9;
        meshDesc.numTriangles = 8;
        meshDesc.points = points.data();
        meshDesc.triangles = indices.data();
        PhysicsMemoryStream stream(nullptr, 0);
        if (!m_Kit->CookClothMesh(meshDesc, stream))
            return nullptr;
        made.mesh = m_Kit->CreateClothMesh(stream);
        PhysKitClothDesc desc;
        desc.clothMesh = made.mesh;
        desc.meshData.positions = made.positions.data();
        desc.meshData.maxVertices = 9;
        made.numVertices = std::make_unique<UInt32>(0);
        desc.meshData.numVertices = made.numVertices.get();
        made.cloth = m_Kit->CreateCloth(scene, desc);
        m_Made.push_back(std::move(made));
        return m_Made.back().cloth;
    }

    void ReleaseCloth(PhysKitCloth* cloth)
    {
        for (std::size_t i = 0; i < m_Made.size(); i++)
            if (m_Made[i].cloth == cloth)
            {
                m_Kit->ReleaseCloth(cloth);
                m_Kit->ReleaseClothMesh(m_Made[i].mesh);
                m_Made.erase(m_Made.begin() + std::ptrdiff_t(i));
                return;
            }
    }

    struct Made
    {
        PhysKitCloth* cloth = nullptr;
        PhysKitClothMesh* mesh = nullptr;
        std::vector<Vector3f> positions;
        std::unique_ptr<UInt32> numVertices;
    };
    std::vector<Made> m_Made;
};
} // namespace

TEST_F(ExtraClothScenesTest, NewClothGoesToAnEmptySceneThenToTheLeastLoaded)
{
    const int slots = PhysicsManager::GetExtraSceneSlotCount();
    ASSERT_GE(slots, 1);
    ASSERT_LE(slots, 32);
    PhysKitScene* first = PhysicsManager::FindExtraSceneForCloth();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PhysicsManager::GetExtraScene(0), first);
    EXPECT_EQ(PhysicsManager::FindExtraSceneForCloth(), first) << "still empty: the same scene";
    MakeCloth(first);
    PhysKitScene* second = PhysicsManager::FindExtraSceneForCloth();
    if (slots == 1)
    {
        EXPECT_EQ(second, first) << "one processor: one scene for every cloth";
        return;
    }
    ASSERT_NE(second, first);
    EXPECT_EQ(PhysicsManager::GetExtraScene(1), second);
    MakeCloth(second);
    MakeCloth(second);
    // Every slot filled, the lightest scene wins; a tie keeps the earlier slot.
    for (int i = 2; i < slots; i++)
        MakeCloth(PhysicsManager::FindExtraSceneForCloth());
    EXPECT_EQ(PhysicsManager::FindExtraSceneForCloth(), first);
}

TEST_F(ExtraClothScenesTest, ASceneWithoutClothIsReleasedAtTheNextStep)
{
    auto* manager = NewResetObject<PhysicsManager>();
    SetManagerSlot(kPhysicsManagerSlot, manager);
    m_Time->SetCaptureFramerate(50);
    m_Time->AdvanceFrameTime();
    PhysKitCloth* cloth = MakeCloth(PhysicsManager::FindExtraSceneForCloth());
    ASSERT_NE(cloth, nullptr);
    manager->StepExtraScenes();
    EXPECT_NE(PhysicsManager::GetExtraScene(0), nullptr);
    ReleaseCloth(cloth);
    manager->StepExtraScenes();
    EXPECT_EQ(PhysicsManager::GetExtraScene(0), nullptr);
    m_Time->SetCaptureFramerate(0);
    SetManagerSlot(kPhysicsManagerSlot, nullptr);
}

TEST_F(ExtraClothScenesTest, FrameTimeIsSmoothedAndANoTimeFrameStepsNothing)
{
    auto* manager = NewResetObject<PhysicsManager>();
    SetManagerSlot(kPhysicsManagerSlot, manager);
    ASSERT_NE(MakeCloth(PhysicsManager::FindExtraSceneForCloth()), nullptr);
    const std::vector<Vector3f>& positions = m_Made[0].positions;

    // A frame of no time (time stopped) before any other: nothing steps, and nothing becomes not-a-number.
    m_Time->SetTime(1.0);
    m_Time->SetCaptureFramerate(50);
    m_Time->ChangeTimeScale(0.0f);
    m_Time->AdvanceFrameTime();
    ASSERT_EQ(m_Time->GetDeltaTime(), 0.0f);
    manager->StepExtraScenes();
    EXPECT_EQ(manager->GetSmoothedFrameTime(), 0.0f);
    EXPECT_EQ(positions[0].y, 0.0f);

    m_Time->ChangeTimeScale(1.0f);
    m_Time->AdvanceFrameTime();
    manager->StepExtraScenes();
    EXPECT_FLOAT_EQ(manager->GetSmoothedFrameTime(), 0.02f);
    // One frame's fall under gravity scaled to the frame: the same as one fixed step of 0.02 s.
    EXPECT_NEAR(positions[0].y, -9.81f * 0.02f * 0.02f, 1e-4f);
    // A step change of the frame time moves the smoothed time by 1 % of the difference a frame.
    m_Time->SetCaptureFramerate(25);
    m_Time->AdvanceFrameTime();
    manager->StepExtraScenes();
    EXPECT_NEAR(manager->GetSmoothedFrameTime(), 0.0202f, 1e-6f);
    EXPECT_TRUE(std::isfinite(positions[0].y));
    m_Time->SetCaptureFramerate(0);
    SetManagerSlot(kPhysicsManagerSlot, nullptr);
}

TEST_F(ExtraClothScenesTest, ScenesStepOnWorkers)
{
    CreateJobScheduler(3);
    auto* manager = NewResetObject<PhysicsManager>();
    SetManagerSlot(kPhysicsManagerSlot, manager);
    m_Time->SetCaptureFramerate(50);
    m_Time->AdvanceFrameTime();
    for (int i = 0; i < 4; i++)
        ASSERT_NE(MakeCloth(PhysicsManager::FindExtraSceneForCloth()), nullptr);
    for (int frame = 0; frame < 5; frame++)
        manager->StepExtraScenes();
    // Every cloth fell alike, whichever scene and thread stepped it.
    for (std::size_t i = 0; i < m_Made.size(); i++)
    {
        EXPECT_LT(m_Made[i].positions[0].y, 0.0f) << "cloth " << i;
        EXPECT_FLOAT_EQ(m_Made[i].positions[0].y, m_Made[0].positions[0].y) << "cloth " << i;
    }
    DestroyJobScheduler();
    m_Time->SetCaptureFramerate(0);
    SetManagerSlot(kPhysicsManagerSlot, nullptr);
}
