#pragma once
// CollisionModule: particles bounce off up to six infinite planes, each through the position of a scene Transform
// with the transform's up axis as its normal. An impact reflects the particle's motion, loses speed (dampen) and
// part of the normal motion (bounce) and lifetime, may kill slow particles, and is reported to the collision
// sub-emitter. It makes no physics query.
//
// The planes are read from their transforms on the main thread before the system's job (UpdatePlanes); the job
// only reads that cache.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Math/Vector3.h"

class ParticleArrays;
class Transform;
struct ParticleSystemMainSettings;
struct ParticleSystemState;

class CollisionModule : public ParticleSystemModule
{
public:
    static constexpr int kMaxPlanes = 6;

    CollisionModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "CollisionModule"; }
    // Dampen and bounce into [0, 2], the energy loss into [0, 1].
    void Validate() override;

    // Rebuilds the plane cache from the transforms that exist or can be loaded, in the particles' space. Main
    // thread only.
    void UpdatePlanes(const ParticleSystemMainSettings& settings, const ParticleSystemState& state);
    // The collision pass over [first, end) for a step of dt (positions already advanced). Particles that die are
    // removed as the system removes them: end and count drop, and the particle moved into the slot is tested next.
    // The caller resizes the storage to count.
    void Update(const ParticleSystemMainSettings& settings, ParticleSystemState& state, ParticleArrays& particles,
                std::uint32_t first, std::uint32_t& end, std::uint32_t& count, float dt) const;

    static const char* GetTypeString() { return "CollisionModule"; }
    template <class TransferFunction> void Transfer(TransferFunction& transfer);

    int GetType() const { return m_Type; }
    void SetType(int type) { m_Type = type; }
    PPtr<Transform> GetPlane(int i) const { return m_Planes[i]; }
    void SetPlane(int i, PPtr<Transform> plane) { m_Planes[i] = plane; }
    float GetDampen() const { return m_Dampen; }
    void SetDampen(float value) { m_Dampen = value; }
    float GetBounce() const { return m_Bounce; }
    void SetBounce(float value) { m_Bounce = value; }
    float GetEnergyLossOnCollision() const { return m_EnergyLossOnCollision; }
    void SetEnergyLossOnCollision(float value) { m_EnergyLossOnCollision = value; }
    float GetMinKillSpeed() const { return m_MinKillSpeed; }
    void SetMinKillSpeed(float value) { m_MinKillSpeed = value; }
    int GetPlaneCount() const { return m_PlaneCount; }

private:
    struct Plane
    {
        Vector3f normal;
        float distance; // signed distance of x: dot(normal, x) + distance
    };

    SInt32 m_Type = 0; // 0 planes; any other kind does nothing
    PPtr<Transform> m_Planes[kMaxPlanes];
    float m_Dampen = 0.0f;
    float m_Bounce = 1.0f;
    float m_EnergyLossOnCollision = 0.0f;
    float m_MinKillSpeed = 0.0f;

    Plane m_PlaneCache[kMaxPlanes] = {};
    int m_PlaneCount = 0;
};
