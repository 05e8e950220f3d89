/*
 * Drives the scripting bindings for math, bounds, colour, noise, logging and wrapper lookup from
 * managed probe methods and compares what comes back with worked values. A test passes value
 * arguments by address and managed objects by pointer to a fixture call such as Floats, Ints or
 * Call, which runs the named probe and returns its results flattened into a vector or as a boxed
 * object. The small helpers turn those results into engine types. Log text is checked through a
 * LogCapture that must exist before the call it observes. The script log test also shares a
 * file-level vector with its callback.
 */
#include "Runtime/Export/Tests/BindingTestFixture.h"

#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/Export/ScriptBindingSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/ScriptWrapper.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Testing/LogCapture.h"

#include <cmath>

namespace bindingtest
{
namespace
{
Quaternionf AsQuaternion(const std::vector<float>& values)
{
    // Elements are taken in x, y, z, w order. The checked at() makes a probe that returned too few
    // floats throw instead of reading past the end.
    return Quaternionf(values.at(0), values.at(1), values.at(2), values.at(3));
}

void ExpectVector(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Unboxes a managed bool, which is stored as one byte. A null result, such as a call that raised,
// reads as false.
bool ReadBool(MonoObject* boxed)
{
    return boxed != nullptr && *static_cast<mono_byte*>(ManagedObjectPayload(boxed)) != 0;
}
} // namespace

// Each row gives the input, the closest power, the next power at or above it, and whether it is a
// power itself. For 5 the neighbours are 4 and 8, so closest is 4 but next is 8. Zero counts as a
// power of two, while -1 gives zeros and does not.
TEST_F(BindingTest, PowerOfTwoHelpers)
{
    const struct
    {
        int value, closest, next, isPower;
    } cases[] = {
        {6, 8, 8, 0},  {5, 4, 8, 0},          {0, 0, 0, 1}, {1, 1, 1, 1},
        {8, 8, 8, 1},  {1025, 1024, 2048, 0}, {3, 4, 4, 0}, // a tie goes up
        {-1, 0, 0, 0},
    };
    for (const auto& test : cases)
    {
        // The call takes the address of a non-const variable, and the table rows are const, so the
        // value is copied first.
        int value = test.value;
        EXPECT_EQ(Ints("PowersOfTwo", {&value}), (std::vector<int>{test.closest, test.next, test.isPower}))
            << test.value;
    }
}

TEST_F(BindingTest, LookRotationFallsBackAndLogsAZeroForward)
{
    float fx = 1, fy = 0, fz = 0, ux = 0, uy = 1, uz = 0;
    ExpectVector(AsQuaternion(Floats("LookRotation", {&fx, &fy, &fz, &ux, &uy, &uz})) * Vector3f(0, 0, 1),
                 Vector3f(1, 0, 0));
    // Forward parallel to up: the z axis still turns toward forward.
    fx = 0, fy = 3, fz = 0;
    ExpectVector(AsQuaternion(Floats("LookRotation", {&fx, &fy, &fz, &ux, &uy, &uz})) * Vector3f(0, 0, 1),
                 Vector3f(0, 1, 0));
    LogCapture log;
    fy = 0;
    // With no direction to look along, the result is the identity rotation, so w is 1 and the
    // error is logged exactly once.
    const Quaternionf zero = AsQuaternion(Floats("LookRotation", {&fx, &fy, &fz, &ux, &uy, &uz}));
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.w, 1.0f);
    EXPECT_NE(log.Text().find("Look rotation viewing vector is zero"), std::string::npos);
    EXPECT_EQ(log.Entries(), 1u);
}

TEST_F(BindingTest, AxisAngleConversions)
{
    // The axis has length 2 on purpose: the binding must normalise it. Half of 90 degrees is 45,
    // whose sine and cosine are both about 0.7071; an axis left at length 2 would give y about
    // 1.414.
    float degrees = 90, x = 0, y = 2, z = 0;
    const Quaternionf quarter = AsQuaternion(Floats("AngleAxis", {&degrees, &x, &y, &z}));
    EXPECT_NEAR(quarter.y, std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(quarter.w, std::sqrt(0.5f), 1e-6f);
    // A zero axis cannot be normalised, so the expected result is the identity, whatever the
    // angle.
    y = 0;
    const Quaternionf none = AsQuaternion(Floats("AngleAxis", {&degrees, &x, &y, &z}));
    EXPECT_EQ(none.w, 1.0f);

    float qx = 0, qy = std::sqrt(0.5f), qz = 0, qw = std::sqrt(0.5f);
    std::vector<float> axisAngle = Floats("ToAngleAxis", {&qx, &qy, &qz, &qw});
    ExpectVector(Vector3f(axisAngle[0], axisAngle[1], axisAngle[2]), Vector3f(0, 1, 0));
    // The angle is twice the arc cosine of w: acos(0.7071) is 45 degrees, doubled to 90.
    EXPECT_NEAR(axisAngle[3], 90.0f, 1e-3f);
    // The identity has no axis of its own; the x axis with angle 0 stands in for it.
    qy = 0, qw = 1;
    axisAngle = Floats("ToAngleAxis", {&qx, &qy, &qz, &qw});
    EXPECT_EQ(axisAngle, (std::vector<float>{1, 0, 0, 0}));
    // A whole turn: the x axis too, not a NaN one.
    qw = -1;
    axisAngle = Floats("ToAngleAxis", {&qx, &qy, &qz, &qw});
    ExpectVector(Vector3f(axisAngle[0], axisAngle[1], axisAngle[2]), Vector3f(1, 0, 0));
    EXPECT_NEAR(axisAngle[3], 360.0f, 1e-3f);

    float ex = 10, ey = 20, ez = 30;
    // The angles that made the round trip are elements 4 to 6 of the result, which is why the
    // comparison skips the first four.
    const std::vector<float> euler = Floats("EulerRoundTrip", {&ex, &ey, &ez});
    ExpectVector(Vector3f(euler[4], euler[5], euler[6]), Vector3f(10, 20, 30), 1e-3f);
}

TEST_F(BindingTest, MatrixInversion)
{
    // A singular matrix comes back unchanged from Inverse, and Invert says false.
    std::vector<float> singular(16, 0.0f);
    singular[0] = 1.0f;
    std::vector<float> result = Floats("Inversion", {FloatArray(singular)});
    // The 34 floats are the Inverse result (0 to 15), Invert's success flag (16), the matrix
    // Invert produced (17 to 32) and an identity flag (33).
    ASSERT_EQ(result.size(), 34u);
    EXPECT_EQ(std::vector<float>(result.begin(), result.begin() + 16), singular);
    EXPECT_EQ(result[16], 0.0f);
    EXPECT_EQ(result[33], 0.0f);

    std::vector<float> scale(16, 0.0f);
    scale[0] = scale[5] = scale[10] = 2.0f;
    scale[15] = 1.0f;
    scale[12] = 4.0f; // translation x
    result = Floats("Inversion", {FloatArray(scale)});
    EXPECT_EQ(result[0], 0.5f);
    // The matrix maps x to 2x + 4, so its inverse maps x to 0.5x - 2. Elements 12 to 14 hold the
    // translation because storage is column by column.
    EXPECT_EQ(result[12], -2.0f);
    EXPECT_EQ(result[16], 1.0f);
    EXPECT_EQ(result[17], 0.5f);

    std::vector<float> identity(16, 0.0f);
    identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
    EXPECT_EQ(Floats("Inversion", {FloatArray(identity)})[33], 1.0f);

    float px = 1, py = 2, pz = 3, turn = 90, size = 2;
    const std::vector<float> trs = Floats("TRS", {&px, &py, &pz, &turn, &size});
    EXPECT_EQ(std::vector<float>(trs.begin() + 12, trs.end()), (std::vector<float>{1, 2, 3, 1}));
    EXPECT_NEAR(trs[0], 0.0f, 1e-5f);
    EXPECT_NEAR(trs[2], -2.0f, 1e-5f); // x axis turned onto -z and scaled
}

TEST_F(BindingTest, BoundsQueries)
{
    // The expected distances fit a box reaching 1 from the origin: from x = 3 the nearest face is
    // 2 away, squared 4. In the last row the face is 3 away and the direction has length 2, giving
    // 1.5.
    const struct
    {
        float point[3], direction[3];
        std::vector<float> expected; // contains, squared distance, hit, distance (compared for hits from outside)
    } cases[] = {
        {{0.5f, 0, 0}, {1, 0, 0}, {1, 0, 1, 0}},
        {{3, 0, 0}, {-1, 0, 0}, {0, 4, 1, 2}},
        {{3, 0, 0}, {1, 0, 0}, {0, 4, 0, 0}},
        {{0, 0, -4}, {0, 0, 2}, {0, 9, 1, 1.5f}}, // distance in units of the direction's length
    };
    for (const auto& test : cases)
    {
        float p[3] = {test.point[0], test.point[1], test.point[2]};
        float d[3] = {test.direction[0], test.direction[1], test.direction[2]};
        std::vector<float> result = Floats("BoundsQueries", {&p[0], &p[1], &p[2], &d[0], &d[1], &d[2]});
        ASSERT_EQ(result.size(), 4u);
        // The distance means nothing on a miss and is not compared for a start inside the box, so
        // it is zeroed to match the table.
        if (result[2] == 0.0f || result[0] != 0.0f)
            result[3] = 0.0f;
        EXPECT_EQ(result, test.expected) << test.point[0] << " " << test.direction[0];
    }
}

TEST_F(BindingTest, ColourSpaceAndNoise)
{
    float half = 0.5f;
    std::vector<float> result = Floats("Colour", {&half});
    // Element 0 is the gamma to linear conversion, element 1 the linear to gamma one, and element
    // 2 the remapped noise.
    EXPECT_NEAR(result[0], 0.2140f, 1e-4f);
    EXPECT_NEAR(result[1], 0.7354f, 1e-4f);
    float below = -1.0f;
    // Negative input is clamped to 0 on the way to gamma; a fractional power of it would be NaN.
    EXPECT_EQ(Floats("Colour", {&below})[1], 0.0f);
    // Above 1 both curves are plain powers; noise is 0 on the lattice, which the script sees remapped.
    float two = 2.0f;
    result = Floats("Colour", {&two});
    // The exponents are 2.4 and its reciprocal: 2^2.4 is about 5.278 and 2^(1/2.4) about 1.335.
    EXPECT_NEAR(result[0], 5.27803f, 1e-4f);
    EXPECT_NEAR(result[1], 1.33484f, 1e-4f);
    EXPECT_NEAR(result[2], 0.69f / 1.483f, 1e-6f);
    // Off the lattice, mirrored: the raw value at (1.25, 0.625) is 0.0121555.
    float mirrored = -1.25f;
    // Negative coordinates give the same noise as their positive counterparts. The remapping
    // yields (0.0121555 + 0.69) / 1.483, about 0.47347.
    EXPECT_NEAR(Floats("Colour", {&mirrored})[2], (0.0121555f + 0.69f) / 1.483f, 1e-5f);
}

namespace
{
// The callback is a plain function with no user pointer, so its entries land in this static; a
// test must clear it before recording.
std::vector<std::pair<std::string, int>> s_ScriptLog;
void RecordScriptLog(const EngineString& message, const EngineString&, int type)
{
    s_ScriptLog.emplace_back(message.c_str(), type);
}
} // namespace

TEST_F(BindingTest, DebugLogWritesScriptEntriesByLevel)
{
    s_ScriptLog.clear();
    LogCapture log;
    SetScriptLogCallback(&RecordScriptLog, false);
    for (int level : {0, 1, 2, 7})
    {
        MonoString* message = CreateManagedString(("level " + std::to_string(level)).c_str());
        Call("Log", {&level, message, nullptr});
    }
    // Unregistered before the checks, so later log output no longer reaches the recorder.
    SetScriptLogCallback(nullptr, false);
    // Level 7 lies past the named levels and is still logged, as an error.
    EXPECT_EQ(s_ScriptLog, (std::vector<std::pair<std::string, int>>{{"level 0", LogType_Log},
                                                                     {"level 1", LogType_Warning},
                                                                     {"level 2", LogType_Error},
                                                                     {"level 7", LogType_Error}}));
    EXPECT_EQ(log.Entries(), 4u);
    // Entries name the description file that logs them.
    for (const char* message : {"level 0", "level 1", "level 2", "level 7"})
        EXPECT_TRUE(log.Holds(message, "Runtime/Export/TavixEngineDebug")) << log.Text();
}

TEST_F(BindingTest, DebugLogNamesADestroyedContext)
{
    Object* texture = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    // Read while the object is alive; the pointer must not be used after the destroy below.
    const SInt32 id = texture->GetInstanceID();
    MonoObject* wrapper = GetScriptWrapper(texture);
    ASSERT_NE(wrapper, nullptr);
    DestroyObjectInstance(texture);
    // The ID is read from the wrapper as it stands: the destroyed object is still named, nothing is looked up.
    EXPECT_EQ(ScriptWrapperInstanceID(wrapper), id);
    int level = 2;
    LogCapture log;
    Call("Log", {&level, CreateManagedString("gone"), wrapper});
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_NE(log.Text().find("gone"), std::string::npos);
}

TEST_F(BindingTest, DebugBuildFlagAndEditorOnlyCalls)
{
    EXPECT_TRUE(ReadBool(Call("IsDebugBuild")));
    // The flag comes from the build settings manager; with its slot emptied the call answers
    // false.
    SetManagerSlot(kBuildSettingsSlot, nullptr);
    EXPECT_FALSE(ReadBool(Call("IsDebugBuild")));
    LogCapture log;
    Call("EditorOnlyCalls");
    EXPECT_TRUE(m_LastException.empty()) << m_LastException;
    EXPECT_EQ(log.Entries(), 0u);
}

TEST_F(BindingTest, WrappersResolveToTheirObjectsOnlyForTheirClass)
{
    Object* texture = Object::CreateObjectOfClass(Texture::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
    MonoObject* wrapper = GetScriptWrapper(texture);
    // Here the wrapper still holds its cached pointer. The steps below clear that pointer and
    // rewrite the ID to force the lookup path.
    EXPECT_EQ(ScriptWrapperToObject<Texture>(wrapper), texture);
    EXPECT_EQ(ScriptWrapperToObject<Texture>(nullptr), nullptr);
    // A wrapper without its pointer whose ID names an object of another class finds nothing of this class.
    char* fields = reinterpret_cast<char*>(wrapper);
    *reinterpret_cast<void**>(fields + MonoObjectLayout::kWrapperCachedPtrOffset) = nullptr;
    *reinterpret_cast<SInt32*>(fields + MonoObjectLayout::kWrapperInstanceIDOffset) = m_Time->GetInstanceID();
    EXPECT_EQ(ScriptWrapperToObject<Texture>(wrapper), nullptr);
    // The same wrapper resolves once the base class is asked for, which shows that the class
    // check, not the lookup, rejected it above.
    EXPECT_EQ(ScriptWrapperToObject(Object::kClassID, wrapper), static_cast<Object*>(m_Time));
    // Back to its own ID without the pointer: found by lookup; once destroyed, nothing.
    *reinterpret_cast<SInt32*>(fields + MonoObjectLayout::kWrapperInstanceIDOffset) = texture->GetInstanceID();
    EXPECT_EQ(ScriptWrapperToObject<Texture>(wrapper), texture);
    DestroyObjectInstance(texture);
    EXPECT_EQ(ScriptWrapperToObject<Texture>(wrapper), nullptr);
}
} // namespace bindingtest
