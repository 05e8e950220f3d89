// Curves, clips, states and animation components as real scripts drive them (Scripts/AnimationProbes.cs).

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Testing/LogCapture.h"

namespace bindingtest
{
namespace
{
class AnimationBindingTest : public BehaviourBindingTest
{
protected:
    // Runs a static probe that takes no arguments and returns its string as UTF-8. A null result
    // fails here with the last exception as the message and yields an empty text, so the caller's
    // comparison goes on without reading a null string.
    std::string CallText(const char* className, const char* method)
    {
        MonoObject* result = CallMethod(StaticMethod("Probes", className, method, 0), nullptr, {});
        EXPECT_NE(result, nullptr) << m_LastException;
        return result != nullptr ? ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str() : "";
    }
};
} // namespace

TEST_F(AnimationBindingTest, CurvesSortTheirKeysAndCheckEveryIndex)
{
    EXPECT_EQ(CallText("CurveProbes", "EditKeys"),
              "0,1,2;3;10|2,-1,4|0,1,2|2;0,1,3|IndexOutOfRangeException:|IndexOutOfRangeException:|"
              "IndexOutOfRangeException:|IndexOutOfRangeException:|0|0,0|0,1,NaN");
}

TEST_F(AnimationBindingTest, CurvesEvaluateBetweenAndBeyondTheirKeys)
{
    EXPECT_EQ(CallText("CurveProbes", "Evaluate"), "0.5,2|PingPong,Loop,0.5,0.5|0,0");
}

TEST_F(AnimationBindingTest, ACurveWhoseNativeHalfIsGoneRaises)
{
    EXPECT_EQ(CallText("CurveProbes", "CleanedUp"), "NullReferenceException:|NullReferenceException:");
}
} // namespace bindingtest

namespace bindingtest
{
namespace
{
// With the animation component, its clips and its manager; frames of the manager's frame list run by hand.
class AnimationComponentBindingTest : public AnimationBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        AnimationBindingTest::RegisterMoreClasses();
        RegisterClass_AnimationClip();
        RegisterClass_Animation();
        RegisterClass_AnimationManager();
    }
    // The base set-up comes first because it supplies the clock. The clock is reset before the
    // manager is made, so the absolute times given to AnimateAt do not depend on an earlier test.
    void SetUp() override
    {
        AnimationBindingTest::SetUp();
        m_Time->ResetTime();
        m_Animations.Make(kAnimationManagerSlot);
    }
    // The manager stays in its slot while the base tears down, and goes afterwards. The clip
    // callback is static state that would otherwise outlast this test.
    void TearDown() override
    {
        AnimationBindingTest::TearDown();
        m_Animations.Reset();
        AnimationClip::SetClipChangedCallback(nullptr);
    }
    // The time is absolute, not a step: 0.25 followed by 0.6 advances the animations by 0.35 s.
    // One manager update runs and no script frame.
    void AnimateAt(double time)
    {
        m_Time->SetTime(time);
        m_Animations->Update();
    }
    std::string Probe(const char* method) { return CallText("AnimationProbes", method); }

    ScopedManager<AnimationManager> m_Animations;
};
} // namespace

TEST_F(AnimationComponentBindingTest, ACurveSetByScriptMovesTheTransformItAnimates)
{
    EXPECT_EQ(Probe("SetCurveThenPlay"),
              "True,True,True,False,1,True|2|1,True|NullReferenceException:|1|NullReferenceException:(null)");
}

TEST_F(AnimationComponentBindingTest, CurvesOfScriptFieldsNeedTheScriptOfTheirClass)
{
    LogCapture log;
    EXPECT_EQ(Probe("ScriptFieldCurves"), "1,True");
    const std::string text = log.Text();
    const std::size_t found = text.find("The script class couldn't be found");
    ASSERT_NE(found, std::string::npos) << text;
    // Searching again from one character past the first match proves that the message was logged
    // exactly once.
    EXPECT_EQ(text.find("The script class couldn't be found", found + 1), std::string::npos) << text;
}

TEST_F(AnimationComponentBindingTest, ScriptsPlayCrossFadeAndQueueStates)
{
    EXPECT_EQ(Probe("Setup"), "True,1,2,Loop,True,walk,True,True");
    AnimateAt(0.25);
    EXPECT_EQ(Probe("Weights"), "True:1,False:0,0.25");
    // The event at 0.5 s reaches the listener with the state that fired it.
    AnimateAt(0.6);
    EXPECT_EQ(TakeTrace(), "step:walk@0.6");

    EXPECT_EQ(Probe("CrossFadeToRun"), "True:1,True:0,0.6");
    AnimateAt(0.85);
    // The fade began at 0.6, so 0.25 s later it is half done. The walk stands at 0.85 and the run
    // at 0.375 (0.25 s at 1.5 per second, the rate that also gives 0.9 at 1.2), and their mean is
    // 0.6125, shown as 0.613.
    EXPECT_EQ(Probe("Weights"), "True:0.5,True:0.5,0.613");
    AnimateAt(1.2);
    EXPECT_EQ(Probe("Weights"), "False:0,True:1,0.9");

    // Queued behind the running state, the walk starts once the run has played out (it ends by 2.6 s).
    EXPECT_EQ(Probe("QueueWalk"), "2,3,True,True,False");
    AnimateAt(2.0);
    EXPECT_EQ(Probe("Queued"), "False,True");
    AnimateAt(2.8);
    EXPECT_EQ(Probe("Queued"), "True,False");
}

TEST_F(AnimationComponentBindingTest, StatePropertiesBoundsAndClipsAsScriptsSeeThem)
{
    // The probes below work on the objects Setup leaves behind, so a wrong answer here ends the
    // test at once.
    ASSERT_EQ(Probe("Setup"), "True,1,2,Loop,True,walk,True,True");
    EXPECT_EQ(Probe("StateProperties"),
              "1,0.5|2,1|0.5|3,Additive,PingPong,0.7,stroll,True|False,False|NullReferenceException:|"
              "TavixException:Animation State out of bounds!|BasedOnUserBounds,False,1|BasedOnRenderers,True,0|"
              "AlwaysAnimate,False,True,ClampForever,ClampForever,True");
    EXPECT_EQ(Probe("RemoveRun"), "2,1,True,NullReferenceException:,NullReferenceException:");
    EXPECT_EQ(Probe("StopAll"), "False");
}

TEST_F(AnimationComponentBindingTest, NumbersThatAreNoNumbersPlayWithoutHarm)
{
    ASSERT_EQ(Probe("Setup"), "True,1,2,Loop,True,walk,True,True");
    EXPECT_EQ(Probe("NonFinite"), "True");
    for (double time : {0.1, 0.6, 1.2, 3.0})
        AnimateAt(time);
    // The trace is emptied without a check: which events fire is left open, and the test asks only
    // that the updates get through.
    TakeTrace();
}

TEST_F(AnimationComponentBindingTest, AnEventMayDestroyTheComponentThatFiresIt)
{
    ASSERT_EQ(Probe("Setup"), "True,1,2,Loop,True,walk,True,True");
    EXPECT_EQ(Probe("DestroyOnStep"), "True,True");
    AnimateAt(0.3);
    // This update crosses the event at 0.5 s, whose listener destroys the component while the
    // manager is still updating it.
    AnimateAt(0.7);
    EXPECT_EQ(TakeTrace(), "destroy:doomed");
    EXPECT_EQ(Probe("Destroyed"), "True");
    // A further update shows that the manager no longer walks the destroyed component.
    AnimateAt(1.0);
}
} // namespace bindingtest
