// The player's classes against files written to their stored layouts: what DataForge writes of every class loads
// through the direct reader, and layouts assembled by hand from the stored-form tables (with their "int" and
// "unsigned int" type names) are the running classes' own, so such files load directly too.

#include "PlatformDependent/WinPlayer/RegisterEngineClasses.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/ObjectRegistry.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Testing/Serialize/ByteAssembler.h"
#include "Testing/Serialize/MemoryFile.h"
#include "Testing/TestClassRegistry.h"
#include "Tools/DataForge/DataForge.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace serializetest;

namespace
{
// The player's classes, and a device for those that make device resources as they are made or read.
class StoredLayoutTest : public ::testing::Test
{
protected:
    // Runs before each test. The registry has to be filled before a test looks up class records or
    // makes objects, and the device has to be set before it makes or reads an object that creates
    // device resources. The renamed types and converters serve the name-matching reader, which
    // LayoutsTypedAsTheTablesLoadDirectly relies on for its "SInt32" and "UInt32" case.
    void SetUp() override
    {
        StartTestClassRegistry({&RegisterEngineClasses});
        SafeBinaryRead::RegisterRenamedTypesAndConverters();
        SetGfxDevice(&m_Device);
    }
    // Undoes SetUp's global state so that the next test starts from an empty registry. The global
    // device pointer is cleared here because m_Device is a member of the fixture and goes away
    // with it right after; a pointer left behind would dangle. Tests destroy their objects before
    // this runs, while their classes are still registered.
    void TearDown() override
    {
        SetGfxDevice(nullptr);
        ResetClassRegistry();
        ResetObjectRegistryForTests();
    }
    // Owned by the fixture, so it outlives the test body and TearDown; the global device pointer
    // refers to it in between.
    NullGfxDevice m_Device;
};

// What ReadEveryObject found in one file. The caller owns the objects and hands them to
// DestroyAll; the file they came from is already gone by then.
struct ReadResult
{
    // Holds names rather than a count, so that a failed comparison prints which classes missed the
    // direct reader.
    std::vector<std::string> readByName; // class names of the objects the name-matching reader read
    // Has one entry for each object in the file, null where the read failed, so its size matches
    // the file's object count even after a failure.
    std::vector<Object*> objects;        // in path-ID order
};

// Reads every object of the file, noting which were read field by field rather than directly.
ReadResult ReadEveryObject(const Bytes& bytes)
{
    ReadResult result;
    // The opening is checked with EXPECT and not ASSERT, because gtest's fatal assertions return
    // without a value and so do not compile in a function that returns a result.
    MemoryFile memory(bytes);
    EXPECT_TRUE(memory.opened);
    for (const SerializedObjectEntry& entry : memory.file.GetObjects())
    {
        Object* object = nullptr;
        // Starts as true so that an object counts as read by name unless the reader reports
        // otherwise. A read that leaves the flag untouched therefore cannot pass for a direct one.
        bool converted = true;
        memory.file.ReadObject(entry.m_PathID, 0, kCreateObjectDefault, false, nullptr, &converted, object);
        if (object == nullptr)
            ADD_FAILURE() << Object::ClassNameOf(entry.m_ClassID) << " was not read";
        else if (converted)
            result.readByName.push_back(Object::ClassNameOf(entry.m_ClassID));
        // Pushed even when null, which keeps positions in step with the file's entries; DestroyAll
        // skips the nulls.
        result.objects.push_back(object);
    }
    return result;
}

// One new object of every concrete class the player registers, in class-ID order.
std::vector<Object*> OneOfEveryPlayerClass()
{
    std::vector<Object*> objects;
    // Class IDs have gaps, so each ID below the maximum is tried and those without a record are
    // passed over. Abstract classes and classes without a factory cannot be made and are no
    // failure, but a class that has a factory and still yields nothing is.
    for (SInt32 classID = 0; classID < kPlayerMaximumClassID; ++classID)
    {
        const ClassRecord* record = Object::FindClassRecord(classID);
        if (record == nullptr || record->isAbstract || record->factory == nullptr)
            continue;
        // Only objects that were really made are kept, so callers may dereference each entry of
        // the result without a null check.
        Object* object = Object::CreateObjectOfClass(classID, 0, kMemBaseObject, kCreateObjectDefault);
        if (object == nullptr)
            ADD_FAILURE() << record->className.c_str() << " could not be made";
        else
            objects.push_back(object);
    }
    return objects;
}

// Accepts the null entries that ReadEveryObject leaves for failed reads. The pointers in the
// vector are dead afterwards, so values have to be checked before this call.
void DestroyAll(const std::vector<Object*>& objects)
{
    for (Object* object : objects)
        if (object != nullptr)
            DestroyObjectInstance(object);
}

// One node of a stored layout as the stored-form tables give it; children follow their parent one level deeper.
struct StoredNode
{
    // The root has depth 0 and its fields depth 1. The flat list is in pre-order, so depth alone
    // tells where a node's subtree ends: at the next node that is not deeper.
    int depth;
    const char* type;
    const char* name;
    // The sum of the children's sizes without alignment padding, or -1 when the length varies. One
    // field of varying length makes its parents -1 too, as the string m_Name does for the
    // PhysicMaterial root.
    SInt32 byteSize;
    // The members from here on have defaults, so a plain field is written as four values. They are
    // positional: the "Array" node has to spell out flags 0 and version 1 to reach isArray.
    UInt32 metaFlags = 0;
    SInt32 version = 1;
    bool isArray = false;
};

// Appends nodes[at] and its children in the nested tree layout of format 9; answers the index after them.
std::size_t AssembleNode(ByteAssembler& out, const std::vector<StoredNode>& nodes, std::size_t at, SInt32& index)
{
    const StoredNode& node = nodes[at];
    SInt32 children = 0;
    // Walks the whole subtree but counts only nodes exactly one level deeper. For the m_Name part,
    // "m_Name" gets 1 child (Array) and "Array" gets 2 (size and data); the grandchildren are left
    // for the recursive calls to count.
    for (std::size_t i = at + 1; i < nodes.size() && nodes[i].depth > node.depth; ++i)
        children += nodes[i].depth == node.depth + 1 ? 1 : 0;
    // The index is shared by reference through the recursion, so nodes are numbered in pre-order
    // over the whole tree: with NamedObjectPart the root is 0, m_Name 1, Array 2, size 3 and data
    // 4.
    out.Str(node.type).Str(node.name).S32(node.byteSize).S32(index++).S32(node.isArray ? 1 : 0).S32(node.version);
    out.U32(node.metaFlags).S32(children);
    std::size_t next = at + 1;
    // Each call consumes one child with its complete subtree and returns where the next sibling
    // starts. The loop ends at a node of the same or a lesser depth, or at the end of the list, so
    // the call for the root returns nodes.size().
    while (next < nodes.size() && nodes[next].depth > node.depth)
        next = AssembleNode(out, nodes, next, index);
    return next;
}

// A little-endian format 9 file holding one object (path ID 1) of the class, stored with the given layout.
Bytes FileWithOneObject(SInt32 classID, const std::vector<StoredNode>& layout, const Bytes& data)
{
    // The metadata is assembled first, in a buffer of its own, because the header in front of it
    // states its size and the data offset that depends on it.
    ByteAssembler meta(false);
    meta.Str(kSerializedFileEngineVersion).S32(5).S32(1).S32(classID);
    SInt32 index = 0;
    AssembleNode(meta, layout, 0, index);
    meta.S32(0); // short path IDs
    // One object entry: path ID 1, data starting at 0 counted from the data offset, the size of
    // the data, then the class ID twice, first in 32 and then in 16 bits. The class ID therefore
    // has to fit in 16 bits.
    meta.S32(1).S32(1).S32(0).S32(SInt32(data.size())).S32(classID).U16(UInt16(classID)).U16(0);
    meta.S32(0).Str(""); // no externals, no user text
    // The header takes 20 bytes (four 32-bit words and four single bytes), the metadata follows it
    // directly, and the data starts at the next multiple of 16. With 100 bytes of metadata, 20 +
    // 100 + 15 = 135 is rounded down to 128, which leaves 8 bytes of padding after byte 120.
    const UInt32 dataOffset = (20 + UInt32(meta.Size()) + 15) & ~15u;
    ByteAssembler file(false);
    // The header's words are big-endian although the metadata and data behind them are
    // little-endian. In order they are the metadata size, the size of the whole file, the format
    // number and the data offset.
    file.BigEndianU32(UInt32(meta.Size())).BigEndianU32(dataOffset + UInt32(data.size())).BigEndianU32(9);
    file.BigEndianU32(dataOffset).U8(0).U8(0).U8(0).U8(0);
    file.Append(meta.Get()).PadTo(dataOffset).Append(data);
    return file.Get();
}

// "m_Name" of NamedObject and "m_GameObject" with "m_Enabled" of Behaviour, as their tables give them.
std::vector<StoredNode> NamedObjectPart()
{
    // A string is stored as an array of char: a 32-bit count and then the characters. The
    // alignment flag sits on the string node, so the padding comes after the last character and
    // not after each one.
    return {{1, "string", "m_Name", -1, kAlignAfter},
            {2, "Array", "Array", -1, 0, 1, true},
            {3, "SInt32", "size", 4},
            {3, "char", "data", 1}};
}

std::vector<StoredNode> BehaviourPart()
{
    // The byte m_Enabled is aligned after, so it takes 4 bytes in the data while its node says 1.
    // The object reference is two 32-bit numbers, 8 bytes in all.
    return {{1, "PPtr<GameObject>", "m_GameObject", 8},
            {2, "SInt32", "m_FileID", 4},
            {2, "SInt32", "m_PathID", 4},
            {1, "UInt8", "m_Enabled", 1, kAlignAfter}};
}

// Puts a class's layout together in stored order: the root node, the part inherited from its base
// class, then its own fields. The order has to be that of the data, since the nodes are read
// against the bytes one after another. The root is taken by value and extended.
std::vector<StoredNode> Joined(std::vector<StoredNode> root, const std::vector<StoredNode>& part,
                               const std::vector<StoredNode>& fields)
{
    root.insert(root.end(), part.begin(), part.end());
    root.insert(root.end(), fields.begin(), fields.end());
    return root;
}
} // namespace

// Every class the player registers, as DataForge writes it in both byte orders, is read by the direct reader: its
// tree is the same when written and when read. Script behaviours are left out, their layout follows the script.
TEST_F(StoredLayoutTest, EveryPlayerClassFromTheForgeLoadsDirectly)
{
    const std::vector<Object*> written = OneOfEveryPlayerClass();
    DataForge forge;
    // Path IDs come from the count of objects already added, so they run 1, 2, 3 and so on without
    // gaps even where a script behaviour is skipped.
    for (Object* object : written)
        if (!object->HasPerInstanceTypeTree())
            forge.AddObject(SInt32(forge.GetObjectCount() + 1), *object);
    // Keeps the test from passing on nothing: with an empty registry the file would hold no
    // objects and the comparisons below would all succeed.
    ASSERT_GT(forge.GetObjectCount(), 40u);

    // The same forge writes twice, so the written objects stay alive until both byte orders are
    // done. Only the objects read back are destroyed within a pass.
    for (bool bigEndian : {false, true})
    {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        DataForgeOptions options;
        options.bigEndian = bigEndian;
        dynamic_array<UInt8> bytes;
        ASSERT_TRUE(forge.WriteToMemory(options, bytes));
        // Compared with an empty list instead of asking for emptiness, so that a failure lists the
        // classes whose written tree differs from the running one.
        const ReadResult read = ReadEveryObject(Bytes(bytes.begin(), bytes.end()));
        EXPECT_EQ(read.objects.size(), forge.GetObjectCount());
        EXPECT_EQ(read.readByName, std::vector<std::string>());
        DestroyAll(read.objects);
    }
    DestroyAll(written);
}

namespace
{
// Every field that the stored-form tables type "int" or "unsigned int", in the player's classes, by path in the
// class's tree. The player's other 32-bit integers are "SInt32" or "UInt32".
struct IntField
{
    // The key under which rows are gathered. A class may have several rows, as Camera does for its
    // two type names and ParticleSystem for its long list; the test merges them into one map.
    const char* className;
    const char* typeName;
    // Paths in the form CollectIntNodes builds: node names joined with dots, without the root's
    // name. An array's elements appear once, under "Array.data", however many there are. Brackets
    // such as "boneIndex[0]" are part of a node's own name.
    std::vector<const char*> paths;
};

// The expected side of IntegerTypeNamesAreThoseOfTheTables. It is compared for equality, so it
// must be complete: when a player class gains, loses or renames an "int" or "unsigned int" field,
// its row here has to change as well, and a class without such fields must have no row.
std::vector<IntField> IntFieldsOfTheTables()
{
    // Shared by Texture2D, Cubemap and Texture3D, which are expected to have the same integer
    // fields. A field added to only one of them needs a row of its own.
    const std::vector<const char*> texture = {"m_Width",
                                              "m_Height",
                                              "m_CompleteImageSize",
                                              "m_TextureFormat",
                                              "m_ImageCount",
                                              "m_TextureDimension",
                                              "m_TextureSettings.m_FilterMode",
                                              "m_TextureSettings.m_Aniso",
                                              "m_TextureSettings.m_WrapMode",
                                              "m_LightmapFormat",
                                              "m_ColorSpace"};
    return {
        {"Camera", "unsigned int", {"m_ClearFlags"}},
        {"Camera", "int", {"m_RenderingPath"}},
        {"Light", "int", {"m_Type", "m_Shadows.m_Type", "m_Shadows.m_Resolution", "m_RenderMode", "m_Lightmapping"}},
        {"RenderSettings", "int", {"m_FogMode"}},
        {"LightmapSettings", "int", {"m_LightmapsMode", "m_BakedColorSpace"}},
        {"LightProbes",
         "int",
         {"tetrahedra.Array.data.indices[0]", "tetrahedra.Array.data.indices[1]", "tetrahedra.Array.data.indices[2]",
          "tetrahedra.Array.data.indices[3]", "tetrahedra.Array.data.neighbors[0]",
          "tetrahedra.Array.data.neighbors[1]", "tetrahedra.Array.data.neighbors[2]",
          "tetrahedra.Array.data.neighbors[3]"}},
        {"Texture2D", "int", texture},
        {"Cubemap", "int", texture},
        {"Texture3D", "int", texture},
        {"RenderTexture",
         "int",
         {"m_Width", "m_Height", "m_DepthFormat", "m_ColorFormat", "m_TextureSettings.m_FilterMode",
          "m_TextureSettings.m_Aniso", "m_TextureSettings.m_WrapMode"}},
        {"Mesh",
         "int",
         {"m_Skin.Array.data.boneIndex[0]", "m_Skin.Array.data.boneIndex[1]", "m_Skin.Array.data.boneIndex[2]",
          "m_Skin.Array.data.boneIndex[3]", "m_MeshUsageFlags"}},
        {"PhysicsManager", "int", {"m_SolverIterationCount"}},
        {"NetworkManager", "int", {"m_DebugLevel"}},
        {"NetworkView", "int", {"m_StateSynchronization"}},
        {"Rigidbody", "int", {"m_Constraints", "m_CollisionDetection"}},
        {"SkinnedMeshRenderer", "int", {"m_Quality"}},
        {"CapsuleCollider", "int", {"m_Direction"}},
        {"PhysicMaterial", "int", {"frictionCombine", "bounceCombine"}},
        {"HingeJoint", "int", {"m_Motor.freeSpin"}},
        {"ConfigurableJoint",
         "int",
         {"m_XMotion", "m_YMotion", "m_ZMotion", "m_AngularXMotion", "m_AngularYMotion", "m_AngularZMotion",
          "m_XDrive.mode", "m_YDrive.mode", "m_ZDrive.mode", "m_AngularXDrive.mode", "m_AngularYZDrive.mode",
          "m_SlerpDrive.mode", "m_RotationDriveMode", "m_ProjectionMode"}},
        {"Animation", "int", {"m_WrapMode", "m_CullingType"}},
        {"AnimationClip",
         "int",
         {"m_RotationCurves.Array.data.curve.m_PreInfinity", "m_RotationCurves.Array.data.curve.m_PostInfinity",
          "m_CompressedRotationCurves.Array.data.m_PreInfinity", "m_CompressedRotationCurves.Array.data.m_PostInfinity",
          "m_PositionCurves.Array.data.curve.m_PreInfinity", "m_PositionCurves.Array.data.curve.m_PostInfinity",
          "m_ScaleCurves.Array.data.curve.m_PreInfinity", "m_ScaleCurves.Array.data.curve.m_PostInfinity",
          "m_FloatCurves.Array.data.curve.m_PreInfinity", "m_FloatCurves.Array.data.curve.m_PostInfinity",
          "m_FloatCurves.Array.data.classID", "m_WrapMode", "m_Events.Array.data.intParameter",
          "m_Events.Array.data.messageOptions"}},
        {"InputManager", "int", {"m_Axes.Array.data.type", "m_Axes.Array.data.axis", "m_Axes.Array.data.joyNum"}},
        {"PlayerSettings",
         "int",
         {"defaultScreenOrientation", "targetDevice", "targetPlatform", "targetResolution", "accelerometerFrequency",
          "defaultScreenWidth", "defaultScreenHeight", "defaultScreenWidthWeb", "defaultScreenHeightWeb",
          "m_RenderingPath", "m_ActiveColorSpace", "iosShowActivityIndicatorOnLoading",
          "androidShowActivityIndicatorOnLoading", "displayResolutionDialog", "wiiHio2Usage",
          "wiiLoadingScreenRectPlacement", "wiiLoadingScreenPeriod"}},
        {"QualitySettings",
         "int",
         {"m_CurrentQuality", "m_QualitySettings.Array.data.pixelLightCount", "m_QualitySettings.Array.data.shadows",
          "m_QualitySettings.Array.data.shadowResolution", "m_QualitySettings.Array.data.shadowProjection",
          "m_QualitySettings.Array.data.shadowCascades", "m_QualitySettings.Array.data.blendWeights",
          "m_QualitySettings.Array.data.textureQuality", "m_QualitySettings.Array.data.anisotropicTextures",
          "m_QualitySettings.Array.data.antiAliasing", "m_QualitySettings.Array.data.vSyncCount",
          "m_QualitySettings.Array.data.maximumLODLevel", "m_StrippedMaximumLODLevel"}},
        {"BuildSettings", "int", {"runtimeClassHashes.Array.data.first"}},
        {"AssetBundle",
         "int",
         {"m_Container.Array.data.second.preloadIndex", "m_Container.Array.data.second.preloadSize",
          "m_MainAsset.preloadIndex", "m_MainAsset.preloadSize", "m_ClassCompatibility.Array.data.first"}},
        {"AudioManager", "int", {"m_DSPBufferSize"}},
        {"AudioClip", "int", {"m_Stream"}},
        {"AudioReverbZone", "int", {"m_ReverbPreset", "m_Room", "m_RoomHF", "m_Reflections", "m_Reverb", "m_RoomLF"}},
        {"AudioEchoFilter", "unsigned int", {"m_Delay"}},
        {"AudioLowPassFilter",
         "int",
         {"lowpassLevelCustomCurve.m_PreInfinity", "lowpassLevelCustomCurve.m_PostInfinity"}},
        {"AudioReverbFilter", "int", {"m_ReverbPreset"}},
        {"AudioSource",
         "int",
         {"Priority", "rolloffCustomCurve.m_PreInfinity", "rolloffCustomCurve.m_PostInfinity",
          "panLevelCustomCurve.m_PreInfinity", "panLevelCustomCurve.m_PostInfinity", "spreadCustomCurve.m_PreInfinity",
          "spreadCustomCurve.m_PostInfinity"}},
        {"Font",
         "int",
         {"m_AsciiStartOffset", "m_FontCountX", "m_FontCountY", "m_PerCharacterKerning.Array.data.first",
          "m_ConvertCase"}},
        {"Font", "unsigned int", {"m_CharacterRects.Array.data.index", "m_DefaultStyle"}},
        {"TextMesh", "int", {"m_FontSize", "m_FontStyle"}},
        {"GUIText", "int", {"m_FontSize", "m_FontStyle"}},
        {"GUITexture", "int", {"m_LeftBorder", "m_RightBorder", "m_TopBorder", "m_BottomBorder"}},
        {"ParticleSystem",
         "int",
         {"InitialModule.maxNumParticles",
          "EmissionModule.m_Type",
          "InitialModule.startLifetime.maxCurve.m_PreInfinity",
          "InitialModule.startLifetime.maxCurve.m_PostInfinity",
          "InitialModule.startLifetime.minCurve.m_PreInfinity",
          "InitialModule.startLifetime.minCurve.m_PostInfinity",
          "InitialModule.startSpeed.maxCurve.m_PreInfinity",
          "InitialModule.startSpeed.maxCurve.m_PostInfinity",
          "InitialModule.startSpeed.minCurve.m_PreInfinity",
          "InitialModule.startSpeed.minCurve.m_PostInfinity",
          "InitialModule.startSize.maxCurve.m_PreInfinity",
          "InitialModule.startSize.maxCurve.m_PostInfinity",
          "InitialModule.startSize.minCurve.m_PreInfinity",
          "InitialModule.startSize.minCurve.m_PostInfinity",
          "InitialModule.startRotation.maxCurve.m_PreInfinity",
          "InitialModule.startRotation.maxCurve.m_PostInfinity",
          "InitialModule.startRotation.minCurve.m_PreInfinity",
          "InitialModule.startRotation.minCurve.m_PostInfinity",
          "EmissionModule.rate.maxCurve.m_PreInfinity",
          "EmissionModule.rate.maxCurve.m_PostInfinity",
          "EmissionModule.rate.minCurve.m_PreInfinity",
          "EmissionModule.rate.minCurve.m_PostInfinity"}},
        {"ParticleSystem",
         "int",
         {"ShapeModule.type",
          "ShapeModule.placementMode",
          "VelocityModule.x.maxCurve.m_PreInfinity",
          "VelocityModule.x.maxCurve.m_PostInfinity",
          "VelocityModule.x.minCurve.m_PreInfinity",
          "VelocityModule.x.minCurve.m_PostInfinity",
          "VelocityModule.y.maxCurve.m_PreInfinity",
          "VelocityModule.y.maxCurve.m_PostInfinity",
          "VelocityModule.y.minCurve.m_PreInfinity",
          "VelocityModule.y.minCurve.m_PostInfinity",
          "VelocityModule.z.maxCurve.m_PreInfinity",
          "VelocityModule.z.maxCurve.m_PostInfinity",
          "VelocityModule.z.minCurve.m_PreInfinity",
          "VelocityModule.z.minCurve.m_PostInfinity",
          "ForceModule.x.maxCurve.m_PreInfinity",
          "ForceModule.x.maxCurve.m_PostInfinity",
          "ForceModule.x.minCurve.m_PreInfinity",
          "ForceModule.x.minCurve.m_PostInfinity",
          "ForceModule.y.maxCurve.m_PreInfinity",
          "ForceModule.y.maxCurve.m_PostInfinity",
          "ForceModule.y.minCurve.m_PreInfinity",
          "ForceModule.y.minCurve.m_PostInfinity",
          "ForceModule.z.maxCurve.m_PreInfinity",
          "ForceModule.z.maxCurve.m_PostInfinity",
          "ForceModule.z.minCurve.m_PreInfinity",
          "ForceModule.z.minCurve.m_PostInfinity",
          "ClampVelocityModule.x.maxCurve.m_PreInfinity",
          "ClampVelocityModule.x.maxCurve.m_PostInfinity",
          "ClampVelocityModule.x.minCurve.m_PreInfinity",
          "ClampVelocityModule.x.minCurve.m_PostInfinity",
          "ClampVelocityModule.y.maxCurve.m_PreInfinity",
          "ClampVelocityModule.y.maxCurve.m_PostInfinity",
          "ClampVelocityModule.y.minCurve.m_PreInfinity",
          "ClampVelocityModule.y.minCurve.m_PostInfinity",
          "ClampVelocityModule.z.maxCurve.m_PreInfinity",
          "ClampVelocityModule.z.maxCurve.m_PostInfinity",
          "ClampVelocityModule.z.minCurve.m_PreInfinity",
          "ClampVelocityModule.z.minCurve.m_PostInfinity",
          "ClampVelocityModule.magnitude.maxCurve.m_PreInfinity",
          "ClampVelocityModule.magnitude.maxCurve.m_PostInfinity",
          "ClampVelocityModule.magnitude.minCurve.m_PreInfinity",
          "ClampVelocityModule.magnitude.minCurve.m_PostInfinity"}},
        {"ParticleSystem",
         "int",
         {"SizeModule.curve.maxCurve.m_PreInfinity",
          "SizeModule.curve.maxCurve.m_PostInfinity",
          "SizeModule.curve.minCurve.m_PreInfinity",
          "SizeModule.curve.minCurve.m_PostInfinity",
          "RotationModule.curve.maxCurve.m_PreInfinity",
          "RotationModule.curve.maxCurve.m_PostInfinity",
          "RotationModule.curve.minCurve.m_PreInfinity",
          "RotationModule.curve.minCurve.m_PostInfinity",
          "UVModule.frameOverTime.maxCurve.m_PreInfinity",
          "UVModule.frameOverTime.maxCurve.m_PostInfinity",
          "UVModule.frameOverTime.minCurve.m_PreInfinity",
          "UVModule.frameOverTime.minCurve.m_PostInfinity",
          "UVModule.tilesX",
          "UVModule.tilesY",
          "UVModule.animationType",
          "UVModule.rowIndex",
          "SizeBySpeedModule.curve.maxCurve.m_PreInfinity",
          "SizeBySpeedModule.curve.maxCurve.m_PostInfinity",
          "SizeBySpeedModule.curve.minCurve.m_PreInfinity",
          "SizeBySpeedModule.curve.minCurve.m_PostInfinity",
          "RotationBySpeedModule.curve.maxCurve.m_PreInfinity",
          "RotationBySpeedModule.curve.maxCurve.m_PostInfinity",
          "RotationBySpeedModule.curve.minCurve.m_PreInfinity",
          "RotationBySpeedModule.curve.minCurve.m_PostInfinity",
          "CollisionModule.type"}},
        {"ParticleSystemRenderer", "int", {"m_RenderMode", "m_SortMode"}},
        {"TerrainData",
         "int",
         {"m_Heightmap.m_Width", "m_Heightmap.m_Height", "m_Heightmap.m_Levels", "m_SplatDatabase.m_AlphamapResolution",
          "m_SplatDatabase.m_BaseMapResolution", "m_DetailDatabase.m_PatchCount", "m_DetailDatabase.m_PatchSamples",
          "m_DetailDatabase.m_DetailPrototypes.Array.data.renderMode",
          "m_DetailDatabase.m_DetailPrototypes.Array.data.usePrototypeMesh",
          "m_DetailDatabase.m_TreeInstances.Array.data.index"}},
        {"WindZone", "int", {"m_Mode"}},
    };
}

using NamedPaths = std::map<std::string, std::string>; // path -> "int" or "unsigned int"

// Walks the tree depth first and adds to "found" each node below the root that has one of the two
// type names. The root itself is not looked at. Two nodes with the same path would fall into one
// entry, the later one winning.
void CollectIntNodes(const TypeTree& node, const std::string& path, NamedPaths& found)
{
    for (const TypeTree& child : node.m_Children)
    {
        // At the top level the path is still empty and no dot is put in front, so a field of the
        // class is just "m_RenderMode", while one inside m_Shadows becomes "m_Shadows.m_Type".
        const std::string childPath = path.empty() ? child.m_Name.c_str() : path + "." + child.m_Name.c_str();
        // Exact names only: a node typed "SInt32" or "UInt32" is of the same width but is left
        // out, and that difference in spelling is what the test is about.
        if (child.m_Type == "int" || child.m_Type == "unsigned int")
            found[childPath] = child.m_Type.c_str();
        CollectIntNodes(child, childPath, found);
    }
}
} // namespace

// The type trees of the player's classes name every "int" and "unsigned int" field of the stored-form tables so,
// and no other field.
TEST_F(StoredLayoutTest, IntegerTypeNamesAreThoseOfTheTables)
{
    // Both sides are maps from class name to paths, so neither the order of the rows nor that of
    // the class IDs matters, and several rows for one class merge.
    std::map<std::string, NamedPaths> expected;
    for (const IntField& row : IntFieldsOfTheTables())
        for (const char* path : row.paths)
            expected[row.className][path] = row.typeName;

    std::map<std::string, NamedPaths> generated;
    const std::vector<Object*> objects = OneOfEveryPlayerClass();
    for (Object* object : objects)
    {
        // The tree is generated from a live object, which is why one of each class has to be made
        // first. Unlike the forge test, this one leaves out no class.
        TypeTree tree;
        GenerateTypeTree(*object, tree, kNoTransferInstructionFlags);
        NamedPaths found;
        CollectIntNodes(tree, "", found);
        // Classes without such fields get no entry. An empty map stored under their name would
        // differ from the expected side, which does not mention them.
        if (!found.empty())
            generated[Object::ClassNameOfObject(object)] = found;
    }
    // The generated maps hold copies of the names as strings, so the objects can go before the
    // comparison.
    DestroyAll(objects);
    EXPECT_EQ(generated, expected);
}

// Layouts typed exactly as the stored-form tables type them, "int" and "unsigned int" included, match the running
// classes, so their objects are read directly. Files written before the classes took these names (with "SInt32" and
// "UInt32" in their place) still load, field by field. The values land where the tables put them either way.
TEST_F(StoredLayoutTest, LayoutsTypedAsTheTablesLoadDirectly)
{
    struct Case
    {
        const char* intName;
        const char* unsignedName;
        // Whether the direct reader is expected to take the file. It is compared with "readByName
        // is empty", so false demands that the object was read by name.
        bool direct;
    } const cases[] = {{"int", "unsigned int", true}, {"SInt32", "UInt32", false}};
    // Both passes use the same bytes and differ only in the type names of four fields: the two
    // combine modes of the material, and the clear flags and rendering path of the camera. Other
    // integers, such as m_Bits and the parts of object references, keep their "SInt32" or "UInt32"
    // in both.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.intName);
        // The root is marked kChildAligns because a node below it, m_Name, aligns after itself.
        // Its size is -1 because of the string.
        const std::vector<StoredNode> material =
            Joined({{0, "PhysicMaterial", "Base", -1, kChildAligns}}, NamedObjectPart(),
                   {{1, "float", "dynamicFriction", 4, 0x800},
                    {1, "float", "staticFriction", 4, 0x800},
                    {1, "float", "bounciness", 4, 0x800},
                    {1, c.intName, "frictionCombine", 4},
                    {1, c.intName, "bounceCombine", 4},
                    {1, "Vector3f", "frictionDirection2", 12},
                    {2, "float", "x", 4},
                    {2, "float", "y", 4},
                    {2, "float", "z", 4},
                    {1, "float", "dynamicFriction2", 4},
                    {1, "float", "staticFriction2", 4}});
        ByteAssembler materialData(false);
        // The count 3 and then the name, which has to fill 4 bytes with its padding because m_Name
        // aligns after itself. No separate padding call follows, so a name of another length may
        // need one. The combine modes are 2 and 3, different so that a swap would show.
        materialData.S32(3).Str("Ice").F32(0.5f).F32(0.25f).F32(0.125f).S32(2).S32(3);
        // The direction (0, 1, 0), then dynamicFriction2 and staticFriction2. The last value
        // differs from staticFriction's 0.25, so the check of GetStaticFriction2 tells the two
        // fields apart and also notices if any earlier field shifted the data.
        materialData.F32(0).F32(1).F32(0).F32(0.75f).F32(0.5f);

        // The size 83 is the sum of the fields without padding: 9 for the Behaviour part, 4 + 16 +
        // 16 up to the viewport, 12 for the planes and field of view, 1 for orthographic, 8 for
        // its size and the depth, 4 for the mask, 4 for the rendering path, 8 for the target and 1
        // for m_HDR.
        const std::vector<StoredNode> camera = Joined({{0, "Camera", "Base", 83, kChildAligns, 2}}, BehaviourPart(),
                                                      {{1, c.unsignedName, "m_ClearFlags", 4, 0x800},
                                                       {1, "ColorRGBA", "m_BackGroundColor", 16, 0x800},
                                                       {2, "float", "r", 4},
                                                       {2, "float", "g", 4},
                                                       {2, "float", "b", 4},
                                                       {2, "float", "a", 4},
                                                       {1, "Rectf", "m_NormalizedViewPortRect", 16},
                                                       {2, "float", "x", 4},
                                                       {2, "float", "y", 4},
                                                       {2, "float", "width", 4},
                                                       {2, "float", "height", 4},
                                                       {1, "float", "near clip plane", 4},
                                                       {1, "float", "far clip plane", 4},
                                                       {1, "float", "field of view", 4, 0x800},
                                                       {1, "bool", "orthographic", 1, kAlignAfter},
                                                       {1, "float", "orthographic size", 4},
                                                       {1, "float", "m_Depth", 4},
                                                       {1, "BitField", "m_CullingMask", 4, 0, 2},
                                                       {2, "UInt32", "m_Bits", 4, 0x400001},
                                                       {1, c.intName, "m_RenderingPath", 4},
                                                       {1, "PPtr<RenderTexture>", "m_TargetTexture", 8},
                                                       {2, "SInt32", "m_FileID", 4},
                                                       {2, "SInt32", "m_PathID", 4},
                                                       {1, "bool", "m_HDR", 1}});
        ByteAssembler cameraData(false);
        // An empty object reference, m_Enabled as 1 with the three padding bytes its alignment
        // asks for, and the clear flags 2.
        cameraData.S32(0).S32(0).U8(1).U8(0).U8(0).U8(0).U32(2);
        cameraData.F32(0.1f).F32(0.2f).F32(0.3f).F32(1).F32(0).F32(0).F32(1).F32(1);
        // The byte for orthographic is again followed by three of padding. With those and the
        // three after m_Enabled, the data is 89 bytes long against the 83 of the root node.
        cameraData.F32(0.5f).F32(500).F32(45).U8(0).U8(0).U8(0).U8(0).F32(10).F32(-1).U32(0xFF).S32(2);
        cameraData.S32(0).S32(0).U8(0);

        const ReadResult materialRead =
            ReadEveryObject(FileWithOneObject(kClassIDPhysicMaterial, material, materialData.Get()));
        // The stored layout decides the reader: where its type names equal those of the running
        // class the object is read directly, otherwise its fields are matched by name.
        const ReadResult cameraRead = ReadEveryObject(FileWithOneObject(kClassIDCamera, camera, cameraData.Get()));
        EXPECT_EQ(materialRead.readByName.empty(), c.direct);
        EXPECT_EQ(cameraRead.readByName.empty(), c.direct);

        // at() throws when the file gave no object, so a file that failed to open ends the test
        // here instead of reading past an empty vector. A null entry from a failed read gives a
        // null cast and stops at the assertion below.
        const auto* ice = dynamic_cast<const PhysicMaterial*>(materialRead.objects.at(0));
        ASSERT_NE(ice, nullptr);
        EXPECT_EQ(ice->GetName(), std::string("Ice"));
        EXPECT_EQ(ice->GetFrictionCombine(), 2);
        EXPECT_EQ(ice->GetBounceCombine(), 3);
        EXPECT_EQ(ice->GetStaticFriction2(), 0.5f);
        // The values checked lie along the length of the data, with the rendering path behind both
        // padded bytes, so a wrong size or missing padding in between would show.
        const auto* view = dynamic_cast<const Camera*>(cameraRead.objects.at(0));
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->GetClearFlags(), 2u);
        EXPECT_EQ(view->GetCullingMask(), 0xFFu);
        EXPECT_EQ(view->GetRenderingPath(), 2);
        EXPECT_EQ(view->GetFar(), 500.0f);
        DestroyAll(materialRead.objects);
        DestroyAll(cameraRead.objects);
    }
}
