/*
 * Registers the abstract test asset base and its two concrete classes with the object system.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"

namespace objecttest
{
TAVIX_IMPLEMENT_OBJECT_CLASS(TestAsset, kAbstractClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(TestTexture, kConcreteClass)
TAVIX_IMPLEMENT_OBJECT_CLASS(TestMesh, kConcreteClass)
} // namespace objecttest
