/*
 * Checks the class registry through its public calls: class records and their base links, the
 * derivation matrix, the per-class callback table, and object creation by class ID. One group of
 * tests loads a table of engine classes as bare records, and the other starts from the test
 * classes that ObjectTest sets up. All of them work on one global registry, so a test that needs
 * other contents resets it first. Records and the announced maximum ID go in before
 * InitializeAllClassRecords, and derivation is asked about only afterwards. Messages the registry
 * prints are read by capturing stdout around the call.
 */
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"

#include <climits>
#include <cstring>

using namespace objecttest;

namespace
{
// Names its base by ID, with -1 marking the root. Rows are sorted by their own ID, so a base can
// come after a class derived from it: GameObject (1) needs EditorExtension (18).
struct ClassRow
{
    SInt32 classID;
    SInt32 baseClassID;
    const char* name;
    bool isAbstract;
};

// Every class the engine registers, as files know them.
const ClassRow kEngineClasses[] = {
    {0, -1, "Object", true},
    {1, 18, "GameObject", false},
    {2, 18, "Component", false},
    {3, 9, "LevelGameManager", true},
    {4, 2, "Transform", false},
    {5, 6, "TimeManager", false},
    {6, 9, "GlobalGameManager", true},
    {8, 2, "Behaviour", true},
    {9, 0, "GameManager", true},
    {11, 6, "AudioManager", false},
    {12, 2, "ParticleAnimator", false},
    {13, 6, "InputManager", false},
    {15, 88, "EllipsoidParticleEmitter", false},
    {17, 2, "Pipeline", false},
    {18, 0, "EditorExtension", false},
    {20, 8, "Camera", false},
    {21, 130, "Material", false},
    {23, 25, "MeshRenderer", false},
    {25, 2, "Renderer", true},
    {26, 25, "ParticleRenderer", false},
    {27, 130, "Texture", true},
    {28, 27, "Texture2D", false},
    {29, 3, "Scene", false},
    {30, 6, "RenderManager", false},
    {33, 2, "MeshFilter", false},
    {41, 2, "OcclusionPortal", false},
    {43, 130, "Mesh", false},
    {45, 8, "Skybox", false},
    {47, 6, "QualitySettings", false},
    {48, 49, "Shader", false},
    {49, 130, "TextAsset", false},
    {52, 6, "NotificationManager", false},
    {54, 2, "Rigidbody", false},
    {55, 6, "PhysicsManager", false},
    {56, 2, "Collider", true},
    {57, 2, "Joint", true},
    {59, 57, "HingeJoint", false},
    {64, 56, "MeshCollider", false},
    {65, 56, "BoxCollider", false},
    {71, 6, "AnimationManager", false},
    {74, 130, "AnimationClip", false},
    {75, 8, "ConstantForce", false},
    {76, 2, "WorldParticleCollider", false},
    {78, 6, "TagManager", false},
    {81, 180, "AudioListener", false},
    {82, 180, "AudioSource", false},
    {83, 130, "AudioClip", false},
    {84, 27, "RenderTexture", false},
    {87, 88, "MeshParticleEmitter", false},
    {88, 2, "ParticleEmitter", true},
    {89, 28, "Cubemap", false},
    {92, 8, "GUILayer", false},
    {94, 6, "ScriptMapper", false},
    {96, 25, "TrailRenderer", false},
    {98, 6, "DelayedCallManager", false},
    {102, 2, "TextMesh", false},
    {104, 3, "RenderSettings", false},
    {108, 8, "Light", false},
    {109, 49, "CGProgram", false},
    {111, 8, "Animation", false},
    {114, 8, "MonoBehaviour", false},
    {115, 49, "MonoScript", false},
    {116, 6, "MonoManager", false},
    {117, 28, "Texture3D", false},
    {119, 8, "Projector", false},
    {120, 25, "LineRenderer", false},
    {121, 130, "Flare", false},
    {122, 8, "Halo", false},
    {123, 8, "LensFlare", false},
    {124, 8, "FlareLayer", false},
    {125, 8, "HaloLayer", false},
    {126, 6, "NavMeshLayers", false},
    {127, 3, "HaloManager", false},
    {128, 130, "Font", false},
    {129, 6, "PlayerSettings", false},
    {130, 18, "NamedObject", true},
    {131, 133, "GUITexture", false},
    {132, 133, "GUIText", false},
    {133, 8, "GUIElement", true},
    {134, 130, "PhysicMaterial", false},
    {135, 56, "SphereCollider", false},
    {136, 56, "CapsuleCollider", false},
    {137, 25, "SkinnedMeshRenderer", false},
    {138, 57, "FixedJoint", false},
    {140, 56, "RaycastCollider", false},
    {141, 6, "BuildSettings", false},
    {142, 130, "AssetBundle", false},
    {143, 56, "CharacterController", false},
    {144, 57, "CharacterJoint", false},
    {145, 57, "SpringJoint", false},
    {146, 56, "WheelCollider", false},
    {147, 6, "ResourceManager", false},
    {148, 8, "NetworkView", false},
    {149, 6, "NetworkManager", false},
    {150, 130, "PreloadData", false},
    {152, 27, "MovieTexture", false},
    {153, 57, "ConfigurableJoint", false},
    {154, 56, "TerrainCollider", false},
    {155, 6, "MasterServerInterface", false},
    {156, 130, "TerrainData", false},
    {157, 3, "LightmapSettings", false},
    {158, 27, "WebCamTexture", false},
    {160, 183, "InteractiveCloth", false},
    {161, 25, "ClothRenderer", false},
    {163, 183, "SkinnedCloth", false},
    {164, 181, "AudioReverbFilter", false},
    {165, 181, "AudioHighPassFilter", false},
    {166, 181, "AudioChorusFilter", false},
    {167, 8, "AudioReverbZone", false},
    {168, 181, "AudioEchoFilter", false},
    {169, 181, "AudioLowPassFilter", false},
    {170, 181, "AudioDistortionFilter", false},
    {180, 8, "AudioBehaviour", true},
    {181, 8, "AudioFilter", true},
    {182, 8, "WindZone", false},
    {183, 8, "Cloth", true},
    {184, 130, "SubstanceArchive", false},
    {185, 21, "ProceduralMaterial", false},
    {186, 27, "ProceduralTexture", false},
    {191, 2, "OffMeshLink", false},
    {192, 2, "OcclusionArea", false},
    {193, 2, "Tree", false},
    {194, 130, "NavMesh", false},
    {195, 8, "NavMeshAgent", false},
    {196, 3, "NavMeshSettings", false},
    {197, 130, "LightProbes", false},
    {198, 2, "ParticleSystem", false},
    {199, 25, "ParticleSystemRenderer", false},
    {205, 2, "LODGroup", false},
    {220, 2, "LightProbeGroup", false},
};

// The engine's whole class table as records only (no factories), the way RegisterAllClasses leaves it.
class EngineClassTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The registry is global, so records from an earlier test would otherwise mix with this
        // table. AddClassRecord keeps an existing record, so a stale one would win over the row
        // here.
        ResetClassRegistry();
        // One more than the highest ID in the table, 220. It is announced before
        // InitializeAllClassRecords, which keeps classes at or above the announced maximum out of
        // the matrix.
        SetRegisteredMaximumClassID(221);
        // Bases first: keep adding the rows whose base is already known.
        std::vector<const ClassRow*> pending;
        // Pointers are enough, since the table is a constant that outlives every pass.
        for (const ClassRow& row : kEngineClasses)
            pending.push_back(&row);
        // Each pass adds what it can and carries the rest over. TimeManager (5) takes three
        // passes: its base 6 waits for 9 in the first, and in the second 6 is added just after 5
        // was looked at.
        while (!pending.empty())
        {
            std::vector<const ClassRow*> later;
            for (const ClassRow* row : pending)
            {
                // The root has no base to wait for. A record added earlier in the same pass counts
                // too, so NamedObject (130) goes in during the first pass, because 18 was added
                // shortly before it.
                if (row->baseClassID == -1 || Object::FindClassRecord(row->baseClassID) != nullptr)
                    Object::AddClassRecord(row->classID, row->baseClassID, row->name, 0, nullptr, row->isAbstract);
                else
                    later.push_back(row);
            }
            // Each pass must place at least one row. A base ID missing from the table, or a cycle
            // of bases, would otherwise keep this loop running forever.
            ASSERT_LT(later.size(), pending.size());
            pending.swap(later);
        }
        // Must follow the last AddClassRecord, because the tests query derivation straight away
        // and expect the whole table to be covered.
        InitializeAllClassRecords();
    }
};

// Declare hooks that count their calls, for the callback table.
int s_FirstDeclareCalls = 0;
// The hooks take no arguments, so their counts have to live outside them. The counts survive from
// test to test, and each test that reads one sets it to zero first.
int s_SecondDeclareCalls = 0;
void FirstDeclare()
{
    ++s_FirstDeclareCalls;
}
void SecondDeclare()
{
    ++s_SecondDeclareCalls;
}

// The search resumes one character after each hit, so overlapping matches count as well: "aa"
// occurs twice in "aaa".
int CountOccurrences(const std::string& text, const char* needle)
{
    int count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

// Object (0) <- OrderTestManager* (9) <- OrderTestGlobalManager* (6): a base with a higher ID than its derived.
using OrderTestManager = StandIn<Object, 9, "OrderTestManager", kAbstractClass>;
using OrderTestGlobalManager = StandIn<OrderTestManager, 6, "OrderTestGlobalManager", kAbstractClass>;
} // namespace

// Uses the base pointers of the records as an independent answer and compares the matrix with them
// for every ordered pair of rows, including a class with itself.
TEST_F(EngineClassTableTest, DerivationMatrixMatchesTheBaseChainOfEveryPair)
{
    for (const ClassRow& a : kEngineClasses)
    {
        EXPECT_TRUE(ClassDerivesFromClassID(a.classID, a.classID)) << a.name;
        EXPECT_TRUE(ClassDerivesFromClassID(a.classID, 0)) << a.name;
        // Object is left out because a class counts as derived from itself, so asking about 0 and
        // 0 gives true.
        if (a.classID != 0)
        {
            EXPECT_FALSE(ClassDerivesFromClassID(0, a.classID)) << a.name;
        }
        for (const ClassRow& b : kEngineClasses)
        {
            bool onChain = false;
            // Walks up to the root, whose base is null. For MeshRenderer the chain is 23, 25, 2,
            // 18, 0, so only those five IDs may give true.
            for (const ClassRecord* r = Object::FindClassRecord(a.classID); r != nullptr; r = r->base)
                onChain = onChain || r->classID == b.classID;
            // A fatal assertion, so one broken matrix reports its first wrong pair instead of
            // thousands.
            ASSERT_EQ(ClassDerivesFromClassID(a.classID, b.classID), onChain) << a.name << " / " << b.name;
        }
    }
    EXPECT_TRUE(ClassDerivesFromClassID(23, 25));  // MeshRenderer, Renderer
    EXPECT_TRUE(ClassDerivesFromClassID(23, 2));   // MeshRenderer, Component
    EXPECT_TRUE(ClassDerivesFromClassID(23, 18));  // MeshRenderer, EditorExtension
    EXPECT_FALSE(ClassDerivesFromClassID(25, 23)); // Renderer, MeshRenderer
    // The count is the size of the ID range, 0 to 220, and not the number of rows. Gaps such as 7
    // are included.
    EXPECT_EQ(GetClassCount(), 221);
}

// A derivation query must accept any SInt32 on either side and answer false when an ID is out of
// range. The pair 7 and 7 lies inside the range, yet shows that even the rule that a class derives
// from itself needs a registered class.
TEST_F(EngineClassTableTest, ClassIDsOutsideTheMatrixNeverDerive)
{
    // Negative, beyond the class count, and registered in no row (7).
    const SInt32 outside[][2] = {{-1, 0}, {0, -1}, {221, 0}, {0, 221}, {INT_MIN, 0}, {4, INT_MAX}, {7, 7}};
    for (const auto& pair : outside)
        EXPECT_FALSE(ClassDerivesFromClassID(pair[0], pair[1])) << pair[0] << " " << pair[1];
}

// The last argument leaves out abstract classes. Collider (56) is abstract, so true gives its
// eight concrete classes in ascending ID order, while false gives nine, with Collider itself in
// front.
TEST_F(EngineClassTableTest, CollectDerivedClassIDsListsColliderClassesInOrder)
{
    dynamic_array<SInt32> concrete;
    Object::CollectDerivedClassIDs(56, concrete, true);
    EXPECT_EQ(std::vector<SInt32>(concrete.begin(), concrete.end()),
              (std::vector<SInt32>{64, 65, 135, 136, 140, 143, 146, 154}));
    dynamic_array<SInt32> all;
    Object::CollectDerivedClassIDs(56, all, false);
    // Fatal, so that front() below is not called on an empty array.
    ASSERT_EQ(all.size(), 9u);
    EXPECT_EQ(all.front(), 56);
}

// Lookups of unknown things return plain values: -1 for a name, an empty string for an ID's name
// and 0 for its base. Name matching is case-sensitive.
TEST_F(EngineClassTableTest, NameAndBaseLookups)
{
    EXPECT_EQ(Object::ClassIDFromName("Transform"), 4);
    EXPECT_EQ(Object::ClassIDFromName("transform"), -1);
    EXPECT_EQ(Object::ClassIDFromName(""), -1);
    EXPECT_EQ(Object::ClassIDFromNameString(EngineString("MeshRenderer")), 23);
    EXPECT_STREQ(Object::ClassNameOf(23), "MeshRenderer");
    EXPECT_STREQ(Object::ClassNameOf(7), "");
    // The unregistered 7 and the root both give 0 here, as does a class directly below Object.
    // Only FindClassRecord, which returns null for 7, tells an unknown class apart.
    EXPECT_EQ(Object::BaseClassIDOf(7), 0);
    EXPECT_EQ(Object::BaseClassIDOf(23), 25);
    EXPECT_EQ(Object::BaseClassIDOf(0), 0);
    EXPECT_EQ(Object::FindClassRecord(7), nullptr);
    // Going from name to ID for every row also shows that no two classes share a name, since one
    // of them would then come back with the other's ID.
    for (const ClassRow& row : kEngineClasses)
        ASSERT_EQ(Object::ClassIDFromName(row.name), row.classID) << row.name;
}

// A second add for an ID that is in use returns the existing record and changes nothing. The
// rejected name must not become searchable either.
TEST_F(EngineClassTableTest, AddClassRecordKeepsTheFirstRecordOfAnID)
{
    const ClassRecord* before = Object::FindClassRecord(4);
    EXPECT_EQ(Object::AddClassRecord(4, 0, "Other", 8, nullptr, false), before);
    EXPECT_STREQ(Object::ClassNameOf(4), "Transform");
    EXPECT_EQ(Object::ClassIDFromName("Other"), -1);
}

// The opposite policy to AddClassRecord: a repeated callback registration is reported, but the
// later set replaces the earlier one.
TEST_F(ObjectTest, RegisteringCallbacksTwiceLogsOnceAndKeepsTheLaterSet)
{
    s_FirstDeclareCalls = s_SecondDeclareCalls = 0;
    // The capture spans both registrations, so a count of exactly one proves that the first was
    // silent and the second logged.
    testing::internal::CaptureStdout();
    RegisterClassCallbacks(150, &FirstDeclare, nullptr, nullptr);
    RegisterClassCallbacks(150, &SecondDeclare, nullptr, nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(CountOccurrences(log, "ClassID: 150 is already registered. ClassID's have to be unique"), 1) << log;
    EXPECT_EQ(CountOccurrences(log, "Filename: Runtime/BaseClasses/ClassRegistry Line: "), 1) << log;
    // This call runs the declare hooks, which makes visible which of the two sets the table kept.
    InitializeAllClassRecords();
    EXPECT_EQ(s_FirstDeclareCalls, 0);
    EXPECT_EQ(s_SecondDeclareCalls, 1);
}

// The refusal has two halves: the message names the ID, and the hook is not stored anywhere that
// InitializeAllClassRecords would run it from.
TEST_F(ObjectTest, NegativeClassIDIsRefusedByTheCallbackTable)
{
    s_FirstDeclareCalls = 0;
    testing::internal::CaptureStdout();
    RegisterClassCallbacks(-5, &FirstDeclare, nullptr, nullptr);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("ClassID: -5"), std::string::npos);
    InitializeAllClassRecords();
    EXPECT_EQ(s_FirstDeclareCalls, 0);
}

TEST_F(ObjectTest, DeclaringADerivedClassFirstDeclaresItsBasesBeforeIt)
{
    // Drops the fixture's classes, so the three records looked up below can only come from the
    // single DeclareClass call.
    ResetClassRegistry();
    OrderTestGlobalManager::DeclareClass();
    const ClassRecord* object = Object::FindClassRecord(0);
    const ClassRecord* manager = Object::FindClassRecord(9);
    const ClassRecord* global = Object::FindClassRecord(6);
    // Stops here if a record is missing, because the checks below dereference all three.
    ASSERT_TRUE(object && manager && global);
    // A record added before its base would have no base reference.
    EXPECT_EQ(global->base, manager);
    // The links must read 6 to 9 to 0 although 9 is the larger ID. Declaring in ID order would
    // have added 6 before its base.
    EXPECT_EQ(manager->base, object);
    EXPECT_EQ(object->base, nullptr);
    EXPECT_TRUE(global->isAbstract);
    EXPECT_STREQ(Object::ClassNameOf(6), "OrderTestGlobalManager");
    EXPECT_EQ(Object::CreateObjectOfClass(6, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
}

// Without an announced maximum, the highest registered ID plus one is used, and
// GetRegisteredMaximumClassID then reports that same number. TestMesh has the highest ID in this
// fixture.
TEST_F(ObjectTest, ClassCountFollowsTheHighestClassWhenNoMaximumWasAnnounced)
{
    EXPECT_EQ(GetClassCount(), TestMesh::kClassID + 1);
    EXPECT_EQ(GetRegisteredMaximumClassID(), TestMesh::kClassID + 1);
    EXPECT_TRUE(ClassDerivesFromClassID(TestMesh::kClassID, TestAsset::kClassID));
    EXPECT_FALSE(ClassDerivesFromClassID(TestMesh::kClassID, TestTexture::kClassID));
    const ClassRecord* texture = Object::FindClassRecord(TestTexture::kClassID);
    // Records made from a real C++ class carry its size, unlike the bare engine rows, which pass
    // 0.
    EXPECT_EQ(texture->size, SInt32(sizeof(TestTexture)));
    EXPECT_FALSE(texture->isAbstract);
}

// Initializes again with a limit below some registered classes. The limit stays at 150 instead of
// growing, and a query about a class beyond it gives false, while low IDs such as 0 still work.
TEST_F(ObjectTest, TooLowAnnouncedMaximumLogsAndLeavesHigherClassesOutsideTheMatrix)
{
    SetRegisteredMaximumClassID(150);
    testing::internal::CaptureStdout();
    InitializeAllClassRecords();
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(log.find("Predefined maximum classID is too low. Please change RegisterMaximumClassID in "
                       "RegisterAllClasses to the highest possible classID used in a player + 1."),
              std::string::npos);
    EXPECT_NE(log.find("(Filename: Runtime/BaseClasses/ClassRegistry Line: "), std::string::npos);
    EXPECT_EQ(GetRegisteredMaximumClassID(), 150);
    EXPECT_FALSE(ClassDerivesFromClassID(TestTexture::kClassID, TestAsset::kClassID));
    EXPECT_TRUE(ClassDerivesFromClassID(0, 0));
}

// Covers an abstract class, the root, an unregistered ID and a negative ID. All four attempts come
// before the texture is made, so an instance ID spent on any of them would change the -12 expected
// at the end.
TEST_F(ObjectTest, CreatingAnAbstractOrUnknownClassGivesNullAndUsesNoInstanceID)
{
    EXPECT_EQ(Object::CreateObjectOfClass(TestAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    EXPECT_EQ(Object::CreateObjectOfClass(0, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    EXPECT_EQ(Object::CreateObjectOfClass(7, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    EXPECT_EQ(Object::CreateObjectOfClass(-3, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
    EXPECT_EQ(NewTexture()->GetInstanceID(), -12);
}

// Registers 210 before 205 to separate ID order from registration order. Clean-up hooks push
// negative numbers, which shows that they also run in ascending order and not in reverse.
TEST_F(ObjectTest, HooksRunInAscendingClassIDOrder)
{
    // Static because lambdas used as plain function pointers cannot capture a local. It is cleared
    // since it would keep its contents if the test ran again in the same process.
    static std::vector<int> order;
    order.clear();
    RegisterClassCallbacks(
        210, nullptr, [] { order.push_back(210); }, [] { order.push_back(-210); });
    RegisterClassCallbacks(
        205, nullptr, [] { order.push_back(205); }, [] { order.push_back(-205); });
    RunClassInitializeCallbacks();
    EXPECT_EQ(order, (std::vector<int>{205, 210}));
    CleanupAllClassRecords();
    EXPECT_EQ(order, (std::vector<int>{205, 210, -205, -210}));
    EXPECT_EQ(GetInstanceIDMap(), nullptr);
    // The records outlive the clean-up.
    EXPECT_STREQ(Object::ClassNameOf(TestTexture::kClassID), "TestTexture");
    // The clean-up above left the instance ID map null, so a new one is created before control
    // returns to the fixture.
    CreateInstanceIDMap(kInstanceIDMapInitialSize);
}
