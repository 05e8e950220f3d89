#pragma once
// Moving one object's serialized state through memory: into a byte array, out of one, from object to object, and
// the walk over the objects an object depends on. Memory copies run with transfer flags 0 unless the caller says
// otherwise, so persistent pointers travel as raw instance IDs and a copy refers to the same objects.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class Object;

// Replaces the array's contents with the object's fields (BinaryWrite). Logs "Error while writing serialized data."
// when the bytes could not all be kept.
void WriteObjectToBuffer(Object& object, dynamic_array<UInt8>& buffer, UInt32 flags = 0);
// Reads the object's fields from the array (BinaryRead). Reading past the array finishes the fields with zeros,
// logs the stream's corruption message once and then "Error while reading serialized data.".
void ReadObjectFromBuffer(Object& object, const dynamic_array<UInt8>& buffer, UInt32 flags = 0);
// Gives destination the source's serialized state, then ClearAfterCopy and AwakeObject(kAwakeFromCode) on it. Both
// objects must be of the same class.
void CopySerializedState(Object& source, Object& destination);

// Adds the object and every object it references through strong persistent pointers (kStrongReference),
// transitively, to the set; objects are found live or loaded. Each object is expanded once; IDs that neither
// exist nor load are skipped. Main thread.
void CollectDependencies(Object& object, EngineSet<SInt32>& instanceIDs);
