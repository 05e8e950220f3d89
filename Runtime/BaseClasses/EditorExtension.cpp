/*
 * Supplies EditorExtension's class-registry code through one macro, as a concrete class.
 */
#include "Runtime/BaseClasses/EditorExtension.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(EditorExtension, kConcreteClass)
