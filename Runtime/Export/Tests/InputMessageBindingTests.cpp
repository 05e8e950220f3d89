// Keys that arrive as window messages reach scripts: a key message goes to the input back end, the back end's poll
// hands it to the input manager, and the script reads it through the Input bindings.
#include "PlatformDependent/PlatformMessage.h"
#include "PlatformDependent/PlatformMessageKeys.h"
#include "PlatformDependent/WinPlayer/InputBackEnd.h"
#include "Runtime/Export/Tests/InputBindingTestFixture.h"
#include "Runtime/Mono/ManagedConversions.h"

namespace bindingtest
{
namespace
{
// The back end with no devices of its own: only key messages feed it.
class MessageBackEnd : public InputBackEnd
{
public:
    PlatformResult OnDeviceChange(const EngineString&, bool) override { return 0; }

    void Key(std::uint32_t virtualKey, bool down)
    {
        PlatformLParam lParam = 1;
        if (!down)
            lParam |= kKeyTransitionBit | kKeyPreviousStateBit;
        OnKeyMessage(nullptr, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam);
    }
};

// The space bar's virtual key is its character.
constexpr std::uint32_t kVirtualKeySpace = 0x20;

// No key is held as the system sees it (the back end asks for the sides of Shift).
std::uint16_t NothingHeld(std::uint32_t)
{
    return 0;
}
} // namespace

TEST_F(InputBindingTest, KeyMessagesReachScriptsThroughTheBackEnd)
{
    static const InputKeyStateHooks kNothingHeld = {&NothingHeld};
    SetInputKeyStateHooks(&kNothingHeld);
    MessageBackEnd backEnd;
    backEnd.SetActive(true);
    backEnd.Key(VK_RIGHT, true);
    backEnd.Key(kVirtualKeySpace, true);
    ASSERT_TRUE(backEnd.Poll(false));
    m_Input->UpdateAxes(0.1f);

    int held = 0;
    int pressed = 1;
    int released = 2;
    int right = 275;
    EXPECT_EQ(Text("KeyByName", {CreateManagedString("space"), &held}), "true");
    EXPECT_EQ(Text("KeyByName", {CreateManagedString("space"), &pressed}), "true");
    EXPECT_EQ(Text("KeyByCode", {&right, &held}), "true");
    const std::vector<float> horizontal = Floats("AxisReadings", {CreateManagedString("Horizontal")});
    ASSERT_EQ(horizontal.size(), 5u);
    EXPECT_NEAR(horizontal[0], 0.3f, 1e-6f); // sensitivity 3 for a tenth of a second
    EXPECT_EQ(horizontal[1], 1.0f);
    EXPECT_EQ(Floats("AxisReadings", {CreateManagedString("Jump")})[3], 1.0f);

    // The next frame the space bar comes up.
    m_Input->EndFrame();
    backEnd.Key(kVirtualKeySpace, false);
    ASSERT_TRUE(backEnd.Poll(false));
    EXPECT_EQ(Text("KeyByName", {CreateManagedString("space"), &released}), "true");
    EXPECT_EQ(Text("KeyByName", {CreateManagedString("space"), &held}), "false");
    EXPECT_EQ(Text("KeyByCode", {&right, &pressed}), "false");
    EXPECT_EQ(Text("KeyByCode", {&right, &held}), "true");
    SetInputKeyStateHooks(nullptr);
}
} // namespace bindingtest
