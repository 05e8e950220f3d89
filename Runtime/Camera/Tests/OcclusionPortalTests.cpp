/*
 * Checks the values that occlusion portals and areas have after Reset, and that a portal without a
 * game object counts as open even when it is set closed. The components are created directly and
 * never attached, so no scene or manager is needed.
 */
#include "Runtime/Camera/OcclusionArea.h"
#include "Runtime/Camera/OcclusionPortal.h"

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

namespace
{
class OcclusionComponentsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_GameObject, &RegisterClass_Component,
                                &RegisterClass_OcclusionArea, &RegisterClass_OcclusionPortal});
    }
    void TearDown() override
    {
        // Objects are destroyed before the class records they were created from.
        DestroyObjectsOfClassForTests(Object::kClassID);
        CleanupAllClassRecords();
    }
};

TEST_F(OcclusionComponentsTest, NewComponentsHaveTheirDefaults)
{
    // Creation alone is not relied on for the defaults; Reset is what sets them.
    auto* portal = static_cast<OcclusionPortal*>(
        Object::CreateObjectOfClass(OcclusionPortal::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    portal->Reset();
    EXPECT_TRUE(portal->GetOpen());
    EXPECT_EQ(portal->GetCenter(), Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(portal->GetSize(), Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(portal->GetPortalIndex(), -1);
    // Without a game object nothing can be blocked.
    portal->SetOpen(false);
    EXPECT_FALSE(portal->GetOpen());
    EXPECT_TRUE(portal->GetEffectiveOpen());

    auto* area = static_cast<OcclusionArea*>(
        Object::CreateObjectOfClass(OcclusionArea::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // A size other than the default is set first, so the check below shows that Reset overwrites
    // it.
    area->SetSize(Vector3f(4.0f, 5.0f, 6.0f));
    area->Reset();
    EXPECT_EQ(area->GetSize(), Vector3f(1.0f, 1.0f, 1.0f));
    EXPECT_EQ(area->GetCenter(), Vector3f(0.0f, 0.0f, 0.0f));
    EXPECT_EQ(area->GetTargetResolution(), 0);
    EXPECT_TRUE(area->IsViewVolume());
    EXPECT_TRUE(area->IsTargetVolume());
}
} // namespace
