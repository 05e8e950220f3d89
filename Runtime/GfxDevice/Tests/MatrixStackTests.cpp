/*
 * Checks a matrix stack by itself, then through a device. The first two cases drive one stack
 * directly: what the top reads after pushes and pops, and what hitting either limit does to the
 * depth, the contents and the log. The last case saves a recording device's view, world and
 * projection matrices on three shared stacks, overwrites them in the device, and checks both the
 * restored values and the calls that restored them. Pure translations are used so that a few
 * elements tell the matrices apart.
 */
#include "Runtime/GfxDevice/MatrixStack.h"

#include "Runtime/Math/Vector3.h"
#include "Testing/Gfx/RecordingGfxDevice.h"
#include "Testing/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.MakeTranslation(Vector3f(x, y, z));
    return m;
}

void ExpectMatrix(const float* actual, const Matrix4x4f& expected)
{
    // Compared exactly: a stored matrix must come back unchanged, so no tolerance is needed.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(actual[i], expected[i]) << "element " << i;
}

std::size_t Occurrences(const std::string& text, const std::string& message)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(message); at != std::string::npos; at = text.find(message, at + 1))
        ++count;
    return count;
}
} // namespace

TEST(MatrixStackTest, PopBringsBackWhatWasPushedInReverseOrder)
{
    MatrixStack stack;
    ExpectMatrix(stack.Top().GetPtr(), Matrix4x4f::identity);
    const Matrix4x4f a = Translation(1, 2, 3), b = Translation(4, 5, 6);
    // A push stores into the current slot and then moves up, so the matching pop uncovers the
    // pushed matrix itself.
    stack.Push(a.GetPtr());
    // The slot above the saved ones was never written: it still reads as the identity.
    ExpectMatrix(stack.Top().GetPtr(), Matrix4x4f::identity);
    stack.Push(b.GetPtr());
    stack.Pop();
    ExpectMatrix(stack.Top().GetPtr(), b);
    stack.Pop();
    ExpectMatrix(stack.Top().GetPtr(), a);
    EXPECT_EQ(stack.GetDepth(), 1);
}

TEST(MatrixStackTest, OverflowAndUnderflowLogAndChangeNothing)
{
    MatrixStack stack;
    {
        // Scoped so that the underflow message is not counted with the messages of the pushes
        // below.
        LogCapture capture;
        stack.Pop();
        EXPECT_EQ(Occurrences(capture.Text(), "Matrix stack empty"), 1u) << capture.Text();
        EXPECT_EQ(stack.GetDepth(), 1);
        ExpectMatrix(stack.Top().GetPtr(), Matrix4x4f::identity);
    }
    LogCapture capture;
    // The depth starts at 1, so fifteen pushes reach 16 and the next one is refused.
    for (int i = 1; i <= 15; ++i)
        stack.Push(Translation(float(i), 0, 0).GetPtr());
    EXPECT_EQ(capture.Entries(), 0u) << capture.Text();
    EXPECT_EQ(stack.GetDepth(), 16);
    stack.Push(Translation(99, 0, 0).GetPtr());
    EXPECT_EQ(Occurrences(capture.Text(), "Matrix stack full depth reached"), 1u) << capture.Text();
    EXPECT_EQ(stack.GetDepth(), 16);
    // The refused push overwrote nothing: the fifteen come back in reverse order.
    for (int i = 15; i >= 1; --i)
    {
        stack.Pop();
        ExpectMatrix(stack.Top().GetPtr(), Translation(float(i), 0, 0));
    }
}

TEST(MatrixStackTest, DeviceMatricesComeBackAfterChanges)
{
    RecordingGfxDevice device;
    const Matrix4x4f view = Translation(0, 0, -5), world = Translation(1, 0, 0), projection = Translation(0, 2, 0);
    device.LoadViewMatrix(view.GetPtr());
    device.LoadWorldMatrix(world.GetPtr());
    device.LoadProjectionMatrix(projection.GetPtr(), false);
    PushDeviceMatrices(device);
    device.LoadViewMatrix(Matrix4x4f::identity.GetPtr());
    device.SetWorldMatrixAndKind(Translation(7, 7, 7).GetPtr(), 2);
    device.LoadProjectionMatrix(Matrix4x4f::identity.GetPtr(), true);
    // From here on only the loads made by the pop are recorded.
    device.ClearCalls();

    PopDeviceMatrices(device);
    ExpectMatrix(device.ReadViewMatrix(), view);
    ExpectMatrix(device.ReadWorldMatrix(), world);
    ExpectMatrix(device.ReadProjectionMatrix(), projection);
    // View has to come before world, because loading a view matrix resets the world matrix on this
    // device.
    ASSERT_EQ(device.Calls().size(), 3u);
    EXPECT_EQ(device.Calls()[0].rfind("LoadViewMatrix(", 0), 0u);
    EXPECT_EQ(device.Calls()[1].rfind("LoadWorldMatrix(", 0), 0u);
    EXPECT_EQ(device.Calls()[2].rfind("LoadProjectionMatrix(", 0), 0u);
    EXPECT_NE(device.Calls()[2].find("false)"), std::string::npos) << device.Calls()[2];
    EXPECT_EQ(GetViewMatrixStack().GetDepth(), 1);
    EXPECT_EQ(GetWorldMatrixStack().GetDepth(), 1);
    EXPECT_EQ(GetProjectionMatrixStack().GetDepth(), 1);
}
