#pragma once
// Forces the scalar twins of the visibility routines (or the SSE2 ones) for a scope, restoring the switch after.

#include "Runtime/Visibility/OcclusionQuery.h"

class ScopedScalarRoutines
{
public:
    explicit ScopedScalarRoutines(bool force) : m_Old(GetForceScalarRoutines()) { SetForceScalarRoutines(force); }
    ~ScopedScalarRoutines() { SetForceScalarRoutines(m_Old); }
    ScopedScalarRoutines(const ScopedScalarRoutines&) = delete;
    ScopedScalarRoutines& operator=(const ScopedScalarRoutines&) = delete;

private:
    bool m_Old;
};
