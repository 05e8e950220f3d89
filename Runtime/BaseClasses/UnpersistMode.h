#pragma once
// How PersistentManager::MakeObjectUnpersistent parts an object from its file.

#include "Runtime/Utilities/Types.h"

enum UnpersistMode : SInt32
{
    kUnpersistForgetID = 0,      // only the instance ID is forgotten; the file still holds the object
    kUnpersistDestroyed = 1,     // the object is destroyed: its file marks it destroyed as well
    kUnpersistMarkDestroyed = 2, // its file marks it destroyed, as for a destroyed object
};
