#pragma once
// ParticleSystemModule: the common frame of the fifteen modules that configure a particle system. A module is a
// small object with its stored settings ("enabled" first) and its per-particle work, run by the system in a fixed
// order over contiguous index ranges of the particle storage. Validate brings the stored settings into their legal
// ranges and rebuilds the closed forms of the module's curves; the system calls it after every transfer. GetName is
// also the name under which the system stores the module.
//
// Modules are only ever run by their own system's job; they take no locks.

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/RandomGenerator.h"
#include "Runtime/Utilities/Types.h"

class ParticleSystemModule
{
public:
    explicit ParticleSystemModule(bool enabled) : m_Enabled(enabled) {}
    virtual ~ParticleSystemModule() = default;
    ParticleSystemModule(const ParticleSystemModule&) = delete;
    ParticleSystemModule& operator=(const ParticleSystemModule&) = delete;

    // Legal ranges and curve caches; nothing in the base.
    virtual void Validate() {}
    // The module's name, which is also its stored node's name.
    virtual const char* GetName() const = 0;

    bool GetEnabled() const { return m_Enabled; }
    void SetEnabled(bool enabled) { m_Enabled = enabled; }

protected:
    bool m_Enabled;
};

// The matrix that brings a module's vectors into the system's simulation space: the identity (convert false) when
// both spaces agree, localToWorld for local values in a world-space system, its inverse for world values in a
// local-space one.
Matrix4x4f GetSpaceConversionMatrix(bool systemInWorld, bool moduleInWorld, const Matrix4x4f& localToWorld,
                                    bool& convert);

// The seed a module generator takes when its system wakes: the system's random seed when it is not 0, else the next
// value of the counter the module kind owns (incremented before use). Main thread only.
UInt32 NextModuleSeed(UInt32 randomSeed, UInt32& counter);
