#pragma once
// Tree: the component of a stand-alone tree object. Before its mesh renderer draws, it hands the renderer's shaders
// the wind at the renderer's bounds as "_Wind". No fields of its own.

#include "Runtime/GameCode/Component.h"
#include "Runtime/Serialize/TransferMacros.h"

class Tree : public Component
{
    TAVIX_DECLARE_OBJECT_CLASS(Tree, Component, kClassIDTree)
    TAVIX_DECLARE_TRANSFER(Tree)
public:
    Tree(MemLabel label, SInt32 creationMode) : Component(label, creationMode) {}
    // Asks for "OnWillRenderObject".
    SInt32 MessageMask() override { return 16; }
    static void InitializeClass();
    // Sets "_Wind" on the mesh renderer's own property block.
    void OnWillRenderObject();

protected:
    ~Tree() override = default;
};

void RegisterClass_Tree();
