// The mesh asset: its device hand-off (what is uploaded when, missing channels, the device's colour order, layouts
// the device cannot take), its users and their messages, the derived skin data and the two kinds of copy.

#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Filters/Mesh/Tests/MeshTestSupport.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/GfxDevice/NullGfxDevice.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/StandInClasses.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// One bit per vertex channel, placed at the channel's index, so that sets of channels are joined
// with | and compared whole in the tests below.
const UInt32 kPosition = 1u << kVertexChannelPosition;
const UInt32 kNormal = 1u << kVertexChannelNormal;
const UInt32 kColor = 1u << kVertexChannelColor;
const UInt32 kUv0 = 1u << kVertexChannelTexCoord0;
const UInt32 kUv1 = 1u << kVertexChannelTexCoord1;
const UInt32 kTangent = 1u << kVertexChannelTangent;

// A null vertex buffer that counts its uploads and keeps an interleaved copy of the last vertex upload.
class CountingVBO : public NullVBO
{
public:
    // Copies the vertices at once, so a test can check the bytes of the last upload even after the
    // mesh's memory has changed. The byte vector is sized first because CopyInterleaved writes
    // through a raw pointer. Clearing the lost flag here is what ends a simulated device reset.
    void UpdateVertexData(const VBOVertexInput& input) override
    {
        ++vertexUploads;
        lost = false;
        last = input;
        bytes.resize(VBOVertexInput::ByteSize(input));
        VBOVertexInput::CopyInterleaved(input, bytes.data());
        NullVBO::UpdateVertexData(input);
    }
    // Keeps the count only, and leaves the lost flag as it is: an index upload does not bring lost
    // vertices back.
    void UpdateIndexData(const VBOIndexInput& input) override
    {
        ++indexUploads;
        indexCount = input.count;
    }

    bool IsVertexBufferLost() const override { return lost; }

    bool lost = false; // as after a device reset, until the next vertex upload
    int vertexUploads = 0;
    int indexUploads = 0;
    int indexCount = 0;
    // The description of the last upload. Its channel entries are null for channels that were not
    // part of it, which is how the tests see what was left out.
    VBOVertexInput last;
    std::vector<UInt8> bytes;
};

// Makes the vertex buffers a mesh gets from this device CountingVBOs. The static_casts of
// GetSharedVBO's result in the tests rely on this, so a test using them needs this device
// installed.
class CountingDevice : public RecordingGfxDevice
{
public:
    VBO* NewVBO() override
    {
        VBO* vbo = TAVIX_NEW(CountingVBO, kMemVertexData)();
        RegisterVBO(vbo);
        return vbo;
    }
};

// Messages heard by mesh users, as "<user>:<message>".
std::vector<std::string>& Heard()
{
    // One list shared by the whole process, since the handlers are static functions. It outlives a
    // test, so TearDown has to empty it.
    static std::vector<std::string> heard;
    return heard;
}

// An object that uses meshes: links its node into a mesh's user list and records what it hears.
class MeshUser : public StandIn<Component, 1150, "MeshUser", kConcreteClass, MeshUser>
{
public:
    using StandIn::StandIn;
    // The three handlers are one template instantiated with 0, 1 and 2. The number picks the word
    // recorded for the message, so it has to stay in step with the names array in Hear.
    static void InitializeClass()
    {
        AddClassMessageHandler(kClassID, kOnDidModifyMesh, &Hear<0>, MessageIdentifier::kNoParameter);
        AddClassMessageHandler(kClassID, kOnDidModifyMeshBounds, &Hear<1>, MessageIdentifier::kNoParameter);
        AddClassMessageHandler(kClassID, kOnDidModifyMeshDelete, &Hear<2>, MessageIdentifier::kNoParameter);
    }
    static void Register() { RegisterClassCallbacks(kClassID, &DeclareClass, &InitializeClass, nullptr); }

    // Records first and unlinks afterwards, so a leaving user still shows the message that made it
    // leave. The unlinking happens while the mesh is walking its user list, which is the case the
    // list walk has to survive.
    template <int Message> static void Hear(Object* receiver, int, MessageArgument*)
    {
        static const char* const names[] = {"Modify", "Bounds", "Delete"};
        auto* user = static_cast<MeshUser*>(receiver);
        Heard().push_back(user->m_Label + ":" + names[Message]);
        if (user->m_LeaveWhenHearing)
            user->m_MeshNode.Unlink();
    }

    // The node carries a pointer back to this object, which is how a mesh gets from its list to
    // the receiver of a message.
    ListNode<Object> m_MeshNode{this};
    std::string m_Label;
    bool m_LeaveWhenHearing = false;
};

// A user whose class handles none of the mesh messages.
class DeafMeshUser : public StandIn<Component, 1151, "DeafMeshUser", kConcreteClass, DeafMeshUser>
{
public:
    using StandIn::StandIn;
    // Can be linked like any other user, but with no handler registered it must be passed over
    // when the mesh sends its messages.
    ListNode<Object> m_MeshNode{this};
};

class MeshAssetTest : public MeshTest
{
protected:
    // Replaces the base SetUp instead of calling it, because the class registry has to start with
    // the user classes and the device has to be the counting one. TearDown does go on to the base,
    // so what is set up here must match what the base takes down.
    void SetUp() override
    {
        // The fixture's start-up with the users' classes, and a recording device whose buffers count uploads.
        StartTestClassRegistry({&RegisterClass_Mesh, &MeshUser::Register, &DeafMeshUser::Register});
        StartTestMessageHandling();
        m_Device = TAVIX_NEW(CountingDevice, kMemRenderer)();
        SetGfxDevice(m_Device);
        // The caps are global and handed out by reference. A test may change them, so a copy is
        // kept and written back in TearDown; otherwise a swapped colour order would leak into
        // later tests.
        m_SavedCaps = GetDeviceCaps();
    }
    void TearDown() override
    {
        GetDeviceCaps() = m_SavedCaps;
        // The users go before the meshes, which the base TearDown destroys. A dying mesh sends
        // Delete to its listeners, and with the users gone none of that lands in the list cleared
        // below.
        DestroyObjectsOfClassForTests(MeshUser::kClassID);
        DestroyObjectsOfClassForTests(DeafMeshUser::kClassID);
        Heard().clear();
        // Has to come last: it destroys the meshes and then the device their buffers came from.
        MeshTest::TearDown();
    }

    // An awoken quad (positions and uv0, one submesh of two triangles) and its counting buffer.
    static Mesh* AwokenQuad(CountingVBO** vbo = nullptr)
    {
        Mesh* mesh = NewMesh("quad");
        FillQuad(*mesh);
        mesh->AwakeObject(kAwakeFromCode);
        if (vbo != nullptr)
        {
            // Asking for no channels returns the buffer that awaking made without adding a channel
            // or causing an upload, so the counters still show only what awaking did.
            UInt32 unavailable = 0;
            *vbo = static_cast<CountingVBO*>(mesh->GetSharedVBO(0, unavailable));
        }
        return mesh;
    }

    template <class T> static T* NewUser(const char* label)
    {
        T* user = NewObject<T>();
        // The branch must be resolved at compile time, since DeafMeshUser has no label and a plain
        // if would not compile for it.
        if constexpr (std::is_same_v<T, MeshUser>)
            user->m_Label = label;
        return user;
    }

    // Colours written straight into a mesh that gains the colour channel.
    static void WriteColors(Mesh& mesh, std::initializer_list<ColorRGBA32> colors)
    {
        // Resizing sets the channel mask exactly, so the present channels are joined in; passing
        // kColor alone would drop the positions. The colour iterator is taken after this call
        // because the layout changes. The caller must not pass more colours than there are
        // vertices, as the loop does not check.
        mesh.ResizeVertices(mesh.GetVertexCount(), mesh.GetAvailableChannels() | kColor);
        StrideIterator<ColorRGBA32> color = mesh.GetColorBegin();
        for (const ColorRGBA32& value : colors)
        {
            *color = value;
            ++color;
        }
        mesh.SetChannelsDirty(kColor, false);
    }

    DeviceCaps m_SavedCaps;
};

TEST_F(MeshAssetTest, NewMeshHasOneEmptySubMeshAndNoBufferToDrawUntilItHasIndices)
{
    EXPECT_STREQ(Object::ClassNameOf(kClassIDMesh), "Mesh");
    EXPECT_EQ(Object::BaseClassIDOf(kClassIDMesh), kClassIDNamedObject);
    Mesh* mesh = NewMesh();
    mesh->AwakeObject(kAwakeFromCode);
    ASSERT_EQ(mesh->GetSubMeshCount(), 1);
    EXPECT_EQ(mesh->GetSubMeshFast(0).indexCount, 0u);
    EXPECT_EQ(mesh->GetTriangleCount(), 0);
    // Starts as a nonzero value so that the zero expected below proves the call writes its output
    // even when it returns no buffer.
    UInt32 unavailable = 0xFF;
    EXPECT_EQ(mesh->GetSharedVBO(kPosition, unavailable), nullptr);
    EXPECT_EQ(unavailable, 0u);

    // The mesh is already awake here, so this shows the buffer being made on a later request, not
    // only while awaking. The six indices are 16-bit, hence the element size of 2.
    FillQuad(*mesh);
    auto* vbo = static_cast<CountingVBO*>(mesh->GetSharedVBO(kPosition, unavailable));
    ASSERT_NE(vbo, nullptr);
    EXPECT_EQ(vbo->indexCount, 6);
    EXPECT_EQ(mesh->GetTriangleCount(), 2);
    const VBOIndexInput indices = mesh->GetIndexBufferInfo();
    EXPECT_EQ(indices.count, 6);
    EXPECT_EQ(indices.elementSize, 2);
}

TEST_F(MeshAssetTest, MissingColourAndUv1AreMadeWhileOtherMissingChannelsAreReported)
{
    CountingVBO* vbo = nullptr;
    Mesh* mesh = AwokenQuad(&vbo);
    // The user joins only after the mesh was filled and awoken, so the single message expected
    // below can only come from the request that adds channels.
    Heard().clear();
    auto* user = NewUser<MeshUser>("renderer");
    mesh->GetObjectUsers().Append(user->m_MeshNode);

    UInt32 unavailable = 0xFF;
    ASSERT_EQ(mesh->GetSharedVBO(kPosition | kColor | kUv1 | kTangent, unavailable), vbo);
    // Of the four requested channels, position exists, colour and uv1 are made on the spot, and
    // the tangent is the one left to report.
    EXPECT_EQ(unavailable, kTangent);
    EXPECT_EQ(mesh->GetAvailableChannels(), kPosition | kColor | kUv0 | kUv1);
    // Adding the channels is a change of the mesh its users hear of.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"renderer:Modify"}));

    ASSERT_NE(vbo->last.channels[kVertexChannelColor], nullptr);
    EXPECT_EQ(vbo->last.channels[kVertexChannelTangent], nullptr);
    EXPECT_EQ(vbo->last.channels[kVertexChannelNormal], nullptr);
    // Position takes 12 bytes, colour 4, and uv0 and uv1 8 each, 32 in all. The request did not
    // name uv0; it is there because the buffer already held it from awaking.
    EXPECT_EQ(vbo->last.stride, 12 + 4 + 8 + 8);
    EXPECT_EQ(vbo->last.vertexCount, 4);
    for (int i = 0; i < 4; ++i)
    {
        // The made-up colour is opaque white, and the made-up uv1 is a copy of uv0.
        EXPECT_EQ(mesh->GetColorBegin()[i], ColorRGBA32(255, 255, 255, 255)) << i;
        EXPECT_EQ(mesh->GetUvBegin(1)[i], mesh->GetUvBegin(0)[i]) << i;
    }
    // Checks a nonzero value, so that two channels left at zero could not pass for a copy.
    EXPECT_EQ(mesh->GetUvBegin(1)[2], Vector2f(1, 1));

    // Asking again for a channel the mesh lacks reports it again, from the stored record.
    EXPECT_EQ(mesh->GetSharedVBO(kNormal | kTangent, unavailable), vbo);
    // The earlier request already found the tangent missing. Both missing channels must still be
    // reported although no upload is due, and the next request must clear the report again.
    EXPECT_EQ(unavailable, kNormal | kTangent);
    EXPECT_EQ(mesh->GetSharedVBO(kPosition, unavailable), vbo);
    EXPECT_EQ(unavailable, 0u);
}

TEST_F(MeshAssetTest, BufferIsRefilledOnlyWithChangesOrMoreChannels)
{
    CountingVBO* vbo = nullptr;
    Mesh* mesh = AwokenQuad(&vbo);
    ASSERT_NE(vbo, nullptr);
    // Awake filled the buffer with every channel the mesh holds.
    EXPECT_EQ(vbo->vertexUploads, 1);
    EXPECT_EQ(vbo->indexUploads, 1);
    EXPECT_EQ(vbo->last.ChannelMask(), kPosition | kUv0);

    struct Step
    {
        const char* what;
        UInt32 dirtyChannels;
        bool dirtyIndices;
        bool lost;
        UInt32 requested;
        int vertexUploads;
        int indexUploads;
    };
    // The steps run in order on one mesh and build on each other: "those again" needs no upload
    // only because the step before it added the colour. The last two columns are the uploads
    // expected from that step alone. In "vertices changed" the dirty channel is not the requested
    // one, yet the buffer holds uv0 and so must be refilled.
    const Step steps[] = {
        {"same channels, no change", 0, false, false, kPosition | kUv0, 0, 0},
        {"fewer channels", 0, false, false, kPosition, 0, 0},
        {"no channels", 0, false, false, 0, 0, 0},
        {"more channels", 0, false, false, kPosition | kColor, 1, 0},
        {"those again", 0, false, false, kPosition | kColor, 0, 0},
        {"vertices changed", kUv0, false, false, kPosition, 1, 0},
        {"indices changed", 0, true, false, kPosition, 0, 1},
        {"both changed", kPosition, true, false, kPosition, 1, 1},
        {"buffer lost", 0, false, true, kPosition, 1, 0},
        {"refilled", 0, false, false, kPosition, 0, 0},
    };
    for (const Step& step : steps)
    {
        // A step without changes must not call SetChannelsDirty at all, or it would not test an
        // untouched mesh.
        if (step.dirtyChannels != 0 || step.dirtyIndices)
            mesh->SetChannelsDirty(step.dirtyChannels, step.dirtyIndices);
        vbo->lost = step.lost;
        // The counters run on from the upload made while awaking, so a step is judged by the
        // difference.
        const int vertexBefore = vbo->vertexUploads;
        const int indexBefore = vbo->indexUploads;
        UInt32 unavailable = 0;
        EXPECT_EQ(mesh->GetSharedVBO(step.requested, unavailable), vbo) << step.what;
        EXPECT_EQ(vbo->vertexUploads - vertexBefore, step.vertexUploads) << step.what;
        EXPECT_EQ(vbo->indexUploads - indexBefore, step.indexUploads) << step.what;
    }
    // The buffer keeps every channel it was ever asked for.
    EXPECT_EQ(vbo->last.ChannelMask(), kPosition | kColor | kUv0);
}

TEST_F(MeshAssetTest, DeviceOrderColoursAreSwappedInMemoryOnceButReadAndStoredAsRGBA)
{
    // Set before the mesh awakes, because awaking already fills the buffer and the swap belongs to
    // that hand-off.
    GetDeviceCaps().swappedVertexColorOrder = true;
    Mesh* mesh = NewMesh();
    Fill(*mesh, {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, {0, 1, 2});
    WriteColors(*mesh, {ColorRGBA32(10, 20, 30, 40), ColorRGBA32(1, 2, 3, 4), ColorRGBA32(255, 0, 128, 255)});
    mesh->AwakeObject(kAwakeFromCode);

    UInt32 unavailable = 0;
    auto* vbo = static_cast<CountingVBO*>(mesh->GetSharedVBO(kPosition | kColor, unavailable));
    ASSERT_NE(vbo, nullptr);
    EXPECT_TRUE(mesh->AreColorsInDeviceOrder());
    // Red and blue change places while green and alpha stay: (10, 20, 30, 40) becomes (30, 20, 10,
    // 40). The mesh's own memory is swapped, not just the uploaded copy, so code reading
    // GetColorBegin has to look at AreColorsInDeviceOrder.
    EXPECT_EQ(mesh->GetColorBegin()[0], ColorRGBA32(30, 20, 10, 40));
    EXPECT_EQ(mesh->GetColorBegin()[2], ColorRGBA32(128, 0, 255, 255));
    // The buffer got the device's order: position (12 bytes), then the colour.
    ASSERT_GE(vbo->bytes.size(), 16u);
    EXPECT_EQ(std::vector<UInt8>(vbo->bytes.begin() + 12, vbo->bytes.begin() + 16),
              (std::vector<UInt8>{30, 20, 10, 40}));

    // Later uploads do not swap again.
    mesh->SetChannelsDirty(kColor, false);
    // The dirty colour channel forces a second upload. A second swap would turn the value back
    // into (10, 20, 30, 40), which the next check would catch.
    mesh->GetSharedVBO(kPosition | kColor, unavailable);
    EXPECT_EQ(mesh->GetColorBegin()[0], ColorRGBA32(30, 20, 10, 40));

    ColorRGBA colors[3];
    // GetColors undoes the swap in what it returns, so callers get red first whatever order the
    // memory is in.
    mesh->GetColors(colors);
    EXPECT_EQ(colors[0], ColorRGBA32(10, 20, 30, 40).ToColorRGBA());
    EXPECT_EQ(colors[2], ColorRGBA32(255, 0, 128, 255).ToColorRGBA());

    // Writing puts the file's order back first.
    dynamic_array<UInt8> stored;
    // Serialising changes the mesh itself: the colours in memory are back in RGBA order afterwards
    // and the flag is cleared, as the two checks below show.
    WriteObjectToBuffer(*mesh, stored);
    EXPECT_FALSE(mesh->AreColorsInDeviceOrder());
    EXPECT_EQ(mesh->GetColorBegin()[0], ColorRGBA32(10, 20, 30, 40));
}

TEST_F(MeshAssetTest, ColoursKeepTheirOrderOnDevicesThatTakeRGBA)
{
    Mesh* mesh = NewMesh();
    Fill(*mesh, {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0)}, {0, 1, 2});
    WriteColors(*mesh, {ColorRGBA32(10, 20, 30, 40), ColorRGBA32(), ColorRGBA32()});
    mesh->AwakeObject(kAwakeFromCode);
    EXPECT_FALSE(mesh->AreColorsInDeviceOrder());
    EXPECT_EQ(mesh->GetColorBegin()[0], ColorRGBA32(10, 20, 30, 40));
    // The swap helper works on the packed value and does not look at the device caps. It exchanges
    // the red and blue bytes here too, although this mesh's colours were left alone.
    EXPECT_EQ(SwapColorRedBlue(ColorRGBA32(10, 20, 30, 40).GetUInt32()), ColorRGBA32(30, 20, 10, 40).GetUInt32());
}

TEST_F(MeshAssetTest, LayoutOfSeveralStreamsIsInterleavedBeforeTheDeviceGetsIt)
{
    // Positions in stream 0, uv0 in stream 1: the shape a file may store.
    StreamInfo layout[kMaxVertexStreams];
    layout[0].Reset(kPosition, 16);
    layout[1].Reset(kUv0, 16);
    layout[2].Reset(0, 16);
    layout[3].Reset(0, 16);
    Mesh* mesh = NewMesh();
    // An explicit layout keeps the channels in separate streams. The check after it makes sure the
    // mesh really starts out split, or the rest of the test would prove nothing.
    mesh->ResizeVertices(3, kPosition | kUv0, layout);
    ASSERT_FALSE(mesh->GetVertexData().HasSingleInterleavedStream());
    for (int i = 0; i < 3; ++i)
    {
        mesh->GetVertexBegin()[i] = Vector3f(float(i), 0, 0);
        mesh->GetUvBegin(0)[i] = Vector2f(0.5f, float(i));
    }
    // Six bytes are three 16-bit indices, all zero. The triangle is degenerate, but a mesh without
    // indices gets no buffer, so some have to exist.
    mesh->GetIndexBufferForWriting().resize_zeroed(6);
    mesh->GetSubMeshesForWriting()[0].indexCount = 3;
    mesh->SetChannelsDirty(kPosition | kUv0, true);
    mesh->AwakeObject(kAwakeFromCode);

    UInt32 unavailable = 0;
    auto* vbo = static_cast<CountingVBO*>(mesh->GetSharedVBO(kPosition | kUv0, unavailable));
    ASSERT_NE(vbo, nullptr);
    // The rearrangement happens in the mesh's own vertex data, so iterators taken before awaking
    // must not be used after it. The loop below takes new ones and checks that the values came
    // through.
    EXPECT_TRUE(mesh->GetVertexData().HasSingleInterleavedStream());
    EXPECT_EQ(vbo->last.stride, 20);
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(mesh->GetVertexBegin()[i], Vector3f(float(i), 0, 0));
        EXPECT_EQ(mesh->GetUvBegin(0)[i], Vector2f(0.5f, float(i)));
        Vector2f uploaded;
        // A vertex is 20 bytes, 12 of position and then 8 of uv0, so the uv of vertex 2 starts at
        // byte 52. It is copied out because the byte vector holds no Vector2f objects to point at.
        std::memcpy(&uploaded, vbo->bytes.data() + i * 20 + 12, sizeof(uploaded));
        EXPECT_EQ(uploaded, Vector2f(0.5f, float(i)));
    }
}

TEST_F(MeshAssetTest, UploadToAnotherBufferLeavesTheMeshsOwnUploadStateAlone)
{
    CountingVBO* own = nullptr;
    Mesh* mesh = AwokenQuad(&own);
    CountingVBO other;
    UInt32 unavailable = 0;
    // The missing normal is reported but does not make the upload fail.
    EXPECT_TRUE(mesh->UploadToVBO(kPosition | kNormal, unavailable, other));
    EXPECT_EQ(unavailable, kNormal);
    EXPECT_EQ(other.vertexUploads, 1);
    EXPECT_EQ(other.indexUploads, 1);
    // Asks for just what the mesh's own buffer received while awaking. The count staying at 1
    // shows that filling the other buffer neither marked this one stale nor replaced its record of
    // channels.
    mesh->GetSharedVBO(kPosition | kUv0, unavailable);
    EXPECT_EQ(own->vertexUploads, 1);

    Mesh* empty = NewMesh();
    // With no indices there is nothing to upload: the call returns false and must not touch the
    // target, whose count stays at 1.
    EXPECT_FALSE(empty->UploadToVBO(kPosition, unavailable, other));
    EXPECT_EQ(other.vertexUploads, 1);
}

TEST_F(MeshAssetTest, UsersHearMessagesInListOrderAndMayLeaveWhileHearing)
{
    Mesh* mesh = NewMesh();
    FillQuad(*mesh);
    auto* first = NewUser<MeshUser>("first");
    auto* leaving = NewUser<MeshUser>("leaving");
    auto* deaf = NewUser<DeafMeshUser>("deaf");
    auto* last = NewUser<MeshUser>("last");
    leaving->m_LeaveWhenHearing = true;
    for (ListNode<Object>* node : {&first->m_MeshNode, &leaving->m_MeshNode, &deaf->m_MeshNode, &last->m_MeshNode})
        mesh->GetObjectUsers().Append(*node);

    // The second user unlinks itself during this message. The walk must still reach "last" behind
    // it, passing the deaf user in between, and the bounds message must then skip the one that
    // left.
    mesh->SetChannelsDirty(kPosition, false);
    mesh->NotifyObjectUsers(kOnDidModifyMeshBounds);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"first:Modify", "leaving:Modify", "last:Modify", "first:Bounds",
                                                 "last:Bounds"}));
    EXPECT_FALSE(leaving->m_MeshNode.is_attached());

    // Destruction says so to those still listening, then lets go of their nodes.
    Heard().clear();
    // The deaf user gets no message, but its node has to be released as well, or it would stay
    // linked to a destroyed mesh.
    DestroyObjectInstance(mesh);
    EXPECT_EQ(Heard(), (std::vector<std::string>{"first:Delete", "last:Delete"}));
    EXPECT_FALSE(first->m_MeshNode.is_attached());
    EXPECT_FALSE(deaf->m_MeshNode.is_attached());
}

TEST_F(MeshAssetTest, ChangesWaitForTheRecordedFenceOnce)
{
    Mesh* mesh = AwokenQuad();
    m_Device->ClearCalls();
    mesh->SetPendingFence(7);
    // Same count and same channels, so the vertex data is not touched and the fence stays pending.
    mesh->ResizeVertices(4, kPosition | kUv0); // no change, no wait
    EXPECT_TRUE(m_Device->CallsNamed("WaitForCPUFence").empty());
    mesh->ResizeVertices(5, kPosition | kUv0);
    // A real change again, but the resize to 5 has already waited and used up the fence, so only
    // one wait for 7 is recorded.
    mesh->ResizeVertices(6, kPosition | kUv0);
    EXPECT_EQ(m_Device->CallsNamed("WaitForCPUFence"), (std::vector<std::string>{"WaitForCPUFence(7)"}));

    mesh->SetPendingFence(9);
    // Destroying a mesh frees its data, so a fence still pending has to be waited for here too.
    // The last recorded call is checked because the wait for 7 is still in the list.
    DestroyObjectInstance(mesh);
    EXPECT_EQ(m_Device->CallsNamed("WaitForCPUFence").back(), "WaitForCPUFence(9)");
}

TEST_F(MeshAssetTest, ResizeSetsTheChannelsAndFormatOnlyAdds)
{
    Mesh* mesh = NewMesh();
    EXPECT_TRUE(mesh->ResizeVertices(4, kPosition | kUv0));
    EXPECT_EQ(mesh->GetAvailableChannels(), kPosition | kUv0);
    // The vertex count is unchanged and uv0 is missing from the new mask, so it is dropped while
    // the normal is added.
    EXPECT_TRUE(mesh->ResizeVertices(4, kPosition | kNormal));
    EXPECT_EQ(mesh->GetAvailableChannels(), kPosition | kNormal);
    // A marker in the last vertex, to show that adding a channel moves the existing data into the
    // new layout and does not clear it.
    mesh->GetVertexBegin()[3] = Vector3f(1, 2, 3);
    EXPECT_TRUE(mesh->FormatVertices(kPosition));
    EXPECT_TRUE(mesh->FormatVertices(kColor));
    EXPECT_EQ(mesh->GetAvailableChannels(), kPosition | kNormal | kColor);
    EXPECT_EQ(mesh->GetVertexBegin()[3], Vector3f(1, 2, 3));

    // The skin follows the vertex count; new entries are zero.
    const BoneInfluence influence = {{1, 0, 0, 0}, {2, 0, 0, 0}};
    const BoneInfluence skin[4] = {influence, influence, influence, influence};
    ASSERT_TRUE(mesh->SetBoneWeights(skin, 4));
    // Growing from 4 to 6 vertices keeps skin entries 0 to 3 and appends two. Entry 3 must still
    // name bone 2, and entry 5 must have no weight.
    mesh->ResizeVertices(6, kPosition);
    ASSERT_EQ(mesh->GetSkin().size(), 6u);
    EXPECT_EQ(mesh->GetSkin()[3].boneIndex[0], 2);
    EXPECT_EQ(mesh->GetSkin()[5].weight[0], 0.0f);
}

class MeshSkinTest : public MeshAssetTest
{
protected:
    // Four vertices along x; three bind poses, each a translation by (0, 10 b, 0).
    Mesh* SkinnedMesh(std::initializer_list<BoneInfluence> skin)
    {
        // The mesh is not awoken; the skin data under test is derived on request. Callers pass
        // four influences, one for each vertex.
        Mesh* mesh = NewMesh("skinned");
        Fill(*mesh, {Vector3f(1, 0, 0), Vector3f(2, 0, 0), Vector3f(3, 0, 0), Vector3f(4, 0, 0)}, {0, 1, 2, 1, 2, 3});
        Matrix4x4f poses[3];
        for (int bone = 0; bone < 3; ++bone)
            poses[bone].MakeTranslation(Vector3f(0, 10.0f * float(bone), 0));
        mesh->SetBindposes(poses, 3);
        EXPECT_TRUE(mesh->SetBoneWeights(skin.begin(), int(skin.size())));
        return mesh;
    }
};

TEST_F(MeshSkinTest, BoneBoxesHoldTheWeightedVerticesInBoneSpaceAndSkipBadBones)
{
    Mesh* mesh = SkinnedMesh({
        {{1.0f, 0, 0, 0}, {0, 0, 0, 0}},
        {{0.5f, 0.5f, 0, 0}, {0, 1, 2, 2}},  // bone 2 named, but without weight
        {{0.7f, 0.3f, 0, 0}, {1, -1, 0, 0}}, // a negative bone
        {{0.6f, 0.4f, 0, 0}, {0, 7, 9, 0}},  // bones past the bind poses
    });
    const dynamic_array<BoundsMinMax>& boxes = mesh->GetCachedBoneBounds();
    ASSERT_EQ(boxes.size(), 3u);
    // Bone 0 has weight on vertices 0, 1 and 3, whose x is 1, 2 and 4. Vertex 2 names it only in
    // slots without weight, so it does not count.
    EXPECT_EQ(boxes[0].m_Min, Vector3f(1, 0, 0));
    EXPECT_EQ(boxes[0].m_Max, Vector3f(4, 0, 0));
    // Bone 1 has weight on vertices 1 and 2. Its bind pose lifts them by 10, so x runs from 2 to 3
    // and y is 10.
    EXPECT_EQ(boxes[1].m_Min, Vector3f(2, 10, 0));
    EXPECT_EQ(boxes[1].m_Max, Vector3f(3, 10, 0));
    // No vertex gives bone 2 any weight, so its box stays at the empty starting value. Code using
    // the boxes has to test IsValid before taking a centre or size from one.
    EXPECT_FALSE(boxes[2].IsValid());
    EXPECT_EQ(boxes[2].m_Min.x, std::numeric_limits<float>::infinity());
    // Every index counts for the largest one, which skinning checks against its bones before it reads their
    // matrices: a negative index is past every bone, and 9 is past these three.
    EXPECT_EQ(mesh->GetMaxBoneIndex(), std::numeric_limits<int>::max());
    const BoneInfluence pastThePoses = {{0.6f, 0.4f, 0, 0}, {0, 7, 9, 0}};
    // Index 9 sits in a slot without weight and still decides the result, unlike in the boxes,
    // where weightless slots are ignored.
    EXPECT_EQ(SkinnedMesh({pastThePoses, pastThePoses, pastThePoses, pastThePoses})->GetMaxBoneIndex(), 9);

    // Moving the vertices empties the box cache; it is built again on the next request.
    mesh->GetVertexBegin()[0] = Vector3f(-5, 0, 0);
    // Writing through the iterator does not tell the mesh anything. Without this call the cached
    // box of bone 0 would still begin at x = 1.
    mesh->SetChannelsDirty(kPosition, false);
    EXPECT_EQ(mesh->GetCachedBoneBounds()[0].m_Min, Vector3f(-5, 0, 0));
}

TEST_F(MeshSkinTest, SkinForOneTwoAndFourBones)
{
    Mesh* mesh = SkinnedMesh({
        {{0.3f, 0.1f, 0.6f, 0}, {2, 1, 0, 0}},
        {{0.0f, 0.0f, 1.0f, 0}, {1, 2, 0, 0}}, // no weight on the two strongest slots
        {{1.0f, 0, 0, 0}, {0, 0, 0, 0}},
        {{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}},
    });
    // Only one, two and four bones have a form. The four-bone form is the stored skin itself, not
    // a copy, so the pointer follows the skin's lifetime.
    EXPECT_EQ(mesh->GetSkinForBoneCount(3), nullptr);
    EXPECT_EQ(mesh->GetSkinForBoneCount(4), mesh->GetSkin().data());

    const auto* one = static_cast<const SInt32*>(mesh->GetSkinForBoneCount(1));
    ASSERT_NE(one, nullptr);
    // The one-bone form is a plain list of bone indices taken from slot 0. The first vertex gives
    // 2 although its slot 2 weighs more: the slots are expected to come strongest first and are
    // not searched.
    EXPECT_EQ(std::vector<SInt32>(one, one + 4), (std::vector<SInt32>{2, 1, 0, 1}));

    const auto* two = static_cast<const BoneInfluence2*>(mesh->GetSkinForBoneCount(2));
    ASSERT_NE(two, nullptr);
    // The two kept weights are scaled to sum to one: 0.3 / (0.3 + 0.1) = 0.75 and 0.1 / 0.4 =
    // 0.25.
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.75f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 0.25f);
    EXPECT_EQ(two[0].boneIndex[0], 2);
    EXPECT_EQ(two[0].boneIndex[1], 1);
    // Both kept weights are zero here, so scaling would divide by zero. The first slot gets the
    // full weight instead.
    EXPECT_EQ(two[1].weight[0], 1.0f);
    EXPECT_EQ(two[1].weight[1], 0.0f);
    EXPECT_EQ(two[3].weight[0], 0.5f);

    Mesh* unskinned = NewMesh();
    EXPECT_EQ(unskinned->GetSkinForBoneCount(4), nullptr);
    EXPECT_EQ(unskinned->GetSkinForBoneCount(1), nullptr);
    EXPECT_EQ(unskinned->GetMaxBoneIndex(), 0);
}

TEST_F(MeshAssetTest, InstantiateForOwnerMakesOneNamedCopyPerOwner)
{
    Mesh* source = AwokenQuad();
    source->SetName("Cube");
    Object* owner = NewMesh("owner");

    Mesh* copy = Mesh::InstantiateForOwner(source, *owner);
    ASSERT_NE(copy, source);
    EXPECT_STREQ(copy->GetName(), "Cube Instance");
    EXPECT_EQ(copy->GetOwner(), owner->GetInstanceID());
    EXPECT_EQ(source->GetOwner(), 0);
    EXPECT_EQ(copy->GetVertexCount(), 4);
    EXPECT_EQ(copy->GetTriangleCount(), 2);
    EXPECT_EQ(copy->GetUvBegin(0)[2], Vector2f(1, 1));
    UInt32 unavailable = 0;
    EXPECT_NE(copy->GetSharedVBO(kPosition, unavailable), nullptr) << "the copy was awoken";

    // A mesh already made for this owner is returned as it is, so repeated calls do not pile up
    // copies.
    EXPECT_EQ(Mesh::InstantiateForOwner(copy, *owner), copy);
    Object* otherOwner = NewMesh("Rock");
    // A different owner may not share the copy. The new one is made from the copy and extends its
    // name, which is why the suffix appears twice.
    Mesh* second = Mesh::InstantiateForOwner(copy, *otherOwner);
    EXPECT_NE(second, copy);
    EXPECT_STREQ(second->GetName(), "Cube Instance Instance");

    // Without a source: an empty mesh named after its owner.
    Mesh* fresh = Mesh::InstantiateForOwner(nullptr, *otherOwner);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->GetOwner(), otherOwner->GetInstanceID());
    EXPECT_EQ(fresh->GetVertexCount(), 0);
    EXPECT_EQ(fresh->GetSubMeshCount(), 1);
    EXPECT_STREQ(fresh->GetName(), "Rock");
}

TEST_F(MeshAssetTest, CopyTransformedTransformsVerticesNormalsTangentsAndBounds)
{
    Mesh* source = NewMesh("source");
    Fill(*source, {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 1)}, {0, 1, 2, 0, 2, 3},
         {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)});
    // Adds the two channels behind the filled positions and uvs; ResizeVertices with this mask
    // would have removed those.
    source->FormatVertices(kNormal | kTangent);
    const float h = std::sqrt(0.5f);
    for (int i = 0; i < 4; ++i)
    {
        // h is the square root of one half, so the normal (h, h, 0) and the tangent (h, -h, 0)
        // both have length one before the transform. Only vertex 3 gets a w of -1, to show that
        // the sign is carried over per vertex.
        source->GetNormalBegin()[i] = Vector3f(h, h, 0);
        source->GetTangentBegin()[i] = Vector4f(h, -h, 0, i == 3 ? -1.0f : 1.0f);
    }
    source->SetChannelsDirty(kNormal | kTangent, false);

    Mesh* copy = NewMesh("copy");
    auto* user = NewUser<MeshUser>("scaled");
    copy->GetObjectUsers().Append(user->m_MeshNode);
    Matrix4x4f matrix;
    matrix.MakeScale(Vector3f(2, 1, 1));
    // Together with the scale, a point (x, y, z) goes to (2x, y, z + 5), so vertex 2 at (1, 1, 0)
    // lands on (2, 1, 5).
    matrix.SetPosition(Vector3f(0, 0, 5));
    copy->CopyTransformed(*source, matrix);

    // Replacing the whole content of the copy must be announced once, not once per channel.
    EXPECT_EQ(Heard(), (std::vector<std::string>{"scaled:Modify"}));
    ASSERT_EQ(copy->GetVertexCount(), 4);
    EXPECT_EQ(copy->GetAvailableChannels(), source->GetAvailableChannels());
    EXPECT_EQ(copy->GetVertexBegin()[2], Vector3f(2, 1, 5));
    EXPECT_EQ(copy->GetUvBegin(0)[2], Vector2f(1, 1));
    // The normal matrix of a scale by (2, 1, 1) is (0.5, 1, 1); the result is renormalised.
    const Vector3f normal = Vector3f(0.5f, 1, 0) / std::sqrt(1.25f);
    EXPECT_TRUE(CompareApproximately(copy->GetNormalBegin()[1], normal));
    // The tangent goes through the same normal matrix: (h, -h, 0) becomes (0.5h, -h, 0) before
    // renormalising. The plain matrix would have given the direction (2, -1, 0).
    const Vector4f tangent = copy->GetTangentBegin()[3];
    EXPECT_TRUE(
        CompareApproximately(Vector3f(tangent.x, tangent.y, tangent.z), Vector3f(0.5f, -1, 0) / std::sqrt(1.25f)));
    EXPECT_EQ(tangent.w, -1.0f);
    // The boxes hold the transformed vertices, not the source's.
    EXPECT_EQ(copy->GetBounds().GetMin(), Vector3f(0, 0, 5));
    // The largest z is 6 because vertex 3 starts at z = 1 and is moved by 5.
    EXPECT_EQ(copy->GetBounds().GetMax(), Vector3f(2, 1, 6));
    EXPECT_EQ(copy->GetSubMeshFast(0).localAABB.GetMax(), Vector3f(2, 1, 6));
    EXPECT_EQ(copy->GetIndexBuffer().size(), source->GetIndexBuffer().size());
    EXPECT_EQ(copy->GetTriangleCount(), 2);
}

TEST_F(MeshAssetTest, BoundsCoverAllPositionsAndEachSubMeshItsOwn)
{
    Mesh* mesh = NewMesh();
    Fill(*mesh, {Vector3f(-1, 0, 0), Vector3f(3, 2, 0), Vector3f(0, -4, 1), Vector3f(9, 9, 9)}, {0, 1, 2});
    EXPECT_EQ(mesh->GetBounds().GetMin(), Vector3f(-1, -4, 0));
    EXPECT_EQ(mesh->GetBounds().GetMax(), Vector3f(9, 9, 9));
    // No index names the vertex at (9, 9, 9). It widens the box of the mesh but not that of the
    // submesh, which ends at (3, 2, 1).
    EXPECT_EQ(mesh->GetSubMeshFast(0).localAABB.GetMax(), Vector3f(3, 2, 1));

    Mesh* empty = NewMesh();
    // Without positions the bounds must come out as a zero box at the origin, not as the inverted
    // infinite box an empty minimum and maximum would leave.
    empty->RecalculateBoundsInternal();
    EXPECT_EQ(empty->GetBounds().m_Center, Vector3f(0, 0, 0));
    EXPECT_EQ(empty->GetBounds().m_Extent, Vector3f(0, 0, 0));
}
} // namespace
