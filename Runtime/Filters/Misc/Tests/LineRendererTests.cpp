// The line strip builder on its own, and the line and trail renderers on the recording device: visibility by point
// count, the script setters, bounds, stored forms, and the trail's point history and autodestruct.

#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Misc/TrailRenderer.h"
#include "Runtime/Filters/Renderer/Tests/RendererTestSupport.h"

#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cmath>

using namespace rendertest;

namespace
{
bool Near(const Vector3f& a, const Vector3f& b, float epsilon = 1e-5f)
{
    return std::fabs(a.x - b.x) < epsilon && std::fabs(a.y - b.y) < epsilon && std::fabs(a.z - b.z) < epsilon;
}

std::vector<StripVertex> Build(LineParameters params, const std::vector<Vector3f>& points,
                               BoundsMinMax* bounds = nullptr)
{
    std::vector<StripVertex> out(points.size() * 2);
    params.output = out.data();
    params.bounds = bounds;
    BuildLineStrip(params, points.data(), int(points.size()));
    return out;
}
} // namespace

TEST(LineBuilderTest, PackedColourLerpMovesEachByteByTheFactor)
{
    struct Case
    {
        ColorRGBA32 a, b;
        UInt32 f;
        ColorRGBA32 expected;
    };
    const Case cases[] = {
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 0, {0, 0, 0, 0}},
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 128, {127, 127, 127, 127}},
        {{0, 0, 0, 0}, {255, 255, 255, 255}, 255, {254, 254, 254, 254}},
        // Downwards, per channel, with channels moving in opposite directions.
        {{200, 0, 100, 255}, {0, 200, 100, 0}, 64, {150, 50, 100, 191}},
        {{10, 20, 30, 40}, {10, 20, 30, 40}, 77, {10, 20, 30, 40}},
    };
    for (const Case& c : cases)
    {
        const ColorRGBA32 got = LerpPackedColor(c.a, c.b, c.f);
        // Each byte is about a + (b - a) f / 256.
        EXPECT_EQ(got, c.expected) << int(got.r) << " " << int(got.g) << " " << int(got.b) << " " << int(got.a);
    }
}

TEST(LineBuilderTest, VectorHelpers)
{
    EXPECT_EQ(Normalize2D(Vector2f(0.0f, 0.0f)).x, 0.0f);
    EXPECT_EQ(Normalize2D(Vector2f(0.0f, 0.0f)).y, 0.0f);
    const Vector2f n = Normalize2D(Vector2f(3.0f, -4.0f));
    EXPECT_FLOAT_EQ(n.x, 0.6f);
    EXPECT_FLOAT_EQ(n.y, -0.8f);
    // (0, 0, -1) × (1, 0, 0) = (0, -1, 0), times 2.
    const Vector2f q = ScaledCrossXY(Vector3f(0.0f, 0.0f, -1.0f), Vector3f(1.0f, 0.0f, 0.0f), 2.0f);
    EXPECT_FLOAT_EQ(q.x, 0.0f);
    EXPECT_FLOAT_EQ(q.y, -2.0f);
}

TEST(LineBuilderTest, WidthsTextureAndColoursRunAlongThePoints)
{
    // Points 1 and 3 units apart along x, 5 units in front of an identity camera (looking down -z).
    LineParameters params;
    params.startWidth = 2.0f;
    params.endWidth = 0.0f;
    params.m_StartColor = ColorRGBA32(255, 0, 0, 255);
    params.m_EndColor = ColorRGBA32(0, 0, 255, 51);
    BoundsMinMax bounds;
    const std::vector<Vector3f> points = {{0, 0, -5}, {1, 0, -5}, {4, 0, -5}};
    const std::vector<StripVertex> v = Build(params, points, &bounds);
    // u runs 0, 0.5, 1 whatever the distances; v is 1 then 0 in each pair.
    const float u[] = {0.0f, 0.5f, 1.0f};
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FLOAT_EQ(v[2 * i].uv.x, u[i]) << i;
        EXPECT_FLOAT_EQ(v[2 * i + 1].uv.x, u[i]) << i;
        EXPECT_EQ(v[2 * i].uv.y, 1.0f);
        EXPECT_EQ(v[2 * i + 1].uv.y, 0.0f);
    }
    // Width 2 at the first point: one unit either side, across the line in the camera's x-y plane.
    EXPECT_TRUE(Near(v[0].position, Vector3f(0, -1, -5)));
    EXPECT_TRUE(Near(v[1].position, Vector3f(0, 1, -5)));
    EXPECT_TRUE(Near(v[2].position, Vector3f(1, -0.5f, -5)));
    EXPECT_TRUE(Near(v[3].position, Vector3f(1, 0.5f, -5)));
    // Width 0 at the last point: both vertices on it.
    EXPECT_TRUE(Near(v[4].position, points[2]));
    EXPECT_TRUE(Near(v[5].position, points[2]));
    // Colours through floats at t, each channel rounded back to a byte.
    EXPECT_EQ(v[0].color, ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(v[2].color, ColorRGBA32(128, 0, 128, 153));
    EXPECT_EQ(v[5].color, ColorRGBA32(0, 0, 255, 51));
    // The box grows by the input points.
    EXPECT_TRUE(Near(bounds.m_Min, Vector3f(0, 0, -5)));
    EXPECT_TRUE(Near(bounds.m_Max, Vector3f(4, 0, -5)));
}

TEST(LineBuilderTest, DirectionsPinchesCameraAndGradient)
{
    // An L: the last point takes the direction of the last segment, the first that of the first; a repeated point
    // and a segment straight at the camera pinch the band to nothing there.
    LineParameters params;
    params.startWidth = params.endWidth = 2.0f;
    const std::vector<StripVertex> l = Build(params, {{0, 0, -5}, {2, 0, -5}, {2, 2, -5}});
    EXPECT_TRUE(Near(l[4].position, Vector3f(3, 2, -5)));
    EXPECT_TRUE(Near(l[5].position, Vector3f(1, 2, -5)));
    const std::vector<StripVertex> pinched = Build(params, {{0, 0, -5}, {0, 0, -5}, {0, 0, -7}});
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(Near(pinched[std::size_t(i)].position, Vector3f(0, 0, -5))) << i;

    // The camera matrix takes world points into camera space: a camera moved 10 along x.
    params.cameraMatrix = Matrix4x4f::identity;
    params.cameraMatrix.Translate(Vector3f(-10.0f, 0.0f, 0.0f));
    const std::vector<StripVertex> moved = Build(params, {{10, 0, -5}, {12, 0, -5}});
    EXPECT_TRUE(Near(moved[0].position, Vector3f(0, -1, -5)));

    // Five gradient colours: t = 0 is colour 0; t = 1 blends colours 3 and 4 with factor 255.
    const ColorRGBA32 gradient[5] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}};
    params.cameraMatrix = Matrix4x4f::identity;
    params.gradient = gradient;
    params.swapRedBlue = true;
    const std::vector<StripVertex> g = Build(params, {{0, 0, -5}, {1, 0, -5}, {2, 0, -5}});
    // Red and blue are exchanged for the device that wants them so.
    EXPECT_EQ(g[0].color, ColorRGBA32(0, 0, 255, 255));
    const ColorRGBA32 last = LerpPackedColor(gradient[3], gradient[4], 255);
    EXPECT_EQ(g[4].color, ColorRGBA32(last.b, last.g, last.r, last.a));
    // t = 0.5: m = 131071, segment 1, factor 255.
    const ColorRGBA32 middle = LerpPackedColor(gradient[1], gradient[2], 255);
    EXPECT_EQ(g[2].color, ColorRGBA32(middle.b, middle.g, middle.r, middle.a));
}

namespace
{
class LineTest : public RendererTest
{
protected:
    void RegisterMoreClasses() override
    {
        RegisterClass_LineRenderer();
        RegisterClass_TrailRenderer();
        RegisterClass_GlobalGameManager();
        RegisterClass_TimeManager();
        RegisterClass_DelayedCallManager();
    }
    void SetUp() override
    {
        RendererTest::SetUp();
        m_Time.Make(kTimeManagerSlot);
        m_Time->ResetTime();
        m_Calls.Make(kDelayedCallManagerSlot);
    }
    void TearDown() override
    {
        m_Calls.Reset();
        m_Time.Reset();
        RendererTest::TearDown();
    }

    template <class T> T* NewOn(const Vector3f& position = Vector3f::zero)
    {
        GameObject* gameObject = NewTestGameObject("Line", false);
        auto* transform = NewResetObject<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetLocalPosition(position);
        T* renderer = NewResetObject<T>();
        gameObject->AttachComponent(*renderer);
        gameObject->MakeActive();
        return renderer;
    }
    static Transform& TransformOf(Renderer& renderer) { return *renderer.GetGameObject().FindComponent<Transform>(); }

    // One frame at the time: the queue drained as the player does before rendering.
    void Frame(double time)
    {
        m_Time->SetTime(time);
        UpdateQueuedRenderers();
    }

    ScopedManager<TimeManager> m_Time;
    ScopedManager<DelayedCallManager> m_Calls;
};
} // namespace

TEST_F(LineTest, ShownWithTwoPointsAndRefusesNegativeCounts)
{
    LineRenderer* line = NewOn<LineRenderer>();
    // Reset: two points in world space, white.
    ASSERT_EQ(line->GetPositions().size(), 2u);
    EXPECT_TRUE(line->GetUseWorldSpace());
    EXPECT_EQ(line->GetParameters().m_EndColor, ColorRGBA32(255, 255, 255, 255));
    EXPECT_TRUE(line->GetVisibleFlag());
    UpdateQueuedRenderers();
    EXPECT_TRUE(line->IsInScene());

    for (int count : {1, 0})
    {
        line->SetVertexCount(count);
        EXPECT_FALSE(line->GetVisibleFlag()) << count;
        EXPECT_FALSE(line->IsInScene()) << count;
    }
    line->SetVertexCount(3);
    EXPECT_TRUE(line->GetVisibleFlag());
    EXPECT_TRUE(Near(line->GetPositions()[2], Vector3f::zero));
    UpdateQueuedRenderers();
    EXPECT_TRUE(line->IsInScene());

    // A negative count is refused whole: nothing resized, nothing hidden.
    LogCapture log;
    line->SetVertexCount(-1);
    EXPECT_TRUE(log.Holds("must not be negative", "Runtime/Filters/Misc/LineRenderer"));
    EXPECT_EQ(line->GetPositions().size(), 3u);
    EXPECT_TRUE(line->IsInScene());
}

TEST_F(LineTest, SetPositionOutsideLogsAndStillMarksTheBounds)
{
    LineRenderer* line = NewOn<LineRenderer>();
    AABB box;
    line->GetWorldAABB(box);
    for (int index : {-1, 2})
    {
        LogCapture log;
        line->SetPosition(index, Vector3f(9, 9, 9));
        EXPECT_TRUE(log.Holds("LineRenderer.SetPosition index out of bounds!", "Runtime/Filters/Misc/LineRenderer"));
        EXPECT_TRUE(line->IsBoundsDirty()) << index;
        line->GetWorldAABB(box);
    }
    EXPECT_TRUE(Near(line->GetPositions()[1], Vector3f(0, 0, 1)));
    line->SetPosition(1, Vector3f(0, 0, 4));
    EXPECT_TRUE(Near(line->GetPositions()[1], Vector3f(0, 0, 4)));
}

TEST_F(LineTest, BoundsCoverTheWidthInWorldAndLocalSpace)
{
    LineRenderer* line = NewOn<LineRenderer>(Vector3f(10, 0, 0));
    line->SetVertexCount(2);
    line->SetPosition(0, Vector3f(0, 0, 0));
    line->SetPosition(1, Vector3f(4, 0, 0));
    line->SetWidth(0.5f, 3.0f);
    AABB box;
    line->GetWorldAABB(box);
    // World points as they are, grown by the larger width.
    EXPECT_TRUE(Near(box.m_Center, Vector3f(2, 0, 0)));
    EXPECT_TRUE(Near(box.m_Extent, Vector3f(5, 3, 3)));
    EXPECT_TRUE(Near(line->GetTransformInfo().localAABB.m_Center, Vector3f(-8, 0, 0)));
    // Local points go through the transform.
    line->SetUseWorldSpace(false);
    line->GetWorldAABB(box);
    EXPECT_TRUE(Near(box.m_Center, Vector3f(12, 0, 0)));
    EXPECT_TRUE(Near(box.m_Extent, Vector3f(5, 3, 3)));
    EXPECT_TRUE(Near(line->GetTransformInfo().localAABB.m_Center, Vector3f(2, 0, 0)));
}

TEST_F(LineTest, StoredFormRoundTripsAndReadsTheOldSpaceName)
{
    LineRenderer* line = NewOn<LineRenderer>();
    line->SetVertexCount(3);
    line->SetPosition(2, Vector3f(1, 2, 3));
    line->SetWidth(0.25f, 2.0f);
    line->SetColors(ColorRGBA(1, 0.5f, 0, 1), ColorRGBA(0, 0, 1, 0.2f));
    line->SetUseWorldSpace(false);
    const auto trip = transfertest::RoundTripThroughEveryReader(*line, [] { return NewResetObject<LineRenderer>(); });
    trip.ForEachCopy(
        [](LineRenderer& copy)
        {
            ASSERT_EQ(copy.GetPositions().size(), 3u);
            EXPECT_TRUE(Near(copy.GetPositions()[2], Vector3f(1, 2, 3)));
            EXPECT_EQ(copy.GetParameters().startWidth, 0.25f);
            EXPECT_EQ(copy.GetParameters().endWidth, 2.0f);
            EXPECT_EQ(copy.GetParameters().m_StartColor, ColorRGBA32(255, 128, 0, 255));
            EXPECT_EQ(copy.GetParameters().m_EndColor, ColorRGBA32(0, 0, 255, 51));
            EXPECT_FALSE(copy.GetUseWorldSpace());
        });
    // Older files name the space flag "m_WorldSpace".
    TypeTree tree = trip.stored.tree;
    bool renamed = false;
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == "m_UseWorldSpace")
        {
            child.m_Name = "m_WorldSpace";
            renamed = true;
        }
    ASSERT_TRUE(renamed);
    LineRenderer* old = NewResetObject<LineRenderer>();
    ASSERT_TRUE(old->GetUseWorldSpace());
    EXPECT_TRUE(transfertest::SafeRead(*old, tree, trip.stored.bytes));
    EXPECT_FALSE(old->GetUseWorldSpace());
}

TEST_F(LineTest, StillTrailRecordsOnePointThatExpires)
{
    TrailRenderer* trail = NewOn<TrailRenderer>(Vector3f(1, 2, 3));
    trail->SetTime(1.0f);
    Frame(0.0);
    ASSERT_EQ(trail->GetPoints().size(), 1u);
    EXPECT_TRUE(Near(trail->GetPoints().front().position, Vector3f(1, 2, 3)));
    EXPECT_FALSE(trail->GetVisibleFlag());
    // It keeps queuing itself while hidden.
    EXPECT_TRUE(trail->IsInUpdateList());
    Frame(1.0);
    EXPECT_EQ(trail->GetPoints().size(), 1u) << "not yet older than m_Time";
    Frame(1.01);
    EXPECT_TRUE(trail->GetPoints().empty());
    // A still object records nothing more.
    Frame(2.0);
    EXPECT_TRUE(trail->GetPoints().empty());
}

TEST_F(LineTest, TrailRecordsFarEnoughMovesAndShowsWithThreePoints)
{
    TrailRenderer* trail = NewOn<TrailRenderer>();
    Transform& transform = TransformOf(*trail);
    Frame(0.0);
    struct Step
    {
        float x;
        std::size_t points;
        bool visible;
    };
    // Minimum distance 0.1: a move of 0.05 records nothing, 0.2 records the new position.
    const Step steps[] = {{0.05f, 1, false}, {0.2f, 2, false}, {0.4f, 3, true}, {0.6f, 4, true}};
    double time = 0.0;
    for (const Step& step : steps)
    {
        transform.SetLocalPosition(Vector3f(step.x, 0, 0));
        Frame(time += 0.1);
        EXPECT_EQ(trail->GetPoints().size(), step.points) << step.x;
        EXPECT_EQ(trail->GetVisibleFlag(), step.visible) << step.x;
    }
    EXPECT_TRUE(Near(trail->GetPoints().front().position, Vector3f(0.6f, 0, 0)));
    UpdateQueuedRenderers();
    EXPECT_TRUE(trail->IsInScene());
    // With m_Time 0 a point dies at the first update later than its birth.
    trail->SetTime(0.0f);
    Frame(time + 1.0);
    EXPECT_TRUE(trail->GetPoints().empty());
    EXPECT_FALSE(trail->GetVisibleFlag());
}

TEST_F(LineTest, AutodestructOnlyAfterTheTrailWasShown)
{
    // An object that never collects three points is never destroyed.
    TrailRenderer* idle = NewOn<TrailRenderer>();
    idle->SetAutodestruct(true);
    idle->SetTime(0.5f);
    for (double t = 0.0; t < 3.0; t += 0.25)
        Frame(t);
    EXPECT_EQ(idle->GetAutodestructState(), TrailRenderer::kAutodestructArmed);
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);

    TrailRenderer* trail = NewOn<TrailRenderer>();
    trail->SetAutodestruct(true);
    trail->SetTime(0.5f);
    Transform& transform = TransformOf(*trail);
    double time = 3.0;
    for (float x : {0.0f, 1.0f, 2.0f})
    {
        transform.SetLocalPosition(Vector3f(x, 0, 0));
        Frame(time += 0.1);
    }
    EXPECT_EQ(trail->GetAutodestructState(), TrailRenderer::kAutodestructShown);
    // Re-arming puts it back to armed.
    trail->SetAutodestruct(true);
    EXPECT_EQ(trail->GetAutodestructState(), TrailRenderer::kAutodestructArmed);
    transform.SetLocalPosition(Vector3f(3, 0, 0));
    Frame(time += 0.1);
    EXPECT_EQ(trail->GetAutodestructState(), TrailRenderer::kAutodestructShown);
    EXPECT_EQ(m_Calls->GetCallCount(), 0u);
    // Run out: the destruction of the game object is requested.
    Frame(time += 2.0);
    EXPECT_GE(m_Calls->GetCallCount(), 1u);
}

TEST_F(LineTest, TrailStoredFormKeepsAShownState)
{
    TrailRenderer* trail = NewOn<TrailRenderer>();
    trail->SetTime(2.5f);
    trail->SetStartWidth(0.5f);
    trail->SetEndWidth(0.125f);
    trail->SetMinVertexDistance(0.3f);
    trail->GetColors().m_Color[2] = ColorRGBA32(1, 2, 3, 4);
    trail->SetAutodestruct(true);
    const auto trip = transfertest::RoundTripThroughEveryReader(*trail, [] { return NewResetObject<TrailRenderer>(); });
    trip.ForEachCopy(
        [](TrailRenderer& copy)
        {
            EXPECT_EQ(copy.GetTime(), 2.5f);
            EXPECT_EQ(copy.GetStartWidth(), 0.5f);
            EXPECT_EQ(copy.GetEndWidth(), 0.125f);
            EXPECT_EQ(copy.GetMinVertexDistance(), 0.3f);
            EXPECT_EQ(copy.GetColors().m_Color[2], ColorRGBA32(1, 2, 3, 4));
            EXPECT_EQ(copy.GetColors().m_Color[4], ColorRGBA32(255, 255, 255, 0));
            EXPECT_EQ(copy.GetAutodestructState(), TrailRenderer::kAutodestructArmed);
        });
    // Reading "true" into a trail that has been shown leaves it shown; "false" switches it off.
    TrailRenderer* shown = NewOn<TrailRenderer>();
    shown->SetAutodestruct(true);
    Transform& transform = TransformOf(*shown);
    for (float x : {0.0f, 1.0f, 2.0f})
    {
        transform.SetLocalPosition(Vector3f(x, 0, 0));
        Frame(x);
    }
    ASSERT_EQ(shown->GetAutodestructState(), TrailRenderer::kAutodestructShown);
    EXPECT_TRUE(transfertest::ReadThrough(transfertest::Reader::kBinary, *shown, trip.stored));
    EXPECT_EQ(shown->GetAutodestructState(), TrailRenderer::kAutodestructShown);
    trail->SetAutodestruct(false);
    EXPECT_TRUE(transfertest::ReadThrough(transfertest::Reader::kBinary, *shown, transfertest::Store(*trail)));
    EXPECT_EQ(shown->GetAutodestructState(), TrailRenderer::kAutodestructOff);
}

TEST_F(LineTest, TrailBoundsAfterADrawAreTheDrawnPointsGrownByTheWidth)
{
    TrailRenderer* trail = NewOn<TrailRenderer>();
    trail->SetStartWidth(1.0f);
    trail->SetEndWidth(3.0f);
    Transform& transform = TransformOf(*trail);
    double time = 0.0;
    for (float x : {0.0f, 1.0f, 2.0f})
    {
        transform.SetLocalPosition(Vector3f(x, 0, 0));
        Frame(time += 0.1);
    }
    // The object moved on less than the minimum distance: the band still ends at it.
    transform.SetLocalPosition(Vector3f(2.05f, 0, 0));
    trail->Render(0, MeshBindings());
    AABB box;
    trail->GetWorldAABB(box);
    EXPECT_TRUE(Near(box.m_Center, Vector3f(1.025f, 0, 0)));
    EXPECT_TRUE(Near(box.m_Extent, Vector3f(1.025f + 3.0f, 3, 3)));
    // Local box: the world box in the frame of the object's position.
    EXPECT_TRUE(Near(trail->GetTransformInfo().localAABB.m_Center, Vector3f(1.025f - 2.05f, 0, 0)));
}
