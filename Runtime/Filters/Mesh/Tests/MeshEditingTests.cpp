/*
 * Exercises the calls that change a mesh: vertex channels, indices, submesh count, skin, bind
 * poses, clearing, normals and strip optimisation. A typical case builds a mesh with Positions or
 * FillQuad, applies one edit, and reads the result back through the getters. Change messages are
 * observed through a MeshUser linked into the mesh's user list, with a handler the fixture
 * registers for that class. Setup edits send messages too, so a test that counts them afterwards
 * clears m_Messages first. Refusals are checked with a LogCapture opened before the call, together
 * with proof that the mesh kept its old data.
 */
#include "Runtime/Filters/Mesh/Tests/MeshTestSupport.h"

#include "Runtime/Filters/Mesh/Stripifier.h"

#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/GameCode/Component.h"
#include "Runtime/Geometry/TriangleStripifier.h"
#include "Runtime/GfxDevice/DeviceCaps.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Testing/LogCapture.h"
#include "Testing/RefusedAllocations.h"
#include "Testing/StandInClasses.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace
{
const char* const kSource = "Runtime/Filters/Mesh/MeshEditing";
// Tests put "Mesh." and the property name in front, as in "Mesh.uv2 is out of bounds. ...".
const char* const kOutOfBoundsTail =
    " is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array.";

// A component that uses a mesh: it links its node into the mesh's user list and records the messages it hears.
class MeshUser : public Component
{
public:
    MeshUser(MemLabel label, SInt32 mode) : Component(label, mode) {}
    // The node is built with this component as its object. NewWatchedMesh appends it to the mesh's
    // user list, and that link is how an edit's messages reach m_Messages.
    ListNode<Object> m_Node{this};
    std::vector<std::string> m_Messages;

    int Count(const MessageIdentifier& message) const
    {
        // Messages are matched by name because RecordMessage stores names, not ids. The name is
        // turned into a std::string so that characters are compared.
        return int(std::count(m_Messages.begin(), m_Messages.end(), std::string(message.m_MessageName)));
    }
};
using RecordingMeshUser = StandIn<MeshUser, kClassIDMeshRenderer, "MeshRenderer">;

// One handler serves all three messages. The downcast holds because RegisterHandlers installs it
// for the recorder's class id alone; registering it for another class would make the cast invalid.
void RecordMessage(Object* receiver, int messageID, MessageArgument*)
{
    static_cast<MeshUser*>(receiver)->m_Messages.push_back(GetGlobalMessageHandler().GetMessageName(messageID));
}

// Vertex i lies at (i * scale, i % 3, -(i % 5)), so only x follows the scale. With 24 vertices the
// box runs from (0, 0, -4) to (23, 2, 0), and vertex 23 is (23, 2, -3).
std::vector<Vector3f> Positions(int count, float scale = 1.0f)
{
    std::vector<Vector3f> positions;
    for (int i = 0; i < count; ++i)
        positions.push_back(Vector3f(float(i) * scale, float(i % 3), -float(i % 5)));
    return positions;
}

std::vector<UInt32> Indices(const Mesh::TemporaryIndexContainer& indices)
{
    return std::vector<UInt32>(indices.begin(), indices.end());
}

// Reads the stored 16-bit indices as they lie in the buffer. A strip therefore comes back in strip
// order, while GetTriangles unpacks it into a list.
std::vector<UInt16> SubMeshIndices(const Mesh& mesh, int subMesh)
{
    const UInt16* first = mesh.GetSubMeshIndices(subMesh);
    return std::vector<UInt16>(first, first + mesh.GetSubMeshFast(subMesh).indexCount);
}

// The triangles of a list, each rotated to start at its smallest index (winding kept), sorted.
std::vector<std::array<UInt32, 3>> CanonicalTriangles(const std::vector<UInt32>& list)
{
    std::vector<std::array<UInt32, 3>> triangles;
    // The bound is written as i + 2 < size because size - 2 would wrap around for an empty list,
    // the size being unsigned.
    for (std::size_t i = 0; i + 2 < list.size(); i += 3)
    {
        std::array<UInt32, 3> t = {list[i], list[i + 1], list[i + 2]};
        // Rotation keeps the cyclic order: {7, 5, 6} becomes {5, 6, 7}, while the opposite winding
        // {7, 6, 5} becomes {5, 7, 6}. A flipped triangle thus still compares as different.
        std::rotate(t.begin(), std::min_element(t.begin(), t.end()), t.end());
        triangles.push_back(t);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

// Adds the recording component and its message handlers to what MeshTest sets up, and hands out
// meshes that such a component listens to.
class MeshEditingTest : public MeshTest
{
protected:
    void RegisterMoreClasses() override
    {
        // The recorder is a Component, so the base classes are registered ahead of it.
        RegisterClass_EditorExtension();
        RegisterClass_Component();
        RecordingMeshUser::Register();
    }
    void RegisterHandlers() override
    {
        for (const MessageIdentifier* message : {&kOnDidModifyMesh, &kOnDidModifyMeshBounds, &kOnDidModifyMeshDelete})
            AddClassMessageHandler(RecordingMeshUser::kClassID, *message, &RecordMessage, 0);
    }
    void TearDown() override
    {
        // Destroying by class also catches recorders that m_User no longer points to, since tests
        // that loop over cases make one for each case.
        DestroyObjectsOfClassForTests(RecordingMeshUser::kClassID);
        MeshTest::TearDown();
    }

    // A mesh with a user listening to it.
    Mesh& NewWatchedMesh()
    {
        Mesh& mesh = *NewMesh();
        m_User = static_cast<MeshUser*>(
            Object::CreateObjectOfClass(RecordingMeshUser::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        mesh.GetObjectUsers().Append(m_User->m_Node);
        return mesh;
    }

    // The user made by the latest NewWatchedMesh call, null before the first. A second watched
    // mesh replaces it, so later counts concern that newer mesh only.
    MeshUser* m_User = nullptr;
};

// The count going from 0 to 24 recalculates the bounds and sends both messages. Setting 24 moved
// vertices again sends only kOnDidModifyMesh.
TEST_F(MeshEditingTest, PositionsOnAnEmptyMeshMakeVerticesAndRecalculateBoundsOnlyWhenTheCountChanges)
{
    Mesh& mesh = NewWatchedMesh();
    const std::vector<Vector3f> positions = Positions(24);
    mesh.SetVertices(positions.data(), 24);

    EXPECT_EQ(24, mesh.GetVertexCount());
    EXPECT_EQ(1u << kVertexChannelPosition, mesh.GetAvailableChannels());
    EXPECT_EQ(Vector3f(23, 2, -3), mesh.GetVertexBegin()[23]);
    EXPECT_EQ(Vector3f(0, 0, -4), mesh.GetBounds().GetMin());
    EXPECT_EQ(Vector3f(23, 2, 0), mesh.GetBounds().GetMax());
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMeshBounds));
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMesh));

    const std::vector<Vector3f> moved = Positions(24, 2.0f);
    mesh.SetVertices(moved.data(), 24);
    EXPECT_EQ(Vector3f(46, 2, -3), mesh.GetVertexBegin()[23]);
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMeshBounds)) << "same count: the bounds are left as they were";
    EXPECT_EQ(2, m_User->Count(kOnDidModifyMesh));
    // The bounds are now stale on purpose: the last vertex has moved to x = 46, but the maximum
    // still says 23.
    EXPECT_EQ(Vector3f(23, 2, 0), mesh.GetBounds().GetMax());
}

// Growing from 24 to 30 vertices must keep the first 24 entries of each channel and fill entries
// 24 to 29 with defaults. The default normal is the zero vector, not an up vector.
TEST_F(MeshEditingTest, GrowingTheVerticesGivesTheNewOnesDefaultNormalsAndWhiteColours)
{
    Mesh& mesh = *NewMesh();
    const std::vector<Vector3f> positions = Positions(24);
    const std::vector<Vector3f> normals(24, Vector3f(0, 1, 0));
    const std::vector<ColorRGBA32> colors(24, ColorRGBA32(10, 20, 30, 40));
    mesh.SetVertices(positions.data(), 24);
    mesh.SetNormals(normals.data(), 24);
    mesh.SetColors32(colors.data(), 24);

    const std::vector<Vector3f> more = Positions(30);
    mesh.SetVertices(more.data(), 30);

    ASSERT_EQ(30, mesh.GetVertexCount());
    for (int i = 0; i < 30; ++i)
    {
        const bool added = i >= 24;
        EXPECT_EQ(more[i], mesh.GetVertexBegin()[i]);
        EXPECT_EQ(added ? Vector3f(0, 0, 0) : Vector3f(0, 1, 0), mesh.GetNormalBegin()[i]) << i;
        EXPECT_EQ(added ? ColorRGBA32(255, 255, 255, 255) : ColorRGBA32(10, 20, 30, 40), mesh.GetColorBegin()[i]) << i;
    }

    // No vertices left, but the channels stay: vertices that come back get defaults, not stale bytes.
    mesh.SetVertices(nullptr, 0);
    // The checks below read the normals again, so the channel has to have survived the drop to
    // zero vertices.
    ASSERT_TRUE(mesh.HasChannel(kVertexChannelNormal));
    mesh.SetVertices(more.data(), 30);
    EXPECT_EQ(Vector3f(0, 0, 0), mesh.GetNormalBegin()[0]);
    EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), mesh.GetColorBegin()[0]);
}

// An edit that cannot get its vertex memory must leave the old count, channel set and positions in
// place, not a half-changed mesh.
TEST_F(MeshEditingTest, EditsThatFindNoMemoryForTheVerticesLeaveTheMeshAsItWas)
{
    const std::vector<Vector3f> positions = Positions(24);
    const std::vector<Vector3f> more = Positions(300);
    const std::vector<Vector3f> normals(24, Vector3f(0, 1, 0));
    // Filled here, outside the refusal, because the transformed copy needs a source that already
    // has its 300 vertices.
    Mesh& larger = *NewMesh();
    larger.SetVertices(more.data(), 300);
    // Each edit needs vertex storage that 24 bare positions do not have: room for 300 vertices, or
    // an added normal channel.
    const struct
    {
        const char* name;
        std::function<void(Mesh&)> edit;
    } edits[] = {
        {"more vertices", [&](Mesh& mesh) { mesh.SetVertices(more.data(), 300); }},
        {"a new channel", [&](Mesh& mesh) { mesh.SetNormals(normals.data(), 24); }},
        {"recalculated normals", [](Mesh& mesh) { mesh.RecalculateNormals(); }},
        {"a transformed copy", [&](Mesh& mesh) { mesh.CopyTransformed(larger, Matrix4x4f::identity); }},
    };
    for (const auto& edit : edits)
    {
        SCOPED_TRACE(edit.name);
        Mesh& mesh = *NewMesh();
        mesh.SetVertices(positions.data(), 24);
        {
            // This block ends before the checks, so the refusal is lifted again by the time the
            // next case makes its mesh and sets 24 vertices.
            LogCapture log;
            ScopedRefusedLabel refused(kMemVertexData);
            edit.edit(mesh);
        }
        ASSERT_EQ(24, mesh.GetVertexCount());
        // The mask shows that a failed SetNormals or RecalculateNormals did not announce a channel
        // that has no data behind it.
        EXPECT_EQ(1u << kVertexChannelPosition, mesh.GetAvailableChannels());
        for (int i = 0; i < 24; ++i)
            ASSERT_EQ(positions[i], mesh.GetVertexBegin()[i]) << i;
    }
}

// All arrays hold 23 entries against 24 vertices. A refused setter logs once, adds no channel and
// sends no message.
TEST_F(MeshEditingTest, ChannelArraysOfAnotherLengthThanTheVerticesAreRefusedWithTheirName)
{
    const std::vector<Vector3f> v3(23, Vector3f(1, 2, 3));
    const std::vector<Vector4f> v4(23, Vector4f(1, 0, 0, 1));
    const std::vector<Vector2f> v2(23, Vector2f(0.5f, 0.5f));
    const std::vector<ColorRGBA> floatColors(23, ColorRGBA(1, 0, 0, 1));
    const std::vector<ColorRGBA32> byteColors(23, ColorRGBA32(1, 2, 3, 4));
    // The property is the name the log uses: uv channel 0 is "uv", channel 1 is "uv2", and the
    // float and byte colour setters both report "colors".
    const struct
    {
        const char* property;
        std::function<void(Mesh&)> set;
    } cases[] = {
        {"normals", [&](Mesh& m) { m.SetNormals(v3.data(), 23); }},
        {"tangents", [&](Mesh& m) { m.SetTangents(v4.data(), 23); }},
        {"uv", [&](Mesh& m) { m.SetUv(0, v2.data(), 23); }},
        {"uv2", [&](Mesh& m) { m.SetUv(1, v2.data(), 23); }},
        {"colors", [&](Mesh& m) { m.SetColors(floatColors.data(), 23); }},
        {"colors", [&](Mesh& m) { m.SetColors32(byteColors.data(), 23); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.property);
        Mesh& mesh = NewWatchedMesh();
        const std::vector<Vector3f> positions = Positions(24);
        mesh.SetVertices(positions.data(), 24);
        // SetVertices has already told the user about its change; without this the emptiness check
        // at the end would fail.
        m_User->m_Messages.clear();

        LogCapture log;
        c.set(mesh);
        EXPECT_TRUE(log.Holds(std::string("Mesh.") + c.property + kOutOfBoundsTail, kSource)) << log.Text();
        EXPECT_EQ(1u, log.Entries());
        EXPECT_EQ(1u << kVertexChannelPosition, mesh.GetAvailableChannels());
        EXPECT_TRUE(m_User->m_Messages.empty());
    }
}

TEST_F(MeshEditingTest, ChannelSettersAddTheirChannelAndStoreFloatColoursRounded)
{
    Mesh& mesh = *NewMesh();
    const std::vector<Vector3f> positions = Positions(3);
    mesh.SetVertices(positions.data(), 3);
    const Vector2f uv2[] = {Vector2f(1, 2), Vector2f(3, 4), Vector2f(5, 6)};
    const Vector4f tangents[] = {Vector4f(1, 0, 0, -1), Vector4f(0, 1, 0, 1), Vector4f(0, 0, 1, 1)};
    // clamped to 0..1, times 255, plus 0.5, truncated: 0.5 -> 128.0, 0.2 -> 51.5, 0.998 -> 254.99
    const ColorRGBA colors[] = {ColorRGBA(0.5f, 0.2f, 0.998f, 1.0f), ColorRGBA(-1.0f, 2.0f, 0.0f, 0.001f),
                                ColorRGBA(0, 0, 0, 0)};
    mesh.SetUv(1, uv2, 3);
    mesh.SetTangents(tangents, 3);
    mesh.SetColors(colors, 3);

    // 0x35 has bits 0, 2, 4 and 5 set, one each for positions, colours, the second uv and
    // tangents. Normals and the first uv were never set, so they have no bit.
    EXPECT_EQ(0x35u, mesh.GetAvailableChannels());
    EXPECT_EQ(Vector2f(5, 6), mesh.GetUvBegin(1)[2]);
    EXPECT_EQ(Vector4f(1, 0, 0, -1).w, mesh.GetTangentBegin()[0].w);
    EXPECT_EQ(ColorRGBA32(128, 51, 254, 255), mesh.GetColorBegin()[0]);
    // -1 and 2 clamp to 0 and 1 and so give 0 and 255. An alpha of 0.001 becomes 0.255 + 0.5 =
    // 0.755, which truncates to 0.
    EXPECT_EQ(ColorRGBA32(0, 255, 0, 0), mesh.GetColorBegin()[1]);
}

TEST_F(MeshEditingTest, ColoursSetWhileInDeviceOrderAreStoredSwappedAndReadBackAsGiven)
{
    // GetDeviceCaps gives access to shared state. The old value is saved before the next statement
    // changes it, and the destructor puts it back even when an ASSERT leaves the test early.
    struct RestoreCaps
    {
        DeviceCaps saved = GetDeviceCaps();
        ~RestoreCaps() { GetDeviceCaps() = saved; }
    } restoreCaps;
    GetDeviceCaps().swappedVertexColorOrder = true;
    Mesh& mesh = *NewMesh();
    FillQuad(mesh);
    // Preparing the colour channel is what brings the mesh into device order. The setters below
    // are meant to meet that state, hence the ASSERT after it.
    mesh.PrepareChannelsForRendering(1u << kVertexChannelColor);
    ASSERT_TRUE(mesh.AreColorsInDeviceOrder());

    const ColorRGBA32 bytes[] = {ColorRGBA32(10, 20, 30, 40), ColorRGBA32(1, 2, 3, 4), ColorRGBA32(0, 0, 255, 255),
                                 ColorRGBA32(9, 9, 9, 9)};
    mesh.SetColors32(bytes, 4);
    // GetColorBegin shows the stored bytes: red and blue have changed places, 10, 20, 30 becoming
    // 30, 20, 10, while green and alpha stay put.
    EXPECT_EQ(ColorRGBA32(30, 20, 10, 40), mesh.GetColorBegin()[0]);
    const ColorRGBA floats[] = {ColorRGBA(1, 0, 0, 1), ColorRGBA(0, 0, 0, 0), ColorRGBA(0, 0, 0, 0),
                                ColorRGBA(0, 0, 0, 0)};
    mesh.SetColors(floats, 4);
    // The float setter swaps as well: pure red is stored with 255 in the third byte.
    EXPECT_EQ(ColorRGBA32(0, 0, 255, 255), mesh.GetColorBegin()[0]);
    ColorRGBA readBack[4];
    // GetColors undoes the swap, so the caller sees red again and need not know the stored order.
    mesh.GetColors(readBack);
    EXPECT_EQ(1.0f, readBack[0].r);
    EXPECT_EQ(0.0f, readBack[0].b);
}

TEST_F(MeshEditingTest, AnEmptyChannelArrayKeepsTheChannelButStillTellsTheUsers)
{
    Mesh& mesh = NewWatchedMesh();
    const std::vector<Vector3f> positions = Positions(4);
    const std::vector<Vector3f> normals(4, Vector3f(0, 0, 1));
    mesh.SetVertices(positions.data(), 4);
    mesh.SetNormals(normals.data(), 4);
    m_User->m_Messages.clear();

    // A count of 0 differs from the 4 vertices but is not handled like a wrong length: the normals
    // stay as they were, and the users are still told.
    mesh.SetNormals(nullptr, 0);
    EXPECT_TRUE(mesh.HasChannel(kVertexChannelNormal));
    EXPECT_EQ(Vector3f(0, 0, 1), mesh.GetNormalBegin()[3]);
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMesh));
}

// Each case must return false, log exactly one reason, and leave the indices, the strip flag, the
// buffer size and the users untouched.
TEST_F(MeshEditingTest, RefusedIndicesLogTheirReasonAndChangeNothing)
{
    const UInt32 list32[] = {0, 1, 2, 1, 2, 3};
    // The quad has 4 vertices, so index 4 is the first invalid one. This pins the limit at the
    // count itself, with 3 still accepted.
    const UInt32 lastAtCount32[] = {0, 1, 2, 1, 2, 4};
    const UInt16 lastAtCount16[] = {0, 1, 2, 1, 2, 4};
    const UInt32 seven[] = {0, 1, 2, 1, 2, 3, 0};
    // The indices are untyped, and the flags say how to read them: 32-bit unless kMeshIndices16Bit
    // is set. The bounds check is therefore tried in both widths.
    const struct
    {
        const char* name;
        const void* indices;
        int count;
        int subMesh;
        UInt32 flags;
        const char* message;
    } cases[] = {
        {"null", nullptr, 3, 0, 0, "failed setting triangles. triangles is NULL"},
        {"submesh past the end", list32, 6, 1, 0, "Failed setting triangles. Submesh index is out of bounds."},
        {"negative submesh", list32, 6, -1, 0, "Failed setting triangles. Submesh index is out of bounds."},
        {"list of 7", seven, 7, 0, 0,
         "Failed setting triangles. The number of supplied triangle indices must be a multiple of 3."},
        {"32-bit, last index at the count", lastAtCount32, 6, 0, 0,
         "Failed setting triangles. Some indices are referencing out of bounds vertices."},
        {"16-bit strip, last index at the count", lastAtCount16, 6, 0, kMeshIndices16Bit | kMeshIndicesStrip,
         "Failed setting triangles. Some indices are referencing out of bounds vertices."},
        // Checked in order: the null test comes before the submesh test.
        {"null and bad submesh", nullptr, 3, 5, 0, "failed setting triangles. triangles is NULL"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh& mesh = NewWatchedMesh();
        FillQuad(mesh);
        m_User->m_Messages.clear();
        const std::vector<UInt16> before = SubMeshIndices(mesh, 0);

        LogCapture log;
        EXPECT_FALSE(mesh.SetIndices(c.indices, c.count, c.subMesh, c.flags));
        EXPECT_TRUE(log.Holds(c.message, kSource)) << log.Text();
        EXPECT_EQ(1u, log.Entries());
        EXPECT_EQ(before, SubMeshIndices(mesh, 0));
        // The strip case must not have marked the submesh as a strip before its indices were found
        // to be bad.
        EXPECT_EQ(0u, mesh.GetSubMeshFast(0).isTriStrip);
        // The quad's 6 indices take 2 bytes each.
        EXPECT_EQ(12u, mesh.GetIndexBuffer().size());
        EXPECT_TRUE(m_User->m_Messages.empty());
    }
}

TEST_F(MeshEditingTest, AStripCountsAndListsOnlyItsNonDegenerateTriangles)
{
    Mesh& mesh = NewWatchedMesh();
    const std::vector<Vector3f> positions = Positions(5);
    mesh.SetVertices(positions.data(), 5);
    m_User->m_Messages.clear();

    // Of the four windows of three, (1, 2, 2) and (2, 2, 3) repeat an index and are dropped,
    // leaving (0, 1, 2) and (2, 3, 4).
    const UInt32 strip[] = {0, 1, 2, 2, 3, 4};
    ASSERT_TRUE(mesh.SetIndicesForScript(strip, 6, 0, true));
    const SubMesh& subMesh = mesh.GetSubMeshFast(0);
    // A strip is marked with the value 2, so code should test this field for nonzero and not for
    // 1.
    EXPECT_EQ(2u, subMesh.isTriStrip);
    EXPECT_EQ(6u, subMesh.indexCount);
    EXPECT_EQ(2u, subMesh.triangleCount);
    EXPECT_EQ(0u, subMesh.firstVertex);
    EXPECT_EQ(5u, subMesh.vertexCount);
    EXPECT_EQ(2, mesh.GetTriangleCount());
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMeshBounds));
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMesh));

    Mesh::TemporaryIndexContainer out;
    mesh.GetTriangles(out);
    // The second triangle starts at strip position 3. Odd positions have reversed winding, so its
    // first two indices are exchanged: (2, 3, 4) comes out as (3, 2, 4).
    EXPECT_EQ((std::vector<UInt32>{0, 1, 2, 3, 2, 4}), Indices(out));
    mesh.GetTriangleStrip(out, 0);
    EXPECT_EQ((std::vector<UInt32>{0, 1, 2, 2, 3, 4}), Indices(out));

    const UInt16 list[] = {4, 3, 2};
    ASSERT_TRUE(mesh.SetIndicesForText(list, 3, 0, false));
    EXPECT_EQ(0u, mesh.GetSubMeshFast(0).isTriStrip);
    // The vertex range comes from the smallest and largest index: 2 to 4 means first vertex 2 and
    // count 3.
    EXPECT_EQ(2u, mesh.GetSubMeshFast(0).firstVertex);
    EXPECT_EQ(3u, mesh.GetSubMeshFast(0).vertexCount);
    // The container still holds the six indices of the earlier strip, so this also shows that the
    // call empties it.
    mesh.GetTriangleStrip(out, 0);
    EXPECT_TRUE(out.empty()) << "a list has no strip";
}

// Submeshes share one index buffer back to back. When one changes size, the later ones must move
// along with their firstByte, or they would read another submesh's indices.
TEST_F(MeshEditingTest, ResizingOneSubmeshShiftsTheLaterOnes)
{
    Mesh& mesh = *NewMesh();
    const std::vector<Vector3f> positions = Positions(8);
    mesh.SetVertices(positions.data(), 8);
    mesh.SetSubMeshCount(2);
    const UInt32 first[] = {0, 1, 2};
    const UInt32 second[] = {5, 6, 7};
    ASSERT_TRUE(mesh.SetIndicesForScript(first, 3, 0, false));
    ASSERT_TRUE(mesh.SetIndicesForScript(second, 3, 1, false));
    ASSERT_EQ(6u, mesh.GetSubMeshFast(1).firstByte);

    const UInt32 grown[] = {0, 1, 2, 2, 3, 4, 4, 5, 6};
    ASSERT_TRUE(mesh.SetIndicesForScript(grown, 9, 0, false));
    // Submesh 0 grew from 3 to 9 indices. The 6 extra ones at 2 bytes each move submesh 1 from
    // byte 6 to byte 18.
    EXPECT_EQ(6u + 2 * 6, mesh.GetSubMeshFast(1).firstByte);
    EXPECT_EQ((std::vector<UInt16>{0, 1, 2, 2, 3, 4, 4, 5, 6}), SubMeshIndices(mesh, 0));
    EXPECT_EQ((std::vector<UInt16>{5, 6, 7}), SubMeshIndices(mesh, 1));
    EXPECT_EQ(24u, mesh.GetIndexBuffer().size());

    // Null is accepted when the count is 0 and empties the submesh; null with a count of 3 is
    // refused. Submesh 1 then moves down to byte 0.
    ASSERT_TRUE(mesh.SetIndicesForScript(nullptr, 0, 0, false));
    EXPECT_EQ(0u, mesh.GetSubMeshFast(1).firstByte);
    EXPECT_EQ((std::vector<UInt16>{5, 6, 7}), SubMeshIndices(mesh, 1));
    EXPECT_EQ(0u, mesh.GetSubMeshFast(0).vertexCount);
    EXPECT_EQ(6u, mesh.GetIndexBuffer().size());
}

TEST_F(MeshEditingTest, ASubmeshGetsTheBoundsOfTheVerticesItUsesOrTheWholeMesh)
{
    Mesh& mesh = *NewMesh();
    const Vector3f positions[] = {Vector3f(-5, -5, -5), Vector3f(1, 0, 0), Vector3f(2, 4, 0), Vector3f(0, 1, 6)};
    mesh.SetVertices(positions, 4);
    // Vertex 0, the far corner at (-5, -5, -5), is left out, so it shows whether the bounds cover
    // the used vertices or the whole mesh.
    const UInt32 triangle[] = {1, 2, 3};
    ASSERT_TRUE(mesh.SetIndices(triangle, 3, 0, 0));
    EXPECT_EQ(Vector3f(0, 0, 0), mesh.GetSubMeshFast(0).localAABB.GetMin());
    EXPECT_EQ(Vector3f(2, 4, 6), mesh.GetSubMeshFast(0).localAABB.GetMax());

    // With this flag the range spans all 4 vertices whatever the indices are, and the bounds take
    // in vertex 0 too.
    ASSERT_TRUE(mesh.SetIndices(triangle, 3, 0, kMeshIndicesWholeRange));
    EXPECT_EQ(0u, mesh.GetSubMeshFast(0).firstVertex);
    EXPECT_EQ(4u, mesh.GetSubMeshFast(0).vertexCount);
    EXPECT_EQ(Vector3f(-5, -5, -5), mesh.GetSubMeshFast(0).localAABB.GetMin());
}

TEST_F(MeshEditingTest, SubmeshCountAppendsEmptyRangesAndCutsTheIndexBuffer)
{
    Mesh& mesh = NewWatchedMesh();
    FillQuad(mesh);
    m_User->m_Messages.clear();

    mesh.SetSubMeshCount(3);
    ASSERT_EQ(3, mesh.GetSubMeshCount());
    for (int s = 1; s < 3; ++s)
    {
        // Appended submeshes are empty ranges at the end of the buffer, just past the quad's 12
        // bytes.
        EXPECT_EQ(12u, mesh.GetSubMeshFast(s).firstByte);
        EXPECT_EQ(0u, mesh.GetSubMeshFast(s).indexCount);
    }
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMeshBounds));

    const UInt32 third[] = {3, 2, 1};
    ASSERT_TRUE(mesh.SetIndicesForScript(third, 3, 2, false));
    mesh.SetSubMeshCount(2);
    EXPECT_EQ(2, mesh.GetSubMeshCount());
    // Dropping submesh 2 also removes its 3 indices, taking the buffer from 18 bytes back to 12.
    EXPECT_EQ(12u, mesh.GetIndexBuffer().size());
    EXPECT_EQ((std::vector<UInt16>{0, 1, 2, 0, 2, 3}), SubMeshIndices(mesh, 0));

    mesh.SetSubMeshCount(0);
    EXPECT_EQ(0, mesh.GetSubMeshCount());
    EXPECT_TRUE(mesh.GetIndexBuffer().empty());

    // Counts a mesh cannot hold change nothing; the largest it can is taken.
    ASSERT_TRUE(mesh.SetSubMeshCount(2));
    // Takes the values just outside each end of the allowed range as well as the extremes of int.
    for (int count : {-1, Mesh::kMaxSubMeshCount + 1, INT_MAX, INT_MIN})
    {
        EXPECT_FALSE(mesh.SetSubMeshCount(count)) << count;
        EXPECT_EQ(2, mesh.GetSubMeshCount()) << count;
    }
    EXPECT_TRUE(mesh.SetSubMeshCount(Mesh::kMaxSubMeshCount));
    EXPECT_EQ(Mesh::kMaxSubMeshCount, mesh.GetSubMeshCount());
}

TEST_F(MeshEditingTest, TriangleAccessRefusesSubmeshesAndTrianglesPastTheEnd)
{
    Mesh& mesh = *NewMesh();
    FillQuad(mesh);
    UInt32 triangle[3] = {};
    EXPECT_TRUE(mesh.GetTriangle(1, triangle));
    EXPECT_EQ(0u, triangle[0]);
    EXPECT_EQ(2u, triangle[1]);
    EXPECT_EQ(3u, triangle[2]);
    // The quad has triangles 0 and 1, so index 2 equals the count and is the first to be refused.
    EXPECT_FALSE(mesh.GetTriangle(2, triangle)) << "exactly two triangles";
    EXPECT_FALSE(mesh.GetTriangle(-1, triangle));

    LogCapture log;
    Mesh::TemporaryIndexContainer out;
    // A leftover value in the container shows that a refused call empties it instead of leaving
    // old indices for the caller to use.
    out.push_back(99);
    mesh.GetTrianglesOfSubMesh(out, 1);
    EXPECT_TRUE(out.empty());
    out.push_back(99);
    mesh.GetTriangleStrip(out, 1);
    EXPECT_TRUE(out.empty());
    // Both getters log the same text, once each.
    EXPECT_EQ(2u, log.Count("Failed getting triangles. Submesh index is out of bounds.", kSource)) << log.Text();
}

// Going from 6 to 4 vertices leaves the triangle (0, 1, 2) alone but drops (3, 4, 5), since 4 and
// 5 no longer exist, even though 3 still does.
TEST_F(MeshEditingTest, ShrinkingTheVerticesDropsTrianglesThatWouldPointPastThem)
{
    Mesh& mesh = *NewMesh();
    const std::vector<Vector3f> positions = Positions(6);
    mesh.SetVertices(positions.data(), 6);
    mesh.SetSubMeshCount(2);
    const UInt32 low[] = {0, 1, 2};
    const UInt32 high[] = {3, 4, 5};
    // The whole-range flag records 6 vertices here although the indices reach only 2, so this
    // range too would run past the end after the cut.
    ASSERT_TRUE(mesh.SetIndices(low, 3, 0, kMeshIndicesWholeRange));
    ASSERT_TRUE(mesh.SetIndicesForScript(high, 3, 1, false));

    mesh.SetVertices(positions.data(), 4);
    EXPECT_EQ((std::vector<UInt16>{0, 1, 2}), SubMeshIndices(mesh, 0));
    // The whole range it was given shrinks with the vertices, so a copy through the stored form keeps it.
    EXPECT_EQ(0u, mesh.GetSubMeshFast(0).firstVertex);
    EXPECT_EQ(4u, mesh.GetSubMeshFast(0).vertexCount);
    Mesh& copy = *NewMesh();
    CopySerializedState(mesh, copy);
    EXPECT_EQ(4, copy.GetVertexCount());
    EXPECT_EQ((std::vector<UInt16>{0, 1, 2}), SubMeshIndices(copy, 0));
    EXPECT_EQ(0u, mesh.GetSubMeshFast(1).indexCount);
    EXPECT_EQ(0u, mesh.GetSubMeshFast(1).triangleCount);
    // The dropped triangle's indices leave the buffer as well: 3 remaining indices make 6 bytes.
    EXPECT_EQ(6u, mesh.GetIndexBuffer().size());
    Mesh::TemporaryIndexContainer out;
    mesh.GetTriangles(out);
    EXPECT_EQ((std::vector<UInt32>{0, 1, 2}), Indices(out));
}

// Clear removes vertices, channels, indices and skin, but bind poses and bounds survive it.
TEST_F(MeshEditingTest, ClearKeepsBindPosesAndBoundsAndLeavesOneEmptySubmesh)
{
    Mesh& mesh = NewWatchedMesh();
    FillQuad(mesh);
    Matrix4x4f pose;
    pose.SetIdentity();
    mesh.SetBindposes(&pose, 1);
    const std::vector<BoneInfluence> skin(4, BoneInfluence{{1, 0, 0, 0}, {0, 0, 0, 0}});
    ASSERT_TRUE(mesh.SetBoneWeights(skin.data(), 4));
    // Copied by value, so the comparison after Clear is with the old bounds.
    const AABB bounds = mesh.GetBounds();
    m_User->m_Messages.clear();

    mesh.Clear();
    EXPECT_EQ(0, mesh.GetVertexCount());
    EXPECT_EQ(0u, mesh.GetAvailableChannels());
    // One empty submesh remains, unlike SetSubMeshCount(0), which leaves none.
    ASSERT_EQ(1, mesh.GetSubMeshCount());
    EXPECT_EQ(0u, mesh.GetSubMeshFast(0).indexCount);
    EXPECT_TRUE(mesh.GetIndexBuffer().empty());
    EXPECT_TRUE(mesh.GetSkin().empty());
    EXPECT_EQ(1u, mesh.GetBindposes().size());
    EXPECT_EQ(bounds.GetMax(), mesh.GetBounds().GetMax());
    EXPECT_EQ(Vector3f(1, 1, 0), mesh.GetBounds().GetMax());
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMesh));
    // The bounds did not change, so only the general change message is sent.
    EXPECT_EQ(0, m_User->Count(kOnDidModifyMeshBounds));
}

TEST_F(MeshEditingTest, BoneWeightsMustMatchTheVertexCount)
{
    Mesh& mesh = NewWatchedMesh();
    FillQuad(mesh);
    const std::vector<BoneInfluence> skin(4, BoneInfluence{{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}});
    ASSERT_TRUE(mesh.SetBoneWeights(skin.data(), 4));
    EXPECT_EQ(4u, mesh.GetSkin().size());
    m_User->m_Messages.clear();

    LogCapture log;
    // Three weights for four vertices are refused, and the four set earlier stay in place.
    EXPECT_FALSE(mesh.SetBoneWeights(skin.data(), 3));
    EXPECT_TRUE(log.Holds("Mesh.boneWeights" + std::string(kOutOfBoundsTail), kSource)) << log.Text();
    EXPECT_EQ(4u, mesh.GetSkin().size());
    EXPECT_TRUE(m_User->m_Messages.empty());

    // Null with a count of 0 removes the skin, whereas an empty array given to SetNormals keeps
    // that channel.
    EXPECT_TRUE(mesh.SetBoneWeights(nullptr, 0));
    EXPECT_TRUE(mesh.GetSkin().empty());
}

// Bone bounds are cached, and replacing one pose by another leaves the number of bones the same.
// The cache has to be renewed even though its size still fits.
TEST_F(MeshEditingTest, NewBindPosesOfTheSameCountRebuildTheBoneBounds)
{
    Mesh& mesh = *NewMesh();
    FillQuad(mesh);
    const std::vector<BoneInfluence> skin(4, BoneInfluence{{1, 0, 0, 0}, {0, 0, 0, 0}});
    ASSERT_TRUE(mesh.SetBoneWeights(skin.data(), 4));
    Matrix4x4f pose;
    pose.SetIdentity();
    mesh.SetBindposes(&pose, 1);
    ASSERT_EQ(1u, mesh.GetCachedBoneBounds().size());
    // Reading the bounds here fills the cache before the pose changes; otherwise the later checks
    // could not tell a renewed cache from a first calculation.
    EXPECT_EQ(Vector3f(1, 1, 0), mesh.GetCachedBoneBounds()[0].m_Max);

    pose.MakeTranslation(Vector3f(10, 0, 0));
    mesh.SetBindposes(&pose, 1);
    // All four vertices follow bone 0 with weight 1. The pose moves the quad's x range from 0..1
    // to 10..11.
    EXPECT_EQ(Vector3f(11, 1, 0), mesh.GetCachedBoneBounds()[0].m_Max);
    EXPECT_EQ(Vector3f(10, 0, 0), mesh.GetCachedBoneBounds()[0].m_Min);
}

TEST_F(MeshEditingTest, RecalculatedNormalsFaceAwayFromTheWinding)
{
    Mesh& mesh = NewWatchedMesh();
    FillQuad(mesh);
    m_User->m_Messages.clear();
    mesh.RecalculateNormals();
    ASSERT_TRUE(mesh.HasChannel(kVertexChannelNormal));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(Vector3f(0, 0, 1), mesh.GetNormalBegin()[i]) << i;
    EXPECT_GE(m_User->Count(kOnDidModifyMesh), 1);

    // This call also points m_User at the new mesh's user, so the count of 1 below belongs to the
    // empty mesh alone.
    Mesh& empty = NewWatchedMesh();
    empty.RecalculateNormals();
    EXPECT_EQ(0u, empty.GetAvailableChannels());
    EXPECT_EQ(1, m_User->Count(kOnDidModifyMesh)) << "also a mesh without vertices tells its users";
}

// A mesh with a pending fence may still be in use by the device, so each listed edit must wait for
// that fence, and do so exactly once.
TEST_F(MeshEditingTest, ChangesWaitForThePendingDeviceFenceFirst)
{
    const std::vector<Vector3f> positions = Positions(4);
    const UInt32 triangle[] = {0, 1, 2};
    const std::vector<BoneInfluence> skin(4, BoneInfluence{{1, 0, 0, 0}, {0, 0, 0, 0}});
    const struct
    {
        const char* name;
        std::function<void(Mesh&)> change;
    } cases[] = {
        {"SetVertices", [&](Mesh& m) { m.SetVertices(positions.data(), 4); }},
        {"SetIndices", [&](Mesh& m) { m.SetIndicesForScript(triangle, 3, 0, false); }},
        {"SetSubMeshCount", [&](Mesh& m) { m.SetSubMeshCount(2); }},
        {"SetBoneWeights", [&](Mesh& m) { m.SetBoneWeights(skin.data(), 4); }},
        {"RecalculateNormals", [&](Mesh& m) { m.RecalculateNormals(); }},
        {"Optimize", [&](Mesh& m) { m.Optimize(); }},
        {"Clear", [&](Mesh& m) { m.Clear(); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Mesh& mesh = *NewMesh();
        FillQuad(mesh);
        mesh.SetPendingFence(7);
        // Drops the device calls made during setup, so that the list compared below comes from the
        // change alone.
        m_Device->ClearCalls();
        c.change(mesh);
        EXPECT_EQ((std::vector<std::string>{"WaitForCPUFence(7)"}), m_Device->CallsNamed("WaitForCPUFence"));
    }
}
TEST_F(MeshEditingTest, OptimizeTurnsEveryListSubmeshIntoOneStripOfTheSameTriangles)
{
    // The hooks are shared state that Optimize relies on. They are removed again at the end of the
    // test.
    InstallMeshStripifier();
    Mesh& mesh = NewWatchedMesh();
    FillQuad(mesh);
    const std::vector<Vector3f> positions = Positions(10);
    // Raises the quad's 4 vertices to 10, so that the second submesh can use indices 4 to 9. The
    // quad's own indices stay valid.
    mesh.SetVertices(positions.data(), 10);
    mesh.SetSubMeshCount(2);
    // Triangles that share no edge still make one strip, joined by degenerate triangles.
    const UInt32 apart[] = {4, 5, 6, 7, 8, 9};
    ASSERT_TRUE(mesh.SetIndicesForScript(apart, 6, 1, false));
    // Both submeshes are read as lists before Optimize replaces their indices, as the reference
    // for the comparison.
    Mesh::TemporaryIndexContainer before[2];
    for (int s = 0; s < 2; ++s)
        mesh.GetTrianglesOfSubMesh(before[s], s);
    m_User->m_Messages.clear();

    mesh.Optimize();
    for (int s = 0; s < 2; ++s)
    {
        SCOPED_TRACE(s);
        const SubMesh& subMesh = mesh.GetSubMeshFast(s);
        EXPECT_EQ(2u, subMesh.isTriStrip);
        // The joining triangles are degenerate and not counted, so each submesh still reports 2.
        EXPECT_EQ(2u, subMesh.triangleCount);
        Mesh::TemporaryIndexContainer after;
        mesh.GetTrianglesOfSubMesh(after, s);
        // A strip may list the triangles in another order and start them at another corner. Only
        // the canonical form can be compared, and it still catches a changed winding.
        EXPECT_EQ(CanonicalTriangles(Indices(before[s])), CanonicalTriangles(Indices(after)));
    }
    const SubMesh& first = mesh.GetSubMeshFast(0);
    // The strips may differ in length from the old lists, so the second submesh must begin right
    // where the first now ends, at 2 bytes per index.
    EXPECT_EQ(first.firstByte + 2 * first.indexCount, mesh.GetSubMeshFast(1).firstByte);
    EXPECT_GE(m_User->Count(kOnDidModifyMeshBounds), 1);

    // Already strips: nothing left to do, and the strips stay as they are.
    const std::vector<UInt16> strip = SubMeshIndices(mesh, 0);
    mesh.Optimize();
    EXPECT_EQ(strip, SubMeshIndices(mesh, 0));
    SetTriangleStripifierHooks(nullptr);
}

TEST_F(MeshEditingTest, WithoutAStripifierOptimizeKeepsTheLists)
{
    // Cleared here as well, so the result does not depend on which tests ran earlier.
    SetTriangleStripifierHooks(nullptr);
    Mesh& mesh = *NewMesh();
    FillQuad(mesh);
    mesh.Optimize();
    EXPECT_EQ(0u, mesh.GetSubMeshFast(0).isTriStrip);
    EXPECT_EQ((std::vector<UInt16>{0, 1, 2, 0, 2, 3}), SubMeshIndices(mesh, 0));
}
} // namespace
