/*
 * Draws a fading band behind a moving object from a queue of timed positions, newest at the front.
 * UpdateSceneNode drops expired points, adds a new one after enough movement, shows or hides the
 * trail by its point count and queues itself again, so ageing goes on while the object stands
 * still. Render draws the points as a line strip and replaces the trail's bounds with those of
 * what was drawn. UpdateTransformInfo then reports these bounds, which are kept in world space.
 */
#include "Runtime/Filters/Misc/TrailRenderer.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Filters/Misc/LineRenderer.h"
#include "Runtime/Filters/Renderer/TransformInfoUtility.h"
#include "Runtime/GameCode/DestroyObject.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/GameCode/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferImplementation.h"

TAVIX_IMPLEMENT_OBJECT_CLASS_WITH_HOOKS(TrailRenderer, kConcreteClass, &TrailRenderer::InitializeClass, nullptr)

namespace
{
// A trail needs this many points to be shown.
constexpr std::size_t kVisiblePoints = 3;

// Replaces Renderer's handler: a moving trail only records that it moved; its bounds follow each update.
void OnTransformChangedHandler(Object* receiver, int, MessageArgument*)
{
    static_cast<TrailRenderer*>(receiver)->OnTransformChanged();
}
} // namespace

template <class TransferFunction> void TrailGradient::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Color[0], "m_Color[0]");
    transfer.Transfer(m_Color[1], "m_Color[1]");
    transfer.Transfer(m_Color[2], "m_Color[2]");
    transfer.Transfer(m_Color[3], "m_Color[3]");
    transfer.Transfer(m_Color[4], "m_Color[4]");
}

TrailRenderer::TrailRenderer(MemLabel label, SInt32 creationMode) : Renderer(kRendererTrail, label, creationMode)
{
    // Hidden until UpdateSceneNode has gathered enough points.
    SetVisibleFlag(false);
}

void TrailRenderer::InitializeClass()
{
    AddClassMessageHandler(kClassID, kOnTransformChanged, &OnTransformChangedHandler, MessageIdentifier::kIntParameter);
}

void TrailRenderer::Reset()
{
    Super::Reset();
    m_Time = 5.0f;
    m_MinVertexDistance = 0.1f;
    for (int i = 0; i < 4; ++i)
        m_Colors.m_Color[i] = ColorRGBA32(255, 255, 255, 255);
    // The last colour has zero alpha, so the default trail fades out along its gradient.
    m_Colors.m_Color[4] = ColorRGBA32(255, 255, 255, 0);
    // Treated as moved, so that the next update records a first point without waiting for the
    // object to move.
    m_Moved = true;
    m_Points.clear();
}

Vector3f TrailRenderer::GetObjectPosition() const
{
    const GameObject* gameObject = ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    return transform != nullptr ? transform->GetPosition() : Vector3f::zero;
}

void TrailRenderer::UpdateSceneNode()
{
    Super::UpdateSceneNode();
    const TimeManager* timeManager = TimeManager::Instance();
    const float now = timeManager != nullptr ? float(timeManager->GetCurTime()) : 0.0f;
    // The oldest point is at the back, so the loop can stop at the first one still alive. With a
    // time of 5, a point recorded at 2 goes once the clock passes 7.
    while (!m_Points.empty() && m_Points.back().time + m_Time < now)
        m_Points.pop_back();
    if (m_Moved)
    {
        const Vector3f p = GetObjectPosition();
        // Squared lengths are compared to save a square root: a distance of 0.1 is tested as 0.01.
        // An empty queue takes the point regardless, which also makes the front() below valid.
        if (m_Points.empty() || SqrMagnitude(p - m_Points.front().position) > m_MinVertexDistance * m_MinVertexDistance)
            m_Points.push_front({p, now});
        BoundsMinMax box(m_TrailBounds);
        // The box just grows here; Render later sets it anew, which lets it shrink as points
        // expire.
        box.Encapsulate(m_Points.front().position);
        m_TrailBounds = box.ToAABB();
    }
    // Marked even without movement, because Render may have changed m_TrailBounds since the last
    // update.
    MarkBoundsDirty();
    if (m_Points.size() < kVisiblePoints)
    {
        // Only a trail that has been visible destroys its object. One still armed has yet to
        // gather its first points and must survive this branch.
        if (m_Autodestruct == kAutodestructShown)
            if (GameObject* gameObject = ResolveGameObject())
                ScheduleDestroy(gameObject, -100.0f);
        // Hiding may run a script's "OnBecameInvisible", which may destroy this renderer.
        const SInt32 instanceID = GetInstanceID();
        SetVisibleFlag(false);
        // The ID was copied beforehand because this object may be gone by now; on a mismatch no
        // member may be touched.
        if (Object::FindByInstanceID(instanceID) != this)
            return;
    }
    else
    {
        SetVisibleFlag(true);
        // From here on, falling below the visible count means the trail has run out, not that it
        // is starting.
        if (m_Autodestruct != kAutodestructOff)
            m_Autodestruct = kAutodestructShown;
    }
    // The drain detaches its queue before walking it, so this waits for the next drain.
    SetInUpdateList(true);
    // Cleared last, so later updates just age the points until a transform change sets it again.
    m_Moved = false;
}

void TrailRenderer::UpdateTransformInfo()
{
    const GameObject* gameObject = ResolveGameObject();
    const Transform* transform = gameObject != nullptr ? gameObject->FindComponent<Transform>() : nullptr;
    SetWorldMatrixFromTransform(m_TransformInfo, transform);
    // The local box is derived from the world one by undoing position and rotation; without a
    // transform both are the same.
    m_TransformInfo.localAABB =
        transform != nullptr ? InverseTransformBounds(m_TrailBounds, transform->GetPosition(), transform->GetRotation())
                             : m_TrailBounds;
    m_TransformInfo.worldAABB = m_TrailBounds;
}

void TrailRenderer::Render(int, const VertexChannelBindings& channels)
{
    const int n = int(m_Points.size());
    // A band needs two ends, so a single point draws nothing.
    if (n < 2)
        return;
    LineDrawPoints buffer;
    if (!buffer.Resize(n))
        return;
    Vector3f* points = buffer.data();
    for (int i = 0; i < n; ++i)
        points[i] = m_Points[std::size_t(i)].position;
    // The band always reaches the object, however little it moved since the newest point.
    points[0] = GetObjectPosition();
    BoundsMinMax box;
    // Lends the draw call a box on this stack frame and the trail's own colours.
    m_LineParameters.bounds = &box;
    m_LineParameters.gradient = m_Colors.m_Color;
    DrawLineStrip(m_LineParameters, points, n, *this, channels);
    // Taken back before returning, since the box dies with this call and the stored pointer would
    // dangle.
    m_LineParameters.bounds = nullptr;
    m_LineParameters.gradient = nullptr;
    // A refused chunk leaves the box empty and the bounds as they were.
    if (!box.IsValid())
        return;
    const AABB drawn = box.ToAABB();
    // The margin comes from the line parameters and is added to the half size on all three axes.
    m_TrailBounds = AABB(drawn.m_Center, drawn.m_Extent + Vector3f::one * GetLineBoundsMargin(m_LineParameters));
}

template <class TransferFunction> void TrailRenderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Time, "m_Time");
    transfer.Transfer(m_LineParameters.startWidth, "m_StartWidth");
    transfer.Transfer(m_LineParameters.endWidth, "m_EndWidth");
    transfer.Transfer(m_Colors, "m_Colors");
    transfer.Transfer(m_MinVertexDistance, "m_MinVertexDistance");
    // Armed and shown are both saved as true; whether the trail has been visible is not stored.
    bool autodestruct = m_Autodestruct != kAutodestructOff;
    transfer.Transfer(autodestruct, "m_Autodestruct");
    if (TransferFunction::IsReading())
    {
        if (!autodestruct)
            m_Autodestruct = kAutodestructOff;
        else if (m_Autodestruct == kAutodestructOff)
            m_Autodestruct = kAutodestructArmed;
    }
}

TAVIX_IMPLEMENT_TRANSFER(TrailRenderer)
