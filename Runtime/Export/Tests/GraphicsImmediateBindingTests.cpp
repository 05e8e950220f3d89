/*
 * Drives immediate-mode drawing, viewport, clear and matrix calls, and two frustum-plane helpers,
 * from probe scripts. The drawing tests clear the device's record, make a script call with its
 * arguments passed by address, and compare what the device recorded or now holds. The plane tests
 * look only at the values the scripts return. Refusals come back as exception text, which is empty
 * when the call went through. The recording device is put in place after the base set-up and
 * destroyed before the base tear-down.
 */
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/Export/Tests/BindingTestFixture.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/MatrixStack.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Mono/ManagedConversions.h"
#include "Testing/Gfx/RecordingGfxDevice.h"

#include <limits>
#include <string>
#include <vector>

namespace bindingtest
{
namespace
{
// Scripts drawing on a recording device.
class GraphicsImmediateBindingTest : public BindingTest
{
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BindingTest::SetUp());
        // SetGfxDevice is given the device and DestroyGfxDevice ends it; the member is a plain
        // pointer that must not be used after that.
        m_Device = TAVIX_NEW(RecordingGfxDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
    }
    void TearDown() override
    {
        DestroyGfxDevice();
        BindingTest::TearDown();
    }

    // "(none)" marks a null result, so it cannot be mistaken for the empty string that means no
    // exception.
    std::string Text(MonoObject* result)
    {
        return result == nullptr ? "(none)" : ManagedStringToUtf8(reinterpret_cast<MonoString*>(result)).c_str();
    }

    RecordingGfxDevice* m_Device = nullptr;
};

// Lays each plane out as normal x, y, z and then d, the same order in which the managed array is
// read as raw floats below.
std::vector<float> PlaneFloats(const Plane* planes, int count)
{
    std::vector<float> values;
    for (int i = 0; i < count; ++i)
        values.insert(values.end(), {planes[i].normal.x, planes[i].normal.y, planes[i].normal.z, planes[i].d});
    return values;
}
} // namespace

// Script mode numbers differ from the device's: 1 becomes 3, 4 becomes 0, 5 becomes 1 and 7
// becomes 2. For other modes the exception leaves the script before its vertex call, so the device
// records neither a begin nor a vertex.
TEST_F(GraphicsImmediateBindingTest, BeginMapsScriptModesAndRefusesOthersBeforeTheDevice)
{
    const struct
    {
        int mode;
        const char* begin; // the device call, or null when refused
    } cases[] = {
        {1, "ImmBegin(3)"}, {4, "ImmBegin(0)"}, {5, "ImmBegin(1)"}, {7, "ImmBegin(2)"},
        {0, nullptr},       {2, nullptr},       {3, nullptr},       {-1, nullptr},
    };
    for (const auto& c : cases)
    {
        m_Device->ClearCalls();
        int mode = c.mode;
        const std::string refusal = Text(Call("GLDrawOne", {&mode}));
        if (c.begin != nullptr)
        {
            EXPECT_EQ(refusal, "") << c.mode;
            EXPECT_EQ(m_Device->CallsNamed("ImmBegin"), std::vector<std::string>{c.begin});
            EXPECT_EQ(m_Device->CallsNamed("ImmVertex"), std::vector<std::string>{"ImmVertex(1, 2, 3)"});
        }
        else
        {
            EXPECT_EQ(refusal, "TavixException: Invalid mode for GL.Begin") << c.mode;
            EXPECT_TRUE(m_Device->CallsNamed("ImmBegin").empty()) << c.mode;
            EXPECT_TRUE(m_Device->CallsNamed("ImmVertex").empty()) << c.mode;
        }
    }
}

// Ordinary values round to the nearest pixel: 10.4 gives 10, 20.6 gives 21 and 100.5 gives 101.
// NaN becomes 0, and values too large for a pixel coordinate stop at plus or minus the limit.
TEST_F(GraphicsImmediateBindingTest, ViewportsOfNaNAndHugeRectanglesSaturateToWholePixels)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const int limit = kPixelCoordinateLimit;
    const struct
    {
        float x, y, width, height;
        std::vector<int> viewport;
    } cases[] = {
        {10.4f, 20.6f, 100.5f, 50.2f, {10, 21, 101, 50}},
        {nan, nan, nan, nan, {0, 0, 0, 0}},
        {inf, -inf, inf, -inf, {limit, -limit, limit, -limit}},
        {-3e38f, 3e38f, 1e20f, 0.0f, {-limit, limit, limit, 0}},
    };
    for (const auto& c : cases)
    {
        m_Device->ClearCalls();
        float x = c.x, y = c.y, width = c.width, height = c.height;
        Call("GLViewport", {&x, &y, &width, &height});
        EXPECT_EQ(m_LastException, "");
        // Starts at ones, so the row that expects all zeros cannot pass on values that were never
        // written.
        int viewport[4] = {1, 1, 1, 1};
        m_Device->GetViewport(viewport);
        EXPECT_EQ(std::vector<int>(viewport, viewport + 4), c.viewport);
    }
}

// Color adds 1 to the flags and depth adds 6, so both give 7. With neither, the call still reaches
// the device, with flags 0.
TEST_F(GraphicsImmediateBindingTest, ClearFlagsPairDepthWithStencil)
{
    const struct
    {
        int depth, color;
        const char* call;
    } cases[] = {
        {0, 0, "Clear(0, [0.25 0.5 0.75 1], 1, 0)"},
        {1, 0, "Clear(6, [0.25 0.5 0.75 1], 1, 0)"},
        {0, 1, "Clear(1, [0.25 0.5 0.75 1], 1, 0)"},
        {1, 1, "Clear(7, [0.25 0.5 0.75 1], 1, 0)"},
    };
    for (const auto& c : cases)
    {
        m_Device->ClearCalls();
        int depth = c.depth, color = c.color;
        Call("GLClear", {&depth, &color});
        EXPECT_EQ(m_LastException, "");
        EXPECT_EQ(m_Device->CallsNamed("Clear"), std::vector<std::string>{c.call});
    }
}

TEST_F(GraphicsImmediateBindingTest, InvalidateStateAndPushPopKeepTheMatrices)
{
    // The view translates by (1, 2, 3) and the world by (10, 20, 30): the model-view translates by their sum.
    const std::vector<float> expected = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 11, 22, 33, 1};
    for (int viaPushPop : {0, 1})
    {
        m_Device->ClearCalls();
        // The translation sits in elements 12 to 14, column by column: 1 + 10 = 11, 2 + 20 = 22, 3
        // + 30 = 33. Both ways of disturbing the state must give these same values.
        EXPECT_EQ(Floats("GLModelViewKept", {&viaPushPop}), expected) << viaPushPop;
        EXPECT_EQ(m_Device->CallsNamed("InvalidateState").size(), viaPushPop ? 0u : 1u);
    }
    // A depth of 1 shows that the script's push was matched by its pop.
    EXPECT_EQ(GetViewMatrixStack().GetDepth(), 1);
}

TEST_F(GraphicsImmediateBindingTest, ExtractPlanesRefusesArraysTooShortForSixPlanes)
{
    // Has to equal the matrix the script builds, since the planes are compared exactly. Element 3
    // makes w depend on x, so the planes are not those of a mere translation.
    Matrix4x4f matrix = Matrix4x4f::identity;
    matrix[12] = 10;
    matrix[13] = 20;
    matrix[14] = 30;
    matrix[3] = 0.5f;
    Plane planes[6];
    ExtractProjectionPlanes(matrix, planes);
    std::vector<float> six = PlaneFloats(planes, 6);

    for (int length : {6, 8})
    {
        std::vector<float> expected = six;
        for (int i = 6; i < length; ++i)
            expected.insert(expected.end(), {0, 0, 0, 99}); // elements past six are left as they were
        MonoObject* result = Call("ExtractPlanes", {&length});
        ASSERT_NE(result, nullptr);
        const float* values = static_cast<const float*>(ManagedArrayData(reinterpret_cast<MonoArray*>(result)));
        // Four floats per plane: a length of 8 reads 32 values, 24 of them computed and 8 left as
        // the script filled them.
        EXPECT_EQ(std::vector<float>(values, values + length * 4), expected) << length;
    }
    const struct
    {
        int length;
        const char* refusal;
    } refused[] = {
        {5, "ArgumentException: Planes array must be at least 6 elements long"},
        {0, "ArgumentException: Planes array must be at least 6 elements long"},
        {-1, "NullReferenceException: (null)"},
    };
    // Five elements are one too few. The length -1 gives a different exception, the one for a null
    // array.
    for (const auto& c : refused)
    {
        int length = c.length;
        EXPECT_EQ(Text(Call("ExtractPlanes", {&length})), c.refusal) << c.length;
    }
}

// One plane rejects x = -10 but accepts 10, while all six reject both. With an empty or null array
// there is no plane to reject the box, so it counts as inside.
TEST_F(GraphicsImmediateBindingTest, TestPlanesAABBTestsAsManyPlanesAsTheArrayHolds)
{
    const struct
    {
        float x;
        int count; // -1: a null array
        bool inside;
    } cases[] = {
        {0, 6, true}, {10, 6, false}, {-10, 6, false}, {10, 1, true}, {-10, 1, false}, {10, 0, true}, {10, -1, true},
    };
    for (const auto& c : cases)
    {
        float x = c.x;
        int count = c.count;
        MonoObject* result = Call("BoxInsideOrtho", {&x, &count});
        ASSERT_NE(result, nullptr) << m_LastException;
        // The script returns a boxed bool, so the value is read from the object's payload.
        EXPECT_EQ(*static_cast<mono_bool*>(ManagedObjectPayload(result)) != 0, c.inside) << c.x << " " << c.count;
    }
}
} // namespace bindingtest
