/*
 * Checks that cached world matrices stay right when local values, parents and the set of living
 * Transforms change. Each test asks for matrices so that Transforms take cache slots, makes a
 * change that turns them stale, runs the end-of-frame refresh and compares the result with the
 * product of the local matrices, ancestors first. HasCachedWorldMatrix is read before the matrix
 * is asked for, because asking computes and caches a stale one.
 */
#include "Runtime/GameCode/Tests/TransformTestSupport.h"
#include "Runtime/GameCode/WorldMatrixCache.h"

#include <vector>

using namespace transformtest;

namespace
{
const Quaternionf kTilt = QuaternionNormalizeSafe(Quaternionf(0.3f, 0.1f, -0.2f, 1.0f));
const float kTolerance = 1e-4f;

class WorldMatrixCacheTest : public TransformTest
{
protected:
    static void EndFrame() { GetWorldMatrixCache().RefreshChangedMatrices(); }
};

TEST_F(WorldMatrixCacheTest, TheWalkRefillsTheChangedMatricesOfWhatWasAskedFor)
{
    Transform* root = NewTransform("root", nullptr, {1, 0, 0}, kTilt, {2, 2, 2});
    Transform* child = NewTransform("child", root, {0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1});
    // Own scale kinds from root down are 2, 1 and 4; ORed they give 7, and dropping bit 2 leaves
    // the 5 expected below.
    Transform* grandchild = NewTransform("grandchild", child, {0, 0, 1}, kTilt, {1, 3, 1});
    Transform* unasked = NewTransform("unasked", root, {4, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
    // Asking for the deepest Transform caches its whole chain, so root and child take slots too.
    grandchild->GetLocalToWorldMatrixInto();

    root->SetLocalPosition({5, 0, 0});
    EXPECT_FALSE(grandchild->HasCachedWorldMatrix());
    EndFrame();
    for (const Transform* transform : {root, child, grandchild})
        EXPECT_TRUE(transform->HasCachedWorldMatrix()) << transform->GetName();
    // Nobody asked for this one's matrix: the walk keeps none for it.
    EXPECT_FALSE(unasked->HasCachedWorldMatrix());

    Matrix4x4f world;
    // Uniform over non-uniform: bit 2 gives way to bit 4.
    EXPECT_EQ(grandchild->GetLocalToWorldMatrix(world), kTransformNoScale | kTransformNonUniformScale);
    EXPECT_TRUE(
        MatricesNear(world, LocalMatrixOf(*root) * LocalMatrixOf(*child) * LocalMatrixOf(*grandchild), kTolerance));
}

TEST_F(WorldMatrixCacheTest, ASubtreeMovedUnderATransformCachedAfterItFollowsItsNewParent)
{
    Transform* a = NewTransform("a", nullptr, {1, 0, 0}, kTilt, {1, 1, 1});
    Transform* aChild = NewTransform("aChild", a, {0, 1, 0}, {0, 0, 0, 1}, {1, 2, 1});
    Transform* b = NewTransform("b", nullptr, {0, 0, 2}, {0, 0, 0, 1}, {3, 3, 3});
    aChild->GetLocalToWorldMatrixInto();
    // b is asked for last, after a and aChild have their slots. SetParent must then release the
    // moved subtree's slots, since the cache keeps parents before children.
    b->GetLocalToWorldMatrixInto();

    ASSERT_TRUE(a->SetParent(b, kKeepLocalValues));
    EXPECT_FALSE(aChild->HasCachedWorldMatrix());
    aChild->GetLocalToWorldMatrixInto();
    // Only b changes here; the mark reaches aChild through the subtree walk, and its matrix comes
    // out right only if b and a are refreshed first.
    b->SetLocalRotation(kTilt);
    EndFrame();
    EXPECT_TRUE(aChild->HasCachedWorldMatrix());
    EXPECT_TRUE(MatricesNear(aChild->GetLocalToWorldMatrixInto(),
                             LocalMatrixOf(*b) * LocalMatrixOf(*a) * LocalMatrixOf(*aChild), kTolerance));
}

// Destroyed Transforms give their slots back while their matrices are stale; the walk passes them, squeezes them
// out, and the survivors keep their own matrices.
TEST_F(WorldMatrixCacheTest, DestroyedTransformsLeaveTheWalkAndTheSurvivorsKeepTheirMatrices)
{
    Transform* root = NewLoneTransform();
    root->SetLocalTRS(kTilt, {0, 2, 0}, {2, 2, 2});
    std::vector<Transform*> survivors;
    for (int i = 0; i < 200; ++i)
    {
        Transform* child = NewLoneTransform();
        child->SetLocalPosition({float(i), 0, 0});
        child->SetParent(root, kKeepLocalValues);
        child->GetLocalToWorldMatrixInto();
        if (i % 4 == 0)
            survivors.push_back(child);
    }
    root->SetLocalPosition({0, 0, 7});
    // Runs from the end because RemoveFromParent erases an entry and shifts those after it; lower
    // indices still match creation order, so i % 4 spares exactly the 50 children collected above.
    for (int i = root->GetChildrenCount() - 1; i >= 0; --i)
    {
        if (i % 4 == 0)
            continue;
        Transform* child = root->GetChild(i);
        child->RemoveFromParent();
        DestroyObjectInstance(child);
    }
    EndFrame();

    // One asked for after the squeeze takes a slot of its own beside the moved ones.
    Transform* late = NewLoneTransform();
    late->SetLocalPosition({0, -1, 0});
    late->SetParent(root, kKeepLocalValues);
    late->GetLocalToWorldMatrixInto();
    survivors.push_back(late);
    for (const Vector3f& position : {Vector3f(1, 1, 1), Vector3f(-3, 0, 2)})
    {
        root->SetLocalPosition(position);
        EndFrame();
        for (const Transform* survivor : survivors)
        {
            EXPECT_TRUE(survivor->HasCachedWorldMatrix());
            // Survivors differ in local position (x is 0, 4, up to 196, and late has y -1), so a
            // matrix left in another's slot fails here.
            EXPECT_TRUE(MatricesNear(survivor->GetLocalToWorldMatrixInto(),
                                     LocalMatrixOf(*root) * LocalMatrixOf(*survivor), kTolerance))
                << survivor->GetLocalPosition().x;
        }
    }
}
} // namespace
