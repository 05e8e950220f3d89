/*
 * Writes clips to bytes and reads them back, comparing the stream with one assembled by hand and
 * the clip read with the one written. The flags passed along choose the form: with kFile a
 * compressed clip stores packed rotations, without it the curves go out plain. Other tests change
 * the type tree or patch one word of a good stream before reading, to cover older data and damaged
 * data. The small clip, its expected bytes and its checks describe the same content, so a change
 * to one has to be made in all three.
 */
#include "Runtime/Animation/Tests/AnimationClipTestSupport.h"
#include "Testing/LogCapture.h"
#include "Testing/Serialize/TransferRoundTrip.h"

#include <cstring>
#include <string>

using namespace cliptest;
using namespace transfertest;

namespace
{
void PutFloat(Bytes& out, float value)
{
    SInt32 bits;
    // Copies the bit pattern, so the float takes the same path and byte order as an integer and
    // fills exactly 4 bytes.
    std::memcpy(&bits, &value, 4);
    PutSInt32(out, bits);
}

// Writes no count in front; where the format has one, the caller puts it first.
void PutFloats(Bytes& out, std::initializer_list<float> values)
{
    for (float value : values)
        PutFloat(out, value);
}

// The back ends as data files drive them: the compressed form is stored only there.
constexpr UInt32 kFile = kReadWriteFromSerializedFile;

// The packed rotation (0, 0, 0, 1): w dropped, x with 9 bits, y and z with 10.
constexpr UInt32 kPackedIdentity = 3u | 255u << 3 | 511u << 12 | 511u << 22;

class AnimationClipTransferTest : public ClipTest
{
protected:
    // "Bob": one rotation key at 0.5 s on "Arm", one float curve key, one event.
    AnimationClip* SmallClip(bool compressed)
    {
        AnimationClip* clip = NewClip("Bob");
        // The flag does not change the curves in memory; it matters once the clip is written to a
        // file.
        clip->SetCompressed(compressed);
        QuaternionCurve rotation;
        rotation.path = "Arm";
        rotation.curve.AddKey(AnimationCurveQuat::Key(0.5f, Quaternionf(0, 0, 0, 1)));
        // Pushed straight into the list, because SetCurve takes one component at a time and this
        // is a whole quaternion key.
        clip->GetRotationCurves().push_back(rotation);
        const AnimationCurve light = Curve({{0.25f, 2.0f}});
        clip->SetCurve(EngineString(), 108, PPtr<MonoScript>(), EngineString("m_Intensity"), &light);
        clip->SetSampleRate(30.0f);
        clip->SetWrapMode(2);
        clip->SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
        AnimationEvent event = Event(0.75f, "Step");
        event.data = "left";
        event.floatParameter = 1.5f;
        event.intParameter = 7;
        clip->AddEvent(event);
        return clip;
    }

    // The stored bytes of SmallClip, laid out from the field table.
    static Bytes SmallClipBytes(bool compressed)
    {
        // Put together by hand instead of by the serializer, so that an accidental change of the
        // layout shows up as a difference.
        Bytes out;
        // 4 bytes of length, 3 characters and 1 pad byte make 8; the offsets used by the later
        // tests count on it.
        PutString(out, "Bob", true);
        out.insert(out.end(), {UInt8(compressed ? 1 : 0), 0, 0, 0});
        if (!compressed)
        {
            PutSInt32(out, 1); // m_RotationCurves
            PutSInt32(out, 1); // keys
            // Thirteen floats make one key: the time, the four parts of the rotation, then eight
            // zeros for the slopes.
            PutFloats(out, {0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});
            PutSInt32(out, kInternalClamp);
            PutSInt32(out, kInternalClamp);
            PutString(out, "Arm", true);
            PutSInt32(out, 0); // m_CompressedRotationCurves
        }
        else
        {
            // Both forms write both lists and leave one of them empty, which is how they can share
            // one type tree.
            PutSInt32(out, 0);
            PutSInt32(out, 1);
            PutString(out, "Arm", true);
            // m_Times: one difference of 50 in 6 bits.
            PutSInt32(out, 1);
            // The byte count follows the item count. 0.5 s is 50 hundredths, which needs 6 bits,
            // so one byte holds it and three pad bytes follow.
            PutSInt32(out, 1);
            out.insert(out.end(), {50, 0, 0, 0});
            out.insert(out.end(), {6, 0, 0, 0});
            // m_Values: one packed rotation.
            PutSInt32(out, 1);
            PutSInt32(out, 4);
            // The parts fill the word exactly: 3 + 9 + 10 + 10 = 32 bits.
            PutSInt32(out, SInt32(kPackedIdentity));
            // m_Slopes: four zero in-slopes, range 0 from 0, 6 bits each.
            PutSInt32(out, 4);
            PutFloats(out, {0.0f, 0.0f});
            // Four slopes of 6 bits are 24 bits, so the count is 3 bytes; the fourth zero on the
            // next line is padding.
            PutSInt32(out, 3);
            out.insert(out.end(), {0, 0, 0, 0});
            out.insert(out.end(), {6, 0, 0, 0});
            PutSInt32(out, kInternalClamp);
            PutSInt32(out, kInternalClamp);
        }
        PutSInt32(out, 0); // m_PositionCurves
        PutSInt32(out, 0); // m_ScaleCurves
        PutSInt32(out, 1); // m_FloatCurves
        PutSInt32(out, 1);
        // A float key is four floats: time, value and two slopes.
        PutFloats(out, {0.25f, 2.0f, 0.0f, 0.0f});
        PutSInt32(out, kInternalClamp);
        PutSInt32(out, kInternalClamp);
        PutString(out, "m_Intensity", true);
        PutString(out, "", true);
        PutSInt32(out, 108);
        PutSInt32(out, 0); // script: file ID, path ID
        PutSInt32(out, 0);
        PutFloat(out, 30.0f);
        PutSInt32(out, 2);
        PutFloats(out, {1, 2, 3, 4, 5, 6});
        // The events are the last field, which the test that cuts off their count relies on.
        PutSInt32(out, 1); // m_Events
        PutFloat(out, 0.75f);
        PutString(out, "Step", true);
        PutString(out, "left", true);
        PutSInt32(out, 0);
        PutSInt32(out, 0);
        PutFloat(out, 1.5f);
        PutSInt32(out, 7);
        PutSInt32(out, 0);
        return out;
    }

    // Sizes are asserted before the elements are indexed. A failed ASSERT leaves only this
    // function, so the calling test goes on.
    static void ExpectSmallClip(AnimationClip& clip, const char* what)
    {
        ASSERT_EQ(clip.GetRotationCurves().size(), 1u) << what;
        const AnimationCurveQuat& rotation = clip.GetRotationCurves()[0].curve;
        EXPECT_EQ(clip.GetRotationCurves()[0].path, "Arm") << what;
        ASSERT_EQ(rotation.GetKeyCount(), 1) << what;
        EXPECT_EQ(rotation.GetKey(0).time, 0.5f) << what;
        // The packed form rounds the components, so w is compared with a tolerance while the time
        // must be exact.
        EXPECT_NEAR(rotation.GetKey(0).value.w, 1.0f, 1e-5f) << what;
        ASSERT_EQ(clip.GetFloatCurves().size(), 1u) << what;
        EXPECT_EQ(clip.GetFloatCurves()[0].attribute, "m_Intensity") << what;
        EXPECT_EQ(clip.GetFloatCurves()[0].classID, 108) << what;
        EXPECT_EQ(clip.GetSampleRate(), 30.0f) << what;
        EXPECT_EQ(clip.GetWrapMode(), 2) << what;
        EXPECT_EQ(clip.GetBounds().m_Extent, Vector3f(4, 5, 6)) << what;
        ASSERT_EQ(clip.GetEvents().size(), 1u) << what;
        EXPECT_EQ(clip.GetEvents()[0].data, "left") << what;
        EXPECT_EQ(clip.GetEvents()[0].intParameter, 7) << what;
    }

    // Returns the end iterator for an unknown name; callers here use the result unchecked, so the
    // field they ask for has to exist.
    static TypeTree::TypeTreeList::iterator Child(TypeTree& tree, const char* name)
    {
        for (auto child = tree.m_Children.begin(); child != tree.m_Children.end(); ++child)
            if (child->m_Name == name)
                return child;
        return tree.m_Children.end();
    }
};
} // namespace

TEST_F(AnimationClipTransferTest, BothFormsMatchTheirBytesInEveryBackEndAndShareOneTypeTree)
{
    const TypeTree plainTree = TreeOf(*SmallClip(false));
    for (bool compressed : {false, true})
    {
        const char* what = compressed ? "compressed" : "plain";
        AnimationClip* clip = SmallClip(compressed);
        const RoundTrip<AnimationClip> trip = RoundTripThroughEveryReader(
            *clip, [&] { return NewClip(); }, kFile);
        EXPECT_EQ(trip.stored.bytes, SmallClipBytes(compressed)) << what;
        // A copy in memory keeps the curves as they are: the plain form, whatever the flag.
        Bytes copy = SmallClipBytes(false);
        // Byte 8 is the flag, right after the 8 bytes of the name. It is copied as set although
        // the curves next to it are plain.
        copy[8] = compressed ? 1 : 0;
        EXPECT_EQ(Written(*clip), copy) << what;
        EXPECT_TRUE(IsEqualTypeTree(trip.stored.tree, plainTree)) << what;

        trip.ForEachCopy([&](AnimationClip& read) { ExpectSmallClip(read, what); });
        // The shared checks leave the flag out, so it is compared here.
        EXPECT_EQ(trip.Loaded(Reader::kBinary).GetCompressed(), compressed);
    }
}

TEST_F(AnimationClipTransferTest, CompressedTimesSnapToHundredthsAndNegativeTimesStayPut)
{
    AnimationClip* clip = NewClip("Snap");
    clip->SetCompressed(true);
    const float times[][3] = {{0.0f, 0.5f, 1.25f}, {0.337f, 1.0f, 2.0f}, {-0.5f, 1.0f, 2.0f}, {-0.75f, 0.0f, 1.0f}};
    for (const auto& keys : times)
    {
        QuaternionCurve rotation;
        for (float time : keys)
            rotation.curve.AddKey(AnimationCurveQuat::Key(time, Quaternionf(0, 0, 0, 1)));
        // Four separate curves, so each start time is stored on its own and the two negative ones
        // share a single write.
        clip->GetRotationCurves().push_back(rotation);
    }
    LogCapture log;
    const Bytes bytes = Written(*clip, kFile);
    const std::string message =
        "Animation Clip Snap contains negative time keys. This may cause your animation to look "
        "wrong, as negative time keys are not supported in compressed animation clips!";
    // Two curves start before 0; the write reports it once.
    const std::string logged = log.Text();
    const std::size_t first = logged.find(message);
    EXPECT_NE(first, std::string::npos) << logged;
    // Searching again from one character past the first match finds nothing if the message was
    // logged once.
    EXPECT_EQ(logged.find(message, first + 1), std::string::npos) << logged;

    AnimationClip* read = NewClip();
    Read(*read, bytes, kFile);
    ASSERT_EQ(read->GetRotationCurves().size(), 4u);
    // 0.337 s becomes 33, not 34: the fraction is dropped. The keys after it still read 100 and
    // 200, so the loss does not carry over, and a start of -50 does not shift them either.
    const SInt32 hundredths[][3] = {{0, 50, 125}, {33, 100, 200}, {-50, 100, 200}, {-75, 0, 100}};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(read->GetRotationCurves()[c].curve.GetKey(k).time, float(hundredths[c][k]) * 0.01f)
                << "curve " << c << " key " << k;

    // A copy in memory (a clone, the copy a crop starts from) keeps every time exactly and reports nothing.
    LogCapture copyLog;
    AnimationClip* copy = NewClip();
    // Neither call passes kFile, so both sides use the plain form and 0.337 survives unrounded.
    Read(*copy, Written(*clip));
    EXPECT_EQ(copyLog.Entries(), 0u) << copyLog.Text();
    ASSERT_EQ(copy->GetRotationCurves().size(), 4u);
    EXPECT_TRUE(copy->GetCompressed());
    EXPECT_EQ(copy->GetRotationCurves()[1].curve.GetKey(0).time, 0.337f);
    EXPECT_EQ(copy->GetRotationCurves()[2].curve.GetKey(0).time, -0.5f);

    // Just above the threshold logs nothing.
    AnimationClip* nearZero = NewClip("Near");
    nearZero->SetCompressed(true);
    QuaternionCurve rotation;
    rotation.curve.AddKey(AnimationCurveQuat::Key(-0.000005f, Quaternionf(0, 0, 0, 1)));
    nearZero->GetRotationCurves().push_back(rotation);
    LogCapture quiet;
    // The bytes are discarded; only what the write logs matters. A start 0.000005 s below 0 is
    // tolerated.
    Written(*nearZero, kFile);
    EXPECT_EQ(quiet.Entries(), 0u) << quiet.Text();
}

TEST_F(AnimationClipTransferTest, OldFlagNameReadsAsCompressedAndAbsentEventsStayEmpty)
{
    AnimationClip* clip = SmallClip(true);
    const Bytes bytes = Written(*clip, kFile);
    TypeTree old = TreeOf(*clip);
    // Only the name in the tree changes and the bytes stay, so the flag can be found only through
    // its old name.
    Child(old, "m_Compressed")->m_Name = "m_UseCompression";
    AnimationClip* renamed = NewClip();
    EXPECT_TRUE(SafeRead(*renamed, old, bytes, kFile));
    EXPECT_TRUE(renamed->GetCompressed());
    ExpectSmallClip(*renamed, "renamed flag");

    // The same data stored without "m_Events" (its count is the last 4 bytes of an event-free clip).
    AnimationClip* noEvents = SmallClip(false);
    AnimationClip::Events none;
    // GetEvents hands out a const reference, hence the cast; the swap leaves the clip with no
    // events.
    const_cast<AnimationClip::Events&>(noEvents->GetEvents()).swap(none);
    Bytes trimmed = Written(*noEvents, kFile);
    // With no events the stream ends in their zero count, and that is what these 4 bytes are.
    trimmed.resize(trimmed.size() - 4);
    TypeTree withoutEvents = TreeOf(*noEvents);
    // The tree has to lose the same field as the bytes, or the two would no longer describe the
    // same data.
    withoutEvents.m_Children.erase(Child(withoutEvents, "m_Events"));
    AnimationClip* fresh = NewClip();
    EXPECT_TRUE(SafeRead(*fresh, withoutEvents, trimmed, kFile));
    EXPECT_TRUE(fresh->GetEvents().empty());
    EXPECT_EQ(fresh->GetFloatCurves().size(), 1u);
}

TEST_F(AnimationClipTransferTest, StoredCurvesThatDisagreeWithTheirBytesAreRefusedNamingTheClip)
{
    const Bytes compressed = SmallClipBytes(true);
    const Bytes plain = SmallClipBytes(false);
    // Offsets into the compressed form: name (8), flag (4), two list counts (8), path (8), then m_Times.
    const std::size_t times = 8 + 4 + 8 + 8;
    // 16 bytes for m_Times: item count, byte count, padded data and padded bit width, 4 each. The
    // width is thus at times + 12.
    const std::size_t values = times + 16;
    // 12 bytes for m_Values: item count, byte count and one packed word. In m_Slopes the width
    // follows 4 + 8 + 4 + 4 = 20 bytes.
    const std::size_t slopes = values + 12;
    const struct
    {
        const char* what;
        // Refers to one of the two streams above, which must outlive the table; each case patches
        // its own copy.
        const Bytes& base;
        std::size_t offset;
        SInt32 value;
    } cases[] = {
        {"times count above the rotations", compressed, times, 2},
        {"time width past 32 bits", compressed, times + 12, 40},
        {"rotation count without bytes", compressed, values, 1000},
        {"five slopes per key", compressed, slopes, 5},
        {"slope width past 32 bits", compressed, slopes + 20, 40},
        {"key count past the bytes", plain, 8 + 4 + 4, 0x10000000},
        {"non-finite key time", plain, 8 + 4 + 8, 0x7FC00000},
    };
    for (const auto& c : cases)
    {
        Bytes bytes = c.base;
        // Overwrites one 4-byte word and leaves the rest valid, so the refusal can only come from
        // that word. For a bit width, 40 lands in the width byte on a little-endian machine and
        // the zeros in its padding. The patched key count asks for 0x10000000 keys of 13 floats,
        // or 52 bytes, each.
        std::memcpy(&bytes[c.offset], &c.value, 4);
        LogCapture log;
        AnimationClip* clip = NewClip("Broken");
        Read(*clip, bytes, kFile);
        // The clip was created as "Broken", but the name is stored ahead of the curves, so the
        // message already has the one from the data.
        EXPECT_NE(log.Text().find("Animation Clip 'Bob' was refused"), std::string::npos) << c.what << log.Text();
        EXPECT_TRUE(clip->GetRotationCurves().empty()) << c.what;
        // The float curves and events are intact in the stream, yet they are left out too: one bad
        // rotation curve refuses the whole content.
        EXPECT_TRUE(clip->GetFloatCurves().empty()) << c.what;
        EXPECT_TRUE(clip->GetEvents().empty()) << c.what;
        // A refused clip behaves like an empty one and reports the fallback range.
        EXPECT_EQ(clip->ComputeRange(), std::make_pair(0.0f, 1.0f)) << c.what;
    }
}
