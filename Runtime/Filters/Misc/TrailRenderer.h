#pragma once
// TrailRenderer (class 96): a fading band behind a moving game object. Each drain of the renderer update queue
// records the object's position when it has moved far enough and drops the points older than m_Time; each draw hands
// the points, newest first and ending at the object, to the line strip builder with the five-colour gradient. With
// autodestruct, the game object destroys itself once its trail, after having been shown, has run out. A trail queues
// itself again on every update, so it keeps updating while hidden. Main thread only.

#include "Runtime/Filters/Renderer/LineBuilder.h"
#include "Runtime/Filters/Renderer/Renderer.h"

#include <deque>

// The trail's five colours, from the object to the oldest point.
struct TrailGradient
{
    static const char* GetTypeString() { return "Gradient"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    ColorRGBA32 m_Color[5];
};

class TrailRenderer : public Renderer
{
    TAVIX_DECLARE_OBJECT_CLASS(TrailRenderer, Renderer, kClassIDTrailRenderer)
    TAVIX_DECLARE_TRANSFER(TrailRenderer)
public:
    // Autodestruct states: off, armed, armed and shown with at least three points.
    enum AutodestructState
    {
        kAutodestructOff = 0,
        kAutodestructArmed = 1,
        kAutodestructShown = 2,
    };
    struct Point
    {
        Vector3f position;
        float time;
    };

    TrailRenderer(MemLabel label, SInt32 creationMode);

    // m_Time 5, minimum distance 0.1, white fading to transparent, no points, moved; widths and autodestruct stay.
    void Reset() override;
    // The trail's update, run at each drain of the renderer update queue.
    void UpdateSceneNode() override;
    void UpdateTransformInfo() override;
    void Render(int subsetIndex, const VertexChannelBindings& channels) override;

    void OnTransformChanged() { m_Moved = true; }

    float GetTime() const { return m_Time; }
    void SetTime(float time) { m_Time = time; }
    float GetStartWidth() const { return m_LineParameters.startWidth; }
    void SetStartWidth(float width) { m_LineParameters.startWidth = width; }
    float GetEndWidth() const { return m_LineParameters.endWidth; }
    void SetEndWidth(float width) { m_LineParameters.endWidth = width; }
    float GetMinVertexDistance() const { return m_MinVertexDistance; }
    void SetMinVertexDistance(float distance) { m_MinVertexDistance = distance; }
    bool GetAutodestruct() const { return m_Autodestruct != kAutodestructOff; }
    // Arms it again (true) or switches it off.
    void SetAutodestruct(bool value) { m_Autodestruct = value ? kAutodestructArmed : kAutodestructOff; }
    int GetAutodestructState() const { return m_Autodestruct; }
    TrailGradient& GetColors() { return m_Colors; }

    // Newest first.
    const std::deque<Point>& GetPoints() const { return m_Points; }
    const AABB& GetTrailBounds() const { return m_TrailBounds; }

    static void InitializeClass();

protected:
    ~TrailRenderer() override = default;

private:
    Vector3f GetObjectPosition() const;

    bool m_Moved = true;
    LineParameters m_LineParameters;
    std::deque<Point> m_Points;
    float m_Time = 5.0f;
    float m_MinVertexDistance = 0.1f;
    TrailGradient m_Colors;
    AABB m_TrailBounds{Vector3f::zero, Vector3f::zero};
    int m_Autodestruct = kAutodestructOff;
};

void RegisterClass_TrailRenderer();
