// Script assets: binding a class, the method cache with its signature checks, and the stored form.

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/Tests/BehaviourTestFixture.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/Serialize/StoredLayout.h"

#include <cstring>

using namespace behaviourtest;

namespace
{
using MonoScriptTest = BehaviourTest;

const char* MethodName(MonoMethod* method)
{
    // The placeholder keeps a null method away from the runtime call and gives the string
    // comparisons a readable value when a slot is empty.
    return method != nullptr ? gMono.mono_method_get_name(method) : "(none)";
}

const char* DeclaringClass(MonoMethod* method)
{
    // Names the class that declares the method, which shows whether a slot was filled from the
    // script class itself or from a base.
    return method != nullptr ? gMono.mono_class_get_name(gMono.mono_method_get_class(method)) : "(none)";
}

MonoMethod* MessageSlot(const MonoScript& script, const MessageIdentifier& message)
{
    // The method cache holds the fixed script slots first and the messages after them, so a
    // message's index is its ID shifted by `kScriptMethodSlotCount`.
    return script.GetMethod(kScriptMethodSlotCount + message.m_MessageID);
}
} // namespace

TEST_F(MonoScriptTest, AcceptedShapesFillTheirSlotsWithoutAnyMessage)
{
    // The capture has to exist before the script is made, since signature problems are logged
    // while the class is being bound.
    LogCapture log;
    MonoScript* script = NewScript("GoodShapes");
    EXPECT_EQ(log.Text(), "");
    // Fatal on purpose: a script whose class is unusable has an empty method cache, so the slot
    // checks below need a bound behaviour.
    ASSERT_EQ(script->GetClassStatus(), kBehaviourScript);
    EXPECT_EQ(script->GetMethodCache().size(),
              std::size_t(kScriptMethodSlotCount + GetGlobalMessageHandler().GetMessageCount()));

    // A plain "Start" sits in both start slots; without "Main" both main slots stay empty.
    EXPECT_STREQ(MethodName(script->GetMethod(kStartPlainSlot)), "Start");
    // Compares the method pointers, so both slots must hold the very same method and not just two
    // of the same name.
    EXPECT_EQ(script->GetMethod(kStartPlainSlot), script->GetMethod(kStartSlot));
    EXPECT_EQ(script->GetMethod(kMainPlainSlot), nullptr);
    EXPECT_EQ(script->GetMethod(kMainSlot), nullptr);
    // Texture parameters take the render textures; a static "Update" is never found.
    EXPECT_STREQ(MethodName(script->GetMethod(kOnRenderImageSlot)), "OnRenderImage");
    EXPECT_STREQ(MethodName(script->GetMethod(kOnDrawGizmosSlot)), "OnDrawGizmos");
    EXPECT_EQ(script->GetMethod(kUpdateSlot), nullptr);

    for (const MessageIdentifier* message : {&kOnTriggerEnter, &kOnTriggerExit, &kOnApplicationPause,
                                             &kOnLevelWasLoaded, &kOnJointBreak, &kOnCollisionEnter})
        EXPECT_STREQ(MethodName(MessageSlot(*script, *message)), message->m_MessageName);
    // `GoodShapes` fills no slot for this message, which shows that an absent method leaves null
    // without a log entry.
    EXPECT_EQ(MessageSlot(*script, kOnApplicationQuit), nullptr);
}

TEST_F(MonoScriptTest, RejectedShapesAreReportedAndLeaveTheirSlotsEmpty)
{
    LogCapture log;
    MonoScript* script = NewScript("BadShapes");
    ASSERT_EQ(script->GetClassStatus(), kBehaviourScript);
    const std::string text = log.Text();

    const char* expected[] = {
        "Script error: Update() can not be a coroutine.",
        "Script error: LateUpdate() can not take parameters.",
        "Script error: OnGUI() can not take parameters.",
        "Script error: OnRenderImage.\nThe function must have exactly 2 parameters.\nThe function will be ignored.",
        "Script error: OnTriggerEnter\nThis message parameter has to be of type: Collider\nThe message will be "
        "ignored.",
        "Script error: OnCollisionEnter\nThis message parameter has to be of type: Collision\nThe message will be "
        "ignored.",
        "Script error: OnApplicationPause\nThis message parameter has to be of type: \nThe message will be ignored.",
        "Script error: OnApplicationQuit\nThe message may not have any parameters.\nThe message will be ignored.",
        "Script error: OnApplicationFocus\nThe message must have 0 or 1 parameters.\nThe message will be ignored.",
    };
    // Each text is searched for anywhere in the log, so the order in which the methods are checked
    // does not matter.
    for (const char* message : expected)
        EXPECT_NE(text.find(message), std::string::npos) << message << "\n--- in ---\n" << text;
    // The search above cannot notice surplus messages; the count does. Nine texts are expected, so
    // a tenth entry, such as one about the coroutine "Start", would fail here.
    EXPECT_EQ(log.Entries(), std::size(expected)) << text;
    // Script errors are errors in the name of the script asset.
    EXPECT_NE(text.find("(Filename: Runtime/Mono/MonoScript"), std::string::npos);

    // A rejected method must not stay callable: reporting it and leaving its slot null go
    // together, for the fixed slots here and for the message slots below.
    for (int slot : {int(kUpdateSlot), int(kLateUpdateSlot), int(kOnRenderImageSlot), int(kOnGUISlot)})
        EXPECT_EQ(script->GetMethod(slot), nullptr) << slot;
    for (const MessageIdentifier* message :
         {&kOnTriggerEnter, &kOnCollisionEnter, &kOnApplicationPause, &kOnApplicationQuit, &kOnApplicationFocus})
        EXPECT_EQ(MessageSlot(*script, *message), nullptr) << message->m_MessageName;
    // A coroutine "Start" is silently left out of the plain slot and kept for the start call.
    EXPECT_EQ(script->GetMethod(kStartPlainSlot), nullptr);
    // This differs from `GoodShapes`, where a plain "Start" fills both slots: here only
    // `kStartSlot` holds the method.
    EXPECT_STREQ(MethodName(script->GetMethod(kStartSlot)), "Start");
}

TEST_F(MonoScriptTest, DerivedMethodsHideTheirBasesAndPrivateOnesCount)
{
    MonoScript* script = NewScript("DerivedScript");
    // The most derived declaration wins. `FixedUpdate` is not redeclared in `DerivedScript`, so
    // its slot falls back to the method of `BaseScript`.
    EXPECT_STREQ(DeclaringClass(script->GetMethod(kUpdateSlot)), "DerivedScript");
    EXPECT_STREQ(DeclaringClass(script->GetMethod(kLateUpdateSlot)), "DerivedScript");
    EXPECT_STREQ(DeclaringClass(script->GetMethod(kFixedUpdateSlot)), "BaseScript");
    // The walk stops before the engine's MonoBehaviour: its methods (and Object's) are not entered.
    EXPECT_EQ(script->GetMethodMap().count("GetInstanceID"), 0u);
    // The map takes in inherited script methods too, so the method found in `BaseScript` is listed
    // for the derived class.
    EXPECT_EQ(script->GetMethodMap().count("FixedUpdate"), 1u);
}

TEST_F(MonoScriptTest, ClassStatusFollowsTheClass)
{
    struct Case
    {
        const char* className;
        ScriptClassStatus status;
    };
    // One class for each outcome: two that can be used and three that fail for different reasons.
    for (const Case& test : {Case{"Lifecycle", kBehaviourScript}, Case{"Settings", kScriptableObjectScript},
                             Case{"NotAScript", kScriptWrongBaseClass}, Case{"Missing", kScriptClassMissing},
                             Case{"AbstractScript", kScriptClassAbstract}})
    {
        MonoScript* script = NewScript(test.className);
        EXPECT_EQ(script->GetClassStatus(), test.status) << test.className;
        // Only these two statuses build the method map and the method cache; for the others both
        // stay empty.
        const bool usable = test.status == kBehaviourScript || test.status == kScriptableObjectScript;
        EXPECT_EQ(!script->GetMethodMap().empty(), usable) << test.className;
        EXPECT_EQ(!script->GetMethodCache().empty(), usable) << test.className;
        // A class that was found but cannot be used, being abstract or having the wrong base, is
        // still kept. Only a missing class leaves the pointer null, so a non-null class does not
        // mean the script is usable.
        EXPECT_EQ(script->GetClass() != nullptr, test.status != kScriptClassMissing) << test.className;
    }
    // A ScriptableObject script walks up to the root: Object's own methods are in its map.
    EXPECT_EQ(NewScript("Settings")->GetMethodMap().count("GetInstanceID"), 1u);
}

TEST_F(MonoScriptTest, ScriptMadeForAClassAtRunTimeNamesItAndIsBound)
{
    // Starts from a class the runtime already has, so the class name, namespace and assembly name
    // are derived from it instead of being read from a stored asset.
    MonoScript* script = CreateMonoScriptForClass(ScriptClass("Lifecycle"));
    ASSERT_NE(script, nullptr);
    // Scripts made at run time take negative instance IDs.
    EXPECT_LT(script->GetInstanceID(), 0);
    EXPECT_EQ(script->GetScriptClassName(), "Lifecycle");
    EXPECT_EQ(script->GetFullClassName(), "Behaviours.Lifecycle");
    // The assembly is recorded by its full display name here, whereas the stored scripts of these
    // tests use a file name such as "Behaviours.dll". A position of 0 means the text begins with
    // the prefix.
    EXPECT_EQ(script->GetAssemblyName().find("Behaviours, Version="), 0u) << script->GetAssemblyName().c_str();
    EXPECT_EQ(script->GetPropertiesHash(), 0u);
    EXPECT_EQ(script->GetClassStatus(), kBehaviourScript);
    // The full name resolves again, as the runtime's loaded assembly.
    script->Resolve();
    // Both forms of assembly name must lead to the same class, so resolving again may not lose or
    // replace the binding.
    EXPECT_EQ(script->GetClass(), ScriptClass("Lifecycle"));

    MonoScript* global = NewScript("Lifecycle");
    // With an empty namespace the full name is the bare class name, without a leading dot.
    global->SetNamespace("");
    EXPECT_EQ(global->GetFullClassName(), "Lifecycle");
}

TEST_F(MonoScriptTest, StoredFormRoundTripsAndRebinds)
{
    // The 7 is the execution order, a value the copy must show again after reading.
    MonoScript* script = NewScript("Lifecycle", 7);
    std::vector<std::string> names;
    TypeTree tree;
    GenerateTypeTree(*script, tree, 0);
    ASSERT_EQ(tree.m_Type, "MonoScript");
    EXPECT_EQ(tree.m_Version, 4);
    // A script is a text asset by class, but the text fields are not part of its stored form.
    EXPECT_TRUE(ClassDerivesFromClassID(kClassIDMonoScript, kClassIDTextAsset));
    EXPECT_TRUE(ClassDerivesFromClassID(kClassIDTextAsset, kClassIDNamedObject));
    // Each field is flattened to "type name flags", so the single comparison below covers the
    // types, names, flags and order of the stored fields.
    for (const TypeTree& child : tree.m_Children)
        names.push_back(std::string(child.m_Type.c_str()) + " " + child.m_Name.c_str() + " " +
                        std::to_string(child.m_MetaFlags));
    // Changing, adding or reordering a transferred field alters the stored form and fails here.
    // The string fields carry `kAlignAfter` because their length varies and the next field has to
    // start aligned.
    EXPECT_EQ(names, (std::vector<std::string>{"string m_Name " + std::to_string(kHideInEditorMask | kAlignAfter),
                                               "SInt32 m_ExecutionOrder 16", "UInt32 m_PropertiesHash 16",
                                               "string m_ClassName " + std::to_string(16 | kAlignAfter),
                                               "string m_Namespace " + std::to_string(16 | kAlignAfter),
                                               "string m_AssemblyName " + std::to_string(16 | kAlignAfter),
                                               "bool m_IsEditorScript 1"}));

    dynamic_array<UInt8> bytes;
    WriteObjectToBuffer(*script, bytes);
    // The copy starts with a class that does not exist, so the names and the behaviour status
    // checked below can only come from the data read into it.
    MonoScript* copy = NewScript("Missing");
    ReadObjectFromBuffer(*copy, bytes);
    EXPECT_EQ(copy->GetScriptClassName(), "Lifecycle");
    EXPECT_EQ(copy->GetExecutionOrder(), 7);
    EXPECT_EQ(copy->GetAssemblyName(), "Behaviours.dll");
    // Reading binds the class right away.
    EXPECT_EQ(copy->GetClassStatus(), kBehaviourScript);
}

namespace
{
// How the oldest script assets were stored: the assembly named by an identifier.
struct StoredScriptV1
{
    // Uses the type name of the real class, so the stored data presents itself as an old
    // `MonoScript`.
    static const char* GetTypeString() { return "MonoScript"; }
    // The order of these calls is the stored layout, and each string is followed by an alignment.
    // Reordering them would describe a different old format.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        // The current form is version 4, as the round-trip test checks. The lower number is what
        // marks this data as old.
        transfer.SetVersion(1);
        TRANSFER(m_Name);
        transfer.Align();
        TRANSFER(m_ExecutionOrder);
        TRANSFER(m_ClassName);
        transfer.Align();
        TRANSFER(m_Namespace);
        transfer.Align();
        TRANSFER(m_AssemblyIdentifier);
        transfer.Align();
    }
    EngineString m_Name = "Old";
    // The execution order sits between two strings and is read back as 3, which shows that the
    // reader stays in step.
    SInt32 m_ExecutionOrder = 3;
    EngineString m_ClassName = "Lifecycle";
    EngineString m_Namespace = "Behaviours";
    // Left without a value of its own because each test case fills it in.
    EngineString m_AssemblyIdentifier;
};
} // namespace

TEST_F(MonoScriptTest, OldAssemblyIdentifiersBecomeFileNames)
{
    struct Case
    {
        const char* identifier;
        const char* assemblyName;
        const char* nameSpace;
    };
    // The two special identifiers map to the engine's and the editor's assembly and also replace
    // the stored namespace "Behaviours". Any other identifier, as "Game Scripts" shows, becomes
    // "Assembly - Game Scripts.dll" and the namespace stays as stored.
    for (const Case& test : {Case{"Tavix Engine Special", "TavixEngine.dll", "TavixEngine"},
                             Case{"Tavix Editor Special", "TavixEditor.dll", "TavixEditor"},
                             Case{"Game Scripts", "Assembly - Game Scripts.dll", "Behaviours"}})
    {
        StoredScriptV1 old;
        old.m_AssemblyIdentifier = test.identifier;
        // Yields the old bytes together with the type tree that describes them; the reader needs
        // both.
        serializetest::StoredLayout stored = serializetest::StoreLayout(old);

        MonoScript* script = NewScript("Missing");
        dynamic_array<UInt8> buffer;
        buffer.assign(stored.bytes.data(), stored.bytes.data() + stored.bytes.size());
        // The source reads from `buffer` and the reader reads through the source, so both are
        // declared before the reader and outlive it.
        MemoryCacheReader source(buffer);
        SafeBinaryRead reader;
        // `SafeBinaryRead` finds fields by comparing the stored type tree with what the object
        // asks for. That is how an `m_AssemblyIdentifier` can be read by a class that now stores
        // `m_AssemblyName`.
        reader.Init(stored.tree, 0, stored.bytes.size(), 0);
        reader.GetCache().Init(source, 0, stored.bytes.size());
        script->TransferSafeRead(reader);

        EXPECT_EQ(script->GetAssemblyName(), test.assemblyName) << test.identifier;
        EXPECT_EQ(script->GetNamespace(), test.nameSpace) << test.identifier;
        // The class name and the execution order are the same in all cases, so converting the
        // identifier must leave them untouched.
        EXPECT_EQ(script->GetScriptClassName(), "Lifecycle");
        EXPECT_EQ(script->GetExecutionOrder(), 3);
    }
}
