#pragma once
// The modules whose settings and per-particle work are not built yet (collision and sub-emitters). Each already has its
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

TAVIX_PENDING_PARTICLE_MODULE(CollisionModule)
TAVIX_PENDING_PARTICLE_MODULE(SubModule)

#undef TAVIX_PENDING_PARTICLE_MODULE
