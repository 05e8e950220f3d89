#pragma once
// The reports a kit collects during Simulate and hands over in FetchResults. Every kit queues them in these records
// and delivers them through DeliverPhysKitReports, so the hand-over behaves the same whichever kit runs.

#include "Runtime/Dynamics/PhysKit.h"

#include <vector>

struct PhysKitQueuedTrigger
{
    PhysKitShape* trigger;
    PhysKitShape* other;
    int status;
};

struct PhysKitQueuedContact
{
    PhysKitActor* actors[2];
    UInt32 events;
    Vector3f sumNormalForce;
    Vector3f sumFrictionForce;
    Vector3f preStepRelativeVelocity;
    std::vector<PhysKitContactPoint> points;
};

// Empties both queues, then hands their reports to the report objects (none installed: dropped). The queues are
// detached first, so a report that arrives while these are handed over waits for the next delivery.
void DeliverPhysKitReports(std::vector<PhysKitQueuedTrigger>& triggers, std::vector<PhysKitQueuedContact>& contacts,
                           PhysKitTriggerReport* triggerReport, PhysKitContactReport* contactReport);
