/*
 * Drives the transform members that scripts use and holds them against the native transforms they
 * act on. The fixture builds a scaled root with three children; tests pass managed wrappers of
 * these to probes, then check the returned object or floats, the native state, or the exception
 * text. Changes made through a probe are read back natively, and values read through a probe are
 * compared with the engine's own getters. The last tests cover two unusual states: a child list
 * holding an entry that is not a child, and a wrapper whose native transform has been destroyed.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Runtime/Mono/ScriptWrapper.h"

namespace bindingtest
{
namespace
{
// The tolerance is absolute and applies per component. Exact equality would be too strict, since
// world values are recomputed through the parents' rotation and scale.
void ExpectNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The index counts floats, not vectors: At(read, 7) takes elements 7, 8 and 9. at() throws if the
// probe returned too few, instead of reading past the end.
Vector3f At(const std::vector<float>& values, std::size_t index)
{
    return Vector3f(values.at(index), values.at(index + 1), values.at(index + 2));
}
} // namespace

// Gives the tests a root with three children, one named Arm and two both named Leg. The root's
// scale of 2 makes local and world distances differ, so a member that mixed them up would show.
class TransformBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        // Has to come first, because the transforms below are created in the environment the base
        // class prepares.
        BindingTest::SetUp();
        m_Root = NewTransform("Root", nullptr, Vector3f(1, 2, 3));
        m_Root->SetLocalScale(Vector3f(2, 2, 2));
        for (int i = 0; i < 3; ++i)
            m_Children.push_back(NewTransform(i == 0 ? "Arm" : "Leg", m_Root, Vector3f(float(i), 0, 0)));
    }

    // Probes take managed objects, not native pointers. Returned objects can be compared with this
    // by pointer, as a transform keeps the same wrapper from call to call.
    MonoObject* W(Transform* transform) { return GetScriptWrapper(transform); }

    Transform* m_Root = nullptr;
    // In creation order, which is also their child index under the root until a test moves them.
    std::vector<Transform*> m_Children;
};

TEST_F(TransformBindingTest, ChildrenByIndexWithTheirBounds)
{
    EXPECT_EQ(Ints("ChildCounts", {W(m_Root)}), (std::vector<int>{3, 3}));
    int index = 2;
    EXPECT_EQ(Call("GetChild", {W(m_Root), &index}), W(m_Children[2]));
    // The two nearest invalid indices, one on either side of the valid 0 to 2.
    for (int outside : {-1, 3})
    {
        index = outside;
        EXPECT_EQ(Call("GetChild", {W(m_Root), &index}), nullptr);
        EXPECT_EQ(m_LastException, "TavixEngine.TavixException: Transform child out of bounds") << outside;
    }
    EXPECT_EQ(Call("Parent", {W(m_Children[0])}), W(m_Root));
    EXPECT_EQ(Call("Parent", {W(m_Root)}), nullptr);
    EXPECT_EQ(Call("Root", {W(m_Children[1])}), W(m_Root));
}

TEST_F(TransformBindingTest, ReparentingKeepsTheWorldPose)
{
    Transform* child = m_Children[1];
    const Vector3f world = child->GetPosition();
    Call("SetParent", {W(child), nullptr});
    EXPECT_EQ(child->GetParent(), nullptr);
    ExpectNear(child->GetPosition(), world);
    // The new parent itself sits under the scaled root, so the local position has to be worked out
    // afresh for the world position to stay.
    Call("SetParent", {W(child), W(m_Children[0])});
    EXPECT_EQ(child->GetParent(), m_Children[0]);
    ExpectNear(child->GetPosition(), world);
    // A refused parent (a descendant) changes nothing.
    Call("SetParent", {W(m_Root), W(child)});
    // The chain is now root, first child, child, so accepting the call would have closed a loop.
    // The refusal is silent: no exception is raised either.
    EXPECT_EQ(m_Root->GetParent(), nullptr);
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
}

TEST_F(TransformBindingTest, FindAndAncestry)
{
    EXPECT_EQ(Call("Find", {W(m_Root), CreateManagedString("Arm")}), W(m_Children[0]));
    // The path climbs to the root and down again. Two children are called Leg, and the first in
    // child order is the one returned.
    EXPECT_EQ(Call("Find", {W(m_Children[0]), CreateManagedString("../Leg")}), W(m_Children[1]));
    EXPECT_EQ(Call("Find", {W(m_Root), CreateManagedString("Hand")}), nullptr);
    auto isChildOf = [&](Transform* t, MonoObject* parent)
    {
        MonoObject* result = Call("IsChildOf", {W(t), parent});
        // A call that raised returns null and counts as false here, so a false result alone does
        // not tell a plain "no" from an exception; the last check reads m_LastException for that.
        return result != nullptr && *static_cast<mono_byte*>(ManagedObjectPayload(result)) != 0;
    };
    EXPECT_TRUE(isChildOf(m_Children[0], W(m_Root)));
    // A transform counts as a child of itself.
    EXPECT_TRUE(isChildOf(m_Root, W(m_Root)));
    EXPECT_FALSE(isChildOf(m_Root, W(m_Children[0])));
    // The argument is required.
    EXPECT_FALSE(isChildOf(m_Root, nullptr));
    EXPECT_EQ(m_LastException, "System.NullReferenceException: ");
}

TEST_F(TransformBindingTest, PosesAndConversionsMatchTheEngine)
{
    Transform* child = m_Children[2];
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), kPI / 2);
    // Position at 0, rotation at 3 as x, y, z, w, and local scale at 7. The position is a world
    // one: it is compared with GetPosition although the child sits under a moved and scaled root.
    std::vector<float> pose = {5, 6, 7, turn.x, turn.y, turn.z, turn.w, 1, 3, 1, 0, 0, 0};
    Call("SetPose", {W(child), FloatArray(pose)});
    ExpectNear(child->GetPosition(), Vector3f(5, 6, 7));
    ExpectNear(child->GetLocalScale(), Vector3f(1, 3, 1));

    const std::vector<float> read = Floats("Pose", {W(child)});
    // World position is at 0, world rotation at 3, local position at 7, local scale at 14, lossy
    // scale at 17 and local Euler angles at 20.
    ASSERT_EQ(read.size(), 23u);
    ExpectNear(At(read, 0), child->GetPosition());
    ExpectNear(At(read, 7), child->GetLocalPosition());
    ExpectNear(At(read, 14), Vector3f(1, 3, 1));
    ExpectNear(At(read, 17), child->GetLossyScale());
    ExpectNear(At(read, 20), child->GetLocalEulerAngles());
    EXPECT_NEAR(read[6], child->GetRotation().w, 1e-5f);

    float x = 1, y = 0, z = 0;
    const std::vector<float> converted = Floats("Conversions", {W(child), &x, &y, &z});
    ExpectNear(At(converted, 0), child->TransformDirection(Vector3f(1, 0, 0)));
    ExpectNear(At(converted, 3), child->InverseTransformDirection(Vector3f(1, 0, 0)));
    ExpectNear(At(converted, 6), TransformPointFrom(*child, Vector3f(1, 0, 0)));
    ExpectNear(At(converted, 9), child->InverseTransformPoint(Vector3f(1, 0, 0)));

    const std::vector<float> matrices = Floats("Matrices", {W(child)});
    const Matrix4x4f localToWorld = child->GetLocalToWorldMatrixInto();
    const Matrix4x4f worldToLocal = child->GetWorldToLocalMatrix();
    for (int i = 0; i < 16; ++i)
    {
        // The probe returns both matrices back to back, world to local starting at element 16, in
        // the engine's own element order.
        EXPECT_NEAR(matrices[i], localToWorld[i], 1e-5f) << i;
        EXPECT_NEAR(matrices[16 + i], worldToLocal[i], 1e-5f) << i;
    }
}

TEST_F(TransformBindingTest, LookAtTurnsTheZAxisTowardTheTarget)
{
    Transform* t = m_Children[1];
    const Vector3f from = t->GetPosition();
    float ux = 0, uy = 1, uz = 0;
    // Straight ahead on x.
    float x = from.x + 5, y = from.y, z = from.z;
    Call("LookAt", {W(t), &x, &y, &z, &ux, &uy, &uz});
    // Only the direction of z is compared, so the roll about it is left open. That matters in the
    // next case, where up gives no hint of it.
    ExpectNear(t->GetRotation() * Vector3f(0, 0, 1), Vector3f(1, 0, 0));
    // Straight up, parallel to up: z still turns toward the target.
    x = from.x, y = from.y + 5;
    Call("LookAt", {W(t), &x, &y, &z, &ux, &uy, &uz});
    ExpectNear(t->GetRotation() * Vector3f(0, 0, 1), Vector3f(0, 1, 0));
    // The target at the transform's own position changes nothing.
    const Quaternionf before = t->GetRotation();
    // x and z still equal the transform's own, so with y restored the offset to the target is zero
    // and has no direction.
    y = from.y;
    Call("LookAt", {W(t), &x, &y, &z, &ux, &uy, &uz});
    EXPECT_TRUE(CompareApproximately(t->GetRotation(), before));
}

TEST_F(TransformBindingTest, RotationsAboutAWorldOrALocalAxis)
{
    // With the parent turned a quarter about z, the world y axis and the parent's y axis differ.
    m_Root->SetLocalRotation(AxisAngleToQuaternion(Vector3f(0, 0, 1), kPI / 2));
    Transform* t = m_Children[0];
    // Worked for a quarter turn: about world y, z swings to +x. The parent's y axis points along
    // world -x, and about that axis z swings to +y. The two short axes have squared lengths of
    // 0.000005 and 0.000009, so z stays where it was.
    const struct
    {
        bool local;
        Vector3f axis;
        Vector3f forward; // where the z axis points afterwards, in world space
    } cases[] = {
        {false, Vector3f(0, 1, 0), Vector3f(1, 0, 0)},
        {true, Vector3f(0, 1, 0), Vector3f(0, 1, 0)},
        // Axes of squared length up to 0.00001 are ignored.
        {false, Vector3f(0.001f, 0.002f, 0), Vector3f(0, 0, 1)},
        {true, Vector3f(0, 0.003f, 0), Vector3f(0, 0, 1)},
    };
    for (const auto& c : cases)
    {
        // Starts each case from the same pose, or the turns would add up.
        t->SetLocalRotation(Quaternionf::identity());
        // Copies are needed because the argument list holds void pointers and the case is const.
        float x = c.axis.x, y = c.axis.y, z = c.axis.z, angle = kPI / 2;
        bool local = c.local;
        Call("Rotate", {W(t), &x, &y, &z, &angle, &local});
        SCOPED_TRACE(testing::Message() << "local " << c.local << " axis y " << c.axis.y);
        ExpectNear(t->GetRotation() * Vector3f(0, 0, 1), c.forward);
    }
}

TEST_F(TransformBindingTest, DetachedChildrenBecomeRootsWhereTheyStood)
{
    std::vector<Vector3f> world;
    for (Transform* child : m_Children)
        world.push_back(child->GetPosition());
    Call("DetachChildren", {W(m_Root)});
    EXPECT_EQ(m_Root->GetChildrenCount(), 0);
    for (std::size_t i = 0; i < m_Children.size(); ++i)
    {
        EXPECT_EQ(m_Children[i]->GetParent(), nullptr);
        ExpectNear(m_Children[i]->GetPosition(), world[i]);
    }
}

TEST_F(TransformBindingTest, DetachingEndsWhenAnEntryDoesNotLeaveTheList)
{
    // A damaged list: it names a root, which no parent change removes from it.
    Transform* stray = NewTransform("Stray", nullptr, Vector3f(0, 0, 0));
    Transform::TransformList& children = m_Root->GetChildrenInternal();
    const LazyObjectPtr<Transform> entry(stray);
    // Inserted second, with real children before and behind it, so detaching has to get past it to
    // free the rest. A loop that simply ran until the list was empty would never end.
    children.insert(children.begin() + 1, &entry, &entry + 1);
    Call("DetachChildren", {W(m_Root)});
    ASSERT_EQ(m_Root->GetChildrenCount(), 1);
    EXPECT_EQ(m_Root->GetChild(0), stray);
    for (Transform* child : m_Children)
        EXPECT_EQ(child->GetParent(), nullptr);
    // Takes the false entry out again, so that later cleanup of the root does not meet a child
    // that never had it as parent.
    children.clear();
}

TEST_F(TransformBindingTest, ADestroyedTransformRaisesOnEveryCall)
{
    Transform* lone = static_cast<Transform*>(
        Object::CreateObjectOfClass(Transform::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // The wrapper is fetched while the transform still exists; afterwards it is a managed object
    // with nothing native behind it.
    MonoObject* wrapper = W(lone);
    DestroyObjectInstance(lone);
    int index = 0;
    float x = 0, y = 0, z = 0, ux = 0, uy = 1, uz = 0;
    // The other arguments are valid for a live transform, which leaves the dead wrapper as the
    // reason for the exception.
    const struct
    {
        const char* probe;
        std::vector<void*> arguments;
    } calls[] = {
        {"Pose", {wrapper}},
        {"ChildCounts", {wrapper}},
        {"GetChild", {wrapper, &index}},
        {"Parent", {wrapper}},
        {"SetParent", {wrapper, nullptr}},
        {"DetachChildren", {wrapper}},
        {"Conversions", {wrapper, &x, &y, &z}},
        {"LookAt", {wrapper, &x, &y, &z, &ux, &uy, &uz}},
    };
    for (const auto& call : calls)
    {
        // Cleared before each call, or the text left by the previous one would satisfy the check
        // for a call that raised nothing.
        m_LastException.clear();
        MonoObject* result = Call(call.probe, call.arguments);
        EXPECT_EQ(result, nullptr) << call.probe;
        EXPECT_EQ(m_LastException, "System.NullReferenceException: ") << call.probe;
    }
}
} // namespace bindingtest
