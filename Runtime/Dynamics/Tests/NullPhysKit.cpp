/*
 * Defines the members of a kit whose operations do nothing, by including the operation list with
 * macros that turn each entry into a function body. The header expands the same list into
 * declarations, so a change to the list reaches both.
 */
#include "Runtime/Dynamics/Tests/NullPhysKit.h"

#include <tuple>
#include <type_traits>

// Each operation answers the value-initialized return type; the arguments are only named, so that none warns of an
// unused parameter.
#define PHYSKIT_NULL_ANSWER(Return, Arguments)                                                                         \
    {                                                                                                                  \
        (void)std::forward_as_tuple Arguments;                                                                         \
        return std::type_identity_t<Return>();                                                                         \
    }
// Differs from PHYSKIT_CALL only by the const, which has to match the override declared in the
// header.
#define PHYSKIT_READ(Return, Name, Parameters, Arguments)                                                              \
    Return NullPhysKit::Name Parameters const PHYSKIT_NULL_ANSWER(Return, Arguments)
#define PHYSKIT_CALL(Return, Name, Parameters, Arguments)                                                              \
    Return NullPhysKit::Name Parameters PHYSKIT_NULL_ANSWER(Return, Arguments)
#include "Runtime/Dynamics/PhysKitOperations.def"
