/*
 * Checks how world positions, rotations, matrices and scale kinds follow from the local values
 * along a chain of Transforms, and how world writes turn back into local values. Expected results
 * are either worked out by hand or multiplied from LocalMatrixOf, root first. Much of it turns on
 * the cached world matrix: a query fills it for the Transform and for ancestors, a notifying local
 * write drops it for that Transform and everything below, and a silent write leaves it alone.
 * Several checks therefore depend on which queries and writes ran before them.
 */
#include "Runtime/GameCode/Tests/TransformTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace transformtest;

namespace
{
// 90 degrees in radians.
const float kQuarterTurn = 1.5707964f;

// A chain of Transforms with random but well-conditioned local values (scales between 0.5 and 2, either sign when
// asked), from the root down.
std::vector<Transform*> RandomChain(std::mt19937& random, int length, bool negativeScales)
{
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> magnitude(0.5f, 2.0f);
    std::vector<Transform*> chain;
    Transform* parent = nullptr;
    for (int i = 0; i < length; ++i)
    {
        // The seed fixes the sequence of numbers, but C++ leaves the order in which these
        // arguments are evaluated to the compiler. Tests should compute their expectations from
        // the chain instead of hard-coding them.
        const Vector3f position(unit(random) * 3, unit(random) * 3, unit(random) * 3);
        // With w fixed at 1 the quaternion can't be close to zero length, so normalizing is well
        // defined. The other parts reach at most length sqrt(3), which limits a link's turn to 120
        // degrees.
        const Quaternionf rotation = QuaternionNormalizeSafe(Quaternionf(unit(random), unit(random), unit(random), 1));
        Vector3f scale(magnitude(random), magnitude(random), magnitude(random));
        // Flipping a single axis makes the link mirror. The draw is skipped when negativeScales is
        // false, so the same seed gives different chains in the two modes.
        if (negativeScales && unit(random) < 0)
            scale.y = -scale.y;
        parent = TransformTest::NewTransform("link", parent, position, rotation, scale);
        chain.push_back(parent);
    }
    return chain;
}

class TransformWorldSpaceTest : public TransformTest
{
};

TEST_F(TransformWorldSpaceTest, RootWorldValuesAreItsLocalValues)
{
    const Quaternionf rotation = AxisAngleToQuaternion(Normalize(Vector3f(1, 2, 3)), 0.7f);
    // The y scale is tiny but not zero. Its plain reciprocal would be 200000, while the inverse
    // expected below has 0 there, next to 1/2 = 0.5 for x and 1/-4 = -0.25 for z.
    Transform* root = NewTransform("root", nullptr, {1, 2, 3}, rotation, {2, 0.000005f, -4});
    EXPECT_TRUE(VectorsNear(root->GetPosition(), {1, 2, 3}, 0));
    EXPECT_TRUE(RotationsNear(root->GetRotation(), rotation, 1e-6f));
    EXPECT_TRUE(MatricesNear(root->GetLocalToWorldMatrixInto(), LocalMatrixOf(*root), 0));

    // The inverse of the local matrix, with the near-zero axis inverting to 0.
    Matrix4x4f expected;
    expected.MakeScale({0.5f, 0.0f, -0.25f});
    Matrix4x4f rigidInverse;
    rigidInverse.MakeTranslationRotationInverse({1, 2, 3}, rotation);
    // The local matrix is rigid part times scale, so its inverse applies the rigid inverse first
    // and the reciprocal scale last, which puts the scale on the left.
    expected = expected * rigidInverse;
    EXPECT_TRUE(MatricesNear(root->GetWorldToLocalMatrix(), expected, 1e-6f));
    EXPECT_TRUE(VectorsNear(root->InverseTransformPoint(root->GetPosition()), {0, 0, 0}, 1e-6f));
}

TEST_F(TransformWorldSpaceTest, ParentScaleAndRotationApplyToTheChild)
{
    // 90 degrees about y takes x to -z.
    Transform* parent =
        NewTransform("parent", nullptr, {0, 0, 5}, AxisAngleToQuaternion({0, 1, 0}, kQuarterTurn), {2, 2, 2});
    Transform* child = NewTransform("child", parent, {1, 0, 0}, {0, 0, 0, 1}, {1, 3, 1});
    // The local (1, 0, 0) is doubled by the parent's scale to (2, 0, 0), turned to (0, 0, -2) and
    // moved by (0, 0, 5), which gives (0, 0, 3).
    EXPECT_TRUE(VectorsNear(child->GetPosition(), {0, 0, 3}, 1e-5f));
    EXPECT_TRUE(VectorsNear(child->GetLocalToWorldMatrixInto().GetPosition(), {0, 0, 3}, 1e-5f));
    EXPECT_TRUE(VectorsNear(child->GetLossyScale(), {2, 6, 2}, 1e-5f));
    // Directions are only rotated: the result keeps length 1 although the parent scales by 2.
    EXPECT_TRUE(VectorsNear(child->TransformDirection({1, 0, 0}), {0, 0, -1}, 1e-6f));
    EXPECT_TRUE(VectorsNear(child->InverseTransformDirection({0, 0, -1}), {1, 0, 0}, 1e-6f));
    // The child's own scale takes (0, 1, 0) to y = 3 and the parent's to y = 6. The turn about y
    // leaves that alone, and the child's position adds z = 3.
    EXPECT_TRUE(VectorsNear(TransformPointFrom(*child, {0, 1, 0}), {0, 6, 3}, 1e-5f));
    EXPECT_TRUE(VectorsNear(child->InverseTransformPoint({0, 6, 3}), {0, 1, 0}, 1e-5f));

    Vector3f position;
    Quaternionf rotation;
    EXPECT_EQ(child->GetWorldPoseAndScaleKind(position, rotation), 4); // non-uniform below uniform
    EXPECT_TRUE(VectorsNear(position, {0, 0, 3}, 1e-5f));
    EXPECT_TRUE(RotationsNear(rotation, parent->GetRotation(), 1e-6f));
}

TEST_F(TransformWorldSpaceTest, WorldWritesRoundTripUnderRandomChains)
{
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int trial = 0; trial < 20; ++trial)
    {
        // Odd trials may contain mirroring links, so the world setters and getters must also agree
        // below a mirrored parent.
        std::vector<Transform*> chain = RandomChain(random, 5, trial % 2 == 1);
        Transform& leaf = *chain.back();
        const Vector3f target(unit(random) * 10, unit(random) * 10, unit(random) * 10);
        leaf.SetPosition(target);
        EXPECT_TRUE(VectorsNear(leaf.GetPosition(), target, 2e-4f)) << "trial " << trial;

        const Quaternionf turn = QuaternionNormalizeSafe(Quaternionf(unit(random), unit(random), unit(random), 1));
        leaf.SetRotation(turn);
        EXPECT_TRUE(RotationsNear(leaf.GetRotation(), turn, 1e-5f)) << "trial " << trial;

        const Vector3f localPoint(unit(random), unit(random), unit(random));
        // Scales of 0.5 to 2 over five links can combine to anything from 1/32 to 32, which
        // magnifies rounding on the way out or back; hence a looser tolerance than for the
        // rotation.
        EXPECT_TRUE(VectorsNear(leaf.InverseTransformPoint(TransformPointFrom(leaf, localPoint)), localPoint, 2e-4f));

        // The inverse matrix undoes the cached matrix.
        const Matrix4x4f product = leaf.GetWorldToLocalMatrix() * leaf.GetLocalToWorldMatrixInto();
        EXPECT_TRUE(MatricesNear(product, Matrix4x4f::identity, 2e-4f)) << "trial " << trial;
        // The pointers in the chain are dead after this loop; the next trial builds its own.
        for (Transform* transform : chain)
            DestroyObjectInstance(transform);
    }
}

TEST_F(TransformWorldSpaceTest, LongChainCachesEveryLinkWithTheProductOfLocalMatrices)
{
    std::mt19937 random(99);
    std::vector<Transform*> chain = RandomChain(random, 100, false);
    // Scales near 1 on a long chain would overflow or vanish: keep them unit, rotations and positions random.
    for (Transform* link : chain)
        link->SetLocalScale({1, 1, 1});
    Matrix4x4f expected = Matrix4x4f::identity;
    // Each local matrix goes on the right, so a point passes through the leaf's values first and
    // the root's last.
    for (Transform* link : chain)
        expected = expected * LocalMatrixOf(*link);

    Matrix4x4f world;
    // This has to be the first matrix query after the scale writes, because the cache check below
    // counts what one query fills. From link 99 the 30 nearest ancestors are 69 to 98 and the
    // folded one is 68, so links 0 to 67 stay uncached. The kind is 1 because every scale is 1.
    EXPECT_EQ(chain.back()->GetLocalToWorldMatrix(world), 1);
    EXPECT_TRUE(MatricesNear(world, expected, 2e-3f));
    // One query caches the Transform, its 30 nearest ancestors and the one ancestor the rest is folded into.
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(chain[i]->HasCachedWorldMatrix(), i >= 100 - 32) << i;
    // Higher links computed later over the folded ancestor agree with the full product.
    Matrix4x4f expectedHigh = Matrix4x4f::identity;
    for (int i = 0; i <= 50; ++i)
        expectedHigh = expectedHigh * LocalMatrixOf(*chain[i]);
    // Link 50 lies above the folded link 68 and has no cached matrix yet, so this query starts a
    // fill of its own.
    EXPECT_TRUE(MatricesNear(chain[50]->GetLocalToWorldMatrixInto(), expectedHigh, 2e-3f));
    // Zero tolerance: filling the higher links must leave the leaf's cached matrix as it was.
    EXPECT_TRUE(MatricesNear(chain.back()->GetLocalToWorldMatrixInto(), world, 0));

    // A change high up invalidates everything below it, and the next query sees the change.
    chain[40]->SetLocalPosition(chain[40]->GetLocalPosition() + Vector3f(0, 1, 0));
    // Cached by the query on link 50, which reached links 20 to 49 and folded the rest into 19.
    // Link 39 is above the change, so it keeps its matrix.
    EXPECT_TRUE(chain[39]->HasCachedWorldMatrix());
    for (int i = 40; i < 100; ++i)
        EXPECT_FALSE(chain[i]->HasCachedWorldMatrix());
    Matrix4x4f moved;
    chain.back()->GetLocalToWorldMatrix(moved);
    // GetPosition follows the current local values even while a cached matrix is out of date, as
    // the silent write test shows, so it serves as a check on the refilled matrix.
    EXPECT_TRUE(VectorsNear(moved.GetPosition(), chain.back()->GetPosition(), 2e-3f));
    // With unit scales the leaf moves by exactly the length 1 of the change, in some rotated
    // direction. At least one component of such a vector is 1/sqrt(3), about 0.577, or more, so a
    // per-axis limit of 0.5 must be exceeded.
    EXPECT_FALSE(VectorsNear(moved.GetPosition(), world.GetPosition(), 0.5f));
}

// The cache keeps the last row apart only when it is not 0 0 0 1; a product over a non-finite value gives NaN
// there, and the cached matrix must hand back exactly the bits the product made, whatever row they are in.
TEST_F(TransformWorldSpaceTest, CachedMatrixIsTheProductBitForBitWithNonFiniteValues)
{
    const float infinity = std::numeric_limits<float>::infinity();
    Transform* parent = NewTransform("parent", nullptr, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1});
    Transform* child = NewTransform("child", parent, {0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1});
    Transform* grandchild = NewTransform("grandchild", child, {0, 0, 1}, {0, 0, 0, 1}, {2, 2, 2});
    child->SetLocalPosition({infinity, 0, 0});
    const Matrix4x4f expectedChild = LocalMatrixOf(*parent) * LocalMatrixOf(*child);
    // Grouped as (parent * child) * grandchild. Float products depend on grouping, and the
    // comparison below is bit for bit.
    const Matrix4x4f expectedGrandchild = expectedChild * LocalMatrixOf(*grandchild);
    // The parent's last row 0 0 0 1 meets the child's translation column, and 0 * infinity is NaN.
    // Without a NaN here the test would not exercise the separately kept last row.
    ASSERT_TRUE(std::isnan(expectedChild[15])) << "the product carries the non-finite value into the last row";

    for (int query = 0; query < 2; ++query) // filling the cache, then reading it
    {
        const Matrix4x4f childWorld = child->GetLocalToWorldMatrixInto();
        const Matrix4x4f grandchildWorld = grandchild->GetLocalToWorldMatrixInto();
        // Compared as bytes because NaN is unequal to itself and a tolerance check can't tell NaN
        // values apart.
        EXPECT_EQ(std::memcmp(childWorld.m_Data, expectedChild.m_Data, sizeof(childWorld.m_Data)), 0) << query;
        EXPECT_EQ(std::memcmp(grandchildWorld.m_Data, expectedGrandchild.m_Data, sizeof(grandchildWorld.m_Data)), 0)
            << query;
        EXPECT_TRUE(grandchild->HasCachedWorldMatrix());
    }
    // Back to finite values, the last row is the plain 0 0 0 1 again.
    child->SetLocalPosition({0, 1, 0});
    // The write above dropped the cached matrices, and the refill must not bring back the NaN row
    // kept before.
    const Matrix4x4f finite = grandchild->GetLocalToWorldMatrixInto();
    EXPECT_EQ(finite.Get(3, 0), 0.0f);
    EXPECT_EQ(finite.Get(3, 1), 0.0f);
    EXPECT_EQ(finite.Get(3, 2), 0.0f);
    EXPECT_EQ(finite.Get(3, 3), 1.0f);
}

TEST_F(TransformWorldSpaceTest, SilentWritesLeaveTheCachedMatrixUntilANotifyingChange)
{
    Transform* parent = NewTransform("parent", nullptr, {1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});
    Transform* child = NewTransform("child", parent, {0, 1, 0}, {0, 0, 0, 1}, {1, 1, 1});
    // Fills the cache before the silent write; without this query there would be no older matrix
    // to hand back.
    const Matrix4x4f before = child->GetLocalToWorldMatrixInto();
    child->SetWorldPoseSilent({5, 5, 5}, AxisAngleToQuaternion({0, 0, 1}, 1.0f));
    EXPECT_TRUE(MatricesNear(child->GetLocalToWorldMatrixInto(), before, 0));
    // The position comes from the new local values while the matrix above still places the child
    // at (1, 1, 0).
    EXPECT_TRUE(VectorsNear(child->GetPosition(), {5, 5, 5}, 1e-6f));
    // The parent already has this position, so even a write that changes no value has to drop the
    // cached matrices below it.
    parent->SetLocalPosition({1, 0, 0}); // notifies the subtree
    EXPECT_TRUE(VectorsNear(child->GetLocalToWorldMatrixInto().GetPosition(), {5, 5, 5}, 1e-5f));
}

TEST_F(TransformWorldSpaceTest, ChainScaleKindCombinesLocalKindsAndKeepsMirroringOnlyWhenItMirrors)
{
    const struct
    {
        Vector3f parentScale;
        Vector3f childScale;
        // Kinds combine as bits: 1 for a unit scale in the chain, 2 for uniform, 4 for
        // non-uniform, 8 for mirroring. Scales 2 and 1 give 2 + 1 = 3. A non-uniform link removes
        // the 2, so (1, 2, 1) over (2, 2, 2) is 4, not 6. One negative axis gives 8 + 4 + 1 = 13
        // over a unit child, while two negative axes cancel out and leave 5.
        int kind;
    } cases[] = {
        {{1, 1, 1}, {1, 1, 1}, 1},   {{2, 2, 2}, {1, 1, 1}, 3},   {{1, 2, 1}, {2, 2, 2}, 4},
        {{1, 2, 1}, {1, 1, 1}, 5},   {{-1, 1, 1}, {1, 1, 1}, 13}, {{-1, 1, 1}, {1, 2, 1}, 12},
        {{-1, -1, 1}, {1, 1, 1}, 5}, {{-1, -1, 1}, {1, 2, 1}, 4},
    };
    for (const auto& test : cases)
    {
        Transform* parent = NewTransform("parent", nullptr, {0, 0, 0}, {0, 0, 0, 1}, test.parentScale);
        Transform* child = NewTransform("child", parent, {1, 0, 0}, {0, 0, 0, 1}, test.childScale);
        Matrix4x4f world;
        EXPECT_EQ(child->GetLocalToWorldMatrix(world), test.kind)
            << test.parentScale.x << " " << test.parentScale.y << " / " << test.childScale.y;
        Vector3f position;
        Quaternionf rotation;
        // The pose query must report the same kind as the matrix query.
        EXPECT_EQ(child->GetWorldPoseAndScaleKind(position, rotation), test.kind);
        DestroyObjectInstance(child);
        DestroyObjectInstance(parent);
    }
}

TEST_F(TransformWorldSpaceTest, RenderMatricesSplitScaleOnlyWhereItIsNotUniform)
{
    Transform* a = NewTransform("a", nullptr, {1, 0, 0}, AxisAngleToQuaternion({0, 1, 0}, 0.4f), {2, 2, 2});
    Transform* b = NewTransform("b", a, {0, 1, 0}, AxisAngleToQuaternion({1, 0, 0}, 0.2f), {3, 3, 3});
    Matrix4x4f world, scale;
    float uniform = 0;
    // While every scale in the chain is uniform, the world matrix keeps the scale, the separate
    // scale matrix is identity and the factor is the product 2 * 3 = 6.
    EXPECT_EQ(b->GetRenderMatrices(world, scale, uniform), 2);
    EXPECT_FLOAT_EQ(uniform, 6.0f);
    EXPECT_TRUE(MatricesNear(scale, Matrix4x4f::identity, 0));
    EXPECT_TRUE(MatricesNear(world, b->GetLocalToWorldMatrixInto(), 1e-5f));
    Matrix4x4f scaleOnly, six;
    six.MakeScale({6, 6, 6});
    EXPECT_EQ(b->GetWorldScaleMatrix(scaleOnly), 2);
    EXPECT_TRUE(MatricesNear(scaleOnly, six, 1e-4f));

    b->SetLocalScale({1, 4, 1});
    // One non-uniform link switches to the split form: the world matrix becomes rigid and the
    // scale matrix takes over the whole scale. The factor must be set back to 1, as the variable
    // still holds 6 from the first call.
    EXPECT_EQ(b->GetRenderMatrices(world, scale, uniform), 4);
    EXPECT_FLOAT_EQ(uniform, 1.0f);
    EXPECT_TRUE(MatricesNear(world, b->GetRigidWorldMatrix(), 1e-6f));
    // Rigid part times scale part gives the full matrix back.
    EXPECT_TRUE(MatricesNear(world * scale, b->GetLocalToWorldMatrixInto(), 1e-4f));
    EXPECT_TRUE(MatricesNear(b->GetRigidWorldToLocalMatrix() * b->GetRigidWorldMatrix(), Matrix4x4f::identity, 1e-5f));
}

TEST_F(TransformWorldSpaceTest, RotationAndScaleWritesComposeWithTheParent)
{
    Transform* parent = NewTransform("parent", nullptr, {0, 0, 0}, AxisAngleToQuaternion({0, 0, 1}, 0.5f), {2, 2, 2});
    Transform* child = NewTransform("child", parent, {1, 0, 0}, {0, 0, 0, 1}, {1, 1, 1});

    // Asked for a world scale of 3 along every axis: the child supplies 1.5 below the parent's 2.
    Matrix3x3 target;
    target.SetScale({3, 3, 3});
    // The scale is on the right, so it acts along the child's own axes before the rotation. The
    // child keeps its current world rotation.
    target = RotationMatrix3x3FromQuaternion(child->GetRotation()) * target;
    child->SetWorldRotationAndScale(target);
    EXPECT_TRUE(VectorsNear(child->GetLocalScale(), {1.5f, 1.5f, 1.5f}, 1e-5f));
    EXPECT_EQ(child->GetLocalScaleKind(), 2);
    EXPECT_TRUE(VectorsNear(child->GetLossyScale(), {3, 3, 3}, 1e-5f));

    // Turning about a world axis through the Transform's own origin leaves its position.
    const Vector3f position = child->GetPosition();
    child->RotateAround({0, 0, 1}, kQuarterTurn);
    EXPECT_TRUE(VectorsNear(child->GetPosition(), position, 1e-6f));
    // The parent's 0.5 plus the quarter turn of 1.5708 makes 2.0708 radians about z.
    EXPECT_TRUE(VectorsNear(child->TransformDirection({1, 0, 0}), {std::cos(2.0708f), std::sin(2.0708f), 0}, 1e-4f));
    child->RotateAround({0, 0, 0.001f}, 1.0f); // too short an axis: nothing
    child->RotateAroundLocal({0, 0, 0.001f}, 1.0f);
    // An axis of length 5 turns no further than a unit one. Local and world z coincide here, so
    // this undoes the quarter turn and leaves the parent's 0.5.
    child->RotateAroundLocal({0, 0, 5}, -kQuarterTurn);
    EXPECT_TRUE(VectorsNear(child->TransformDirection({1, 0, 0}), {std::cos(0.5f), std::sin(0.5f), 0}, 1e-4f));

    // Local Euler angles in degrees.
    child->SetLocalEulerAngles({0, 90, 0});
    EXPECT_TRUE(VectorsNear(child->GetLocalEulerAngles(), {0, 90, 0}, 1e-3f));

    // Keeping a local point where the origin is moved to.
    const Vector3f a(4, 4, 0);
    const Vector3f b(0, 1, 0);
    // Computed before the move, so that the expectation rests on the same starting state as the
    // write.
    const Vector3f expected = child->ComputePositionKeepingPoint(a, b);
    child->SetPositionKeepingPoint(a, b);
    EXPECT_TRUE(VectorsNear(child->GetPosition(), expected, 1e-5f));
}
} // namespace
