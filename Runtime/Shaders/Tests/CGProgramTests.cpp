/*
 * Checks that a CGProgram reports itself as a text asset, describes its fields under its own type
 * name, and keeps its script and name through a write to a byte buffer and a read into a second
 * object.
 */
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/CGProgram.h"
#include "Testing/ObjectsOfClassCleanup.h"
#include "Testing/TestClassRegistry.h"

#include <gtest/gtest.h>

TEST(CGProgramTest, IsStoredAsATextAssetUnderItsOwnName)
{
    StartTestClassRegistry({&RegisterClass_EditorExtension, &RegisterClass_NamedObject, &RegisterClass_CGProgram});
    EXPECT_TRUE(ClassDerivesFromClassID(kClassIDCGProgram, kClassIDTextAsset));
    auto* program = static_cast<CGProgram*>(
        Object::CreateObjectOfClass(kClassIDCGProgram, 0, kMemBaseObject, kCreateObjectDefault));
    program->SetName("prog");
    program->AssignScript("!!ARBfp1.0\nEND\n");

    TypeTree tree;
    GenerateTypeTree(*program, tree, 0);
    EXPECT_EQ(tree.m_Type, "CGProgram");
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
        names.push_back(child.m_Name.c_str());
    // The whole list is compared, so a child field that is added, dropped, renamed or moved fails
    // here.
    EXPECT_EQ(names, (std::vector<std::string>{"m_Name", "m_Script", "m_PathName"}));

    dynamic_array<UInt8> bytes(kMemTempAlloc);
    WriteObjectToBuffer(*program, bytes);
    auto* copy = static_cast<CGProgram*>(
        Object::CreateObjectOfClass(kClassIDCGProgram, 0, kMemBaseObject, kCreateObjectDefault));
    ReadObjectFromBuffer(*copy, bytes);
    EXPECT_EQ(copy->GetScript(), "!!ARBfp1.0\nEND\n");
    EXPECT_STREQ(copy->GetName(), "prog");

    // Both programs are destroyed before the registry is reset, so neither outlives the class
    // entries it was created from.
    DestroyObjectsOfClassForTests(Object::kClassID);
    ResetClassRegistry();
}
