#pragma once
// NullPhysKit: a PhysKit in which every operation does nothing and answers the zero of its type (null handles, false,
// 0, default descriptions). Test kits derive from it and implement only what they model, so that an operation added to
// the kit's list has an answer here without editing them.

#include "Runtime/Dynamics/PhysKit.h"

class NullPhysKit : public PhysKit
{
public:
#define PHYSKIT_READ(Return, Name, Parameters, Arguments) Return Name Parameters const override;
#define PHYSKIT_CALL(Return, Name, Parameters, Arguments) Return Name Parameters override;
#include "Runtime/Dynamics/PhysKitOperations.def"
};
