#pragma once
// The class registry: one ClassRecord per engine class that can be made by number, stored in a file or seen by
// scripts, under its fixed class ID (files store these numbers). It is filled on the main thread during start-up
// (RegisterAllClasses announces the classes, InitializeAllClassRecords declares them and builds the derivation
// matrix) and is read-only and lock-free from every thread afterwards. Lookups are Object's statics
// (BaseObject.h); the derivation test is ClassDerivation.h.

#include "Runtime/BaseClasses/BaseObject.h"

#include "Runtime/Utilities/EngineString.h"

struct ClassRecord
{
    const ClassRecord* base; // null for Object
    ObjectFactory factory;   // null for Object; abstract classes produce null
    SInt32 classID;
    EngineString className;
    SInt32 size; // the declared instance size, informational
    bool isAbstract;
};

// A function without arguments or result: a class's declare, initialize or clean-up hook.
using ClassCallback = void (*)();

// Stores the class count that RegisterAllClasses announces (the highest class ID + 1).
void SetRegisteredMaximumClassID(SInt32 count);
SInt32 GetRegisteredMaximumClassID();
// Stores a class's three hooks; a class ID registered twice logs an error and the later hooks win. Negative
// class IDs are refused with an error.
void RegisterClassCallbacks(SInt32 classID, ClassCallback declare, ClassCallback initialize, ClassCallback cleanup);

// Creates the instance-ID map, runs every declare hook in ascending class ID order, fixes the class count and
// builds the derivation matrix. Main thread, before any other engine thread exists.
void InitializeAllClassRecords();
// Runs every initialize hook in ascending class ID order (where classes register their message handlers).
void RunClassInitializeCallbacks();
// Runs every clean-up hook in ascending class ID order, then frees the hooks and the instance-ID map.
void CleanupAllClassRecords();
// The dimension of the derivation matrix (0 before InitializeAllClassRecords).
SInt32 GetClassCount();

// The body of every declare hook: declares the base first when it is missing, then adds the class's record.
void DeclareClassWithBase(SInt32 classID, SInt32 baseClassID, ClassCallback declareBase, const char* name, SInt32 size,
                          ObjectFactory factory, bool isAbstract);

// Forgets every record, hook, the registered maximum and the matrix: for tests that need a fresh registry.
void ResetClassRegistry();
