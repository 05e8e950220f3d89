// Binding clip curves to a hierarchy: shared bound curves, per-state tables, paths that resolve or not, mixing
// transforms, material attributes, engine fields through type trees, and bindings dropped when a target goes.

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"

#include <climits>

namespace
{
// Adds renderers and materials to the common animation fixture, plus helpers to bind a hierarchy
// and find a curve in the result. Bound curves are looked up by target and type because the tests
// do not rely on their order.
class AnimationBindingTest : public anitest::AnimationTest
{
protected:
    void RegisterMoreClasses() override
    {
        for (RegisterClassFunction registerClass :
             {&RegisterClass_Renderer, &RegisterClass_MeshRenderer, &RegisterClass_Material})
            registerClass();
    }
    void TearDown() override
    {
        // Renderers go first, while the base fixture is still up; its TearDown then ends what they
        // were created under.
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        AnimationTest::TearDown();
    }
    // A hierarchy that does not play by itself, with its states built and bound.
    anitest::Hierarchy Bind(std::initializer_list<const char*> paths, std::initializer_list<AnimationClip*> clips)
    {
        anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", paths, clips, nullptr, false);
        // States come before bindings, because the rebuild fills one curve table per state.
        h.animation->CreateStatesForClips();
        h.animation->RebuildBindings();
        return h;
    }
    // The bound curve of that target object and binding type, or -1.
    static int IndexOf(const Animation& animation, const Object* target, UInt32 bindingType)
    {
        // Target and type are both needed: one transform can have separate position, rotation and
        // scale curves. Callers check for -1 before using the result as an index where a missing
        // curve is a possible failure.
        const auto& bound = animation.GetBoundCurves();
        for (std::size_t i = 0; i < bound.size(); ++i)
            if (bound[i].targetObject == target && bound[i].bindingType == bindingType)
                return int(i);
        return -1;
    }
    // Appends straight to the clip's float curves. That keeps "m_LocalPosition.x" a plain float
    // curve bound to one field, where anitest::AddCurve would produce a position curve for the
    // transform.
    static void AddFloatCurve(AnimationClip& clip, const char* path, SInt32 classID, const char* attribute,
                              std::initializer_list<std::pair<float, float>> keys)
    {
        FloatCurve curve;
        curve.path = path;
        curve.attribute = attribute;
        curve.classID = classID;
        curve.curve = anitest::Curve(keys);
        clip.GetFloatCurves().push_back(curve);
    }
};
} // namespace

TEST(CurveIDHashTest, ElfHashOfPathAndAttributeWithTheClassRaisedToTwo)
{
    // The hash shifts left by four bits and adds the next byte: "ab" gives 97 * 16 + 98 = 1650. In
    // the last row the middle byte counts as -23, so 97 * 16 - 23 = 1529, then 1529 * 16 + 98 =
    // 24562. That literal is split in two because the b would otherwise be read as another digit
    // of the hex escape.
    const struct
    {
        const char* text;
        UInt32 hash;
    } elf[] = {{"", 0},
               {"a", 97},
               {"ab", 1650},
               {"m_LocalPosition", 98156142},
               {"Arm/Hand", 151250116},
               {"abcdefghijklmnop", 196715280},
               {"\xff", 268435215}, // bytes count as signed
               {"a\xe9"
                "b",
                24562}};
    for (const auto& row : elf)
        EXPECT_EQ(ElfHash(row.text), row.hash) << row.text;
    // The path hash, the attribute hash and the class ID are combined by exclusive or, so the
    // order of the three does not matter.
    EXPECT_EQ(ComputeCurveIDHash("Arm/Hand", "m_LocalPosition", 4), 151250116u ^ 98156142u ^ 4u);
    // 0 and 1 belong to the lookup's empty and erased keys.
    EXPECT_EQ(ComputeCurveIDHash("", "", 0), 2u);
    EXPECT_EQ(ComputeCurveIDHash("", "", 1), 2u);
    // 3 is the first value here that passes unchanged next to the raised ones: the adjustment
    // touches results below 2 and shifts nothing else.
    EXPECT_EQ(ComputeCurveIDHash("", "", 3), 3u);
    // Equal path and attribute hashes cancel out, leaving the class ID alone. As an unsigned
    // value, -1 has all bits set.
    EXPECT_EQ(ComputeCurveIDHash("a", "a", -1), 0xFFFFFFFFu);
}

TEST(MaterialAttributeTest, ParsesMaterialKindComponentAndProperty)
{
    // An attribute without a bracketed index means material 0. Scale and offset share one vector
    // of four, scale in components 0 and 1 and offset in 2 and 3, so "offset.y" is component 3.
    // Colour and vector suffixes map to the same four numbers, which makes ".a" and ".w" both 3.
    const struct
    {
        const char* attribute;
        bool parses;
        int materialIndex;
        UInt32 kind;
        int component;
        const char* property;
    } rows[] = {
        {"[1]._Color.a", true, 1, kBindMaterialColor, 3, "_Color"},
        {"_Color.r", true, 0, kBindMaterialColor, 0, "_Color"},
        {"_Color.g", true, 0, kBindMaterialColor, 1, "_Color"},
        {"_Color.b", true, 0, kBindMaterialColor, 2, "_Color"},
        {"_Vector.x", true, 0, kBindMaterialColor, 0, "_Vector"},
        {"_Vector.y", true, 0, kBindMaterialColor, 1, "_Vector"},
        {"_Vector.z", true, 0, kBindMaterialColor, 2, "_Vector"},
        {"_Vector.w", true, 0, kBindMaterialColor, 3, "_Vector"},
        {"_MainTex.rotation", true, 0, kBindMaterialTexEnvScalar, 0, "_MainTex"},
        {"_MainTex.offset.x", true, 0, kBindMaterialScaleOffset, 2, "_MainTex"},
        {"_MainTex.offset.y", true, 0, kBindMaterialScaleOffset, 3, "_MainTex"},
        {"_MainTex.scale.x", true, 0, kBindMaterialScaleOffset, 0, "_MainTex"},
        {"[3]._MainTex.scale.y", true, 3, kBindMaterialScaleOffset, 1, "_MainTex"},
        {"_Shininess", true, 0, kBindMaterialFloat, 0, "_Shininess"},
        {"[2147483647]._Shininess", true, INT_MAX, kBindMaterialFloat, 0, "_Shininess"},
        {"[2", false},
        {"_Color.q", false},
        // An index that does not fit would wrap negative: refused.
        {"[2147483648]._Color.a", false},
        {"[99999999999999999999]._Color.a", false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.attribute);
        MaterialAttribute parsed;
        ASSERT_EQ(ParseMaterialAttribute(row.attribute, parsed), row.parses);
        // Refused rows give no expected fields, so there is nothing further to compare.
        if (!row.parses)
            continue;
        EXPECT_EQ(parsed.materialIndex, row.materialIndex);
        EXPECT_EQ(parsed.kind, row.kind);
        EXPECT_EQ(parsed.component, row.component);
        EXPECT_EQ(parsed.property, row.property);
    }
}

TEST_F(AnimationBindingTest, ClipsShareBoundCurvesAndEachStatePlaysItsOwnCurves)
{
    AnimationClip* walk = anitest::NewClip("Walk");
    AnimationClip* wave = anitest::NewClip("Wave");
    anitest::AddCurve(*walk, "Arm", kClassIDTransform, "m_LocalPosition.y", {{0, 0}, {1, 2}});
    anitest::AddCurve(*walk, "Ghost", kClassIDTransform, "m_LocalPosition.y", {{0, 0}, {1, 2}}); // no such path
    anitest::AddCurve(*wave, "Arm/Hand", kClassIDTransform, "m_LocalScale.x", {{0, 1}});         // one key
    anitest::AddCurve(*wave, "Arm", kClassIDTransform, "m_LocalPosition.y", {{0, 1}, {1, 3}});
    anitest::AddCurve(*wave, "Arm/Hand", kClassIDTransform, "m_LocalRotation.z", {{0, 0}, {1, 1}});
    // Five curves go in and three bound curves come out: both clips move Arm, so their position
    // curves fall together, and Ghost resolves to nothing.
    anitest::Hierarchy h = Bind({"Arm", "Arm/Hand"}, {walk, wave});
    Animation& animation = *h.animation;

    // Arm's position is shared; the missing path is dropped; the one-key scale is bound.
    ASSERT_EQ(animation.GetBoundCurves().size(), 3u);
    const int armPosition = IndexOf(animation, &h.Bone("Arm"), kBindTransformPosition);
    const int handScale = IndexOf(animation, &h.Bone("Arm/Hand"), kBindTransformScale);
    const int handRotation = IndexOf(animation, &h.Bone("Arm/Hand"), kBindTransformRotation);
    ASSERT_GE(armPosition, 0);
    ASSERT_GE(handScale, 0);
    ASSERT_GE(handRotation, 0);
    // A transform curve points directly at the stored vector, so this address is valid only while
    // the bone lives.
    EXPECT_EQ(animation.GetBoundCurves()[armPosition].target, &h.Bone("Arm").GetLocalPosition());

    // Each state's table is indexed by the bound curve's position in the component's list. An
    // entry names the kind of clip curve and its index within that kind; 0 means that the state
    // does not write this target.
    const UInt32* walkTable = animation.GetState("Walk")->GetCurveTable();
    const UInt32* waveTable = animation.GetState("Wave")->GetCurveTable();
    EXPECT_EQ(walkTable[armPosition], MakeCurveTableEntry(kClipPositionCurves, 0));
    EXPECT_EQ(walkTable[handScale], 0u);
    // Both states point at their own position curve 0 for the same target, which is what allows
    // one bound curve to serve two clips.
    EXPECT_EQ(waveTable[armPosition], MakeCurveTableEntry(kClipPositionCurves, 0));
    EXPECT_EQ(waveTable[handRotation], MakeCurveTableEntry(kClipRotationCurves, 0));
    EXPECT_EQ(waveTable[handScale], 0u); // bound, never written: one key
    // The mask is gathered from the bound curves, not from the tables, so the one-key scale still
    // contributes its bit.
    EXPECT_EQ(animation.GetTransformChangeMask(), kPositionChanged | kRotationChanged | kScaleChanged);
    // Arm is animated and Hand lies below it: Arm alone stands for the branch.
    EXPECT_EQ(animation.GetAnimatedTransforms(), (Animation::Transforms{&h.Bone("Arm")}));

    // The missing bone appears: nothing binds it until something asks for a rebuild.
    GameObject* ghost = anitest::NewBone("Ghost", &h.Root());
    ghost->MakeActive();
    // Sampling works from the existing bindings and does not search the hierarchy again, so the
    // count stays at 3.
    animation.SampleStates();
    EXPECT_EQ(animation.GetBoundCurves().size(), 3u);
    AnimationClip* extra = anitest::NewClip("Extra");
    animation.AddClip(*extra, EngineString("Extra"), INT_MIN, INT_MAX, false);
    // Adding a clip is what requests the rebuild, and this sample carries it out. Extra has no
    // curves of its own; the fourth bound curve is Walk's curve for Ghost, whose path now
    // resolves.
    animation.SampleStates();
    EXPECT_EQ(animation.GetBoundCurves().size(), 4u);
}

TEST_F(AnimationBindingTest, MixingTransformsLimitTransformCurvesOnly)
{
    AnimationClip* clip = anitest::NewClip("Clip");
    anitest::AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalPosition.x", {{0, 0}, {1, 1}});
    anitest::AddCurve(*clip, "Leg", kClassIDTransform, "m_LocalPosition.x", {{0, 0}, {1, 1}});
    AddFloatCurve(*clip, "Leg", kClassIDAnimation, "m_Enabled", {{0, 0}, {1, 1}});
    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Arm", "Leg"}, {clip}, nullptr, false);
    // A float curve on Leg's game object needs an Animation there.
    anitest::AddAnimation(h.Bone("Leg").GetGameObject(), {}, nullptr, false);
    // The mixing transform has to be set before the rebuild, which is where the state's table
    // takes it into account.
    h.animation->GetState("Clip")->AddMixingTransform(&h.Bone("Arm"), false);
    h.animation->RebuildBindings();

    const Animation& animation = *h.animation;
    const UInt32* table = h.animation->GetState("Clip")->GetCurveTable();
    // Mixing does not reduce the bound curves: Arm's position, Leg's position and Leg's m_Enabled
    // are all there. The limit shows in the state's table, where Leg's position has entry 0.
    ASSERT_EQ(animation.GetBoundCurves().size(), 3u);
    EXPECT_NE(table[IndexOf(animation, &h.Bone("Arm"), kBindTransformPosition)], 0u);
    EXPECT_EQ(table[IndexOf(animation, &h.Bone("Leg"), kBindTransformPosition)], 0u);
    const int enabled = IndexOf(animation, h.Bone("Leg").GetGameObject().FindComponent<Animation>(), kBindFloatToBool);
    ASSERT_GE(enabled, 0);
    // Leg lies outside the mixing transform, yet its float curve keeps a live entry: index 0 among
    // the clip's float curves.
    EXPECT_EQ(table[enabled], MakeCurveTableEntry(kClipFloatCurves, 0));
}

TEST_F(AnimationBindingTest, EngineFieldsBindThroughTheirTypeTree)
{
    AnimationClip* clip = anitest::NewClip("Clip");
    AddFloatCurve(*clip, "Arm", kClassIDTransform, "m_LocalPosition.x", {{0, 0}, {1, 4}}); // a float of a Vector3f
    AddFloatCurve(*clip, "", kClassIDAnimation, "m_Enabled", {{0, 1}, {1, 0}});            // a bool-flagged byte
    AddFloatCurve(*clip, "", kClassIDAnimation, "m_WrapMode", {{0, 1}, {1, 0}});           // an int: not animatable
    AddFloatCurve(*clip, "", kClassIDAnimation, "m_Nothing", {{0, 1}, {1, 0}});            // no such field
    AddFloatCurve(*clip, "", kClassIDMonoBehaviour, "speed", {{0, 1}, {1, 0}});            // no script there
    anitest::Hierarchy h = Bind({"Arm"}, {clip});
    const Animation& animation = *h.animation;

    // Of the five curves, the vector component and the bool-like byte bind. The other three are
    // dropped one by one without affecting these.
    ASSERT_EQ(animation.GetBoundCurves().size(), 2u);
    const int x = IndexOf(animation, &h.Bone("Arm"), kBindFloat);
    ASSERT_GE(x, 0);
    // The target is the single float inside the vector, so a write cannot disturb y or z.
    EXPECT_EQ(animation.GetBoundCurves()[x].target, &h.Bone("Arm").GetLocalPosition().x);
    // Still a Transform curve for the change notification.
    EXPECT_EQ(animation.GetTransformChangeMask(), kPositionChanged);
    const int enabled = IndexOf(animation, &animation, kBindFloatToBool);
    ASSERT_GE(enabled, 0);

    // The write function the sampler uses: floats as they are, bools beyond +-0.001.
    WriteBoundFloat(animation.GetBoundCurves()[x], 2.5f);
    EXPECT_EQ(h.Bone("Arm").GetLocalPosition().x, 2.5f);
    // The limit itself counts as false: 0.001 disables while 0.0011 enables. The sign is ignored,
    // so -0.0011 enables as well. The rows alternate between the two states, so a write that did
    // nothing would be noticed.
    const struct
    {
        float value;
        bool enabled;
    } bools[] = {{0.0f, false}, {0.0011f, true}, {0.001f, false}, {-0.0011f, true}, {-0.0009f, false}, {1.0f, true}};
    for (const auto& row : bools)
    {
        WriteBoundFloat(animation.GetBoundCurves()[enabled], row.value);
        EXPECT_EQ(h.animation->GetEnabled(), row.enabled) << row.value;
    }
}

TEST_F(AnimationBindingTest, DestroyingABoundTargetDropsEveryBindingAndTheNextSampleRebindsWithoutIt)
{
    AnimationClip* clip = anitest::NewClip("Clip");
    anitest::AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalPosition.x", {{0, 0}, {1, 1}});
    anitest::AddCurve(*clip, "Arm/Hand", kClassIDTransform, "m_LocalPosition.x", {{0, 0}, {1, 1}});
    anitest::AddCurve(*clip, "Leg", kClassIDTransform, "m_LocalRotation.x", {{0, 0}, {1, 1}});
    anitest::Hierarchy h = Bind({"Arm", "Arm/Hand", "Leg"}, {clip});
    // A second component, on Arm, binds Hand as well: both are told.
    AnimationClip* handClip = anitest::NewClip("Hand");
    anitest::AddCurve(*handClip, "Hand", kClassIDTransform, "m_LocalScale.x", {{0, 0}, {1, 1}});
    // Paths are relative to the component's own game object, so "Hand" here and "Arm/Hand" on the
    // root lead to the same transform.
    Animation* onArm = anitest::AddAnimation(h.Bone("Arm").GetGameObject(), {handClip}, nullptr, false);
    onArm->CreateStatesForClips();
    onArm->RebuildBindings();
    ASSERT_EQ(h.animation->GetBoundCurves().size(), 3u);
    ASSERT_EQ(onArm->GetBoundCurves().size(), 1u);
    // Three registrations come from the root's component, for Arm, Hand and Leg, and one from the
    // component on Arm, for Hand.
    EXPECT_EQ(m_Notifications->GetObserverCount(kOnDestroyedComponent), 4u);

    // Losing one target clears the complete list in both components, including the entries for Arm
    // and Leg, which are still alive. Their observer registrations go too, so the count drops from
    // 4 to 0, not to 2.
    DestroyObjectImmediately(&h.Bone("Arm/Hand").GetGameObject());
    EXPECT_TRUE(h.animation->GetBoundCurves().empty());
    EXPECT_TRUE(h.animation->GetAnimatedTransforms().empty());
    EXPECT_TRUE(onArm->GetBoundCurves().empty());
    EXPECT_EQ(m_Notifications->GetObserverCount(kOnDestroyedComponent), 0u);

    // The sample finds its bindings gone and rebuilds them. Hand's path no longer resolves, which
    // leaves Arm and Leg.
    h.animation->SampleStates();
    ASSERT_EQ(h.animation->GetBoundCurves().size(), 2u);
    EXPECT_GE(IndexOf(*h.animation, &h.Bone("Arm"), kBindTransformPosition), 0);
    EXPECT_GE(IndexOf(*h.animation, &h.Bone("Leg"), kBindTransformRotation), 0);
    onArm->SampleStates();
    // Its only path led to the destroyed bone, so the rebuild yields an empty list, which sampling
    // must accept.
    EXPECT_TRUE(onArm->GetBoundCurves().empty());

    // The whole hierarchy goes, component and targets in the hierarchy's order: no callback reaches a dead one.
    const SInt32 rootID = h.root->GetInstanceID();
    DestroyObjectImmediately(h.root);
    EXPECT_EQ(Object::FindByInstanceID(rootID), nullptr);
}

TEST_F(AnimationBindingTest, SampleAnimationClipWritesOnePoseAndKeepsNothing)
{
    AnimationClip* clip = anitest::NewClip("Pose");
    anitest::AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalPosition.y", {{0, 0}, {2, 4}});
    anitest::AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalScale.x", {{0, 3}}); // one key: untouched
    anitest::AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalRotation.w", {{0, 0}, {2, 0}});
    anitest::AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalRotation.x", {{0, 0}, {2, 0}});
    AddFloatCurve(*clip, "", kClassIDAnimation, "m_Enabled", {{0, 0}, {2, 0}});
    // The component is given no clips: the clip is passed straight to SampleAnimationClip and
    // needs no state to play it.
    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Arm"}, {}, nullptr, false);
    // A quarter turn about y, so that an identity afterwards can come only from the sampled curves
    // and not from the starting pose.
    h.Bone("Arm").SetLocalRotation(Quaternionf(0.0f, 0.7071068f, 0.0f, 0.7071068f));

    // 1 s is halfway between the keys at 0 and 2. With flat tangents s = 0.5 gives 4 * (0.75 -
    // 0.25) = 2.
    SampleAnimationClip(*h.root, *clip, 1.0f, kWrapModeOnce);
    EXPECT_FLOAT_EQ(h.Bone("Arm").GetLocalPosition().y, 2.0f);
    EXPECT_EQ(h.Bone("Arm").GetLocalScale().x, 1.0f);
    // A rotation of zero length becomes the identity.
    EXPECT_EQ(h.Bone("Arm").GetLocalRotation().w, 1.0f);
    // The float curve on the empty path reaches the Animation on the root itself and switches it
    // off, which does not hinder the direct sampling further down.
    EXPECT_FALSE(h.animation->GetEnabled());
    // The bindings made for the call are not stored in the component and leave no observers
    // behind, so there is nothing to undo when a target is destroyed later.
    EXPECT_TRUE(h.animation->GetBoundCurves().empty());
    EXPECT_EQ(m_Notifications->GetObserverCount(kOnDestroyedComponent), 0u);

    // The time wraps by the mode: 2.5 s of a 2 s looping clip samples at 0.5 s (flat tangents: 4 * (3s^2 - 2s^3)).
    SampleAnimationClip(*h.root, *clip, 2.5f, kWrapModeLoop);
    // 0.5 s into the 2 s clip is s = 0.25, giving 4 * (0.1875 - 0.03125) = 0.625.
    EXPECT_FLOAT_EQ(h.Bone("Arm").GetLocalPosition().y, 0.625f);
}

TEST_F(AnimationBindingTest, MaterialCurvesBindToTheRenderersMaterialsAndShareTheirPairs)
{
    AnimationClip* clip = anitest::NewClip("Glow");
    AddFloatCurve(*clip, "Lamp", kClassIDMaterial, "[1]._Color.a", {{0, 0}, {1, 1}});
    AddFloatCurve(*clip, "Lamp", kClassIDMaterial, "[1]._Color.r", {{0, 0}, {1, 1}});
    AddFloatCurve(*clip, "Lamp", kClassIDMaterial, "_MainTex.offset.y", {{0, 0}, {1, 1}});
    AddFloatCurve(*clip, "Lamp", kClassIDMaterial, "_Shininess", {{0, 0}, {1, 1}});
    AddFloatCurve(*clip, "Lamp", kClassIDMaterial, "[5]._Shininess", {{0, 0}, {1, 1}}); // past the materials
    AddFloatCurve(*clip, "Lamp", kClassIDMaterial, "_Color.q", {{0, 0}, {1, 1}});       // no such component
    AddFloatCurve(*clip, "Arm", kClassIDMaterial, "_Color.a", {{0, 0}, {1, 1}});        // no renderer there
    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Lamp", "Arm"}, {clip}, nullptr, false);
    MeshRenderer* renderer = NewResetObject<MeshRenderer>();
    h.Bone("Lamp").GetGameObject().AttachComponent(*renderer);
    // Binding looks at the attribute and the renderer only, not at the materials in the slots.
    renderer->SetMaterialCount(2);
    h.animation->CreateStatesForClips();
    h.animation->RebuildBindings();

    const Animation& animation = *h.animation;
    // Seven curves were added. The unknown component and the object without a renderer drop out,
    // while "[5]._Shininess" stays although the renderer has two slots, since the index is not
    // checked against them when binding.
    ASSERT_EQ(animation.GetBoundCurves().size(), 5u);
    // Pairs of material index and renderer are shared: materials 1, 0 and 5 of the lamp.
    ASSERT_EQ(animation.GetAnimatedMaterials().size(), 3u);
    struct Expected
    {
        UInt32 kind;
        int component, materialIndex;
        const char* property;
    };
    // Takes a bound curve apart again: the binding type holds the kind, the component and the
    // property's index, while materialSlot leads to the shared pair of renderer and material
    // index. Comparing all of them together ensures that the parts belong to the same curve.
    auto find = [&](const Expected& expected)
    {
        for (const BoundCurve& bound : animation.GetBoundCurves())
        {
            FastPropertyName name;
            name.index = GetMaterialBindingPropertyIndex(bound.bindingType);
            // materialSlot is an index into the component's list of pairs, not a material index.
            // It can be used before the kind is tested because the curves that bind in this test
            // are all material curves.
            const AnimatedMaterial& pair = animation.GetAnimatedMaterials()[bound.materialSlot];
            if (IsMaterialBinding(bound.bindingType) && GetMaterialBindingKind(bound.bindingType) == expected.kind &&
                GetMaterialBindingComponent(bound.bindingType) == expected.component &&
                pair.materialIndex == expected.materialIndex && pair.renderer == renderer &&
                bound.targetObject == renderer && std::string(name.GetName()) == expected.property)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(find({kBindMaterialColor, 3, 1, "_Color"}));
    EXPECT_TRUE(find({kBindMaterialColor, 0, 1, "_Color"}));
    EXPECT_TRUE(find({kBindMaterialScaleOffset, 3, 0, "_MainTex"}));
    EXPECT_TRUE(find({kBindMaterialFloat, 0, 0, "_Shininess"}));
    EXPECT_TRUE(find({kBindMaterialFloat, 0, 5, "_Shininess"}));

    // Writes past the renderer's slots, or to an empty slot, change nothing.
    const FastPropertyName shininess("_Shininess");
    // Builds a binding type by hand: the kind in the low bits and the property index from bit 4
    // upwards, with component 0.
    const UInt32 floatBinding = kBindMaterialFloat | (UInt32(shininess.index) << 4);
    // With two slots, -1 lies before the first, 1 is present but empty, 2 is the first index past
    // the end and 5 is well beyond it.
    for (int index : {-1, 1, 2, 5})
        WriteBoundMaterialValue(*renderer, index, floatBinding, 0.5f);
    // The write must neither grow the slots to reach an index nor create a material for the empty
    // one.
    EXPECT_EQ(renderer->GetMaterialCount(), 2);
    EXPECT_TRUE(renderer->GetMaterial(1).IsNull());

    // Destroying the renderer drops the bindings.
    DestroyObjectImmediately(renderer);
    // The renderer is the target object of these curves, so its destruction clears them like that
    // of a bound transform. The pairs hold a pointer to it and have to go at the same time.
    EXPECT_TRUE(h.animation->GetBoundCurves().empty());
    EXPECT_TRUE(h.animation->GetAnimatedMaterials().empty());
}
