// Sampling and blending: the layered weights of states that share a curve (masked and general paths), rotation sign
// alignment, additive states on top of a blend and on a curve of their own, the final pose of a stopping clip, and
// the awake calls of components whose fields are animated.

#include "Runtime/Animation/Tests/AnimationTestSupport.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/NotificationManager.h"
#include "Runtime/Filters/Renderer/MeshRenderer.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Testing/StandInClasses.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
// A component with animatable float fields that counts the awake calls it receives.
class FieldHolder : public StoredStandIn<Behaviour, 1510, "FieldHolder", kConcreteClass, FieldHolder>
{
public:
    using StoredStandIn::StoredStandIn;
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        TRANSFER(m_A);
        TRANSFER(m_B);
        TRANSFER(m_C);
    }
    void AwakeObject(AwakeMode mode) override
    {
        Behaviour::AwakeObject(mode);
        if (mode != kAwakeLoadFinished)
            return;
        ++m_AwakeCalls;
        if (m_OnAwake)
            m_OnAwake();
    }
    void JoinUpdateLists() override {}
    void LeaveUpdateLists() override {}

    float m_A = 0.0f;
    float m_B = 0.0f;
    float m_C = 0.0f;
    int m_AwakeCalls = 0;
    // What a script run by the awake call would do.
    std::function<void()> m_OnAwake;
};

class AnimationSamplingTest : public anitest::AnimationTest
{
protected:
    void RegisterMoreClasses() override
    {
        for (RegisterClassFunction registerClass :
             {&RegisterClass_NotificationManager, &RegisterClass_Renderer, &RegisterClass_MeshRenderer,
              &RegisterClass_Material, &RegisterClass_Shader, &FieldHolder::Register})
            registerClass();
    }
    // Materials compile their shaders for a device; destroyed targets are heard through the notifications.
    void SetUp() override
    {
        AnimationTest::SetUp();
        SetGfxDevice(TAVIX_NEW(NullGfxDevice, kMemRenderer)());
        m_Notifications.Make(kNotificationManagerSlot);
    }
    void TearDown() override
    {
        UpdateQueuedRenderers();
        DestroyObjectsOfClassForTests(kClassIDRenderer);
        DestroyLeftoverObjectsForTests();
        Shader::CleanupClass();
        AnimationTest::TearDown();
        m_Notifications.Reset();
        kOnDestroyedComponent.m_MessageID = -1;
        DestroyGfxDevice();
    }
    ScopedManager<NotificationManager> m_Notifications;

    // A clip holding the value on the root's local position x for its whole length.
    static AnimationClip* HoldX(const char* name, float value)
    {
        AnimationClip* clip = anitest::NewClip(name);
        anitest::AddCurve(*clip, "", kClassIDTransform, "m_LocalPosition.x", {{0.0f, value}, {1.0f, value}});
        return clip;
    }
    // A clip that moves only the bone "Other".
    static AnimationClip* MovesOther(const char* name)
    {
        AnimationClip* clip = anitest::NewClip(name);
        anitest::AddCurve(*clip, "Other", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 7.0f}, {1.0f, 7.0f}});
        return clip;
    }
    // A clip whose root rotation stays at q.
    static AnimationClip* HoldRotation(const char* name, const Quaternionf& q)
    {
        AnimationClip* clip = anitest::NewClip(name);
        QuaternionCurve curve;
        curve.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
        curve.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, q));
        clip->GetRotationCurves().push_back(curve);
        clip->ClipWasModified();
        return clip;
    }
    static void Enable(AnimationState& state, int layer, float weight, int blendMode = AnimationState::kBlend)
    {
        state.SetLayer(layer);
        state.SetBlendMode(blendMode);
        state.SetEnabled(true);
        state.SetWeightImmediate(weight, false);
    }
};

void ExpectRotation(const Quaternionf& expected, const Quaternionf& actual)
{
    // q and -q are the same rotation.
    EXPECT_NEAR(std::abs(Dot(expected, actual)), 1.0f, 1e-5f)
        << actual.x << " " << actual.y << " " << actual.z << " " << actual.w;
}
} // namespace

// Each state holds the root's x at its own value; the blended x shows the weights the layer rule gave them. States
// are listed as they sort: layer descending, then name descending.
TEST_F(AnimationSamplingTest, LayeredWeightsOfStatesSharingACurve)
{
    struct StateSpec
    {
        const char* name;
        int layer;
        float weight;
        bool enabled;
        bool animatesX; // else it moves only the bone "Other"
        float value;
    };
    struct Case
    {
        const char* what;
        std::vector<StateSpec> states;
        int fillers;       // layer-0 states that move only "Other", named to sort after the listed ones
        bool disabledLast; // one more state at the very end of the list, disabled
        float expectedX;
    };
    const Case cases[] = {
        {"one state at 0.3 moves the curve fully", {{"a", 0, 0.3f, true, true, 5.0f}}, 0, false, 5.0f},
        {"layer 1 at weight 1 leaves nothing to layer 0",
         {{"a", 1, 1.0f, true, true, 10.0f}, {"b", 0, 1.0f, true, true, 20.0f}},
         0,
         false,
         10.0f},
        {"layer 1 at 0.25 leaves 0.75 to layer 0",
         {{"a", 1, 0.25f, true, true, 10.0f}, {"b", 0, 1.0f, true, true, 20.0f}},
         0,
         false,
         0.25f * 10.0f + 0.75f * 20.0f},
        {"two layer-0 states of weight 1 share half each",
         {{"b", 0, 1.0f, true, true, 10.0f}, {"a", 0, 1.0f, true, true, 20.0f}},
         0,
         false,
         15.0f},
        {"a neighbour that does not play the curve joins the layers into one group",
         {{"a", 2, 1.0f, true, true, 10.0f}, {"c", 1, 1.0f, true, false, 0.0f}, {"b", 1, 1.0f, true, true, 20.0f}},
         0,
         false,
         15.0f},
        {"exactly 32 active states with none after them: the masked path groups by active neighbours",
         {{"a", 2, 1.0f, true, true, 1.0f}, {"c", 1, 1.0f, false, false, 0.0f}, {"b", 1, 1.0f, true, true, 0.0f}},
         30,
         false,
         1.0f},
        {"a 33rd state, even a disabled one: the general path groups by list neighbours",
         {{"a", 2, 1.0f, true, true, 1.0f}, {"c", 1, 1.0f, false, false, 0.0f}, {"b", 1, 1.0f, true, true, 0.0f}},
         30,
         true,
         0.5f},
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<AnimationClip*> clips;
        for (const StateSpec& spec : c.states)
            clips.push_back(spec.animatesX ? HoldX(spec.name, spec.value) : MovesOther(spec.name));
        // "Z" sorts before the lower-case names, so fillers and the last state follow them in layer 0.
        std::vector<std::string> fillerNames;
        for (int f = 0; f < c.fillers; ++f)
            fillerNames.push_back("Z" + std::string(1, char('a' + f / 26)) + std::string(1, char('a' + f % 26)));
        for (const std::string& name : fillerNames)
            clips.push_back(MovesOther(name.c_str()));
        if (c.disabledLast)
            clips.push_back(MovesOther("A"));

        anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Other"}, {}, nullptr, false);
        anitest::SetClips(*h.animation, clips);
        Animation& animation = *h.animation;

        for (const StateSpec& spec : c.states)
            if (spec.enabled)
                Enable(*animation.GetState(spec.name), spec.layer, spec.weight);
            else
                animation.GetState(spec.name)->SetLayer(spec.layer);
        for (const std::string& name : fillerNames)
            Enable(*animation.GetState(name.c_str()), 0, 1.0f);

        animation.Sample();
        EXPECT_NEAR(h.Root().GetLocalPosition().x, c.expectedX, 1e-5f);
    }
}

// The same states switch paths as the active set changes; the masked path then works from fresh masks although the
// general path reused the active slots meanwhile.
TEST_F(AnimationSamplingTest, StatesMoveBetweenTheMaskedAndGeneralPaths)
{
    std::vector<AnimationClip*> clips{HoldX("a", 1.0f), MovesOther("c"), HoldX("b", 0.0f)};
    std::vector<std::string> fillers;
    for (int f = 0; f < 30; ++f)
        fillers.push_back("Z" + std::string(1, char('a' + f)));
    for (const std::string& name : fillers)
        clips.push_back(MovesOther(name.c_str()));
    clips.push_back(MovesOther("A"));
    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Other"}, {}, nullptr, false);
    anitest::SetClips(*h.animation, clips);
    Animation& animation = *h.animation;
    Enable(*animation.GetState("a"), 2, 1.0f);
    animation.GetState("c")->SetLayer(1);
    Enable(*animation.GetState("b"), 1, 1.0f);
    for (const std::string& name : fillers)
        Enable(*animation.GetState(name.c_str()), 0, 1.0f);
    AnimationState& last = *animation.GetState("A");
    AnimationState& firstFiller = *animation.GetState("Za");
    Enable(last, 0, 1.0f);

    const struct
    {
        const char* what;
        bool firstFillerOn, lastOn;
        float expectedX;
    } steps[] = {
        {"33 active: general", true, true, 0.5f},
        {"a filler off, the last state is the 32nd active: masked", false, true, 1.0f},
        {"the filler on again: general", true, true, 0.5f},
        {"the last state off but still listed: general", true, false, 0.5f},
        {"both off: masked", false, false, 1.0f},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.what);
        firstFiller.SetEnabled(step.firstFillerOn);
        last.SetEnabled(step.lastOn);
        animation.Sample();
        EXPECT_NEAR(h.Root().GetLocalPosition().x, step.expectedX, 1e-5f);
    }
}

TEST_F(AnimationSamplingTest, OppositeHemisphereRotationsBlendToTheSameRotation)
{
    const Quaternionf q = AxisAngleToQuaternion(Vector3f(0.0f, 1.0f, 0.0f), 1.0f);
    AnimationClip* plus = HoldRotation("plus", q);
    AnimationClip* minus = HoldRotation("minus", -q);
    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {}, {plus, minus}, nullptr, false);
    Enable(*h.animation->GetState("plus"), 0, 1.0f);
    Enable(*h.animation->GetState("minus"), 0, 1.0f);

    h.animation->Sample();

    ExpectRotation(q, h.Root().GetLocalRotation());
}

// An additive state adds (sample - first key) times its weight: on top of the blended value where a blending state
// plays the curve, and on top of the value found at binding where none does, so repeated samples do not drift.
TEST_F(AnimationSamplingTest, AdditiveStatesAddTheirOffsetsOnceEachSample)
{
    AnimationClip* base = anitest::NewClip("base");
    anitest::AddCurve(*base, "", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 2.0f}, {2.0f, 2.0f}});
    AnimationClip* add = anitest::NewClip("add");
    anitest::AddCurve(*add, "", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 0.0f}, {1.0f, 1.0f}, {2.0f, 1.0f}});
    anitest::AddCurve(*add, "Arm", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 0.0f}, {1.0f, 3.0f}, {2.0f, 3.0f}});
    const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 0.5f);
    QuaternionCurve rotation;
    rotation.path = "Arm";
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, Quaternionf::identity()));
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, turn));
    rotation.curve.AddKey(KeyframeTpl<Quaternionf>(2.0f, turn));
    add->GetRotationCurves().push_back(rotation);
    add->ClipWasModified();

    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Arm"}, {base, add}, nullptr, false);
    const Quaternionf rest = AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 0.3f);
    h.Bone("Arm").SetLocalPosition(Vector3f(5.0f, 0.0f, 0.0f));
    h.Bone("Arm").SetLocalRotation(rest);
    Enable(*h.animation->GetState("base"), 0, 1.0f);
    AnimationState& additive = *h.animation->GetState("add");
    Enable(additive, 0, 0.5f, AnimationState::kAdditive);
    additive.SetTime(1.0);

    for (int sample = 0; sample < 3; ++sample)
    {
        SCOPED_TRACE(sample);
        h.animation->Sample();
        EXPECT_FLOAT_EQ(h.Root().GetLocalPosition().x, 2.0f + 0.5f * 1.0f);
        EXPECT_FLOAT_EQ(h.Bone("Arm").GetLocalPosition().x, 5.0f + 0.5f * 3.0f);
        ExpectRotation(rest * QuaternionNlerp(Quaternionf::identity(), turn, 0.5f), h.Bone("Arm").GetLocalRotation());
    }

    // Weights above 1 count as 1.
    additive.SetWeightImmediate(3.0f, false);
    h.animation->Sample();
    EXPECT_FLOAT_EQ(h.Root().GetLocalPosition().x, 3.0f);
    EXPECT_FLOAT_EQ(h.Bone("Arm").GetLocalPosition().x, 8.0f);
    ExpectRotation(rest * turn, h.Bone("Arm").GetLocalRotation());
}

TEST_F(AnimationSamplingTest, AClipThatStopsAppliesItsFinalPose)
{
    AnimationClip* once = anitest::NewClip("once", 1);
    anitest::AddCurve(*once, "", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 0.0f}, {1.0f, 4.0f}});
    AnimationClip* other = anitest::NewClip("other", 2);
    anitest::AddCurve(*other, "Other", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 1.0f}, {1.0f, 1.0f}});
    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Other"}, {once, other}, nullptr, false);
    h.animation->Play("once", Animation::kStopSameLayer);
    h.animation->GetState("other")->SetLayer(1);
    h.animation->Play("other", Animation::kStopSameLayer);

    RunFrame(0.5);
    const float midway = h.Root().GetLocalPosition().x;
    EXPECT_GT(midway, 0.0f);
    EXPECT_LT(midway, 4.0f);

    RunFrame(1.5);
    EXPECT_FALSE(h.animation->GetState("once")->GetEnabled());
    EXPECT_FLOAT_EQ(h.Root().GetLocalPosition().x, 4.0f);
}

// Material curves write the renderer's own copies of its materials: a float, one colour component, one component of
// a texture's offset. A material index past the renderer's slots is skipped.
TEST_F(AnimationSamplingTest, MaterialCurvesWriteTheRenderersMaterialCopies)
{
    AnimationClip* clip = anitest::NewClip("glow");
    const struct
    {
        const char* attribute;
        float value;
    } curves[] = {{"_Glow", 0.25f}, {"[1]._Color.g", 0.5f}, {"_MainTex.offset.y", 0.75f}, {"[5]._Glow", 1.0f}};
    for (const auto& curve : curves)
    {
        FloatCurve floatCurve;
        floatCurve.path = "Lamp";
        floatCurve.attribute = curve.attribute;
        floatCurve.classID = kClassIDMaterial;
        floatCurve.curve = anitest::Curve({{0.0f, curve.value}, {1.0f, curve.value}});
        clip->GetFloatCurves().push_back(floatCurve);
    }
    clip->ClipWasModified();
    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"Lamp"}, {clip}, nullptr, false);
    MeshRenderer* renderer = NewResetObject<MeshRenderer>();
    h.Bone("Lamp").GetGameObject().AttachComponent(*renderer);
    const EngineString shader("Shader \"Test/Plain\" { SubShader { Pass { Color (1,1,1,1) } } }");
    Material* shared0 = Material::CreateWithShaderText(shader, 0);
    Material* shared1 = Material::CreateWithShaderText(shader, 0);
    renderer->SetMaterialCount(2);
    renderer->SetMaterial(PPtr<Material>(shared0), 0);
    renderer->SetMaterial(PPtr<Material>(shared1), 1);
    Enable(*h.animation->GetState("glow"), 0, 1.0f);

    h.animation->Sample();

    ASSERT_EQ(renderer->GetMaterialCount(), 2);
    Material* copy0 = renderer->GetMaterial(0);
    Material* copy1 = renderer->GetMaterial(1);
    ASSERT_NE(copy0, shared0);
    ASSERT_NE(copy1, shared1);
    EXPECT_FLOAT_EQ(copy0->GetFloat(FastPropertyName("_Glow")), 0.25f);
    EXPECT_FLOAT_EQ(copy1->GetColor(FastPropertyName("_Color")).g, 0.5f);
    EXPECT_FLOAT_EQ(copy0->GetTextureOffset(FastPropertyName("_MainTex")).y, 0.75f);
    EXPECT_FLOAT_EQ(shared0->GetFloat(FastPropertyName("_Glow")), 0.0f);
}

// The blend writes a component's fields one after another and tells the component once its run of curves ends:
// here the curves go A.m_A, A.m_B, B.m_A, A.m_C, so A hears twice and B once per sample.
TEST_F(AnimationSamplingTest, OneAwakeCallPerRunOfAComponentsFieldCurves)
{
    AnimationClip* clip = anitest::NewClip("fields");
    anitest::AddCurve(*clip, "", 1510, "m_A", {{0.0f, 1.0f}, {1.0f, 1.0f}});
    anitest::AddCurve(*clip, "", 1510, "m_B", {{0.0f, 2.0f}, {1.0f, 2.0f}});
    anitest::AddCurve(*clip, "B", 1510, "m_A", {{0.0f, 3.0f}, {1.0f, 3.0f}});
    anitest::AddCurve(*clip, "", 1510, "m_C", {{0.0f, 4.0f}, {1.0f, 4.0f}});
    anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"B"}, {clip}, nullptr, false);
    auto* a = NewResetObject<FieldHolder>();
    h.root->AttachComponent(*a);
    auto* b = NewResetObject<FieldHolder>();
    h.Bone("B").GetGameObject().AttachComponent(*b);
    Enable(*h.animation->GetState("fields"), 0, 1.0f);
    a->m_AwakeCalls = b->m_AwakeCalls = 0;

    h.animation->Sample();

    std::vector<Object*> order;
    for (const BoundCurve& curve : h.animation->GetBoundCurves())
        order.push_back(curve.targetObject);
    ASSERT_EQ(order, (std::vector<Object*>{a, a, b, a}));
    EXPECT_EQ(a->m_AwakeCalls, 2);
    EXPECT_EQ(b->m_AwakeCalls, 1);
    EXPECT_EQ(a->m_A, 1.0f);
    EXPECT_EQ(a->m_B, 2.0f);
    EXPECT_EQ(a->m_C, 4.0f);
    EXPECT_EQ(b->m_A, 3.0f);

    h.animation->Sample();
    EXPECT_EQ(a->m_AwakeCalls, 4);
    EXPECT_EQ(b->m_AwakeCalls, 2);
}

// Awake calls run after every value of the sample is written, and may run scripts: one that destroys the animation,
// or a game object with an animated Transform, leaves the rest of the calls to be made and nothing else touched (the
// animated Transforms notified afterwards are Arm and Leg).
TEST_F(AnimationSamplingTest, AwakeCallsMayDestroyTheAnimationOrAnAnimatedTransform)
{
    for (const bool destroyAnimation : {true, false})
    {
        SCOPED_TRACE(destroyAnimation ? "the animation" : "an animated bone");
        AnimationClip* clip = anitest::NewClip("fields");
        anitest::AddCurve(*clip, "", 1510, "m_A", {{0.0f, 1.0f}, {1.0f, 1.0f}});
        anitest::AddCurve(*clip, "B", 1510, "m_A", {{0.0f, 3.0f}, {1.0f, 3.0f}});
        anitest::AddCurve(*clip, "Arm", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 5.0f}, {1.0f, 5.0f}});
        anitest::AddCurve(*clip, "Leg", kClassIDTransform, "m_LocalPosition.x", {{0.0f, 6.0f}, {1.0f, 6.0f}});
        anitest::Hierarchy h = anitest::NewAnimatedHierarchy("Root", {"B", "Arm", "Leg"}, {clip}, nullptr, false);
        auto* a = NewResetObject<FieldHolder>();
        h.root->AttachComponent(*a);
        auto* b = NewResetObject<FieldHolder>();
        h.Bone("B").GetGameObject().AttachComponent(*b);
        Enable(*h.animation->GetState("fields"), 0, 1.0f);
        a->m_AwakeCalls = b->m_AwakeCalls = 0;
        Animation* animation = h.animation;
        GameObject* arm = &h.Bone("Arm").GetGameObject();
        a->m_OnAwake = [=]
        {
            if (destroyAnimation)
                DestroyObjectImmediately(animation);
            else
                DestroyObjectImmediately(arm);
        };

        h.animation->Sample();

        EXPECT_EQ(a->m_AwakeCalls, 1);
        EXPECT_EQ(b->m_AwakeCalls, 1);
        EXPECT_EQ(b->m_A, 3.0f);
        EXPECT_EQ(h.Bone("Leg").GetLocalPosition().x, 6.0f);
        if (!destroyAnimation)
        {
            // The next sample binds again without the bone.
            a->m_OnAwake = nullptr;
            h.Bone("Leg").SetLocalPosition(Vector3f(0.0f, 0.0f, 0.0f));
            h.animation->Sample();
            EXPECT_EQ(h.Bone("Leg").GetLocalPosition().x, 6.0f);
            EXPECT_EQ(b->m_AwakeCalls, 2);
        }
        DestroyObjectImmediately(h.root);
    }
}
