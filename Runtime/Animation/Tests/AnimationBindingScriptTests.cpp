// Curves bound to the fields of real scripts: which fields can be animated, and writes through the runtime's field
// access into the instance the behaviour holds at write time.

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScript.h"
#include "Testing/Scripting/ScriptObjects.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/TestGameObject.h"

namespace
{
// Runs against a live script runtime with one Gauge behaviour on a game object. Tests bind and
// write from the engine side and read the results back through Field, which asks the runtime
// itself, so a misplaced write shows up in the managed value.
class AnimationBindingScriptTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        // A fatal failure inside a helper only returns from that helper. The wrapper ends SetUp as
        // well, so the steps below never run without a started runtime.
        ASSERT_NO_FATAL_FAILURE(
            StartScriptTest({.classes = {&RegisterClass_GameObject, &RegisterClass_Component, &RegisterClass_Transform,
                                         &RegisterClass_Behaviour, &RegisterClass_MonoScript,
                                         &RegisterClass_MonoBehaviour, &RegisterClass_AnimationClip},
                             .messages = true}));
        ASSERT_NO_FATAL_FAILURE(LoadScripts({"AnimationBindingScripts.dll"}));
        m_GameObject = NewTestGameObject("Gauge", true);
        Transform* transform = NewResetObject<Transform>();
        m_GameObject->AttachComponent(*transform);
        m_Script = NewTestScript("AnimationBindingScripts.dll", "AnimationBindingScripts", "Gauge");
        m_Gauge = AttachTestScript(*m_GameObject, m_Script);
        // Field reads from this instance without a check of its own, so a script that could not be
        // instantiated has to stop the test here.
        ASSERT_NE(m_Gauge->GetInstance(), nullptr);
    }
    void TearDown() override { StopScriptTest(); }

    // Looks up the instance, class and field again on each call, so it stays right after a
    // collection or a change of script. The runtime copies the field's raw bytes into value, so T
    // must match the managed field in size and layout: a managed bool is read as UInt8, not as a
    // four-byte type.
    template <class T> T Field(const char* name) const
    {
        T value{};
        MonoObject* instance = m_Gauge->GetInstance();
        gMono.mono_field_get_value(instance, gMono.mono_class_get_field_from_name(m_Gauge->GetClass(), name), &value);
        return value;
    }

    GameObject* m_GameObject = nullptr;
    MonoScript* m_Script = nullptr;
    MonoBehaviour* m_Gauge = nullptr;
};
} // namespace

TEST_F(AnimationBindingScriptTest, FloatAndBoolFieldsAreAnimatableOthersAreNot)
{
    // A curve yields one float, so a component such as "offset.y" has a place to go while the
    // whole "offset" is refused. The integer "count" is refused too, although it is a single
    // number.
    const struct
    {
        const char* attribute;
        UInt32 bindingType; // kUnbound: refused
    } rows[] = {
        {"speed", kBindFloat},           {"count", kUnbound},  {"lit", kBindFloatToBool},
        {"level", kBindFloatToBool}, // a byte: stored flagged like a bool
        {"offset.y", kBindFloat},        {"offset", kUnbound}, {"hidden", kUnbound}, // not stored: no field
        {"m_Enabled", kBindFloatToBool},                                             // the behaviour's own engine field
        {"missing", kUnbound},
    };
    // Script layouts follow each behaviour's script: their trees are never kept.
    const std::size_t cachedTrees = AnimationBinder::Get().GetCachedTypeTreeCount();
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.attribute);
        BoundCurve bound;
        // Refusal is reported by the return value, so the contents of bound are checked only after
        // a successful bind.
        const bool bindable =
            AnimationBinder::Get().BindAttribute(kClassIDMonoBehaviour, *m_Gauge, row.attribute, bound);
        EXPECT_EQ(bindable, row.bindingType != kUnbound);
        if (bindable)
        {
            EXPECT_EQ(bound.bindingType, row.bindingType);
            EXPECT_EQ(bound.targetObject, m_Gauge);
        }
    }
    // Compared with the count from before the loop, not with zero: the binder is reached through a
    // global accessor and may already hold trees of engine classes.
    EXPECT_EQ(AnimationBinder::Get().GetCachedTypeTreeCount(), cachedTrees);
}

TEST_F(AnimationBindingScriptTest, WritesGoThroughTheFieldIntoTheCurrentInstance)
{
    BoundCurve speed, lit, level, offsetY, enabled;
    AnimationBinder& binder = AnimationBinder::Get();
    ASSERT_TRUE(binder.BindAttribute(kClassIDMonoBehaviour, *m_Gauge, "speed", speed));
    ASSERT_TRUE(binder.BindAttribute(kClassIDMonoBehaviour, *m_Gauge, "lit", lit));
    ASSERT_TRUE(binder.BindAttribute(kClassIDMonoBehaviour, *m_Gauge, "level", level));
    ASSERT_TRUE(binder.BindAttribute(kClassIDMonoBehaviour, *m_Gauge, "offset.y", offsetY));
    ASSERT_TRUE(binder.BindAttribute(kClassIDMonoBehaviour, *m_Gauge, "m_Enabled", enabled));
    // Nothing points into the managed object.
    EXPECT_EQ(speed.target, nullptr);
    EXPECT_EQ(offsetY.target, nullptr);

    // A collection between binding and writing may move the instance: the write finds it through its handle.
    gMono.mono_gc_collect(gMono.mono_gc_max_generation());
    // Floats are stored unchanged, while bool-like fields turn true beyond 0.001 in either
    // direction. So 0.002 sets lit, -1 stores 1 in level instead of a converted -1, and 0.0005 is
    // close enough to zero to disable the behaviour.
    WriteBoundFloat(speed, 2.5f);
    WriteBoundFloat(lit, 0.002f);
    WriteBoundFloat(level, -1.0f);
    WriteBoundFloat(offsetY, 7.0f);
    WriteBoundFloat(enabled, 0.0005f);
    EXPECT_EQ(Field<float>("speed"), 2.5f);
    EXPECT_EQ(Field<UInt8>("lit"), 1);
    EXPECT_EQ(Field<UInt8>("level"), 1);
    // The whole vector is read back to show that writing y left its neighbours x and z alone.
    const Vector3f offset = Field<Vector3f>("offset");
    EXPECT_EQ(offset.x, 0.0f);
    EXPECT_EQ(offset.y, 7.0f);
    EXPECT_EQ(offset.z, 0.0f);
    EXPECT_FALSE(m_Gauge->GetEnabled());
    WriteBoundFloat(lit, 0.0f);
    EXPECT_EQ(Field<UInt8>("lit"), 0);

    // The behaviour now runs another script: the old binding writes nothing until the next rebind.
    m_Gauge->SetScript(
        PPtr<MonoScript>(NewTestScript("AnimationBindingScripts.dll", "AnimationBindingScripts", "Dial")));
    ASSERT_NE(m_Gauge->GetInstance(), nullptr);
    // The binding belongs to Gauge's field, but Field now looks up speed in Dial's class. A write
    // that went by name or by a remembered position could leave 9 there; the untouched 0 shows
    // that it was dropped.
    WriteBoundFloat(speed, 9.0f);
    EXPECT_EQ(Field<float>("speed"), 0.0f);
}

TEST_F(AnimationBindingScriptTest, SampleAnimationClipWritesScriptFields)
{
    auto* clip = NewObject<AnimationClip>();
    clip->AwakeObject(kAwakeFromCode);
    AnimationCurve keys;
    keys.AddKey(Keyframe(0.0f, 0.0f));
    keys.AddKey(Keyframe(1.0f, 4.0f));
    // One pair of keys drives three fields. The curve for the integer "count" cannot bind, and
    // must be skipped without stopping the curves around it.
    for (const char* attribute : {"speed", "count", "offset.z"})
        clip->SetCurve(EngineString(), kClassIDMonoBehaviour, PPtr<MonoScript>(m_Script), EngineString(attribute),
                       &keys);
    // At 1 s the sample falls on the last key, so the bound fields receive exactly 4.
    SampleAnimationClip(*m_GameObject, *clip, 1.0f, clip->GetWrapMode());
    EXPECT_EQ(Field<float>("speed"), 4.0f);
    EXPECT_EQ(Field<SInt32>("count"), 0);
    EXPECT_EQ(Field<Vector3f>("offset").z, 4.0f);
}
