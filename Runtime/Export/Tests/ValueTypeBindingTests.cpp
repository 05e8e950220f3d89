// The ordinary members of the value types scripts compute with (Managed/TavixEngine): their table of cases
// (Scripts/ValueTypeCases.cs), their agreement with the engine's own math to the bit, and a behaviour that moves,
// turns and colours an object with them (Scripts/IdiomaticScripts.cs).

#include "Runtime/Export/Tests/BehaviourBindingTestFixture.h"

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/ShaderKeywords.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

namespace bindingtest
{
namespace
{
// The engine's conversion factors between degrees and radians.
constexpr float kDegreesToRadians = 0.0174532924f;
// A factor one bit off would show in the bitwise comparison, so both must stay exactly these
// floats.
constexpr float kRadiansToDegrees = 57.29578f;

// One input row of Probe.EngineAgreement (see Scripts/ValueTypeProbes.cs).
struct AgreementRow
{
    // The member order is the format the probe reads, so it can't be changed on one side alone.
    // Euler angles are in degrees.
    Vector3f euler, a, b;
    Quaternionf q, r;
    // t is an interpolation factor from 0 to 1, also used as the input of Acos; d serves as a
    // step, a distance and an angle, and may be negative.
    float t, d;
    ColorRGBA c1, c2;
};
// Three vectors, two quaternions, two scalars and two colours make 9 + 8 + 2 + 8 = 27. Equality
// also proves there is no padding, which the memcpy of whole rows relies on.
static_assert(sizeof(AgreementRow) == 27 * sizeof(float), "a row crosses as the probe's 27 floats");

void Put(std::vector<float>& out, std::initializer_list<float> values)
{
    out.insert(out.end(), values);
}
void Put(std::vector<float>& out, const Vector3f& v)
{
    Put(out, {v.x, v.y, v.z});
}
void Put(std::vector<float>& out, const Quaternionf& q)
{
    Put(out, {q.x, q.y, q.z, q.w});
}
void Put(std::vector<float>& out, const ColorRGBA& c)
{
    Put(out, {c.r, c.g, c.b, c.a});
}

// Box extents must not be negative, while the coordinates they are taken from run from -10 to 10.
Vector3f AbsVector(const Vector3f& v)
{
    return Vector3f(Abs(v.x), Abs(v.y), Abs(v.z));
}

// The row worked through the engine's functions, in the order the probe writes the script members' results.
void EngineResults(const AgreementRow& row, std::vector<float>& out)
{
    const Vector3f& a = row.a;
    const Vector3f& b = row.b;
    // Rows carry degrees and the engine's function works in radians, hence the factor here and its
    // inverse on the next line.
    Put(out, QuaternionFromEulerAngles(row.euler * kDegreesToRadians));
    Put(out, EulerAnglesFromQuaternion(QuaternionNormalizeSafe(row.q)) * kRadiansToDegrees);
    Put(out, QuaternionRotateVector(row.q, a));
    Put(out, row.q * row.r);
    Put(out, NormalizeSafeOrDefault(a));
    // The braces select the list overload of Put for a single float.
    Put(out, {Dot(a, b)});
    Put(out, Cross(a, b));
    Put(out, {Magnitude(a)});
    Put(out, LerpVector3(a, b, row.t));
    Put(out, MoveTowards(a, b, row.d));

    Matrix4x4f first, second, projection;
    // The scales are plain coordinates, so negative and very uneven ones are compared too.
    first.MakeTranslationRotationScale(a, row.q, b);
    second.MakeTranslationRotationScale(b, row.r, a);
    const Matrix4x4f m = first * second;
    out.insert(out.end(), m.m_Data, m.m_Data + 16);
    Put(out, m.TransformPoint(a));
    Put(out, m.TransformVector(b));
    projection.MakePerspective(60.0f, 1.5f, 0.3f, 100.0f);
    Vector3f projected;
    projection.TransformPointProjective(a, projected);
    Put(out, projected);

    const ColorRGBA32 c32(row.c1);
    // Channels run from -0.2 to 1.2, so the conversion to bytes also has to deal with values
    // outside 0 to 1. The bytes cross as floats, like all other results.
    Put(out, {float(c32.r), float(c32.g), float(c32.b), float(c32.a)});
    Put(out, c32.ToColorRGBA());
    Put(out, LerpColor(row.c1, row.c2, row.t));

    AABB box(a, AbsVector(b));
    // Has to be worked out before Encapsulate grows the box, or the answer would belong to the
    // larger box.
    const bool intersects = IntersectAABBAABB(box, AABB(b, AbsVector(a)));
    box.Encapsulate(row.euler);
    Put(out, box.m_Center);
    Put(out, box.m_Extent);
    Put(out, {intersects ? 1.0f : 0.0f});
    Put(out, Ray(a, NormalizeSafeOrDefault(b)).GetPoint(row.d));

    // Abs keeps Sqrt within its domain, since d can be negative. The angle given to RepeatTime and
    // PingPong runs from -360 to 360, so wrapping below zero is covered as well.
    Put(out, {Sin(row.d), Cos(row.d), Sqrt(Abs(row.d)), Acos(row.t), Atan2(a.x, a.y), Lerp(a.x, b.x, row.t),
              MoveTowardsFloat(a.x, b.x, row.d), RepeatTime(row.euler.x, 0.0f, 7.0f), PingPong(row.euler.x, 7.0f)});
}

std::vector<AgreementRow> AgreementRows()
{
    // The fixed seed makes a reported row number lead back to the same inputs on the next run of
    // the same build. Another compiler or standard library may produce other rows, as the
    // distribution's algorithm and the order of constructor arguments are left open. That does no
    // harm, because both sides work on the same rows.
    std::mt19937 random(55);
    std::uniform_real_distribution<float> degrees(-360.0f, 360.0f), coordinate(-10.0f, 10.0f), unit(0.0f, 1.0f),
        delta(-3.0f, 5.0f), channel(-0.2f, 1.2f), component(-1.0f, 1.0f);
    auto vector = [&](std::uniform_real_distribution<float>& d) { return Vector3f(d(random), d(random), d(random)); };
    auto rotation = [&]
    {
        return QuaternionNormalize(
            Quaternionf(component(random), component(random), component(random), component(random)));
    };
    auto color = [&] { return ColorRGBA(channel(random), channel(random), channel(random), channel(random)); };
    std::vector<AgreementRow> rows;
    for (int i = 0; i < 300; ++i)
        rows.push_back({vector(degrees), vector(coordinate), vector(coordinate), rotation(), rotation(), unit(random),
                        delta(random), color(), color()});
    // The edges: a vector too short to normalise, a move onto the target, both ends of the interpolations, whole
    // and negative turns, colours at the byte rounding's half-way point.
    rows[0].a = Vector3f(0.000001f, 0.0f, 0.0f);
    // Makes the distance to the target zero, so MoveTowards has no direction to follow.
    rows[1].b = rows[1].a;
    rows[1].t = 0.0f;
    rows[2].t = 1.0f;
    rows[3].euler = Vector3f(360.0f, -90.0f, 180.0f);
    // Scaled by 255, the first and third channels land on 127.5 and 254.5, midway between two
    // bytes, where a different rounding rule would give a different byte.
    rows[4].c1 = ColorRGBA(0.5f, 1.0f / 255.0f, 254.5f / 255.0f, 0.0f);
    return rows;
}

// Stricter than ==, which takes 0.0 and -0.0 as equal, and looser in one case: a NaN matches a NaN
// of the same bit pattern.
bool SameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof(float)) == 0;
}
} // namespace

TEST_F(BindingTest, ValueTypeMembersHoldTheirTableOfCases)
{
    MonoMethod* run = StaticMethod("Probes", "ValueTypeCases", "Run", 0);
    ASSERT_NE(run, nullptr);
    LogCapture log;
    MonoObject* failed = CallMethod(run, nullptr, {});
    // Null means the run raised an exception instead of returning its boxed count of failures.
    ASSERT_NE(failed, nullptr) << m_LastException;
    EXPECT_EQ(*static_cast<int*>(ManagedObjectPayload(failed)), 0) << log.Text();
    // The count must also appear in the log's summary. Including " cases, " in the searched text
    // keeps a line ending in "10 failed" from matching.
    EXPECT_NE(log.Text().find(" cases, 0 failed"), std::string::npos) << log.Text();
}

TEST_F(BindingTest, ValueTypeMembersAgreeWithTheEngineToTheBit)
{
    const std::vector<AgreementRow> rows = AgreementRows();
    std::vector<float> inputs(rows.size() * 27);
    // Rows are copied as one flat block of floats, which the size assertion above makes valid.
    std::memcpy(inputs.data(), rows.data(), inputs.size() * sizeof(float));
    const std::vector<float> script = FloatsOf(Call("EngineAgreement", {FloatArray(inputs)}));
    // Checked before the sizes, so that an exception is reported as itself and not as a missing
    // result.
    ASSERT_TRUE(m_LastException.empty()) << m_LastException;

    std::vector<float> engine;
    for (const AgreementRow& row : rows)
        EngineResults(row, engine);
    ASSERT_EQ(script.size(), engine.size());
    // With the results listed in EngineResults this is 84. The remainder of i therefore names the
    // function at fault: 0 to 3 is the quaternion from Euler angles, and 28 to 43 the matrix
    // product.
    const std::size_t perRow = engine.size() / rows.size();
    int mismatches = 0;
    // Stops after ten mismatches, as one wrong function could otherwise fail in all 300 rows.
    for (std::size_t i = 0; i < engine.size() && mismatches < 10; ++i)
    {
        if (!SameBits(script[i], engine[i]))
        {
            ++mismatches;
            ADD_FAILURE() << "row " << i / perRow << ", result " << i % perRow << ": script " << script[i]
                          << ", engine " << engine[i];
        }
    }
}

// A behaviour on an object with a light and a camera, played over frames of the player loop's script steps.
class IdiomaticScriptTest : public BehaviourBindingTest
{
protected:
    void RegisterMoreClasses() override
    {
        BehaviourBindingTest::RegisterMoreClasses();
        RegisterClass_Light();
        RegisterClass_RenderManager();
        RegisterClass_Camera();
        // The render settings' class without its start-up, which would generate the built-in textures.
        RegisterClassCallbacks(RenderSettings::kClassID, &RenderSettings::DeclareClass, nullptr, nullptr);
    }
    void SetUp() override
    {
        // The device is put in place before anything else and destroyed last in TearDown, so that
        // what is created in between can count on one.
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        BehaviourBindingTest::SetUp();
        m_RenderSettings.Make(kRenderSettingsSlot);
        m_RenderManager.Make(kRenderManagerSlot);
        m_RenderManager->SetWindowRect(Rectf(0.0f, 0.0f, 200.0f, 100.0f));
    }
    void TearDown() override
    {
        // Undoes SetUp backwards: the base class first, then the two managers in reverse order of
        // their making, and the device at the end.
        BehaviourBindingTest::TearDown();
        m_RenderManager.Reset();
        m_RenderSettings.Reset();
        CleanupShaderKeywords();
        DestroyGfxDevice();
    }

    // Creates a component by T's class ID, which is what makes the static_cast valid, and gives it
    // its defaults before attaching it. T must be among the registered classes, hence the
    // additions in RegisterMoreClasses.
    template <class T> T* Attach(GameObject& gameObject)
    {
        T* component =
            static_cast<T*>(Object::CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        component->Reset();
        gameObject.AttachComponent(*component);
        return component;
    }

    ScopedManager<RenderSettings> m_RenderSettings;
    ScopedManager<RenderManager> m_RenderManager;
};

TEST_F(IdiomaticScriptTest, AScriptMovesTurnsAndColoursItsObjectWithOrdinaryMembers)
{
    const Vector3f start(1.0f, 2.0f, 3.0f);
    Transform* transform = NewTransform("Lifted", nullptr, start);
    GameObject& gameObject = transform->GetGameObject();
    // The light and the camera are attached while the object is inactive, so MakeActive switches
    // on an object that already has both.
    gameObject.MakeInactive(kDeactivateByCode);
    Light* light = Attach<Light>(gameObject);
    Camera* camera = Attach<Camera>(gameObject);
    gameObject.MakeActive();
    MonoBehaviour* lift = AddScript(gameObject, "Lift");
    ASSERT_NE(lift, nullptr);

    for (int frame = 0; frame < 25; ++frame)
        RunFrame();
    const std::vector<float> back = FloatsOf(CallScript(*lift, "ReadBack"));
    // The 25 counts values, not frames: position at 0, rotation at 3, the turned z axis at 7,
    // Euler angles at 10 and again at 13, light colour at 16, viewport rectangle at 20 and elapsed
    // time at 24.
    ASSERT_EQ(back.size(), 25u) << m_LastException;

    // What the script did, worked out here from the time it saw: 2 units up and 90 degrees about y per second, and
    // a fade from red to blue over one second.
    const double elapsed = back[24];
    // The lower bound makes sure the script really ran for a while. The upper one keeps the fade
    // unfinished, since past one second 1 - elapsed would be a negative red.
    ASSERT_GT(elapsed, 0.3);
    ASSERT_LT(elapsed, 1.0);
    const double angle = 90.0 * elapsed * std::numbers::pi / 180.0;
    // For an elapsed time of 0.5 the angle is 45 degrees: y is 2 + 1 = 3, the quaternion holds the
    // sine and cosine of the half angle, 0.383 and 0.924, the z axis is (0.707, 0, 0.707), and the
    // colour is (0.5, 0, 0.5, 1).
    const double expected[] = {start.x,
                               start.y + 2.0 * elapsed,
                               start.z,
                               0.0,
                               std::sin(angle / 2.0),
                               0.0,
                               std::cos(angle / 2.0),
                               std::sin(angle),
                               0.0,
                               std::cos(angle),
                               0.0,
                               90.0 * elapsed,
                               0.0,
                               0.0,
                               90.0 * elapsed,
                               0.0,
                               1.0 - elapsed,
                               0.0,
                               elapsed,
                               1.0,
                               0.25,
                               0.25,
                               0.5,
                               0.5};
    // The tolerance leaves room for float rounding gathered over the frames, as the expected
    // values are computed in double in a single step.
    for (int i = 0; i < 24; ++i)
        EXPECT_NEAR(back[i], expected[i], 1e-3) << "value " << i;

    // What it read back is the engine's state, and the rotation's Euler angles are the transform's own.
    const Vector3f position = transform->GetPosition();
    const Quaternionf rotation = transform->GetRotation();
    const ColorRGBA& color = light->GetColor();
    const Rectf& rect = camera->GetNormalizedViewportRect();
    // These seven are the same stored values read from both sides, so here the bits must match and
    // no tolerance applies.
    const float engine[] = {position.x, position.y, position.z, rotation.x, rotation.y, rotation.z, rotation.w};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(SameBits(back[i], engine[i])) << "value " << i;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SameBits(back[10 + i], back[13 + i])) << "Euler angle " << i;
    EXPECT_EQ((std::vector<float>(back.begin() + 16, back.begin() + 20)),
              (std::vector<float>{color.r, color.g, color.b, color.a}));
    EXPECT_EQ((std::vector<float>(back.begin() + 20, back.begin() + 24)),
              (std::vector<float>{rect.x, rect.y, rect.width, rect.height}));
}
} // namespace bindingtest
