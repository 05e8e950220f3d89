// MonoManager on the real runtime: which assemblies load, what a failure reports, the class-ID table, the common
// classes, and the lookups of classes and methods in the engine assembly and a game assembly.

#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/GameManagerTable.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Mono/ManagedMethodLookup.h"
#include "Runtime/Mono/MonoFunctionTable.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/MemoryCacheReader.h"
#include "Runtime/Serialize/MemoryCacheWriter.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/ReferenceRemapTransfer.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Utilities/ApplicationFolders.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/dynamic_array.h"
#include "Testing/Scripting/ScriptTestFixture.h"
#include "Testing/StandInClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace monomanagertest
{
// Engine classes with and without a managed twin of the same name.
using Component = StandIn<EditorExtension, kClassIDComponent, "Component", kAbstractClass>;
using Behaviour = StandIn<Component, kClassIDBehaviour, "Behaviour", kAbstractClass>;
using Camera = StandIn<Behaviour, kClassIDCamera, "Camera">;
using Halo = StandIn<Behaviour, kClassIDHalo, "Halo">;

// The script fixture's start with the classes above, and a MonoManager in its slot whose assembly names the test
// sets. The runtime is not needed to store or read the manager.
class MonoManagerStoredFormTest : public ScriptTest
{
protected:
    void SetUp() override { StartWithRuntime(false); }
    void TearDown() override { StopScriptTest(); }

    // Both fixtures start here and differ only in the flag. The manager is created after the
    // script test has started, and ASSERT_NO_FATAL_FAILURE leaves the function if that start
    // fails, so no manager is made on a half-started environment.
    void StartWithRuntime(bool runtime)
    {
        // Each class is listed after its engine base class. Halo has to derive from Behaviour
        // here, because the class table test expects it to end up at Behaviour's managed twin.
        ASSERT_NO_FATAL_FAILURE(StartScriptTest(
            {.runtime = runtime,
             .classes = {&Component::Register, &Behaviour::Register, &Camera::Register, &Halo::Register}}));
        // The downcast is valid because the object is requested by MonoManager's own class ID.
        m_Manager = static_cast<MonoManager*>(
            Object::CreateObjectOfClass(MonoManager::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
        // A fatal failure during SetUp makes gtest skip the test body, so the tests use m_Manager
        // without checking it for null.
        ASSERT_NE(m_Manager, nullptr);
    }

    // The position of a name is the assembly's index everywhere else: in the mask, in
    // GetAssemblyImages and in GetAssemblyPath. An empty string therefore holds a place without
    // naming an assembly, which keeps the indices after it unchanged.
    void SetNames(std::initializer_list<const char*> names)
    {
        EngineVector<EngineString> list;
        for (const char* name : names)
            list.push_back(name);
        m_Manager->SetAssemblyNames(list);
    }
};

// The same on the running runtime.
class MonoManagerTest : public MonoManagerStoredFormTest
{
protected:
    void SetUp() override { StartWithRuntime(true); }
};
} // namespace monomanagertest

using namespace monomanagertest;

TEST_F(MonoManagerTest, TakesItsManagerSlot)
{
    EXPECT_EQ(&MonoManager::Instance(), m_Manager);
    // The literal pins the number itself. A comparison with MonoManager::kClassID would still pass
    // if that constant changed.
    EXPECT_EQ(m_Manager->GetClassID(), 116);
    EXPECT_STREQ(m_Manager->GetName(), "MonoManager");
}

// Follows four names through the mask and the reload. A name the mask turns off is not a failure:
// the result is still kAllAssembliesLoaded, and the log must hold no complaint about it.
TEST_F(MonoManagerTest, LoadsEngineAndPresentGameAssembliesButNeverTheEditors)
{
    SetNames({"TavixEngine.dll", "TavixEditor.dll", "TestGame.dll", "Missing.dll"});
    AssemblyMask mask = m_Manager->BuildAssemblyMask();
    // Index 1 is off because it is the editor's assembly and index 3 because there is no such
    // file; the other two are to be loaded.
    EXPECT_EQ(mask, (AssemblyMask{true, false, true, false}));

    // The capture begins once the mask exists, so the reload's opening line has to stand at offset
    // 0 of the text.
    LogCapture log;
    EXPECT_EQ(m_Manager->ReloadAssembly(mask), kAllAssembliesLoaded);
    const EngineVector<MonoImage*>& images = m_Manager->GetAssemblyImages();
    // Four names give three images: the list ends at the last loaded index, 2, and the masked-out
    // name at index 3 has no entry. Code that indexes the images by name position must check the
    // size first. A gap in the middle, such as index 1, is a null entry.
    ASSERT_EQ(images.size(), 3u);
    EXPECT_NE(images[0], nullptr);
    EXPECT_EQ(images[1], nullptr);
    EXPECT_NE(images[2], nullptr);

    std::string text = log.Text();
    EXPECT_EQ(text.find("Begin MonoManager ReloadAssembly\n"), 0u) << text;
    std::string engine = std::string(MakeAbsolutePath("Managed/TavixEngine.dll").c_str());
    EXPECT_NE(text.find("Loading " + engine + " into Tavix Child Domain\n"), std::string::npos) << text;
    EXPECT_NE(text.find("- Completed reload, in "), std::string::npos) << text;
    EXPECT_EQ(text.find("failed!"), std::string::npos) << text;
    EXPECT_EQ(text.find("couldn't be found"), std::string::npos) << text;
}

// The third name passes the mask and fails only when it is loaded, which is why the result is
// kGameAssemblyFailed here, while a name that is masked out leaves the result at
// kAllAssembliesLoaded.
TEST_F(MonoManagerTest, GameAssemblyThatDoesNotLoadIsReportedAndTheOthersStillLoad)
{
    SetNames({"TavixEngine.dll", "", "NotAnAssembly.dll", "TestGame.dll"});
    LogCapture log;
    EXPECT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kGameAssemblyFailed);
    std::string text = log.Text();
    EXPECT_NE(text.find("Loading script assembly \"Managed/NotAnAssembly.dll\" failed!"), std::string::npos) << text;
    EXPECT_NE(text.find("Failed loading assembly Managed/NotAnAssembly.dll\n"), std::string::npos) << text;
    const EngineVector<MonoImage*>& images = m_Manager->GetAssemblyImages();
    ASSERT_EQ(images.size(), 4u);
    // The failed assembly keeps its slot as null, so TestGame.dll stays at index 3, the index of
    // its name.
    EXPECT_EQ(images[2], nullptr);
    EXPECT_NE(images[3], nullptr);
    // A failed game assembly does not stop the class table from being built; only the engine
    // assembly is needed for that.
    EXPECT_NE(m_Manager->ClassIDToScriptingClass(0), nullptr);
}

// Assembly names come from the game's data and must name files in "Managed": each of these names a real assembly
// that would load, and none is tried.
TEST_F(MonoManagerTest, AssemblyNamesThatLeaveManagedAreRefused)
{
    // The names cover climbing with forward slashes, climbing with backslashes, an absolute path
    // and a line break inside a name. "Managed/" followed by the first one would lead back to
    // Managed/TestGame.dll, so the rule looks at the form of the name and not at where the path
    // ends up.
    const char* const outside[] = {"../Managed/TestGame.dll", "../../TestData/Managed/TestGame.dll",
                                   "Managed\\..\\..\\Managed/TestGame.dll", "/etc/passwd", "Test\nGame.dll"};
    SetNames({"TavixEngine.dll", "", outside[0], outside[1], outside[2], outside[3], outside[4], "TestGame.dll"});
    LogCapture log;
    // Eight names: the engine at index 0, the empty name at 1, the five refused names at 2 to 6
    // and TestGame.dll at 7. Only the first and the last are on.
    EXPECT_EQ(m_Manager->BuildAssemblyMask(), (AssemblyMask{true, false, false, false, false, false, false, true}));
    for (const char* name : outside)
        EXPECT_TRUE(log.Holds(std::string("The assembly name '") + name +
                                  "' in 'the script manager' leaves the folder 'Managed': the assembly is not loaded",
                              "Runtime/Mono/MonoManager_Reload"))
            << name << log.Text();
    // Refused names are masked out before loading, so they do not turn the result into a failure.
    EXPECT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);
    // The two images are those of the engine assembly and TestGame.dll. Counting them shows that
    // no refused name was loaded under another index.
    EXPECT_EQ(std::count_if(m_Manager->GetAssemblyImages().begin(), m_Manager->GetAssemblyImages().end(),
                            [](MonoImage* image) { return image != nullptr; }),
              2);

    // The engine's own assembly is held to the same rule.
    SetNames({"../Managed/TavixEngine.dll"});
    EXPECT_EQ(m_Manager->BuildAssemblyMask(), AssemblyMask{false});
}

// A missing engine assembly is an error, whereas a missing game assembly is just left out by the
// mask. Nothing may remain half set up afterwards: no image, no class table, no vtable table and
// no common classes.
TEST_F(MonoManagerTest, MissingEngineAssemblyLeavesNoTables)
{
    SetNames({"NoEngine.dll", "", "TestGame.dll"});
    LogCapture log;
    EXPECT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kEngineAssemblyFailed);
    EXPECT_NE(log.Text().find("Loading script assembly \"Managed/NoEngine.dll\" failed!"), std::string::npos);
    // TestGame.dll exists and could be loaded, yet it must not have an image either. The loop also
    // accepts an empty list.
    for (MonoImage* image : m_Manager->GetAssemblyImages())
        EXPECT_EQ(image, nullptr);
    EXPECT_EQ(m_Manager->ClassIDToScriptingClass(0), nullptr);
    EXPECT_EQ(GetClassIDToVTable(), nullptr);
    EXPECT_EQ(m_Manager->GetCommonClasses().monoBehaviour, nullptr);
}

// An engine class without a managed class of its name takes the one of its closest engine base
// class that has one. Halo has none, so the search goes to Behaviour and stops there.
TEST_F(MonoManagerTest, ClassTableMapsEachEngineClassToItsNearestManagedTwin)
{
    SetNames({"TavixEngine.dll", "", "TestGame.dll"});
    ASSERT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);

    struct Case
    {
        SInt32 classID;
        const char* managedName;
    };
    const Case cases[] = {
        {0, "Object"},      // the root maps to the managed Object
        {20, "Camera"},     // a twin of the same name
        {122, "Behaviour"}, // Halo has none: its engine base class's twin
        {116, "Object"},    // MonoManager, GlobalGameManager, GameManager have none: up to Object
        {Component::kClassID, "Component"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.classID);
        MonoClass* klass = m_Manager->ClassIDToScriptingClass(test.classID);
        ASSERT_NE(klass, nullptr);
        EXPECT_STREQ(gMono.mono_class_get_name(klass), test.managedName);
        EXPECT_STREQ(gMono.mono_class_get_namespace(klass), "TavixEngine");
        // Asserted before the table is indexed, since this pointer is null when no engine assembly
        // is loaded.
        ASSERT_NE(GetClassIDToVTable(), nullptr);
        // The vtable table is indexed directly by class ID. Mono keeps a vtable per class and
        // domain, so the expected value is asked for in the current domain, and an entry made for
        // another domain would not match.
        EXPECT_EQ(GetClassIDToVTable()[test.classID], gMono.mono_class_vtable(gMono.mono_domain_get(), klass));
    }
    // An ID without an entry answers null, so callers have to check the result before they use it.
    EXPECT_EQ(m_Manager->ClassIDToScriptingClass(5000), nullptr);
}

TEST_F(MonoManagerTest, CommonClassesAreFilledAndOnlyRequiredMissesAreReported)
{
    SetNames({"TavixEngine.dll"});
    LogCapture log;
    ASSERT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);
    const CommonScriptingClasses& classes = m_Manager->GetCommonClasses();
    EXPECT_NE(classes.monoBehaviour, nullptr);
    EXPECT_NE(classes.iEnumerator, nullptr);
    // IEnumerator is a class of the core library and not of the engine assembly, so the expected
    // pointer is looked up in the corlib image.
    EXPECT_EQ(classes.iEnumerator,
              gMono.mono_class_from_name(gMono.mono_get_corlib(), "System.Collections", "IEnumerator"));
    EXPECT_NE(classes.invokeMember, nullptr);
    EXPECT_NE(classes.setKeyboardControl, nullptr);
    // Two fields of the structure refer to one and the same managed class.
    EXPECT_EQ(classes.guiEvent, classes.event);
    EXPECT_EQ(classes.unused, nullptr);
    EXPECT_NE(classes.raycastHit, nullptr);      // optional, from the physics module
    EXPECT_NE(classes.cullAllTerrains, nullptr); // optional, from the terrain module
    EXPECT_NE(classes.cullAllTerrainsShadowCaster, nullptr);
    ASSERT_NE(classes.floatSingleArray, nullptr);
    // Mono names an array class after its element type followed by brackets, which tells the array
    // of Single apart from Single itself.
    EXPECT_STREQ(gMono.mono_class_get_name(classes.floatSingleArray), "Single[]");
    // Every class and method of the table that is not optional exists in our engine assembly.
    EXPECT_EQ(log.Text().find("couldn't be found"), std::string::npos) << log.Text();

    // A required class the assembly lacks is named in the log.
    LogCapture missing;
    EXPECT_EQ(m_Manager->FindEngineClass("NoSuchClass"), nullptr);
    EXPECT_NE(
        missing.Text().find("Mono Class NoSuchClass couldn't be found! This might lead to random crashes later on!"),
        std::string::npos);
    // When a method is not found, the message names the class and the method together and the
    // lookup returns null.
    EXPECT_EQ(m_Manager->FindEngineMethod("GUIUtility", "NoSuchMethod"), nullptr);
    EXPECT_NE(missing.Text().find("Mono Class GUIUtility and method NoSuchMethod couldn't be found! This might lead "
                                  "to random crashes later on!"),
              std::string::npos);
}

// A repeated reload is reported but not refused. It still returns kAllAssembliesLoaded, and the
// class table and the common classes must be filled again afterwards.
TEST_F(MonoManagerTest, SecondReloadIsReportedAndStillReloads)
{
    SetNames({"TavixEngine.dll", "", "TestGame.dll"});
    ASSERT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);
    // Capturing starts after the first reload, so the message can only come from the second.
    LogCapture log;
    EXPECT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);
    EXPECT_NE(log.Text().find("Reload Assembly may not be called multiple times in the player"), std::string::npos);
    EXPECT_NE(m_Manager->ClassIDToScriptingClass(0), nullptr);
    EXPECT_NE(m_Manager->GetCommonClasses().monoBehaviour, nullptr);
}

TEST_F(MonoManagerTest, AwakeLoadsTheAssembliesOfTheDataFolder)
{
    SetNames({"TavixEngine.dll", "TavixEditor.dll", "TestGame.dll"});
    // Waking the manager does the whole sequence by itself: no mask is built and no reload is
    // called in this test before the images are looked at.
    m_Manager->AwakeObject(kAwakeLoadFinished);
    ASSERT_EQ(m_Manager->GetAssemblyImages().size(), 3u);
    EXPECT_NE(m_Manager->GetAssemblyImages()[2], nullptr);
    EXPECT_EQ(m_Manager->GetAssemblyPath(2), "Managed/TestGame.dll");
    EXPECT_EQ(m_Manager->AssemblyIndexOfImage(m_Manager->GetAssemblyImages()[2]), 2);
    // The core library is a loaded image but not one of the named assemblies, so it has no index.
    // Callers must test for -1 before indexing with the result.
    EXPECT_EQ(m_Manager->AssemblyIndexOfImage(gMono.mono_get_corlib()), -1);
}

TEST_F(MonoManagerTest, FindsClassesAndMethodsAcrossAssemblies)
{
    SetNames({"TavixEngine.dll", "", "TestGame.dll"});
    ASSERT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);

    // The class name comes first and the namespace second. A class outside any namespace is looked
    // up with an empty string, as Enemy is below.
    MonoClass* player = m_Manager->FindClassInAnyAssembly("Player", "Game");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(m_Manager->FindClassInAssembly("Player", "Game", "TestGame.dll"), player);
    // Not one of ours by file name: found through the name the runtime loaded it under.
    EXPECT_EQ(m_Manager->FindClassInAssembly("Player", "Game", "TestGame"), player);
    // Naming an assembly limits the search to it: Player exists, but in TestGame.dll, so asking
    // the engine assembly gives null instead of falling back to the others.
    EXPECT_EQ(m_Manager->FindClassInAssembly("Player", "Game", "TavixEngine.dll"), nullptr);
    EXPECT_EQ(m_Manager->FindClassInAssembly("Player", "Game", "Elsewhere.dll"), nullptr);
    EXPECT_EQ(m_Manager->FindEngineClass("Player", true), nullptr); // only the engine assembly's namespace

    EXPECT_NE(FindMethodInEngineNamespaces("StackTraceUtility", "ExtractStackTrace"), nullptr);
    EXPECT_EQ(FindMethodInEngineNamespaces("StackTraceUtility", "Nothing"), nullptr);
    // Player does have an Update, but it belongs to the game assembly, which the engine lookups do
    // not search.
    EXPECT_EQ(m_Manager->FindEngineMethodQuiet("Player", "Update"), nullptr);

    // Method lookups walk up the base classes and tell static from instance methods.
    MonoClass* boss = m_Manager->FindClassInAnyAssembly("Boss", "Game");
    ASSERT_NE(boss, nullptr);
    // The last argument chooses between static (true) and instance (false) methods. A method of
    // the right name but the other kind is not found, as the checks on Update and Spawn show both
    // ways.
    MonoMethod* update = FindManagedMethod(boss, "Update", false);
    ASSERT_NE(update, nullptr);
    // The lookup began at Boss, but the method belongs to Player: it is the inherited method, and
    // its class is the one that declares it.
    EXPECT_EQ(gMono.mono_method_get_class(update), player);
    EXPECT_EQ(FindManagedMethod(boss, "Update", true), nullptr);
    EXPECT_NE(FindManagedMethod(boss, "Spawn", true), nullptr);
    EXPECT_EQ(FindManagedMethod(boss, "Spawn", false), nullptr);
    // Method names are matched with case, so "update" does not find Update.
    EXPECT_EQ(FindManagedMethod(boss, "update", false), nullptr);
    MonoMethod* onDeath = FindManagedInstanceMethodBySuffix(boss, "Death");
    ASSERT_NE(onDeath, nullptr);
    EXPECT_STREQ(ManagedMethodName(onDeath), "OnDeath");
    EXPECT_NE(FindManagedInstanceMethodWithoutParameters(boss, "Update"), nullptr);
    EXPECT_EQ(FindManagedInstanceMethodWithoutParameters(boss, "OnTriggerEnter"), nullptr);

    MonoClass* enemy = m_Manager->FindClassInAnyAssembly("Enemy", "");
    ASSERT_NE(enemy, nullptr);
    const CommonScriptingClasses& classes = m_Manager->GetCommonClasses();
    EXPECT_TRUE(IsEnumeratorMethod(FindManagedMethod(enemy, "Patrol", false), classes));
    EXPECT_FALSE(IsEnumeratorMethod(FindManagedMethod(enemy, "Strength", false), classes));
    EXPECT_EQ(ManagedMethodReturnClass(FindManagedMethod(enemy, "Strength", false)), classes.int32);
    // Update has no return class to give, so null is a regular answer here and IsEnumeratorMethod
    // must cope with such a method.
    EXPECT_EQ(ManagedMethodReturnClass(update), nullptr);
    EXPECT_FALSE(IsEnumeratorMethod(update, classes));

    MonoObject* instance = m_Manager->InstantiateObject(player);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(gMono.mono_object_get_class(instance), player);
    // A null class gives a null object, so the result of a failed class lookup may be passed
    // straight in.
    EXPECT_EQ(m_Manager->InstantiateObject(nullptr), nullptr);
}

TEST_F(MonoManagerTest, PlatformAssembliesAreThoseOfTheStartUpFolders)
{
    LogCapture log;
    EngineString engine = TestDataPath("Managed/TavixEngine.dll");
    EXPECT_TRUE(IsPlatformAssembly(engine.c_str()));
    // The same path with every slash turned round must be recognised as well, so the comparison
    // with the start-up folders cannot depend on the kind of separator.
    EngineString windowsStyle = engine;
    for (char& character : windowsStyle)
        if (character == '/')
            character = '\\';
    EXPECT_TRUE(IsPlatformAssembly(windowsStyle.c_str()));
    EXPECT_FALSE(IsPlatformAssembly("/tmp/Elsewhere/Game.dll"));
    std::string text = log.Text();
    EXPECT_NE(text.find("Platform assembly: " + std::string(engine.c_str()) + " (this message is harmless)\n"),
              std::string::npos);
    EXPECT_NE(text.find("Non platform assembly: /tmp/Elsewhere/Game.dll (this message is harmless)\n"),
              std::string::npos);
}

// Works on plain values, so it needs neither a fixture nor a runtime.
TEST(MonoManagerNamesTest, Version1NamesBecomeEngineEmptyAndTheCustomAssemblies)
{
    struct Case
    {
        EngineVector<EngineString> stored;
        EngineSet<EngineString> custom;
        EngineVector<EngineString> expected;
    };
    // In the first case A.dll becomes TavixEngine.dll, B.dll becomes the empty name and C.dll
    // stays. C.dll from the set is already present and is not added twice, so only D.dll is
    // appended. With a single stored name nothing is replaced, and the set is appended in sorted
    // order, B.dll before Z.dll. Empty input stays empty.
    const Case cases[] = {
        {{"A.dll", "B.dll", "C.dll"}, {"D.dll", "C.dll"}, {"TavixEngine.dll", "", "C.dll", "D.dll"}},
        {{"Only.dll"}, {"Z.dll", "B.dll"}, {"Only.dll", "B.dll", "Z.dll"}},
        {{}, {}, {}},
    };
    for (const Case& test : cases)
    {
        // The upgrade changes the list in place, so it gets a copy of the constant case.
        EngineVector<EngineString> names = test.stored;
        UpgradeVersion1AssemblyNames(names, test.custom);
        EXPECT_EQ(names, test.expected);
    }
}

namespace
{
// Stored little-endian data assembled field by field.
struct StoredBytes
{
    dynamic_array<UInt8> bytes{kMemSerialization};
    // Writes the low byte first: -20 is 0xFFFFFFEC and becomes EC FF FF FF. The conversion to
    // unsigned comes before the shift, so the sign plays no part in it.
    StoredBytes& Int(SInt32 value)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(UInt8(UInt32(value) >> (8 * i)));
        return *this;
    }
    // A text is its length as four bytes and then its characters, with no terminator and no
    // padding. "Game.dll" takes 12 bytes and an empty text takes 4.
    StoredBytes& Text(const char* text)
    {
        Int(SInt32(std::strlen(text)));
        for (const char* c = text; *c != '\0'; ++c)
            bytes.push_back(UInt8(*c));
        return *this;
    }
    // Pads to a multiple of four counted from the start of the whole buffer, so it has to be
    // called at the point where the stored form aligns. An already aligned buffer is left as it
    // is.
    StoredBytes& Pad()
    {
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
};
} // namespace

TEST_F(MonoManagerTest, StoresTheScriptSetThenTheAssemblyNames)
{
    SetNames({"TavixEngine.dll", "", "Game.dll"});
    m_Manager->RegisterScript(PPtr<MonoScript>(8));
    m_Manager->RegisterScript(PPtr<MonoScript>(-20));
    // Registering 8 a second time must not add an entry: the expected data below has a count of
    // two.
    m_Manager->RegisterScript(PPtr<MonoScript>(8));

    // Memory copies keep references as instance IDs (and an unused word); the set in ascending ID order.
    StoredBytes expected;
    expected.Int(2).Int(-20).Int(0).Int(8).Int(0);
    // The scripts take 20 bytes and the names 4 + 19 + 4 + 12 = 39. That makes 59, so the padding
    // adds one zero byte for 60.
    expected.Int(3).Text("TavixEngine.dll").Text("").Text("Game.dll").Pad();
    dynamic_array<UInt8> written(kMemSerialization);
    WriteObjectToBuffer(*m_Manager, written, 0);
    // The sizes must agree before memcmp runs, because it reads the same number of bytes from both
    // buffers.
    ASSERT_EQ(written.size(), expected.bytes.size());
    EXPECT_EQ(std::memcmp(written.data(), expected.bytes.data(), written.size()), 0);

    // Reading replaces what the manager held.
    MonoManager* reader = static_cast<MonoManager*>(
        Object::CreateObjectOfClass(MonoManager::kClassID, 0, kMemScriptManager, kCreateObjectDefault));
    ASSERT_NE(reader, nullptr);
    // The stale name and the script -4 would survive if reading merged into the old contents
    // instead of replacing them.
    reader->SetAssemblyNames(EngineVector<EngineString>{"Stale.dll"});
    reader->RegisterScript(PPtr<MonoScript>(-4));
    ReadObjectFromBuffer(*reader, expected.bytes, 0);
    EXPECT_EQ(reader->GetAssemblyNames(), m_Manager->GetAssemblyNames());
    // GetAssemblyNames shows only the names. Writing the reader out again covers the scripts too:
    // a leftover -4 would raise their count to three.
    dynamic_array<UInt8> rewritten(kMemSerialization);
    WriteObjectToBuffer(*reader, rewritten, 0);
    ASSERT_EQ(rewritten.size(), written.size());
    EXPECT_EQ(std::memcmp(rewritten.data(), written.data(), written.size()), 0);

    TypeTree tree;
    GenerateTypeTree(*m_Manager, tree, 0);
    EXPECT_EQ(tree.m_Type, "MonoManager");
    const TypeTree* scripts = FindTypeTreeNodeByPath(tree, "m_Scripts");
    ASSERT_NE(scripts, nullptr);
    EXPECT_EQ(scripts->m_Type, "set");
    const TypeTree* element = FindTypeTreeNodeByPath(tree, "m_Scripts.Array.data");
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->m_Type, "PPtr<MonoScript>");
    const TypeTree* names = FindTypeTreeNodeByPath(tree, "m_AssemblyNames");
    ASSERT_NE(names, nullptr);
    EXPECT_EQ(names->m_Type, "vector");
    // Exactly two fields are stored, so the set of custom assemblies from version 1 is no longer
    // part of the layout.
    EXPECT_EQ(tree.m_Children.size(), 2u);
}

TEST_F(MonoManagerTest, RemappingVisitsEveryScriptWithoutRewritingTheRegistry)
{
    m_Manager->RegisterScript(PPtr<MonoScript>(-20));
    m_Manager->RegisterScript(PPtr<MonoScript>(8));
    struct Recorder : ReferenceRemapFunctor
    {
        SInt32 Remap(SInt32 instanceID, UInt32) override
        {
            seen.push_back(instanceID);
            // Answering with a different ID makes a write-back visible: -20 would become 980 and 8
            // would become 1008 in the bytes compared below.
            return instanceID + 1000;
        }
        std::vector<SInt32> seen;
    } recorder;
    ReferenceRemapTransfer remap(0, true);
    remap.SetFunctor(&recorder);
    m_Manager->TransferRemap(remap);
    EXPECT_EQ(recorder.seen, (std::vector<SInt32>{-20, 8}));

    dynamic_array<UInt8> written(kMemSerialization);
    WriteObjectToBuffer(*m_Manager, written, 0);
    StoredBytes expected;
    // The final zero is the count of assembly names, as none were set. The 24 bytes are already
    // aligned, so no padding follows.
    expected.Int(2).Int(-20).Int(0).Int(8).Int(0).Int(0);
    ASSERT_EQ(written.size(), expected.bytes.size());
    EXPECT_EQ(std::memcmp(written.data(), expected.bytes.data(), written.size()), 0);
}

namespace
{
// The manager's version-1 stored form: the game's own assemblies in a set after the names.
struct MonoManagerVersion1
{
    // The same type name as the current class, so the type tree describes an older layout of
    // MonoManager and not some other type.
    static const char* GetTypeString() { return "MonoManager"; }
    // The order of these transfers is the order of the stored bytes. The field names matter as
    // well, because the reader matches stored fields to the current ones by name.
    template <class TransferFunction> void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(1);
        TRANSFER(m_Scripts);
        TRANSFER(m_AssemblyNames);
        TRANSFER(m_CustomDlls);
        transfer.Align();
    }
    EngineSet<PPtr<MonoScript>> m_Scripts;
    EngineVector<EngineString> m_AssemblyNames;
    EngineSet<EngineString> m_CustomDlls;
};
} // namespace

TEST_F(MonoManagerStoredFormTest, Version1ReadsByNameAndFoldsTheCustomAssembliesIntoTheNames)
{
    MonoManagerVersion1 old;
    old.m_Scripts = {PPtr<MonoScript>(-20), PPtr<MonoScript>(8)};
    old.m_AssemblyNames = {"Engine.dll", "Old.dll", "Game.dll"};
    old.m_CustomDlls = {"Plugin.dll", "Game.dll", "Extra.dll"};
    // The tree and the bytes both come from the one Transfer above, so the description cannot
    // disagree with the data it describes.
    TypeTree tree;
    TypeTreeBuilder builder(tree, 0);
    builder.Transfer(old, "Base");
    EXPECT_EQ(tree.m_Version, 1);
    dynamic_array<UInt8> bytes(kMemSerialization);
    MemoryCacheWriter sink(bytes);
    BinaryWrite writer(0);
    writer.GetCache().Init(&sink);
    writer.Transfer(old, "Base");
    // Writing has to be completed before the buffer's size and contents are used for reading.
    ASSERT_TRUE(writer.GetCache().CompleteWriting());

    SetNames({"Stale.dll"});
    MemoryCacheReader source(bytes);
    SafeBinaryRead reader;
    reader.Init(tree, 0, bytes.size(), 0);
    reader.GetCache().Init(source, 0, bytes.size());
    LogCapture log;
    m_Manager->TransferSafeRead(reader);
    // The reader must end exactly at the end of the data, past the custom set and the final
    // alignment, though the current form no longer stores that set.
    EXPECT_EQ(reader.End(), bytes.size());
    EXPECT_EQ(log.Text(), "");
    // Engine.dll and Old.dll give way to the engine name and the empty name, and Game.dll keeps
    // index 2. The set sorts as Extra, Game, Plugin; Game.dll is skipped as already present and
    // the other two are appended.
    EXPECT_EQ(m_Manager->GetAssemblyNames(),
              (EngineVector<EngineString>{"TavixEngine.dll", "", "Game.dll", "Extra.dll", "Plugin.dll"}));

    // Written back, it is version 2 again: the scripts, then the upgraded names and no custom set.
    StoredBytes expected;
    expected.Int(2).Int(-20).Int(0).Int(8).Int(0);
    // 20 bytes of scripts and 66 of names make 86, so two zero bytes are added to reach 88.
    expected.Int(5).Text("TavixEngine.dll").Text("").Text("Game.dll").Text("Extra.dll").Text("Plugin.dll").Pad();
    dynamic_array<UInt8> written(kMemSerialization);
    WriteObjectToBuffer(*m_Manager, written, 0);
    ASSERT_EQ(written.size(), expected.bytes.size());
    EXPECT_EQ(std::memcmp(written.data(), expected.bytes.data(), written.size()), 0);
}

namespace
{
// Matches on a part of the name, so a prefix or an ending around it does no harm. Null means that
// this lookup does not know the library.
const char* FindTestPlugin(const char* libraryName)
{
    return std::strstr(libraryName, "TavixTestPluginByLookup") != nullptr ? TAVIX_TEST_PLUGIN : nullptr;
}
} // namespace

TEST_F(MonoManagerTest, ScriptImportsFindNativePluginsThroughThePlayersLookup)
{
    // Static, because the player is given a pointer to the hooks, which must stay valid for as
    // long as they are set.
    static const NativePluginHooks kHooks = {&FindTestPlugin};
    SetNativePluginHooks(&kHooks);
    SetNames({"TavixEngine.dll", "", "TestGame.dll"});
    ASSERT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);
    MonoClass* probe = m_Manager->FindClassInAnyAssembly("Probe", "");
    ASSERT_NE(probe, nullptr);
    MonoMethod* call = gMono.mono_class_get_method_from_name(probe, "CallPlugin", 1);
    ASSERT_NE(call, nullptr);
    int value = 21;
    // Mono takes a value-type argument as a pointer to the value, so the array holds the address
    // of the int.
    void* arguments[] = {&value};
    MonoObject* exception = nullptr;
    MonoObject* result = gMono.mono_runtime_invoke(call, nullptr, arguments, &exception);
    // The hooks are removed before the assertions: a failing ASSERT returns from the test at once
    // and would leave them set for the tests that follow.
    SetNativePluginHooks(nullptr);
    ASSERT_EQ(exception, nullptr);
    ASSERT_NE(result, nullptr);
    // The int comes back as a boxed object and has to be unboxed. Passing 21 must give 42.
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(result)), 42);
}

// A game's scripts may use the system libraries that its "Mono" folder holds beside the core library: the runtime
// finds System.dll and System.Core.dll there when a script first needs them.
TEST_F(MonoManagerTest, ScriptsUseTheSystemLibrariesOfTheMonoFolder)
{
    SetNames({"TavixEngine.dll", "", "SystemLibraries.dll"});
    ASSERT_EQ(m_Manager->ReloadAssembly(m_Manager->BuildAssemblyMask()), kAllAssembliesLoaded);
    MonoClass* user = m_Manager->FindClassInAnyAssembly("SystemLibraryUser", "");
    ASSERT_NE(user, nullptr);
    MonoMethod* sum = gMono.mono_class_get_method_from_name(user, "SumOfEvenSquares", 1);
    ASSERT_NE(sum, nullptr);
    int count = 10;
    void* arguments[] = {&count};
    MonoObject* exception = nullptr;
    MonoObject* result = gMono.mono_runtime_invoke(sum, nullptr, arguments, &exception);
    ASSERT_EQ(exception, nullptr);
    ASSERT_NE(result, nullptr);
    // The squares of 2, 4, 6, 8 and 10, together 220. The last term shows that the count of 10 is
    // itself included.
    EXPECT_EQ(*static_cast<int*>(gMono.mono_object_unbox(result)), 4 + 16 + 36 + 64 + 100);
}
