#pragma once
// The records of the handheld-device input that scripts can name (acceleration events, touches, location fixes).
// This player has no such sensors: the script API answers with empty or zero records, and these mirrors only give
// those answers their layout.

#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/Types.h"

struct AccelerationEventRecord
{
    Vector3f acceleration;
    float deltaTime;
};

struct TouchRecord
{
    SInt32 fingerId;
    Vector2f position;
    Vector2f deltaPosition;
    float deltaTime;
    SInt32 tapCount;
    SInt32 phase;
};

// 32 bytes: five floats, four bytes the double's alignment leaves, and the time stamp.
struct LocationInfoRecord
{
    float latitude;
    float longitude;
    float altitude;
    float horizontalAccuracy;
    float verticalAccuracy;
    float reserved;
    double timestamp;
};
