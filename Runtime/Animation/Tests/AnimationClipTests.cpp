/*
 * Drives clips through their public calls and checks the curves and events that result along with
 * the change notifications sent. A free function installed as the clip-changed callback records
 * its calls in a list that the tests of this file share. The fixture empties that list and
 * installs the callback before each test, and the base fixture takes the callback out again. Tests
 * that count the calls of a later step clear the list once more after building their clip, because
 * awaking a clip and setting a curve are recorded too.
 */
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Testing/LogCapture.h"

#include <string>
#include <vector>

using namespace cliptest;

namespace
{
struct Notification
{
    AnimationClip* clip;
    bool usersEmpty;
};
// File-level because RecordChange is a free function and has no fixture to reach; it therefore
// outlives each test and has to be cleared in SetUp.
std::vector<Notification> s_Notifications;

void RecordChange(AnimationClip* clip, AnimationClip::Users& users)
{
    // The users arrive by reference, so only whether the set was empty is kept, not the set.
    s_Notifications.push_back({clip, users.empty()});
}

class AnimationClipTest : public ClipTest
{
protected:
    void SetUp() override
    {
        // The base registers the classes first. Its TearDown unsets the callback before destroying
        // the objects, so that cleanup adds no records.
        ClipTest::SetUp();
        s_Notifications.clear();
        AnimationClip::SetClipChangedCallback(&RecordChange);
    }
    const EngineString kEmpty;
};
} // namespace

TEST_F(AnimationClipTest, RangeSpansKeysAndEventsAndIsZeroToOneForAnEmptyClip)
{
    AnimationClip* clip = NewClip();
    // With neither keys nor events there is no minimum or maximum to take, so a fixed range of 0
    // to 1 stands in.
    EXPECT_EQ(clip->ComputeRange(), std::make_pair(0.0f, 1.0f));
    EXPECT_EQ(clip->GetLength(), 1.0f);

    clip->AddEvent(Event(0.5f, "Step"));
    // The first event replaces that fallback instead of widening it: the result is (0.5, 0.5), not
    // (0, 1).
    EXPECT_EQ(clip->ComputeRange(), std::make_pair(0.5f, 0.5f));
    EXPECT_EQ(clip->GetLength(), 0.5f);

    const AnimationCurve keys = Curve({{2.0f, 0.0f}, {5.0f, 1.0f}});
    clip->SetCurve(kEmpty, 23, PPtr<MonoScript>(), EngineString("m_Intensity"), &keys);
    // The start comes from the event, min(0.5, 2) = 0.5, and the end from the last key, max(0.5,
    // 5) = 5.
    EXPECT_EQ(clip->ComputeRange(), std::make_pair(0.5f, 5.0f));
    EXPECT_EQ(clip->GetLength(), 5.0f); // the end, not the length of the range

    clip->ClearCurves();
    // Clearing the curves leaves the events alone, so the range shrinks back to the single event.
    EXPECT_EQ(clip->ComputeRange(), std::make_pair(0.5f, 0.5f));
    EXPECT_EQ(clip->GetEvents().size(), 1u);
}

TEST_F(AnimationClipTest, TransformComponentsFillOneCompoundCurvePerPath)
{
    AnimationClip* clip = NewClip();
    const AnimationCurve y = Curve({{0.0f, 1.0f}, {1.0f, 2.0f}});
    const AnimationCurve x = Curve({{0.0f, 5.0f}, {1.0f, 6.0f}});
    // y is set before x, and the two calls spell the property differently; both must still land in
    // the one record for this path.
    clip->SetCurve(kEmpty, 4, PPtr<MonoScript>(), EngineString("localPosition.y"), &y);
    clip->SetCurve(kEmpty, 4, PPtr<MonoScript>(), EngineString("m_LocalPosition.x"), &x);
    ASSERT_EQ(clip->GetPositionCurves().size(), 1u);
    const AnimationCurveVec3& position = clip->GetPositionCurves()[0].curve;
    ASSERT_EQ(position.GetKeyCount(), 2);
    // x = 6 comes from the second call, y = 2 was kept from the first, and z was not set and stays
    // 0.
    EXPECT_EQ(position.GetKey(1).value, Vector3f(6.0f, 2.0f, 0.0f));

    const AnimationCurve w = Curve({{0.0f, 1.0f}, {1.0f, 1.0f}});
    clip->SetCurve(EngineString("Arm"), 4, PPtr<MonoScript>(), EngineString("localRotation.w"), &w);
    clip->SetCurve(EngineString("Arm"), 4, PPtr<MonoScript>(), EngineString("m_LocalScale.z"), &w);
    ASSERT_EQ(clip->GetRotationCurves().size(), 1u);
    EXPECT_EQ(clip->GetRotationCurves()[0].path, "Arm");
    EXPECT_EQ(clip->GetRotationCurves()[0].curve.GetKey(0).value.w, 1.0f);
    EXPECT_EQ(clip->GetScaleCurves().size(), 1u);
    // None of the components above may also show up as a plain float curve.
    EXPECT_TRUE(clip->GetFloatCurves().empty());
}

TEST_F(AnimationClipTest, RefusedNamesAndRemovalsLogAndLeaveTheClipAsItWas)
{
    AnimationClip* clip = NewClip();
    const AnimationCurve keys = Curve({{0.0f, 0.0f}, {1.0f, 1.0f}});
    // Gives the clip one rotation curve, so that a wrongly accepted removal would have something
    // to delete and the count of 1 below would fail.
    clip->SetCurve(kEmpty, 4, PPtr<MonoScript>(), EngineString("m_LocalRotation.x"), &keys);
    s_Notifications.clear();

    const struct
    {
        const char* what;
        SInt32 classID;
        const char* property;
        bool withCurve;
        // Matched as a part of the captured text, so whatever the log puts around it does not
        // matter.
        const char* message;
    } cases[] = {
        {"no component type", -1, "m_Intensity", true,
         "Can't assign curve because the type does not inherit from Component."},
        {"one rotation component removed", 4, "m_LocalRotation.x", false,
         "Can't remove individual animation rotation curve m_LocalRotation.x you must remove the entire animation "
         "curve with m_LocalRotation."},
        {"one position component removed", 4, "localPosition.y", false,
         "Can't remove individual position animation curve localPosition.y you must remove the entire animation "
         "curve with m_LocalPosition."},
        {"one scale component removed", 4, "m_LocalScale.z", false,
         "Can't remove individual scale animation curve m_LocalScale.z you must remove the entire animation curve "
         "with m_LocalScale."},
        {"w of a position", 4, "m_LocalPosition.w", true,
         "Can't assign curve because m_LocalPosition.w is not a valid Transform property."},
        {"unknown letter of a rotation", 4, "m_LocalRotation.q", true,
         "Can't assign curve because m_LocalRotation.q is not a valid Transform property."},
    };
    for (const auto& c : cases)
    {
        // A capture per case keeps the message of one case from satisfying the next.
        LogCapture log;
        // A null curve asks for removal, so the same call covers both refused assignments and
        // refused removals.
        clip->SetCurve(EngineString(), c.classID, PPtr<MonoScript>(), EngineString(c.property),
                       c.withCurve ? &keys : nullptr);
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << c.what << "\n" << log.Text();
        // A refused name adds no empty record and notifies nobody.
        EXPECT_EQ(clip->GetRotationCurves().size(), 1u) << c.what;
        EXPECT_TRUE(clip->GetPositionCurves().empty()) << c.what;
        EXPECT_TRUE(clip->GetScaleCurves().empty()) << c.what;
        EXPECT_TRUE(clip->GetFloatCurves().empty()) << c.what;
        EXPECT_TRUE(s_Notifications.empty()) << c.what;
    }

    // Removing what does not exist is silent; removing the whole rotation curve works.
    clip->SetCurve(EngineString("Other"), 4, PPtr<MonoScript>(), EngineString("m_LocalRotation"), nullptr);
    EXPECT_TRUE(s_Notifications.empty());
    clip->SetCurve(kEmpty, 4, PPtr<MonoScript>(), EngineString("localRotation"), nullptr);
    EXPECT_TRUE(clip->GetRotationCurves().empty());
    // The one record is from the removal that found its curve; the one for the path "Other" added
    // none.
    ASSERT_EQ(s_Notifications.size(), 1u);
    EXPECT_EQ(s_Notifications[0].clip, clip);
}

TEST_F(AnimationClipTest, FloatCurvesAreKeyedByClassPathPropertyAndScript)
{
    AnimationClip* clip = NewClip();
    const AnimationCurve a = Curve({{0.0f, 1.0f}});
    const AnimationCurve b = Curve({{0.0f, 2.0f}});
    // Class 4 with an Euler angle component is not one of the compound curves, so it is kept in
    // the float list.
    clip->SetCurve(kEmpty, 4, PPtr<MonoScript>(), EngineString("m_LocalEulerAngles.x"), &a);
    clip->SetCurve(kEmpty, 114, PPtr<MonoScript>(10), EngineString("speed"), &a);
    clip->SetCurve(kEmpty, 114, PPtr<MonoScript>(12), EngineString("speed"), &b);
    clip->SetCurve(kEmpty, 114, PPtr<MonoScript>(10), EngineString("speed"), &b); // replaces the first script's
    // Four calls make three records, because the last one matches an existing class, path,
    // property and script.
    ASSERT_EQ(clip->GetFloatCurves().size(), 3u);
    EXPECT_EQ(clip->GetFloatCurves()[0].classID, 4);
    // The replacement happens in place: index 1 still belongs to script 10, but its value went
    // from 1 to 2.
    EXPECT_EQ(clip->GetFloatCurves()[1].curve.GetKey(0).value, 2.0f);

    clip->SetCurve(kEmpty, 114, PPtr<MonoScript>(10), EngineString("speed"), nullptr);
    ASSERT_EQ(clip->GetFloatCurves().size(), 2u);
    // Removing script 10's curve moves script 12's from index 2 to 1, though both share class,
    // path and property.
    EXPECT_EQ(clip->GetFloatCurves()[1].script.GetInstanceID(), 12);
}

TEST_F(AnimationClipTest, EventsGoBeforeEventsOfEqualTime)
{
    AnimationClip* clip = NewClip();
    clip->AddEvent(Event(1.0f, "First"));
    clip->AddEvent(Event(1.0f, "Second"));
    clip->AddEvent(Event(0.5f, "Early"));
    ASSERT_EQ(clip->GetEvents().size(), 3u);
    // An event is inserted ahead of those with the same time, so "Second" precedes "First";
    // "Early" at 0.5 goes in front of both.
    EXPECT_EQ(clip->GetEvents()[0].functionName, "Early");
    EXPECT_EQ(clip->GetEvents()[1].functionName, "Second");
    EXPECT_EQ(clip->GetEvents()[2].functionName, "First");
}

TEST_F(AnimationClipTest, CroppingKeepsTheFramesInEitherOrderAndDropsEmptyCurves)
{
    AnimationClip* clip = NewClip();
    // At 10 samples per second frame 10 is 1.0 s and frame 20 is 2.0 s.
    clip->SetSampleRate(10.0f);
    // Keys on frames 0, 10, 15, 20 and 30.
    const AnimationCurve keys = Curve({{0.0f, 0.0f}, {1.0f, 1.0f}, {1.5f, 2.0f}, {2.0f, 3.0f}, {3.0f, 4.0f}});
    const AnimationCurve single = Curve({{1.0f, 7.0f}});
    clip->SetCurve(kEmpty, 23, PPtr<MonoScript>(), EngineString("m_Range"), &keys);
    clip->SetCurve(kEmpty, 23, PPtr<MonoScript>(), EngineString("m_Spot"), &single);
    s_Notifications.clear();

    clip->CropToFrameRange(20, 10, false);
    // The bounds come in as 20 and 10 and are taken as 10 to 20. Only m_Range is left: the curve
    // of m_Spot goes even though its one key lies on frame 10, the first of the range.
    ASSERT_EQ(clip->GetFloatCurves().size(), 1u);
    const AnimationCurve& cut = clip->GetFloatCurves()[0].curve;
    ASSERT_EQ(cut.GetKeyCount(), 3);
    // Frames 10, 15 and 20 survive and move back by 1.0 s, so 1.0, 1.5 and 2.0 become 0, 0.5 and
    // 1.0.
    EXPECT_FLOAT_EQ(cut.GetKey(0).time, 0.0f);
    EXPECT_FLOAT_EQ(cut.GetKey(1).time, 0.5f);
    EXPECT_FLOAT_EQ(cut.GetKey(2).time, 1.0f);
    EXPECT_EQ(cut.GetKey(2).value, 3.0f);
    EXPECT_EQ(cut.GetPreWrapMode(), kWrapModeClampForever); // script value 1 is stored as clamp
    EXPECT_EQ(cut.GetPostInfinity(), kInternalClamp);
    // Cropping does not call the callback, unlike SetCurve.
    EXPECT_TRUE(s_Notifications.empty());

    // The loop frame closes the cut range one frame after its end with the first value.
    AnimationClip* looped = NewClip();
    looped->SetSampleRate(10.0f);
    looped->SetCurve(kEmpty, 23, PPtr<MonoScript>(), EngineString("m_Range"), &keys);
    looped->CropToFrameRange(10, 20, true);
    const AnimationCurve& loop = looped->GetFloatCurves()[0].curve;
    // Three keys are kept from frames 10 to 20, and the added one sits at frame 11 of the cut
    // clip, 11 / 10 = 1.1 s.
    ASSERT_EQ(loop.GetKeyCount(), 4);
    EXPECT_FLOAT_EQ(loop.GetKey(3).time, 1.1f);
    EXPECT_EQ(loop.GetKey(3).value, loop.GetKey(0).value);
}

TEST_F(AnimationClipTest, ChangesNotifyTheUsersAndDestructionDropsTheClipFirst)
{
    AnimationClip* clip = NewClip();
    ASSERT_EQ(s_Notifications.size(), 1u); // the awake call
    const AnimationCurve keys = Curve({{0.0f, 0.0f}, {1.0f, 1.0f}});
    clip->SetCurve(kEmpty, 23, PPtr<MonoScript>(), EngineString("m_Range"), &keys);
    clip->AddEvent(Event(0.2f, "Step"));
    clip->ClearCurves();
    clip->EnsureQuaternionContinuity();
    clip->SetWrapMode(2);
    // The awake call and the five calls after it leave five records, so at least one of those
    // calls adds none.
    EXPECT_EQ(s_Notifications.size(), 5u);

    s_Notifications.clear();
    DestroyObjectInstance(clip);
    ASSERT_EQ(s_Notifications.size(), 1u);
    // The callback gets null instead of the dying clip, so a receiver must not expect a usable
    // pointer here.
    EXPECT_EQ(s_Notifications[0].clip, nullptr);

    // Without a callback installed a clip still works.
    AnimationClip::SetClipChangedCallback(nullptr);
    // Awaking and adding an event both reach the notification, so each has to cope with a null
    // callback.
    AnimationClip* alone = NewClip();
    alone->AddEvent(Event(0.2f, "Step"));
    EXPECT_EQ(alone->GetLength(), 0.2f);
}
