/*
 * Exercises game objects and their components: lookup, attaching and removing, layers, tags,
 * activation, destruction, and the repairs done by CheckConsistency and by an awake after reading.
 * A test builds its objects with NewGameObject and Add, acts on them, then compares either their
 * state or the strings gathered in Events(). That log is shared by all components, so it is
 * cleared just before the step being measured. The second fixture extends the first with
 * persistent manager hooks backed by a FakeFile member, which lets a test decide which instance
 * IDs count as stored.
 */
#include "Runtime/GameCode/Tests/GameObjectTestSupport.h"
#include "Testing/LogCapture.h"

#include <algorithm>

using namespace gameobjecttest;

namespace
{
// LogCapture::Holds matches this source together with the text. The component's own repair message
// comes from another source, so the last test spells that path out.
constexpr const char* kSource = "Runtime/GameCode/GameObject";

// Handlers that record which component got which message, with the argument's type.
void RecordLayers(Object* receiver, int, MessageArgument* argument)
{
    // The cast is unchecked. It holds because both handlers are registered for Recorder alone, and
    // Recorder derives from RecordingComponent. The same goes for RecordDidAdd.
    static_cast<RecordingComponent*>(receiver)->Record("layers" + std::to_string(argument->m_Type));
}
// The new component travels as the argument's reference, so the receiver can log its class next to
// the argument type: attaching a Recorder to object "A" gives "A:addedRecorder2".
void RecordDidAdd(Object* receiver, int, MessageArgument* argument)
{
    Object* added = static_cast<Object*>(argument->GetReference());
    static_cast<RecordingComponent*>(receiver)->Record(std::string("added") + Object::ClassNameOfObject(added) +
                                                       std::to_string(argument->m_Type));
}

class GameObjectComponentsTest : public GameObjectTest
{
protected:
    // Runs inside the base SetUp, while message handling is being set up. The last argument is the
    // argument type a handler expects: 0 for the layer message, Component's class ID for the added
    // one. Renderers and transforms get no handler here, so they log neither message.
    void RegisterHandlers() override
    {
        AddClassMessageHandler(Recorder::kClassID, kOnLayersChanged, &RecordLayers, 0);
        AddClassMessageHandler(Recorder::kClassID, kOnDidAddComponent, &RecordDidAdd, Component::kClassID);
    }
    // The objects of the active list, front to back.
    static std::vector<GameObject*> Members(const List<GameObject>& list)
    {
        // Copying the addresses out lets a test compare the whole list, order included, in one
        // expectation.
        std::vector<GameObject*> members;
        for (GameObject& gameObject : list)
            members.push_back(&gameObject);
        return members;
    }
};

TEST_F(GameObjectComponentsTest, FindsByExactAndDerivedClassInListOrder)
{
    GameObject* go = NewGameObject("A");
    FakeTransform* transform = Add<FakeTransform>(*go);
    FakeRenderer* renderer = Add<FakeRenderer>(*go);

    EXPECT_EQ(go->FindComponentExact(FakeTransform::kClassID), transform);
    EXPECT_EQ(go->FindComponentExact(FakeRenderer::kClassID), renderer);
    // Both entries derive from Component, so the first in the list wins. The exact search for the
    // same ID further down gives null, because an entry carries the concrete class of its
    // component.
    EXPECT_EQ(go->FindComponentDerived(Component::kClassID), transform);
    EXPECT_EQ(go->FindComponent<FakeRenderer>(), renderer);
    EXPECT_EQ(go->FindComponentExact(Component::kClassID), nullptr);
    EXPECT_EQ(go->FindComponentExact(Recorder::kClassID), nullptr);
    EXPECT_EQ(go->IndexOfComponent(renderer), 1);
    EXPECT_EQ(go->IndexOfComponent(nullptr), -1);
    EXPECT_EQ(go->GetComponentClassIDAtIndex(0), FakeTransform::kClassID);

    GameObject* empty = NewGameObject("B");
    EXPECT_EQ(empty->FindComponentDerived(Component::kClassID), nullptr);
}

TEST_F(GameObjectComponentsTest, AMatchingEntryThatNamesNothingGivesNullAndEndsTheSearch)
{
    GameObject* go = NewGameObject("A");
    // Pushed straight into the list, because AttachComponent needs a real object. The dead entry
    // gets index 0 and the live renderer index 1.
    ComponentEntry dead{FakeRenderer::kClassID, {}};
    dead.component.SetInstanceID(-5000); // a run-time ID nobody holds
    go->GetComponentList().push_back(dead);
    Add<FakeRenderer>(*go);

    // The search stops at the first entry whose class matches, even if its reference yields null.
    // The live renderer at index 1 is therefore not returned, by either kind of search.
    EXPECT_EQ(go->FindComponentExact(FakeRenderer::kClassID), nullptr);
    EXPECT_EQ(go->FindComponentDerived(Component::kClassID), nullptr);
    // A failed lookup counts as resolved too, so IsResolved does not tell whether there is an
    // object behind the reference.
    EXPECT_TRUE(go->GetComponentList()[0].component.IsResolved());
}

TEST_F(GameObjectComponentsTest, AReferenceToAnObjectOfAnotherClassResolvesToNull)
{
    GameObject* go = NewGameObject("A");
    GameObject* other = NewGameObject("B");
    LazyObjectPtr<Component> wrong;
    wrong.SetInstanceID(other->GetInstanceID());
    EXPECT_EQ(wrong.GetInstanceID(), other->GetInstanceID());
    // Get looks the ID up and finds a GameObject where a Component is wanted. Besides returning
    // null it resets the stored ID to 0, so the check of the original ID has to come before this
    // line.
    EXPECT_EQ(wrong.Get(), nullptr);
    EXPECT_EQ(wrong.GetInstanceID(), 0);

    Recorder* recorder = Add<Recorder>(*go);
    LazyObjectPtr<Component> right;
    right.SetInstanceID(recorder->GetInstanceID());
    // Setting an ID only stores it; the first Get does the lookup. This check would fail if it
    // came after that call.
    EXPECT_FALSE(right.IsResolved());
    EXPECT_EQ(right.Get(), recorder);
    EXPECT_TRUE(right.IsResolved());
    EXPECT_EQ(right.GetInstanceID(), recorder->GetInstanceID());
}

TEST_F(GameObjectComponentsTest, AttachGivesFlagsOwnerAwakeAndTellsTheComponents)
{
    GameObject* go = NewGameObject("A");
    // Set before anything is attached, so a component can only have the value 4 by taking it over
    // during AttachComponent.
    go->SetHideFlags(4);
    Recorder* first = Add<Recorder>(*go);
    EXPECT_EQ(first->ResolveGameObject(), go);
    EXPECT_EQ(first->GetHideFlags(), 4);

    go->MakeActive();
    Events().clear();
    Recorder* second = NewObject<Recorder>();
    // Both recorders sit on "A" and would log under the same name; the label tells their events
    // apart.
    second->m_Label = "second";
    go->AttachComponent(*second);
    // Awake (mode 8 as the object is active) comes before the message, which reaches every supporting component,
    // the new one included, with the component as a Component argument; then the mask, stale since the
    // activation, is recomputed and told.
    EXPECT_EQ(Events(), (std::vector<std::string>{"second:awake8", "A:addedRecorder2", "second:addedRecorder2",
                                                  "A:mask0", "second:mask0"}));
    EXPECT_EQ(go->GetComponentAtIndex(1), second);
    EXPECT_EQ(second->GetHideFlags(), 4);
}

TEST_F(GameObjectComponentsTest, AttachToAnInactiveObjectAwakesWithModeZero)
{
    GameObject* go = NewGameObject("A");
    Add<Recorder>(*go);
    // Unlike on an active object, no mask event follows the message here.
    EXPECT_EQ(Events(), (std::vector<std::string>{"A:awake0", "A:addedRecorder2"}));
}

TEST_F(GameObjectComponentsTest, RemoveKeepsTheOrderAndDetachesSilently)
{
    GameObject* go = NewGameObject("A");
    Recorder* a = Add<Recorder>(*go);
    FakeRenderer* b = Add<FakeRenderer>(*go);
    FakeTransform* c = Add<FakeTransform>(*go);
    Events().clear();

    // Removal closes the gap instead of swapping in the last entry: b moves from index 1 to 0 and
    // c from 2 to 1. The removed component loses its owner but stays alive, with no deactivate or
    // destroyed event.
    go->RemoveComponentAt(0);
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentAtIndex(0), b);
    EXPECT_EQ(go->GetComponentAtIndex(1), c);
    EXPECT_EQ(a->ResolveGameObject(), nullptr);
    EXPECT_TRUE(Events().empty());
}

TEST_F(GameObjectComponentsTest, LayerOutsideZeroToThirtyOneIsRefused)
{
    struct Case
    {
        UInt32 layer;
        bool accepted;
    };
    // The two ends of the range and the first value past it. UInt32(-1) is 4294967295, which a
    // check on a signed value would take for -1 and miss if it only tested the upper limit.
    const Case cases[] = {{31, true}, {32, false}, {UInt32(-1), false}, {0, true}};
    GameObject* go = NewGameObject("A");
    Add<Recorder>(*go);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.layer);
        // Starts every round from 7, a value none of the cases uses, so a refused layer is seen to
        // leave the old one in place. This call sends a message as well, so it has to come before
        // the log is cleared.
        go->SetLayer(7);
        LogCapture log;
        Events().clear();
        go->SetLayer(c.layer);
        EXPECT_EQ(go->GetLayer(), c.accepted ? c.layer : 7u);
        EXPECT_EQ(
            log.Holds("A game object can only be in one layer. The layer needs to be in the range [0...31]", kSource),
            !c.accepted);
        EXPECT_EQ(Events(), c.accepted ? std::vector<std::string>{"A:layers0"} : std::vector<std::string>{});
    }
    Events().clear();
    go->SetLayer(0); // unchanged value: the message still goes out
    EXPECT_EQ(Events(), std::vector<std::string>{"A:layers0"});
}

TEST_F(GameObjectComponentsTest, TagChoosesTheActiveListOnlyWhileActive)
{
    ActiveGameObjectLists& lists = GetActiveGameObjectList();
    GameObject* go = NewGameObject("A");
    GameObject* other = NewGameObject("B");
    // Activated first, so the untagged list already has a member and the later check can tell
    // appending from prepending.
    other->MakeActive();

    // On an inactive object the tag is only stored. The list is chosen from it when MakeActive
    // runs.
    go->SetTag(5);
    EXPECT_EQ(go->GetTag(), 5u);
    EXPECT_FALSE(go->GetActiveListNode().is_attached());

    go->MakeActive();
    EXPECT_EQ(Members(lists.tagged), std::vector<GameObject*>{go});
    EXPECT_EQ(Members(lists.untagged), std::vector<GameObject*>{other});

    // On an active object the change moves the node between the lists at once, without a new
    // activation.
    go->SetTag(0); // moves to the end of the untagged list
    EXPECT_TRUE(lists.tagged.empty());
    EXPECT_EQ(Members(lists.untagged), (std::vector<GameObject*>{other, go}));

    go->MakeInactive(kDeactivateByCode);
    EXPECT_EQ(Members(lists.untagged), std::vector<GameObject*>{other});
}

TEST_F(GameObjectComponentsTest, ComponentNameIsTheGameObjectsOrItsClassName)
{
    // Without a game object there is nowhere to keep a name: GetName falls back to the class name
    // and SetName has no effect.
    FakeTransform* loose = NewObject<FakeTransform>();
    EXPECT_STREQ(loose->GetName(), "Transform");
    loose->SetName("ignored");
    EXPECT_STREQ(loose->GetName(), "Transform");

    GameObject* go = NewGameObject("Player");
    Recorder* recorder = Add<Recorder>(*go);
    EXPECT_STREQ(recorder->GetName(), "Player");
    // An attached component passes the new name on, so this renames the game object itself.
    recorder->SetName("Hero");
    EXPECT_STREQ(go->GetName(), "Hero");
}

TEST_F(GameObjectComponentsTest, HideFlagsReachEveryComponent)
{
    GameObject* go = NewGameObject("A");
    Recorder* a = Add<Recorder>(*go);
    FakeRenderer* b = Add<FakeRenderer>(*go);
    // The components were attached while the flags were still unset, so the values below come from
    // SetHideFlags passing them on, not from attaching.
    go->SetHideFlags(4);
    EXPECT_EQ(go->GetHideFlags(), 4);
    EXPECT_EQ(a->GetHideFlags(), 4);
    EXPECT_EQ(b->GetHideFlags(), 4);
}

TEST_F(GameObjectComponentsTest, ClearAfterCopyDropsTheLinksNotTheComponents)
{
    GameObject* go = NewGameObject("A");
    go->SetHideFlags(1);
    Recorder* recorder = Add<Recorder>(*go);
    // Each side drops its own link and hide flags: first the component forgets its owner, then the
    // game object empties its list. The lookup by instance ID at the end shows that the component
    // itself still exists.
    recorder->ClearAfterCopy();
    EXPECT_EQ(recorder->ResolveGameObject(), nullptr);
    EXPECT_EQ(recorder->GetHideFlags(), 0);

    go->ClearAfterCopy();
    EXPECT_EQ(go->GetComponentCount(), 0);
    EXPECT_EQ(go->GetHideFlags(), 0);
    EXPECT_EQ(Object::FindByInstanceID(recorder->GetInstanceID()), recorder);
}

TEST_F(GameObjectComponentsTest, WillDestroyDeactivatesThenWarnsEachComponent)
{
    GameObject* go = NewGameObject("A");
    Add<Recorder>(*go);
    Add<FakeRenderer>(*go);
    go->MakeActive();
    Events().clear();

    // Works in two passes over the list: both components are deactivated before either hears that
    // it will be destroyed. Going component by component would interleave the two kinds of event.
    go->WillDestroy();
    EXPECT_TRUE(go->IsBeingDestroyed());
    EXPECT_FALSE(go->IsActive());
    EXPECT_FALSE(go->GetActiveListNode().is_attached());
    EXPECT_EQ(Events(), (std::vector<std::string>{"A:deactivate3", "A:deactivate3", "A:destroyed", "A:destroyed"}));
    // A game object being destroyed keeps no mask.
    go->InvalidateMessageMask();
    EXPECT_EQ(go->GetMessageMask(), -1);
}

// Consistency repairs after reading. The stand-in file holds the IDs in `available`; loading one gives null
// unless a component was staged for it.
struct FakeFile
{
    std::vector<SInt32> available;
    std::vector<std::pair<SInt32, Object*>> staged;
};
// The hooks are plain function pointers and cannot carry a fixture, so they reach the current
// test's file through this pointer. They dereference it unchecked, so it must be set whenever they
// are installed.
FakeFile* s_File = nullptr;

Object* FakeLoad(SInt32 instanceID)
{
    for (auto& [id, object] : s_File->staged)
        if (id == instanceID)
            return object;
    return nullptr;
}
// Answers apart from FakeLoad, so an ID can be present in the file and still load as null. That
// separates entry 4002 from entry 4000 in the repair test.
bool FakeAvailable(SInt32 instanceID)
{
    return std::find(s_File->available.begin(), s_File->available.end(), instanceID) != s_File->available.end();
}
const PersistentManagerHooks kFileHooks = {&FakeLoad, nullptr, &FakeAvailable, nullptr, nullptr, nullptr};

class GameObjectConsistencyTest : public GameObjectComponentsTest
{
protected:
    // The registry comes first, then the file pointer, and the hooks last, since they read through
    // that pointer.
    void SetUp() override
    {
        GameObjectComponentsTest::SetUp();
        s_File = &m_File;
        SetPersistentManagerHooks(&kFileHooks);
    }
    // The base TearDown destroys the leftover objects while the hooks are still installed and
    // removes them afterwards. The pointer is therefore cleared only once that has finished.
    void TearDown() override
    {
        GameObjectComponentsTest::TearDown();
        s_File = nullptr;
    }
    // Appends an entry as a reader stores it: unresolved.
    static void AddReadEntry(GameObject& go, SInt32 classID, SInt32 instanceID)
    {
        // Bypasses AttachComponent on purpose: the component's owner and hide flags stay as they
        // were and no event is logged, which leaves the inconsistencies the repairs have to find.
        ComponentEntry entry{classID, {}};
        entry.component.SetInstanceID(instanceID);
        go.GetComponentList().push_back(entry);
    }
    FakeFile m_File;
};

// The list starts as transform, orphan, 4000, stolen, 4002 and ends as transform, orphan. An entry
// whose component has no owner is adopted; one that cannot be loaded, or whose component belongs
// to another object, is dropped. Four broken entries give four log messages.
TEST_F(GameObjectConsistencyTest, RepairsEveryKindOfBrokenEntry)
{
    GameObject* go = NewGameObject("Read");
    GameObject* elsewhere = NewGameObject("Elsewhere");
    FakeTransform* transform = Add<FakeTransform>(*go);
    Recorder* orphan = NewObject<Recorder>();             // lost its back reference
    FakeRenderer* stolen = Add<FakeRenderer>(*elsewhere); // belongs to another object
    AddReadEntry(*go, Recorder::kClassID, orphan->GetInstanceID());
    AddReadEntry(*go, FakeRenderer::kClassID, 4000); // in no file: cannot be loaded
    AddReadEntry(*go, FakeRenderer::kClassID, stolen->GetInstanceID());
    AddReadEntry(*go, Recorder::kClassID, 4002); // in the file, but loading gives nothing
    m_File.available = {4002};

    LogCapture log;
    go->CheckConsistency();

    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentAtIndex(0), transform);
    EXPECT_EQ(go->GetComponentAtIndex(1), orphan);
    EXPECT_EQ(orphan->ResolveGameObject(), go);
    EXPECT_EQ(stolen->ResolveGameObject(), elsewhere);
    // The owner keeps its component, but the repair does leave a trace on it: its hide flags are
    // changed.
    EXPECT_EQ(stolen->GetHideFlags(), 13);
    EXPECT_TRUE(
        log.Holds("Component MeshRenderer could not be loaded when loading game object. Cleaning up!", kSource));
    EXPECT_TRUE(log.Holds("Component (Recorder) has a broken GameObject reference. Fixing!", kSource));
    EXPECT_TRUE(log.Holds("Failed to load component (MeshRenderer)! Removing it!", kSource));
    EXPECT_TRUE(log.Holds("Failed to load component (Recorder)! Removing it!", kSource));
    EXPECT_EQ(log.Entries(), 4u);
}

// Here the repair is started by the awake mode. The list goes from transform, transform, shared,
// orphan to transform, orphan, with one message for each of the three read entries.
TEST_F(GameObjectConsistencyTest, AwakeAfterAReadDropsSharedAndRepeatedEntriesAndRenumbersTheRest)
{
    GameObject* go = NewGameObject("Read");
    GameObject* elsewhere = NewGameObject("Elsewhere");
    FakeTransform* transform = Add<FakeTransform>(*go);
    FakeRenderer* shared = Add<FakeRenderer>(*elsewhere);
    Recorder* orphan = NewObject<Recorder>();
    AddReadEntry(*go, FakeTransform::kClassID, transform->GetInstanceID()); // listed twice
    AddReadEntry(*go, FakeRenderer::kClassID, shared->GetInstanceID());     // another object's
    AddReadEntry(*go, FakeRenderer::kClassID, orphan->GetInstanceID());     // under another class

    LogCapture log;
    go->AwakeObject(kAwakeReadOnMainThread);

    ASSERT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(go->GetComponentAtIndex(0), transform);
    EXPECT_EQ(go->GetComponentAtIndex(1), orphan);
    // The entry was read with the renderer's class ID and now carries that of the real object.
    // Searches go by the stored ID, so without this the recorder would be found as a renderer, and
    // not as a Recorder.
    EXPECT_EQ(go->GetComponentClassIDAtIndex(1), Recorder::kClassID);
    EXPECT_EQ(go->FindComponent<FakeRenderer>(), nullptr);
    EXPECT_EQ(orphan->ResolveGameObject(), go);
    EXPECT_EQ(shared->ResolveGameObject(), elsewhere);
    EXPECT_EQ(elsewhere->GetComponentAtIndex(0), shared);
    const std::string text = log.Text();
    EXPECT_NE(text.find("Component (Transform) belongs to another game object or is listed twice. Removing it!"),
              std::string::npos);
    EXPECT_NE(text.find("Component (MeshRenderer) belongs to another game object or is listed twice. Removing it!"),
              std::string::npos);
    EXPECT_NE(text.find("Component (Recorder) is stored as MeshRenderer. Fixing!"), std::string::npos);
    EXPECT_EQ(log.Entries(), 3u);

    // Game objects made or activated in code keep their lists as they are.
    go->GetComponentList().push_back(go->GetComponentList()[0]);
    go->AwakeObject(kAwakeFromCode);
    EXPECT_EQ(go->GetComponentCount(), 3);
    // Takes the deliberate duplicate out again, so that teardown does not meet a component listed
    // twice.
    go->GetComponentList().pop_back();
}

TEST_F(GameObjectConsistencyTest, AGameObjectWithoutTransformGetsExactlyOneAtTheEnd)
{
    GameObject* go = NewGameObject("Read");
    Add<Recorder>(*go);
    LogCapture log;
    go->CheckConsistency();
    ASSERT_EQ(go->GetComponentCount(), 2);
    // The new transform is appended, so the recorder keeps index 0.
    EXPECT_EQ(go->GetComponentClassIDAtIndex(1), FakeTransform::kClassID);
    EXPECT_EQ(go->GetComponentAtIndex(1)->ResolveGameObject(), go);
    EXPECT_TRUE(log.Holds("Transform component could not be found on game object. Adding one!", kSource));

    go->CheckConsistency(); // now complete: nothing more
    EXPECT_EQ(go->GetComponentCount(), 2);
    EXPECT_EQ(log.Entries(), 1u);
}

TEST_F(GameObjectConsistencyTest, TheRegisteredProducerMakesTheMissingTransform)
{
    // The producer below must convert to a plain function pointer and so cannot capture; a static
    // is how it reports back. It outlives one run of the test, hence the clear.
    static std::vector<SInt32> produced;
    produced.clear();
    static const ComponentProducerHooks kHooks = {[](GameObject& gameObject, SInt32 classID) -> Component*
                                                  {
                                                      produced.push_back(classID);
                                                      return Add<FakeTransform>(gameObject);
                                                  }};
    SetComponentProducerHooks(&kHooks);
    GameObject* go = NewGameObject("Read");
    go->CheckConsistency();
    EXPECT_EQ(produced, std::vector<SInt32>{FakeTransform::kClassID});
    // The producer has already attached what it made, through Add. A count of 1 shows that the
    // repair does not attach it a second time.
    EXPECT_EQ(go->GetComponentCount(), 1);
}

TEST_F(GameObjectConsistencyTest, AComponentMissingFromItsGameObjectsListAttachesItself)
{
    GameObject* go = NewGameObject("A");
    Add<FakeTransform>(*go);
    Recorder* recorder = NewObject<Recorder>();
    // Sets only the link from component to game object. The game object's list still lacks the
    // recorder, and CheckConsistency on the component adds it at index 1, after the transform.
    recorder->GetGameObjectPtr().SetInstanceID(go->GetInstanceID());

    LogCapture log;
    recorder->CheckConsistency();
    EXPECT_EQ(go->IndexOfComponent(recorder), 1);
    EXPECT_TRUE(log.Holds("CheckConsistency: GameObject does not reference component Recorder. Fixing.",
                          "Runtime/GameCode/Component"));

    recorder->CheckConsistency(); // listed now: unchanged
    EXPECT_EQ(go->GetComponentCount(), 2);

    Recorder* loose = NewObject<Recorder>();
    loose->CheckConsistency(); // no game object: left alone
    EXPECT_EQ(loose->ResolveGameObject(), nullptr);
    EXPECT_EQ(log.Entries(), 1u);
}
} // namespace
