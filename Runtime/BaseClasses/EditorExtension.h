#pragma once
// EditorExtension: the common base of game objects, components and named assets. It adds no field; its one added
// operation answers whether the object is a prefab, which never holds in the player.

#include "Runtime/BaseClasses/ObjectDefines.h"

class EditorExtension : public Object
{
    TAVIX_DECLARE_OBJECT_CLASS(EditorExtension, Object, kClassIDEditorExtension)
public:
    EditorExtension(MemLabel label, SInt32 creationMode) : Object(label, creationMode) {}

    // True for prefab objects; false in the player.
    virtual bool IsPrefab() const { return false; }

protected:
    ~EditorExtension() override = default;
};

// Registers the class with the class registry (declare hook only).
void RegisterClass_EditorExtension();
