#pragma once
// The modules whose settings and per-particle work are not built yet (size, rotation, colour, texture
// sheet, velocity, force, velocity limit, the by-speed modules, collision and sub-emitters). Each already has its
// place in the system, its name and its enabled switch, so the system holds all fifteen in their order and a fresh
// system enables exactly the ones it should; none of them is stored or run until it is built.

#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

struct ParticleSystemMainSettings;

#define TAVIX_PENDING_PARTICLE_MODULE(NAME)                                                                            \
    class NAME : public ParticleSystemModule                                                                           \
    {                                                                                                                  \
    public:                                                                                                            \
        NAME() : ParticleSystemModule(false) {}                                                                        \
        const char* GetName() const override { return #NAME; }                                                         \
    };

TAVIX_PENDING_PARTICLE_MODULE(SizeModule)
TAVIX_PENDING_PARTICLE_MODULE(RotationModule)
TAVIX_PENDING_PARTICLE_MODULE(ColorModule)
TAVIX_PENDING_PARTICLE_MODULE(UVModule)
TAVIX_PENDING_PARTICLE_MODULE(VelocityModule)
TAVIX_PENDING_PARTICLE_MODULE(ClampVelocityModule)
TAVIX_PENDING_PARTICLE_MODULE(SizeBySpeedModule)
TAVIX_PENDING_PARTICLE_MODULE(RotationBySpeedModule)
TAVIX_PENDING_PARTICLE_MODULE(ColorBySpeedModule)
TAVIX_PENDING_PARTICLE_MODULE(CollisionModule)
TAVIX_PENDING_PARTICLE_MODULE(SubModule)

// Its generator starts in the seed-0 state when the module is made and is never re-seeded.
class ForceModule : public ParticleSystemModule
{
public:
    ForceModule() : ParticleSystemModule(false) {}
    const char* GetName() const override { return "ForceModule"; }
    RandomGenerator& GetRandom() { return m_Random; }

private:
    RandomGenerator m_Random{0};
};

#undef TAVIX_PENDING_PARTICLE_MODULE
