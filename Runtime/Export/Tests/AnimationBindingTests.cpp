// Curves, clips, states and animation components as real scripts drive them (Scripts/AnimationProbes.cs).

#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"
#include "Runtime/Mono/ManagedConversions.h"

namespace bindingtest
{
namespace
{
class AnimationBindingTest : public BehaviourBindingTest
{
protected:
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
