#pragma once
// NamedObject: the base of every asset, which carries a name ("m_Name", empty after construction, accounted to the
// "STL" label). Its stored form is the name alone, padded to 4 bytes; derived classes start their routine with
// Super::Transfer, so the name is stored first, before their own fields.

#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineString.h"

class NamedObject : public EditorExtension
{
    TAVIX_DECLARE_OBJECT_CLASS(NamedObject, EditorExtension, kClassIDNamedObject)
    TAVIX_DECLARE_TRANSFER(NamedObject)
public:
    NamedObject(MemLabel label, SInt32 creationMode) : EditorExtension(label, creationMode) {}

    const char* GetName() const override { return m_Name.c_str(); }
    // Assigns the name only when it differs, so setting the current name never reallocates. Null counts as empty.
    void SetName(const char* name) override;

protected:
    ~NamedObject() override = default;

    EngineString m_Name;
};

// Registers the class with the class registry (declare hook only).
void RegisterClass_NamedObject();
