/*
 * Keeps the sorted list of enabled GUI elements and tests points against an element's rectangle.
 * JoinUpdateLists and LeaveUpdateLists append instance IDs to a pending queue, and ApplyPending
 * later merges that queue into the list. Both live in one function-local static shared by all
 * elements. Registered shows a queued change only after ApplyPending has merged it.
 */
#include "Runtime/Camera/RenderLayers/GUIElement.h"

#include "Runtime/Serialize/TransferImplementation.h"

#include <algorithm>

namespace
{
struct PendingChange
{
    bool add;
    SInt32 instanceID;
};

struct Registry
{
    std::vector<SInt32> registered; // sorted
    std::vector<PendingChange> pending;
};

Registry& TheRegistry()
{
    static Registry registry;
    return registry;
}
} // namespace

namespace GUIElementRegistry
{
void ApplyPending()
{
    Registry& registry = TheRegistry();
    // Order matters: an add of 7 followed by a removal of 7 leaves 7 out. A repeated add or a
    // removal of an absent ID changes nothing.
    for (const PendingChange& change : registry.pending)
    {
        auto at = std::lower_bound(registry.registered.begin(), registry.registered.end(), change.instanceID);
        const bool present = at != registry.registered.end() && *at == change.instanceID;
        if (change.add && !present)
            registry.registered.insert(at, change.instanceID);
        else if (!change.add && present)
            registry.registered.erase(at);
    }
    registry.pending.clear();
}

const std::vector<SInt32>& Registered()
{
    return TheRegistry().registered;
}

void Clear()
{
    TheRegistry().registered.clear();
    TheRegistry().pending.clear();
}
} // namespace GUIElementRegistry

TAVIX_IMPLEMENT_OBJECT_CLASS(GUIElement, kAbstractClass)

GUIElement::GUIElement(MemLabel label, SInt32 creationMode) : Behaviour(label, creationMode) {}

template <class TransferFunction> void GUIElement::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
}

TAVIX_IMPLEMENT_TRANSFER(GUIElement)
TAVIX_INSTANTIATE_TRANSFER(GUIElement)

void GUIElement::JoinUpdateLists()
{
    TheRegistry().pending.push_back({true, GetInstanceID()});
}

void GUIElement::LeaveUpdateLists()
{
    TheRegistry().pending.push_back({false, GetInstanceID()});
}

bool GUIElement::HitTest(const Vector2f& point, const Rectf& cameraRect)
{
    const Rectf r = GetScreenRect(cameraRect);
    // Half-open ranges keep two rectangles that share an edge from both claiming a point on it.
    return r.x <= point.x && point.x < r.x + r.width && r.y <= point.y && point.y < r.y + r.height;
}
