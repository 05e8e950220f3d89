#pragma once
// The result word of every navigation operation: one of failure, success or in progress in the high bits, and detail
// flags below that say why a failure failed or how a success fell short (a cut buffer, a partial path).

#include "Runtime/Utilities/Types.h"

using NavStatus = UInt32;

constexpr NavStatus kNavFailure = 0x80000000u;
constexpr NavStatus kNavSuccess = 0x40000000u;
constexpr NavStatus kNavInProgress = 0x20000000u;

constexpr NavStatus kNavStatusDetailMask = 0x00FFFFFFu;
constexpr NavStatus kNavWrongMagic = 0x01;
constexpr NavStatus kNavWrongVersion = 0x02;
constexpr NavStatus kNavOutOfMemory = 0x04;
constexpr NavStatus kNavInvalidParam = 0x08;
constexpr NavStatus kNavBufferTooSmall = 0x10;
constexpr NavStatus kNavOutOfNodes = 0x20;
constexpr NavStatus kNavPartialResult = 0x40;
constexpr NavStatus kNavNoLinkInstance = 0x80;

inline bool NavStatusFailed(NavStatus status)
{
    return (status & kNavFailure) != 0;
}
inline bool NavStatusSucceeded(NavStatus status)
{
    return (status & kNavSuccess) != 0;
}
inline bool NavStatusInProgress(NavStatus status)
{
    return (status & kNavInProgress) != 0;
}
inline bool NavStatusHasDetail(NavStatus status, NavStatus detail)
{
    return (status & detail) != 0;
}
