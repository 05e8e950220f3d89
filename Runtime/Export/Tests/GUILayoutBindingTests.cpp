// GUILayout end to end: a real script (Scripts/GUILayoutProbes.cs) gets events through the engine's event queue, so
// its layout event comes first, and reports the rectangles the layout handed out in the repaint after.

#include "Runtime/Export/Tests/GUIEventQueueTestFixture.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/InputEvent.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Mono/EventQueue.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Testing/LogCapture.h"

namespace bindingtest
{
namespace
{
// The screen the top-level entries are laid out over.
class FixedScreen : public ScreenManager
{
public:
    int GetWidth() override { return 320; }
    int GetHeight() override { return 200; }
};

class GUILayoutBindingTest : public GUIEventQueueTest
{
protected:
    void SetUp() override
    {
        GUIEventQueueTest::SetUp();
        if (HasFatalFailure())
            return;
        SetScreenManagerInstance(&m_Screen);
        m_Probe = AddScript(*NewTransform("Layout", nullptr, Vector3f())->ResolveGameObject(), "LayoutProbe");
        ASSERT_NE(m_Probe, nullptr);
    }
    void TearDown() override
    {
        SetScreenManagerInstance(nullptr);
        GUIEventQueueTest::TearDown();
    }

    // The rectangles of a repaint of the arrangement, four floats each.
    std::vector<float> Repaint(int arrangement)
    {
        gMono.mono_field_set_value(m_Probe->GetInstance(),
                                   gMono.mono_class_get_field_from_name(m_Probe->GetClass(), "arrangement"),
                                   &arrangement);
        EventQueue::Instance()->SendRepaint();
        return FloatsOf(CallScript(*m_Probe, "Rects"));
    }

    FixedScreen m_Screen;
    MonoBehaviour* m_Probe = nullptr;
};

TEST_F(GUILayoutBindingTest, RowsAndColumnsHandOutTheRectanglesOfTheirEntries)
{
    struct Case
    {
        int arrangement;
        std::vector<float> rects;
    };
    const Case cases[] = {
        // Margins 4, then 6: the gap is 6; the stretching entry spans the screen less its margins; the gap of 6
        // before the space of 7, the margin 4 after it; the option's width.
        {0, {4, 4, 40, 20, 6, 30, 320 - 12, 10, 4, 57, 100, 20}},
        // 300 less the margins (5 at the ends, 5 between each entry and the space) and the two widths goes to the
        // flexible space; each entry is its own height within the row's 30 + 10.
        {1, {5, 5, 40, 20, 245, 5, 50, 30, 0, 0, 300, 40}},
        // 200 - 20 - 2 * 30 = 120 extra, shared; in the 50-wide row the first entry shrinks from 40 towards its
        // minimum of 10 by the same share of its range as the fixed one (none): 40 + 30 - 50 = 20 less.
        {2, {0, 0, 90, 10, 110, 0, 90, 10, 0, 10, 20, 10, 20, 10, 30, 10}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.arrangement);
        EXPECT_EQ(Repaint(c.arrangement), c.rects);
    }
}

TEST_F(GUILayoutBindingTest, AWindowIsSizedByItsEntriesInItsOwnLayoutPass)
{
    // Entries 80 + 2 * 2 wide and 2 + 20 + 2 + 10 + 2 high, inside padding (3, 3, 15, 4): larger than the 50 x 40
    // asked for.
    EXPECT_EQ(Repaint(3), (std::vector<float>{5, 17, 80, 20, 5, 39, 80, 10}));
    // The engine's layout event does not run the windows: the repaint's run is one layout pass of its own.
    EXPECT_EQ(TakeTrace(), "Layout");
    Repaint(3);
    EXPECT_EQ(FloatsOf(CallScript(*m_Probe, "Window")), (std::vector<float>{10, 10, 90, 55}));
    TakeTrace();
    // The narrow entry lies at (15, 49) to (95, 59) on screen. Each run of the window is its own layout pass and
    // the event.
    EXPECT_EQ(Click(20, 52), "Layout MouseDown Layout MouseUp narrow");
    EXPECT_EQ(Click(20, 30), "Layout MouseDown Layout MouseUp wide");
    // Outside the window the press is not its own; the release reaches every window, and no control takes it.
    EXPECT_EQ(Click(5, 5), "Layout MouseUp");
}

TEST_F(GUILayoutBindingTest, AnEntryTheLayoutEventDidNotHaveGetsAStandInAndAReport)
{
    LogCapture log;
    EXPECT_EQ(Repaint(4), (std::vector<float>{4, 4, 40, 20, 0, 0, 1, 1}));
    EXPECT_NE(log.Text().find("GUILayout: the controls of Repaint differ from those of the layout event"),
              std::string::npos)
        << log.Text();
}
} // namespace
} // namespace bindingtest
