// Which objects may pair, and the contact and trigger reports gathered after each step.

#include "Runtime/Dynamics/Bullet/BulletPhysKitTypes.h"

#include <algorithm>

namespace
{
// A pair starts touching when a point is at most this far apart or the solve pushed on it; once touching, it stays so
// while the library keeps any contact point for it, so that a resting contact does not flicker between start and end.
constexpr float kStartTouchDistance = 0.0f;
} // namespace

// Whether two shapes of different actors may touch: their groups collide and the pair is not ignored.
bool ShapesMayTouch(const BulletShape* a, const BulletShape* b)
{
    if (a->IsTrigger() && b->IsTrigger())
        return false;
    const BulletScene* scene = a->actor->scene;
    if (!GroupsCollide(scene, a->group, b->group))
        return false;
    if (!scene->shapePairFlags.empty())
    {
        auto it = scene->shapePairFlags.find(PairKey(a->id, b->id));
        if (it != scene->shapePairFlags.end() && (it->second & kPhysKitIgnorePair))
            return false;
    }
    return true;
}

// Whether two collision objects may form a pair at all. Contacts need a body simulated by forces; trigger overlaps
// need a body of either kind; actors with collision switched off take part in nothing.
bool ObjectsMayPair(const btCollisionObject* o0, const btCollisionObject* o1)
{
    const BulletActor* a0 = ActorOfObject(o0);
    const BulletActor* a1 = ActorOfObject(o1);
    if (a0 == a1 || a0->scene != a1->scene)
        return false;
    if ((a0->actorFlags | a1->actorFlags) & kPhysKitActorDisableCollision)
        return false;
    bool trigger0 = o0->getUserIndex() == kBulletTriggerObject;
    bool trigger1 = o1->getUserIndex() == kBulletTriggerObject;
    if (trigger0 && trigger1)
        return false;
    if (trigger0 || trigger1)
    {
        if (!a0->dynamic && !a1->dynamic)
            return false;
    }
    else if (!a0->IsSimulated() && !a1->IsSimulated())
        return false;
    // Objects of one shape each are filtered here; compounds child by child in the narrow phase.
    const btCollisionShape* shape0 = o0->getCollisionShape();
    const btCollisionShape* shape1 = o1->getCollisionShape();
    if (!shape0->isCompound() && !shape1->isCompound())
    {
        const BulletShape* s0 = ShapeOf(shape0);
        const BulletShape* s1 = ShapeOf(shape1);
        if (s0 && s1)
            return ShapesMayTouch(s0, s1);
    }
    return true;
}

bool KitOverlapFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const
{
    return ObjectsMayPair(static_cast<btCollisionObject*>(proxy0->m_clientObject),
                          static_cast<btCollisionObject*>(proxy1->m_clientObject));
}

// Child pairs of two compounds: the library asks before it makes or runs the pair's narrow phase.
bool ChildShapesMayTouch(const btCollisionShape* shape0, const btCollisionShape* shape1)
{
    const BulletShape* a = ShapeOf(shape0);
    const BulletShape* b = ShapeOf(shape1);
    if (!a || !b)
        return true;
    return ShapesMayTouch(a, b);
}

UInt32 BulletPhysKit::GroupPairFlags(const BulletScene* s, UInt16 a, UInt16 b)
{
    if (a < BulletScene::kFlatGroups && b < BulletScene::kFlatGroups)
        return s->flatGroupPairFlags[a][b];
    auto it = s->actorGroupPairFlags.find(GroupKey(a, b));
    return it == s->actorGroupPairFlags.end() ? 0 : it->second;
}

bool BulletPhysKit::Awake(const BulletActor* a)
{
    return a->dynamic && (a->IsKinematic() || a->body->getActivationState() != ISLAND_SLEEPING);
}

void BulletPhysKit::CollectReports(BulletScene* s)
{
    s->manifolds.clear();
    s->overlapsNow.clear();

    // Trigger overlaps at once; contact manifolds sorted by their actor pair, so that a pair of many shapes is
    // gathered in one place and the pairs can be walked beside the last step's touching pairs.
    btDispatcher* dispatcher = s->dispatcher.get();
    int manifoldCount = dispatcher->getNumManifolds();
    for (int m = 0; m < manifoldCount; m++)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(m);
        int pointCount = manifold->getNumContacts();
        if (pointCount == 0)
            continue;
        const btCollisionObject* o0 = manifold->getBody0();
        const btCollisionObject* o1 = manifold->getBody1();
        if (!ObjectsMayPair(o0, o1))
            continue;
        bool trigger0 = o0->getUserIndex() == kBulletTriggerObject;
        bool trigger1 = o1->getUserIndex() == kBulletTriggerObject;
        if (trigger0 || trigger1)
        {
            BulletShape* trigger = static_cast<BulletShape*>((trigger0 ? o0 : o1)->getUserPointer());
            for (int i = 0; i < pointCount; i++)
            {
                const btManifoldPoint& point = manifold->getContactPoint(i);
                if (point.getDistance() > kStartTouchDistance)
                    continue;
                const BulletShape* other = trigger0 ? ChildOf(o1, point.m_index1) : ChildOf(o0, point.m_index0);
                if (!other || !ShapesMayTouch(trigger, other))
                    continue;
                s->overlapsNow[ShapeKey(trigger->id, other->id)] =
                    std::make_pair(trigger, const_cast<BulletShape*>(other));
            }
            continue;
        }
        UInt32 id0 = ActorOfObject(o0)->id;
        UInt32 id1 = ActorOfObject(o1)->id;
        s->manifolds.push_back({id0 < id1 ? ShapeKey(id0, id1) : ShapeKey(id1, id0), m});
    }
    std::sort(s->manifolds.begin(), s->manifolds.end(),
              [](const BulletScene::ManifoldEntry& x, const BulletScene::ManifoldEntry& y)
              { return x.key < y.key || (x.key == y.key && x.manifold < y.manifold); });

    // What the ray shapes touch, gathered per actor pair beside the manifolds: the library never sees those shapes.
    s->rayPairs.clear();
    for (size_t t = 0; t < s->rayTouches.size(); t++)
    {
        const BulletScene::RayTouch& touch = s->rayTouches[t];
        const BulletActor* caster = touch.caster->actor;
        const BulletActor* hit = touch.hit->actor;
        // A sleeping body's touches outlive changes to what may touch; those end its pair now.
        if (((caster->actorFlags | hit->actorFlags) & kPhysKitActorDisableCollision) ||
            !ShapesMayTouch(touch.caster, touch.hit))
            continue;
        s->rayPairs.push_back(
            {caster->id < hit->id ? ShapeKey(caster->id, hit->id) : ShapeKey(hit->id, caster->id), int(t)});
    }
    std::sort(s->rayPairs.begin(), s->rayPairs.end(),
              [](const BulletScene::ManifoldEntry& x, const BulletScene::ManifoldEntry& y)
              { return x.key < y.key || (x.key == y.key && x.manifold < y.manifold); });

    // Contacts: start, persist and end by comparing with the last step; the actor groups choose what is reported.
    float invStep = s->stepLength > 0.0f ? 1.0f / s->stepLength : 0.0f;
    s->touchingNow.clear();
    size_t before = 0; // walks s->touching, sorted like the manifolds
    auto endPair = [&](const BulletScene::TouchingPair& ended)
    {
        UInt32 wanted = GroupPairFlags(s, ended.actors[0]->group, ended.actors[1]->group) & kPhysKitNotifyOnEndTouch;
        if (!wanted)
            return;
        PhysKitQueuedContact contact;
        contact.actors[0] = ended.actors[0];
        contact.actors[1] = ended.actors[1];
        contact.events = wanted;
        s->pendingContacts.push_back(std::move(contact));
    };
    if (s->pairs.empty())
        s->pairs.emplace_back();
    BulletScene::PairScratch& pair = s->pairs[0];
    size_t ray = 0; // walks s->rayPairs
    for (size_t first = 0; first < s->manifolds.size() || ray < s->rayPairs.size();)
    {
        UInt64 key = first < s->manifolds.size() ? s->manifolds[first].key : s->rayPairs[ray].key;
        if (ray < s->rayPairs.size())
            key = std::min(key, s->rayPairs[ray].key);
        size_t last = first;
        while (last < s->manifolds.size() && s->manifolds[last].key == key)
            last++;
        size_t rayLast = ray;
        while (rayLast < s->rayPairs.size() && s->rayPairs[rayLast].key == key)
            rayLast++;
        while (before < s->touching.size() && s->touching[before].key < key)
            endPair(s->touching[before++]);
        bool was = before < s->touching.size() && s->touching[before].key == key;
        if (was)
            before++;

        BulletActor* a0;
        BulletActor* a1;
        if (first < last)
        {
            btPersistentManifold* firstManifold = dispatcher->getManifoldByIndexInternal(s->manifolds[first].manifold);
            a0 = ActorOfObject(firstManifold->getBody0());
            a1 = ActorOfObject(firstManifold->getBody1());
        }
        else
        {
            const BulletScene::RayTouch& touch = s->rayTouches[s->rayPairs[ray].manifold];
            a0 = touch.caster->actor;
            a1 = touch.hit->actor;
        }
        if (a0->id > a1->id)
            std::swap(a0, a1);
        pair.actors[0] = a0;
        pair.actors[1] = a1;
        pair.penetrating = false;
        pair.anyPoint = false;
        pair.normalImpulse.setZero();
        pair.frictionImpulse.setZero();
        pair.points.clear();
        UInt32 events = was ? kPhysKitNotifyOnTouch : kPhysKitNotifyOnStartTouch;
        // Pairs at rest with nothing awake report no persisting contact.
        if (was && !Awake(a0) && !Awake(a1))
            events = 0;
        pair.wanted = events ? GroupPairFlags(s, a0->group, a1->group) & events : 0;

        for (size_t e = first; e < last; e++)
        {
            btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(s->manifolds[e].manifold);
            const btCollisionObject* o0 = manifold->getBody0();
            const btCollisionObject* o1 = manifold->getBody1();
            bool swapped = ActorOfObject(o0) != a0;
            // Objects of one shape each were filtered whole in the broad phase.
            bool plain = !o0->getCollisionShape()->isCompound() && !o1->getCollisionShape()->isCompound();
            for (int i = 0; i < manifold->getNumContacts(); i++)
            {
                const btManifoldPoint& point = manifold->getContactPoint(i);
                const BulletShape* shape0 = ChildOf(o0, point.m_index0);
                const BulletShape* shape1 = ChildOf(o1, point.m_index1);
                if (!shape0 || !shape1 || (!plain && !ShapesMayTouch(shape0, shape1)))
                    continue;
                pair.anyPoint = true;
                // A point the solve pushed on counts as touching even while still apart: the library stops a fast
                // body in the step before the shapes would meet.
                if (point.getDistance() <= kStartTouchDistance || point.m_appliedImpulse > 0.0f)
                    pair.penetrating = true;
                if (!pair.wanted)
                {
                    // Only whether the pair touches matters: one point tells, once it is close enough.
                    if (was || pair.penetrating)
                        break;
                    continue;
                }
                // The library's normal points from body 1 towards body 0; the report's from actors[1] to actors[0].
                btVector3 normal = swapped ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
                btVector3 friction = point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                     point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2;
                pair.normalImpulse += normal * point.m_appliedImpulse;
                pair.frictionImpulse += swapped ? -friction : friction;
                PhysKitContactPoint contact;
                contact.shapes[0] = const_cast<BulletShape*>(swapped ? shape1 : shape0);
                contact.shapes[1] = const_cast<BulletShape*>(swapped ? shape0 : shape1);
                contact.point = FromBt((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
                contact.normal = FromBt(normal);
                contact.separation = point.getDistance();
                pair.points.push_back(contact);
            }
        }
        // A ray that meets something touches it.
        for (size_t r = ray; r < rayLast; r++)
        {
            const BulletScene::RayTouch& touch = s->rayTouches[s->rayPairs[r].manifold];
            pair.anyPoint = true;
            pair.penetrating = true;
            if (!pair.wanted)
                break;
            const bool casterFirst = touch.caster->actor == a0;
            const btVector3 normal = casterFirst ? touch.normal : -touch.normal;
            pair.normalImpulse += normal * touch.normalImpulse;
            pair.frictionImpulse += casterFirst ? touch.frictionImpulse : -touch.frictionImpulse;
            PhysKitContactPoint contact;
            contact.shapes[0] = casterFirst ? touch.caster : touch.hit;
            contact.shapes[1] = casterFirst ? touch.hit : touch.caster;
            contact.point = FromBt(touch.point);
            contact.normal = FromBt(normal);
            contact.separation = -float(touch.depth);
            pair.points.push_back(contact);
        }
        first = last;
        ray = rayLast;

        bool now = was ? pair.anyPoint : pair.penetrating;
        if (!now)
        {
            if (was)
                endPair({key, {a0, a1}});
            continue;
        }
        s->touchingNow.push_back({key, {a0, a1}});
        if (!pair.wanted)
            continue;
        PhysKitQueuedContact contact;
        contact.actors[0] = a0;
        contact.actors[1] = a1;
        contact.events = pair.wanted;
        contact.sumNormalForce = FromBt(pair.normalImpulse * invStep);
        contact.sumFrictionForce = FromBt(pair.frictionImpulse * invStep);
        contact.preStepRelativeVelocity = FromBt(a0->stepStartVelocity - a1->stepStartVelocity);
        contact.points.swap(pair.points);
        s->pendingContacts.push_back(std::move(contact));
    }
    while (before < s->touching.size())
        endPair(s->touching[before++]);
    s->touching.swap(s->touchingNow);

    // Triggers: enter, stay and leave, each as the trigger shape's flags ask; in a fixed order.
    std::vector<std::pair<UInt64, std::pair<BulletShape*, BulletShape*>>> now(s->overlapsNow.begin(),
                                                                              s->overlapsNow.end());
    std::sort(now.begin(), now.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<std::pair<UInt64, std::pair<BulletShape*, BulletShape*>>> left;
    for (auto& entry : s->overlapping)
        if (!s->overlapsNow.count(entry.first))
            left.push_back(entry);
    std::sort(left.begin(), left.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [key, shapes] : now)
    {
        BulletShape* trigger = shapes.first;
        BulletShape* other = shapes.second;
        if (!s->overlapping.count(key))
        {
            if (trigger->flags & kPhysKitTriggerOnEnter)
                s->pendingTriggers.push_back({trigger, other, kPhysKitTriggerOnEnter});
        }
        else if ((trigger->flags & kPhysKitTriggerOnStay) && (Awake(trigger->actor) || Awake(other->actor)))
            s->pendingTriggers.push_back({trigger, other, kPhysKitTriggerOnStay});
    }
    for (auto& [key, shapes] : left)
        if (shapes.first->flags & kPhysKitTriggerOnLeave)
            s->pendingTriggers.push_back({shapes.first, shapes.second, kPhysKitTriggerOnLeave});
    s->overlapping.swap(s->overlapsNow);
}
