#include "Runtime/GameCode/NamedObject.h"

TAVIX_IMPLEMENT_OBJECT_CLASS(NamedObject, kAbstractClass)

void NamedObject::SetName(const char* name)
{
    if (name == nullptr)
        name = "";
    if (m_Name != name)
        m_Name = name;
}
