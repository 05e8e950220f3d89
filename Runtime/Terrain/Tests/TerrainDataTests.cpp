/*
 * Checks how a terrain asset is stored and loaded, and how it tells its users about changes. The
 * storage tests fill an asset, pass its bytes through the readers and compare the copies, or
 * damage one byte and watch the asset recover when it awakes. The user tests treat users as a set
 * of instance IDs, then let a message handler change that set, or destroy the asset, in the middle
 * of a notification. That handler is steered through static fields, which the test must set before
 * it calls UpdateUsers.
 */
#include "Runtime/Terrain/TerrainData.h"

#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GameCode/GameObject.h"
#include "Runtime/Terrain/Tests/TerrainTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"
#include "Testing/StandInClasses.h"

#include <string>
#include <utility>
#include <vector>

using namespace transfertest;

namespace
{
using TerrainDataTest = TerrainAssetTest;

// A terrain asset with something in every part of its stored form.
TerrainData* FilledTerrainData()
{
    // The values are mostly distinct and differ from axis to axis, so that a swapped, skipped or
    // reordered field shows up in a comparison.
    TerrainData* data = TerrainAssetTest::NewTerrainData();
    data->SetName("Hills");
    Heightmap& heightmap = data->GetHeightmap();
    // A request for 51 ends as a grid of 65 x 65 samples, which is why the height buffer below has
    // 65 * 65 elements.
    heightmap.SetResolution(51);
    heightmap.SetSize(Vector3f(200.0f, 30.0f, 100.0f));
    std::vector<float> heights(65 * 65);
    // The pattern repeats every 97 samples, not every 65, so rows differ: row 0 starts at 0, row 1
    // at 65 / 97 and row 2 at 33 / 97.
    for (std::size_t i = 0; i < heights.size(); ++i)
        heights[i] = float(i % 97) / 97.0f;
    heightmap.SetHeights(0, 0, 65, 65, heights.data(), false);
    SplatDatabase& splats = data->GetSplatDatabase();
    splats.SetAlphamapResolution(16);
    splats.SetBaseMapResolution(16);
    // Layer 0 keeps its defaults while the other two each change a different field.
    EngineVector<SplatPrototype> layers(3);
    layers[1].tileSize = Vector2f(7.0f, 9.0f);
    layers[2].tileOffset = Vector2f(1.5f, 2.5f);
    splats.SetSplatPrototypes(layers);
    TreeInstance tree;
    tree.position = Vector3f(0.25f, 0.0f, 0.75f);
    // Four different bytes in each colour make a reversed byte order visible.
    tree.color = ColorRGBA32(1, 2, 3, 4);
    tree.lightmapColor = ColorRGBA32(200, 150, 100, 50);
    tree.index = 0;
    // The instance's index 0 refers to the single prototype added on the next line.
    data->GetTreeDatabase().GetInstances().push_back(tree);
    data->GetTreeDatabase().GetTreePrototypes().push_back(TreePrototype());
    return data;
}
} // namespace

TEST_F(TerrainDataTest, StoredFormRoundTripsThroughEveryReader)
{
    TerrainData* source = FilledTerrainData();
    // The factory gives each reader a fresh, empty asset to read into, so nothing can carry over
    // from one copy to the next.
    RoundTrip<TerrainData> trip =
        RoundTripThroughEveryReader(*source, [] { return NewResetObject<TerrainData>(kMemTerrain); });
    trip.ForEachCopy(
        [&](TerrainData& copy)
        {
            // Written again, the copy gives the very bytes it was read from.
            EXPECT_EQ(Store(copy).bytes, trip.stored.bytes);
            const Heightmap& heightmap = copy.GetHeightmap();
            EXPECT_EQ(heightmap.GetWidth(), 65);
            EXPECT_EQ(heightmap.GetSize(), Vector3f(200.0f, 30.0f, 100.0f));
            // Raw heights are compared because they are the stored samples, with no conversion to
            // world units in between.
            EXPECT_EQ(heightmap.GetRawHeight(3, 4), source->GetHeightmap().GetRawHeight(3, 4));
            EXPECT_EQ(copy.GetSplatDatabase().GetDepth(), 3);
            EXPECT_EQ(copy.GetSplatDatabase().GetSplatPrototypes()[1].tileSize, Vector2f(7.0f, 9.0f));
            // This has to be an ASSERT, since element 0 is read next.
            ASSERT_EQ(copy.GetTreeDatabase().GetInstances().size(), 1u);
            // Colours of trees are four bytes in file order, in either byte order.
            const TreeInstance& tree = copy.GetTreeDatabase().GetInstances()[0];
            EXPECT_EQ(tree.color.GetUInt32(), ColorRGBA32(1, 2, 3, 4).GetUInt32());
            EXPECT_EQ(tree.lightmapColor.GetUInt32(), ColorRGBA32(200, 150, 100, 50).GetUInt32());
        });
}

TEST_F(TerrainDataTest, LoadedAssetWithABadGridLoadsFlatAndCompletesItsAlphaTextures)
{
    TerrainData* source = FilledTerrainData();
    // Only the stored bytes are altered; the source asset stays whole.
    StoredForm stored = Store(*source);
    // m_Levels follows m_Width and m_Height right before the scale at the end of the record: claim 3 levels.
    const std::size_t levelsAt = stored.bytes.size() - 12 - 4;
    // Confirms that the offset, 12 bytes of scale and 4 of level count back from the end, still
    // lands on the level count. The value 2 sits in the first of its four bytes, so changing that
    // byte alone turns it into 3, which no longer fits 65 samples.
    ASSERT_EQ(stored.bytes[levelsAt], 2);
    stored.bytes[levelsAt] = 3;

    TerrainData* loaded = NewResetObject<TerrainData>(kMemTerrain);
    // Reading succeeds despite the bad count. The damage is found in AwakeObject, so the log is
    // captured from there.
    ASSERT_TRUE(ReadThrough(Reader::kBinary, *loaded, stored));
    LogCapture log;
    loaded->AwakeObject(kAwakeReadOnMainThread);
    EXPECT_EQ(log.Count("Terrain heightmap of 65 x 65 samples at 3 levels is damaged; it is loaded flat.",
                        "Runtime/Terrain/Heightmap"),
              1u);
    // The asset does not keep its stored 65 samples at height 0; it falls back to a grid of 33.
    EXPECT_EQ(loaded->GetHeightmap().GetWidth(), 33);
    EXPECT_EQ(loaded->GetHeightmap().GetInterpolatedHeight(0.5f, 0.5f), 0.0f);
    // The alpha textures named in the file do not exist here: new ones take their places.
    EXPECT_NE(loaded->GetSplatDatabase().GetAlphaTexture(0), nullptr);
    // The replaced alpha textures leave no base map rebuild pending once the asset is awake.
    EXPECT_FALSE(loaded->GetSplatDatabase().IsBasemapDirty());
}

TEST_F(TerrainDataTest, UsersAreASetOfInstanceIDs)
{
    // Null goes through the same calls as a real user: adding it twice and removing it twice must
    // both be harmless, and the last removal leaves no entry behind.
    TerrainData* data = NewTerrainData();
    EXPECT_FALSE(data->HasUser(nullptr));
    data->AddUser(nullptr);
    data->AddUser(nullptr);
    EXPECT_TRUE(data->HasUser(nullptr));
    data->RemoveUser(nullptr);
    data->RemoveUser(nullptr);
    EXPECT_FALSE(data->HasUser(nullptr));
    // Users that do not exist are skipped.
    data->AddUser(nullptr);
    // There is nothing to compare here: the test passes if the walk gets past an entry with no
    // object behind it.
    data->UpdateUsers(kTerrainChangedHeightmap);
}

namespace
{
// A component whose "OnTerrainChanged" handler changes the asset it hears from: it adds a user, removes itself or
// the other user, or destroys the asset, while the asset is telling its users.
class UserChanger : public StandIn<Component, 1330, "TerrainUserChanger", kConcreteClass, UserChanger>
{
public:
    using StandIn::StandIn;
    enum Action
    {
        kAddThird,
        kRemoveSelf,
        kRemoveOther,
        kDestroyAsset
    };

    // Runs inside the asset's UpdateUsers, with the change flag as the message's integer argument.
    static void OnTerrainChanged(Object* receiver, int, MessageArgument* argument)
    {
        GameObject& self = static_cast<UserChanger*>(receiver)->GetGameObject();
        // Recorded before acting, because destroying the asset calls back into this handler. The
        // nested calls then find two or more entries and return without acting again.
        s_Heard.push_back({self.GetName(), argument->GetInt()});
        // Only the first user to hear acts.
        if (s_Heard.size() != 1)
            return;
        // The asset is found through its ID, as the message itself carries only the change flag.
        TerrainData* data = PPtr<TerrainData>(s_DataID);
        switch (s_Action)
        {
        case kAddThird:
            data->AddUser(s_Third);
            break;
        case kRemoveSelf:
            data->RemoveUser(&self);
            break;
        case kRemoveOther:
            // Removes whichever of the two is not the receiver, as either may be told first.
            data->RemoveUser(&self == s_First ? s_Second : s_First);
            break;
        case kDestroyAsset:
            // The asset is gone when this returns, although its UpdateUsers is still on the call
            // stack.
            DestroyObjectImmediately(data);
            break;
        }
    }

    // Static because the handler is a plain function shared by all receivers; the test sets these
    // fields anew for each action.
    static inline SInt32 s_DataID = 0;
    static inline Action s_Action = kAddThird;
    static inline GameObject* s_First = nullptr;
    static inline GameObject* s_Second = nullptr;
    static inline GameObject* s_Third = nullptr;
    // The name of each user told and the flag it received, in the order of arrival.
    static inline std::vector<std::pair<std::string, int>> s_Heard;
};

class TerrainUsersTest : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterClass_Texture2D, &RegisterClass_TerrainData, &RegisterClass_GameObject,
                                &RegisterClass_Component, &UserChanger::Register});
        // The handler is registered through the callback passed to the start of message handling;
        // without it the users would hear nothing.
        StartTestMessageHandling(
            []
            {
                AddClassMessageHandler(UserChanger::kClassID, kOnTerrainChanged, &UserChanger::OnTerrainChanged,
                                       MessageIdentifier::kIntParameter);
            });
        SetGfxDevice(TAVIX_NEW(RecordingGfxDevice, kMemRenderer)());
        UserChanger::s_Heard.clear();
    }
    void TearDown() override
    {
        // Assets go before game objects, because an asset tells its users when it is destroyed.
        // The graphics device goes last, after the textures created while it was set.
        DestroyObjectsOfClassForTests(kClassIDTerrainData);
        DestroyObjectsOfClassForTests(kClassIDGameObject);
        DestroyObjectsOfClassForTests(kClassIDTexture);
        DestroyGfxDevice();
    }

    // The asset's user is the game object, while the component attached to it receives the
    // message.
    static GameObject* NewUser(const char* name)
    {
        GameObject* user = NewResetObject<GameObject>();
        user->SetName(name);
        UserChanger* changer = NewResetObject<UserChanger>();
        user->AttachComponent(*changer);
        return user;
    }
};
} // namespace

// Every user in the set when the walk starts hears the change once, whatever the first handler does to the set or
// to the asset; what a handler changes holds afterwards.
TEST_F(TerrainUsersTest, HandlersMayChangeTheUsersOrDestroyTheAssetWhileTheyAreTold)
{
    for (UserChanger::Action action :
         {UserChanger::kAddThird, UserChanger::kRemoveSelf, UserChanger::kRemoveOther, UserChanger::kDestroyAsset})
    {
        SCOPED_TRACE(int(action));
        TerrainData* data = TerrainAssetTest::NewTerrainData();
        // The ID outlives the asset, so it can still be used to check that the asset is gone.
        UserChanger::s_DataID = data->GetInstanceID();
        UserChanger::s_Action = action;
        UserChanger::s_First = NewUser("First");
        UserChanger::s_Second = NewUser("Second");
        // Created in every round but left out of the set; only kAddThird adds it.
        UserChanger::s_Third = NewUser("Third");
        data->AddUser(UserChanger::s_First);
        data->AddUser(UserChanger::s_Second);
        // The handler acts only when the list holds exactly one entry, so entries left from an
        // earlier round would keep it from acting.
        UserChanger::s_Heard.clear();

        data->UpdateUsers(kTerrainChangedHeightmap);
        // Users are told in ascending ID order; the first one told acts.
        GameObject* actor = UserChanger::s_First->GetInstanceID() < UserChanger::s_Second->GetInstanceID()
                                ? UserChanger::s_First
                                : UserChanger::s_Second;
        GameObject* other = actor == UserChanger::s_First ? UserChanger::s_Second : UserChanger::s_First;
        using Heard = std::vector<std::pair<std::string, int>>;
        const std::string a = actor->GetName(), o = other->GetName();
        // In this case data points to a destroyed object, so the checks use only the ID and the
        // recorded calls.
        if (action == UserChanger::kDestroyAsset)
        {
            // From inside the actor's handler the asset told both that it goes; then the walk went on.
            EXPECT_EQ(UserChanger::s_Heard, (Heard{{a, kTerrainChangedHeightmap},
                                                   {a, kTerrainChangedWillBeDestroyed},
                                                   {o, kTerrainChangedWillBeDestroyed},
                                                   {o, kTerrainChangedHeightmap}}));
            EXPECT_EQ(Object::FindByInstanceID(UserChanger::s_DataID), nullptr);
        }
        else
        {
            // The same two entries are expected for three actions: a user added during the walk is
            // not told, and one removed during it still is.
            EXPECT_EQ(UserChanger::s_Heard, (Heard{{a, kTerrainChangedHeightmap}, {o, kTerrainChangedHeightmap}}));
            EXPECT_EQ(data->HasUser(UserChanger::s_Third), action == UserChanger::kAddThird);
            EXPECT_EQ(data->HasUser(actor), action != UserChanger::kRemoveSelf);
            EXPECT_EQ(data->HasUser(other), action != UserChanger::kRemoveOther);
            // The remaining users hear of this destruction too, but the list already holds two
            // entries, so the handler records it without acting.
            DestroyObjectImmediately(data);
        }
        for (GameObject* user : {UserChanger::s_First, UserChanger::s_Second, UserChanger::s_Third})
            DestroyObjectImmediately(user);
    }
}
