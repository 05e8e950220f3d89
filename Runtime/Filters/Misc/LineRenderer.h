#pragma once
// LineRenderer (class 120): a polyline drawn as one camera-facing band, rebuilt on every draw into the device's
// per-frame buffer, so the renderer keeps no geometry of its own. The points are world positions, or local to the
// game object's Transform. It is shown only while it has at least two points. Main thread only.

#include "Runtime/Filters/Renderer/LineBuilder.h"
#include "Runtime/Filters/Renderer/Renderer.h"

class LineRenderer : public Renderer
{
    TAVIX_DECLARE_OBJECT_CLASS(LineRenderer, Renderer, kClassIDLineRenderer)
    TAVIX_DECLARE_TRANSFER(LineRenderer)
public:
    using Positions = dynamic_array<Vector3f>;

    LineRenderer(MemLabel label, SInt32 creationMode);

    // Renderer's awake, then shown when it has two points; bounds dirty unless just read.
    void AwakeObject(AwakeMode awakeMode) override;
    // World space, the points (0, 0, 0) and (0, 0, 1), white at both ends; the widths stay.
    void Reset() override;
    // Renderer's update, then the bounds queued again while still dirty, so a node just made gets them.
    void UpdateSceneNode() override;
    void UpdateTransformInfo() override;
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;

    // --- Script interface ---
    // A negative count is refused with an error; new points are zero.
    void SetVertexCount(int count);
    // Logs an error for an index outside the points and changes nothing; marks the bounds dirty either way.
    void SetPosition(int index, const Vector3f& position);
    void SetUseWorldSpace(bool useWorldSpace);
    bool GetUseWorldSpace() const { return m_UseWorldSpace; }
    void SetWidth(float start, float end);
    void SetColors(const ColorRGBA& start, const ColorRGBA& end);

    const Positions& GetPositions() const { return m_Positions; }
    const LineParameters& GetParameters() const { return m_Parameters; }

    static void InitializeClass();

protected:
    ~LineRenderer() override = default;

private:
    bool m_UseWorldSpace = true;
    LineParameters m_Parameters;
    Positions m_Positions{kMemRenderer};
};

// The points of one draw: on the stack up to 166 (under 2000 bytes), else from the heap.
class LineDrawPoints
{
public:
    // False when the heap refused the memory.
    bool Resize(int count);
    Vector3f* data() { return m_Points; }

private:
    static constexpr int kStackPoints = 166;
    Vector3f m_Stack[kStackPoints];
    dynamic_array<Vector3f> m_Heap{kMemTempAlloc};
    Vector3f* m_Points = m_Stack;
};

// The larger of the two widths: how far a band may reach beyond its points, which its bounds must cover.
float GetLineBoundsMargin(const LineParameters& parameters);
// The points as world positions in order, drawn into the device's chunk as a strip with the material's pass set up;
// nothing for fewer than two points or a refused chunk. The bounds box of the parameters, when set, grows by them.
void DrawLineStrip(LineParameters& parameters, const Vector3f* worldPoints, int n, const Renderer& renderer,
                   const VertexChannelBindings& channels);

void RegisterClass_LineRenderer();
