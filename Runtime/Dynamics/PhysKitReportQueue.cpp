/*
 * Passes queued trigger and contact reports to the caller's report objects in queue order,
 * triggers first.
 */
#include "Runtime/Dynamics/PhysKitReportQueue.h"

void DeliverPhysKitReports(std::vector<PhysKitQueuedTrigger>& triggers, std::vector<PhysKitQueuedContact>& contacts,
                           PhysKitTriggerReport* triggerReport, PhysKitContactReport* contactReport)
{
    std::vector<PhysKitQueuedTrigger> detachedTriggers;
    std::vector<PhysKitQueuedContact> detachedContacts;
    // A callback may append to the caller's vectors and reallocate them; looping over the
    // swapped-out ones keeps t and c valid.
    detachedTriggers.swap(triggers);
    detachedContacts.swap(contacts);
    if (triggerReport)
        for (const PhysKitQueuedTrigger& t : detachedTriggers)
            triggerReport->OnTrigger(t.trigger, t.other, t.status);
    if (contactReport)
        for (const PhysKitQueuedContact& c : detachedContacts)
        {
            PhysKitContactPair pair;
            pair.actors[0] = c.actors[0];
            pair.actors[1] = c.actors[1];
            pair.sumNormalForce = c.sumNormalForce;
            pair.sumFrictionForce = c.sumFrictionForce;
            pair.preStepRelativeVelocity = c.preStepRelativeVelocity;
            // The points are borrowed from detachedContacts, which dies on return, so a report
            // object must copy what it keeps.
            pair.points = c.points.data();
            pair.pointCount = (int)c.points.size();
            contactReport->OnContactNotify(pair, c.events);
        }
}
