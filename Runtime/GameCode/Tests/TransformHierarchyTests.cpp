#include "Runtime/GameCode/Tests/TransformTestSupport.h"

#include "Testing/LogCapture.h"

#include <cmath>
#include <limits>

using namespace transformtest;

namespace
{
using Log = std::vector<std::string>;

// The number of ancestors, or 100 when the walk up does not end within that many steps.
int BoundedDepth(const Transform& transform)
{
    int depth = 0;
    for (const Transform* t = transform.GetParent(); t != nullptr && depth < 100; t = t->GetParent())
        ++depth;
    return depth;
}

std::vector<Transform*> Children(Transform& transform)
{
    std::vector<Transform*> children;
    for (int i = 0; i < transform.GetChildrenCount(); ++i)
        children.push_back(transform.GetChild(i));
    return children;
}

TEST_F(TransformTest, LocalScaleKindFollowsTheScale)
{
    const struct
    {
        Vector3f scale;
        int kind;
    } cases[] = {
        {{1, 1, 1}, 1},  {{1, 1, 1.00005f}, 1}, {{2, 2, 2}, 2},       {{1, 2, 1}, 4},          {{-1, -1, -1}, 12},
        {{0, 0, 0}, 12}, {{1, -1, 1}, 12},      {{1, 1.0001f, 1}, 4}, {{0.5f, 0.5f, 0.5f}, 2},
    };
    Transform* transform = NewLoneTransform();
    EXPECT_EQ(transform->GetLocalScaleKind(), 1);
    for (const auto& test : cases)
    {
        transform->SetLocalScale(test.scale);
        EXPECT_EQ(transform->GetLocalScaleKind(), test.kind)
            << test.scale.x << ", " << test.scale.y << ", " << test.scale.z;
    }
}

TEST_F(TransformTest, HierarchyQueriesWalkFathersAndChildren)
{
    Transform* root = NewTransform("root");
    Transform* a = NewTransform("a", root);
    Transform* b = NewTransform("b", root);
    Transform* c = NewTransform("c", a);
    EXPECT_EQ(Children(*root), (std::vector<Transform*>{a, b}));
    EXPECT_EQ(&c->GetRoot(), root);
    EXPECT_EQ(&root->GetRoot(), root);
    EXPECT_EQ(c->GetDepth(), 2);
    EXPECT_EQ(root->GetDepth(), 0);
    EXPECT_TRUE(Transform::IsChildOf(c, *root));
    EXPECT_TRUE(Transform::IsChildOf(c, *c));
    EXPECT_FALSE(Transform::IsChildOf(c, *b));
    EXPECT_FALSE(Transform::IsChildOf(nullptr, *root));
    EXPECT_EQ(root->FindChildSlot(b), 1);
    EXPECT_EQ(root->FindChildSlot(c), 2);

    // Destruction takes the Transform out of its parent's list; its own father link stays.
    a->RemoveFromParent();
    EXPECT_EQ(Children(*root), (std::vector<Transform*>{b}));
    EXPECT_EQ(a->GetParent(), root);
}

TEST_F(TransformTest, EveryChangeTellsTheSubtreeParentsFirstWithPositionAddedForChildren)
{
    Transform* root = NewTransform("root", nullptr, true);
    Transform* child = NewTransform("child", root, true);
    NewTransform("quiet", root); // no listener: its game object does not ask for the message
    Transform* grandchild = NewTransform("grandchild", child, true);
    const struct
    {
        void (*change)(Transform&);
        Log expected;
    } cases[] = {
        {[](Transform& t) {
             t.SetLocalPosition({1, 2, 3});
         },
         {"root:1", "child:1", "grandchild:1"}},
        {[](Transform& t) {
             t.SetLocalRotation({0, 1, 0, 1});
         },
         {"root:2", "child:3", "grandchild:3"}},
        {[](Transform& t) {
             t.SetLocalScale({2, 2, 2});
         },
         {"root:11", "child:11", "grandchild:11"}},
        {[](Transform& t) { t.Reset(); }, {"root:43", "child:43", "grandchild:43"}},
        {[](Transform& t) {
             t.SetPosition({0, 1, 0});
         },
         {"root:1", "child:1", "grandchild:1"}},
        {[](Transform& t) {
             t.SetWorldPose({0, 1, 0}, {0, 0, 0, 1});
         },
         {"root:3", "child:3", "grandchild:3"}},
    };
    for (const auto& test : cases)
    {
        Changes().clear();
        test.change(*root);
        EXPECT_EQ(Changes(), test.expected);
    }
    // Silent writes tell nobody.
    Changes().clear();
    grandchild->SetWorldPoseSilent({5, 5, 5}, {0, 0, 0, 1});
    root->AwakeObject(kAwakeReadOnMainThread); // just read from a file: nothing told
    EXPECT_TRUE(Changes().empty());
}

TEST_F(TransformTest, ReparentingRefusesLoopsAndChangesNothing)
{
    Transform* a = NewTransform("a");
    Transform* b = NewTransform("b", a);
    Transform* c = NewTransform("c", b);
    b->SetLocalPosition({1, 2, 3});
    EXPECT_FALSE(a->SetParent(a));
    EXPECT_FALSE(a->SetParent(c));
    EXPECT_EQ(a->GetParent(), nullptr);
    EXPECT_EQ(Children(*a), (std::vector<Transform*>{b}));
    EXPECT_EQ(Children(*c), (std::vector<Transform*>{}));
    EXPECT_TRUE(VectorsNear(b->GetLocalPosition(), {1, 2, 3}, 0));

    // A game object on its way out is not moved, nor given children.
    Transform* d = NewTransform("d");
    d->ResolveGameObject()->WillDestroy();
    EXPECT_FALSE(d->SetParent(a));
    EXPECT_FALSE(c->SetParent(d));
}

TEST_F(TransformTest, ReparentingKeepsLocalValuesOrTheWorldPose)
{
    Transform* from = NewTransform("from", nullptr, {1, 0, 0}, AxisAngleToQuaternion({0, 1, 0}, 0.5f), {2, 2, 2});
    Transform* to = NewTransform("to", nullptr, {0, 5, 0}, AxisAngleToQuaternion({1, 0, 0}, 1.0f), {1, 3, 1});
    Transform* kept = NewTransform("kept", from, {1, 1, 1}, AxisAngleToQuaternion({0, 0, 1}, 0.3f), {1, 1, 1});
    Transform* sibling = NewTransform("sibling", to);

    const Vector3f localBefore = kept->GetLocalPosition();
    ASSERT_TRUE(kept->SetParent(to, kKeepLocalValues));
    EXPECT_TRUE(VectorsNear(kept->GetLocalPosition(), localBefore, 0));
    EXPECT_EQ(Children(*to), (std::vector<Transform*>{sibling, kept}));
    EXPECT_EQ(Children(*from), (std::vector<Transform*>{}));

    ASSERT_TRUE(kept->SetParent(from, kKeepLocalValues));
    Vector3f worldPosition;
    Quaternionf worldRotation;
    kept->GetWorldPose(worldPosition, worldRotation);
    const Vector3f lossyScale = kept->GetLossyScale();
    ASSERT_TRUE(kept->SetParent(to, kKeepWorldPose));
    EXPECT_TRUE(VectorsNear(kept->GetPosition(), worldPosition, 1e-5f));
    EXPECT_TRUE(RotationsNear(kept->GetRotation(), worldRotation, 1e-5f));
    EXPECT_FALSE(VectorsNear(kept->GetLocalPosition(), localBefore, 1e-3f));
    // The new parent scales non-uniformly along a rotated axis, so only the diagonal can be kept approximately.
    EXPECT_TRUE(VectorsNear(kept->GetLossyScale(), lossyScale, 1.0f));

    // To the current parent again: moves to the end of its children.
    ASSERT_TRUE(sibling->SetParent(to));
    EXPECT_EQ(Children(*to), (std::vector<Transform*>{kept, sibling}));
    // Detached with the world pose kept.
    const Vector3f siblingWorld = sibling->GetPosition();
    ASSERT_TRUE(sibling->SetParent(nullptr));
    EXPECT_EQ(sibling->GetParent(), nullptr);
    EXPECT_TRUE(VectorsNear(sibling->GetLocalPosition(), siblingWorld, 1e-5f));
}

TEST_F(TransformTest, ReparentingKeepingTheWorldPoseNotifiesEachStepThenTheParenting)
{
    Transform* parent = NewTransform("parent", nullptr, {0, 1, 0}, {0, 0, 0, 1}, {2, 2, 2});
    Transform* moved = NewTransform("moved", nullptr, true);
    NewTransform("below", moved, true);
    moved->SetParent(parent, kKeepWorldPose);
    EXPECT_EQ(Changes(),
              (Log{"moved:2", "below:3", "moved:1", "below:1", "moved:11", "below:11", "moved:32", "below:33"}));
    Changes().clear();
    moved->SetParent(nullptr, kKeepLocalValues);
    EXPECT_EQ(Changes(), (Log{"moved:43", "below:43"}));
}

TEST_F(TransformTest, ReparentingUnderAZeroScaleParentGivesAZeroScale)
{
    Transform* flat = NewTransform("flat", nullptr, {0, 0, 0}, {0, 0, 0, 1}, {0, 0, 0});
    Transform* child = NewTransform("child", nullptr, {1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1});
    ASSERT_TRUE(child->SetParent(flat, kKeepWorldPose));
    EXPECT_TRUE(VectorsNear(child->GetLocalScale(), {0, 0, 0}, 0));
    EXPECT_EQ(child->GetLocalScaleKind(), 12);
}

TEST_F(TransformTest, RelativePathsMatchWholeNamesFromHere)
{
    Transform* root = NewTransform("R");
    Transform* a = NewTransform("A", root);
    Transform* b = NewTransform("b", a);
    Transform* c = NewTransform("c", b);
    Transform* x = NewTransform("x", root);
    Transform* bc = NewTransform("bc", a);
    const struct
    {
        Transform* from;
        const char* path;
        Transform* expected;
    } cases[] = {
        {a, "b/c", c},         {a, "b", b},         {b, "../bc", bc},   {b, "..", a},       {root, "..", nullptr},
        {a, "../x", x},        {c, "/R/A/b", b},    {a, "B", nullptr},  {a, "b/", nullptr}, {a, "bc", bc},
        {a, "b/c/d", nullptr}, {a, "..x", nullptr}, {root, "A/b/c", c},
    };
    for (const auto& test : cases)
        EXPECT_EQ(test.from->FindRelativePath(test.path), test.expected) << test.path;

    // The first child of a name decides: the second "b" (which has the "c") is not tried.
    Transform* second = NewTransform("b", a);
    NewTransform("only", second);
    EXPECT_EQ(a->FindRelativePath("b/only"), nullptr);
}

TEST_F(TransformTest, PathsFromTheActiveObjectsNeedTheWholeNameAndARootAfterASlash)
{
    Transform* player = NewTransform("Player");
    Transform* playerX = NewTransform("X", player);
    Transform* playerXa = NewTransform("a", playerX);
    Transform* unnamed = NewTransform("");
    NewTransform("x", unnamed);
    Transform* holder = NewTransform("holder");
    Transform* nested = NewTransform("b", holder);

    const struct
    {
        const char* path;
        Transform* expected;
    } cases[] = {
        {"Player/X/a", playerXa},
        {"/Player", player},
        {"X/a", playerXa},
        {"b", nested},
        {"holder/b", nested},
        {"/b", nullptr},
        {"/", nullptr},
        {"nobody", nullptr},
        // A name is matched whole: "Player" does not answer for "PlayerX", nor does an unnamed root for every path.
        {"PlayerX/a", nullptr},
        {"Play", nullptr},
        {"/x", nullptr},
    };
    for (const auto& test : cases)
        EXPECT_EQ(FindGameObjectByPath(test.path), test.expected) << test.path;

    // An inactive object is not answered from the active lists; the relative search finds it.
    nested->ResolveGameObject()->MakeInactive(kDeactivateByCode);
    EXPECT_EQ(FindGameObjectByPath("holder/b"), nullptr);
    EXPECT_EQ(holder->FindRelativePath("b"), nested);
}

TEST_F(TransformTest, PathSearchStopsAtTwoThousandLevels)
{
    Transform* top = NewTransform("n");
    Transform* bottom = top;
    for (int i = 0; i < 2001; ++i)
        bottom = NewTransform("n", bottom);
    std::string path = "n";
    for (int i = 1; i < 2000; ++i)
        path += "/n";
    Transform* found = top->FindRelativePath(path.c_str()); // 2000 levels
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->GetDepth(), 2000);
    path += "/n";
    EXPECT_EQ(top->FindRelativePath(path.c_str()), nullptr);                // 2001 levels
    EXPECT_EQ(top->FindRelativePath("n/n"), top->GetChild(0)->GetChild(0)); // the counter is back at 0
}

TEST_F(TransformTest, BroadcastAndActivationReachTheSubtreeInChildOrder)
{
    Transform* root = NewTransform("root", nullptr, true);
    Transform* a = NewTransform("a", root, true);
    NewTransform("a1", a, true);
    NewTransform("b", root, true);
    MessageArgument argument = MessageArgument::Int(7);
    root->BroadcastMessageDown(kOnTransformChanged, argument);
    EXPECT_EQ(Changes(), (Log{"root:7", "a:7", "a1:7", "b:7"}));

    // Game-object activation walks the hierarchy through the Transform's children.
    root->ResolveGameObject()->SetActiveRecursively(false);
    EXPECT_FALSE(a->GetChild(0)->ResolveGameObject()->IsActive());
}

TEST_F(TransformTest, ConsistencyRepairsValuesAndLinksReadFromAFile)
{
    LogCapture log;
    Transform* parent = NewTransform("parent");
    Transform* child = NewTransform("child");
    Transform* stranger = NewTransform("stranger");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // As a reader would leave it: raw values and links straight from the file.
    child->SetLocalPosition({nan, 2, -inf});
    child->SetRotationRaw({0, 0, 0, 0});
    child->GetFatherInternal() = parent; // the parent's list does not name it yet
    parent->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(stranger)); // has another parent (none)
    LazyObjectPtr<Transform> missing;
    missing.SetInstanceID(4242); // no file can load it
    parent->GetChildrenInternal().push_back(missing);

    child->CheckConsistency();
    EXPECT_TRUE(VectorsNear(child->GetLocalPosition(), {0, 2, 0}, 0));
    EXPECT_EQ(child->GetLocalRotation(), Quaternionf::identity());
    EXPECT_EQ(Children(*parent), (std::vector<Transform*>{stranger, nullptr, child}));

    parent->CheckConsistency();
    EXPECT_EQ(Children(*parent), (std::vector<Transform*>{child}));
    EXPECT_TRUE(log.Holds("CheckConsistency: Transform child has another parent", "Runtime/GameCode/Transform"));
    EXPECT_TRUE(log.Holds("CheckConsistency: Transform child can't be loaded", "Runtime/GameCode/Transform"));
}

TEST_F(TransformTest, ConsistencyRefusesAFatherLoopFromADamagedFile)
{
    // a -> b -> c -> a through the fathers, with d hanging below the loop: every walk up from any of them would
    // run for ever.
    LogCapture log;
    Transform* a = NewTransform("a");
    Transform* b = NewTransform("b");
    Transform* c = NewTransform("c");
    Transform* d = NewTransform("d");
    a->GetFatherInternal() = b;
    b->GetFatherInternal() = c;
    c->GetFatherInternal() = a;
    d->GetFatherInternal() = a;
    b->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(a));
    c->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(b));
    a->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(c));
    a->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(d));

    // The check of the object below the loop already cuts it where the two walkers meet.
    d->CheckConsistency();
    for (Transform* t : {a, b, c, d})
        t->CheckConsistency();
    EXPECT_NE(log.Text().find("Transform hierarchy loops back onto itself"), std::string::npos);
    int roots = 0;
    for (Transform* t : {a, b, c, d})
    {
        roots += t->GetParent() == nullptr;
        EXPECT_LT(BoundedDepth(*t), 4); // every walk up ends
        if (Transform* parent = t->GetParent())
        {
            EXPECT_LT(parent->FindChildSlot(t), parent->GetChildrenCount());
        }
    }
    EXPECT_EQ(roots, 1);

    // A Transform that is its own father and child.
    Transform* self = NewTransform("self");
    self->GetFatherInternal() = self;
    self->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(self));
    self->CheckConsistency();
    EXPECT_EQ(self->GetParent(), nullptr);
    EXPECT_EQ(self->GetChildrenCount(), 0);
}

TEST_F(TransformTest, AwakeAfterAReadRepairsTheLinksAndKeepsTheStoredValues)
{
    // a and b are each other's father and child; c names a as father without being listed.
    LogCapture log;
    Transform* a = NewTransform("a");
    Transform* b = NewTransform("b");
    Transform* c = NewTransform("c");
    a->GetFatherInternal() = b;
    b->GetFatherInternal() = a;
    a->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(b));
    b->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(a));
    c->GetFatherInternal() = a;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    c->SetLocalPosition({nan, 1, 2});

    // Awaking walks the children: before the repair this recursed without end.
    for (Transform* t : {a, b, c})
        t->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_NE(log.Text().find("Transform hierarchy loops back onto itself"), std::string::npos);
    for (Transform* t : {a, b, c})
    {
        EXPECT_LT(BoundedDepth(*t), 3);
        if (Transform* parent = t->GetParent())
            EXPECT_LT(parent->FindChildSlot(t), parent->GetChildrenCount());
    }
    EXPECT_TRUE(std::isnan(c->GetLocalPosition().x));

    // Below a transform being awoken, others not awoken yet: x lists y twice, y lists x back. The walk from top
    // repairs each list before it goes down it.
    Transform* top = NewTransform("top");
    Transform* x = NewTransform("x");
    Transform* y = NewTransform("y");
    top->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(x));
    x->GetFatherInternal() = top;
    x->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(y));
    x->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(y));
    y->GetFatherInternal() = x;
    y->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(x));
    top->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_EQ(Children(*top), (std::vector<Transform*>{x}));
    EXPECT_EQ(Children(*x), (std::vector<Transform*>{y}));
    EXPECT_EQ(Children(*y), (std::vector<Transform*>{}));
}

TEST_F(TransformTest, ConsistencyKeepsOneEntryOfAChildListedTwice)
{
    Transform* parent = NewTransform("parent", nullptr, true);
    Transform* child = NewTransform("child", parent, true);
    Transform* other = NewTransform("other", parent);
    parent->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(child));
    parent->GetChildrenInternal().push_back(LazyObjectPtr<Transform>(other));
    parent->CheckConsistency();
    EXPECT_EQ(Children(*parent), (std::vector<Transform*>{child, other}));
    parent->SetLocalPosition({1, 0, 0});
    EXPECT_EQ(Changes(), (Log{"parent:1", "child:1"}));
}
} // namespace
