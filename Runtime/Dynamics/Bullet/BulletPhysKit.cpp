#include "Runtime/Dynamics/Bullet/BulletPhysKit.h"

#include "Runtime/Dynamics/PhysKit.h"

PhysKit* CreateBulletPhysKit()
{
    return nullptr;
}
