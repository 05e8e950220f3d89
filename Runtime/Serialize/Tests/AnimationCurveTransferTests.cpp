/*
 * Checks that keyframed curves of floats, vectors and rotations keep their exact stored form and
 * survive being read back. StoreLayout turns a sample curve into a type tree and bytes; the plain
 * and swapping binary readers take the bytes alone, while the by-name reader takes the tree as
 * well. Reads go into curves that already hold other keys and used caches, so anything left of the
 * old state shows in the comparison. The last two tests read a layout that lacks a field, and
 * bytes whose key count disagrees with their length.
 */
#include "Runtime/Serialize/SerializeTraitsAnimationCurve.h"
#include "Runtime/Serialize/Tests/SafeBinaryReadTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/BinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/BinaryReadSwapped.h"
#include "Testing/LogRecorder.h"

#include <cstring>

using namespace serializetest;

namespace
{
using Bytes = std::vector<UInt8>;

// Appends the value's bytes in the machine's own order. The width follows T, so integer callers
// name it: Put<SInt32>(golden, 2) adds four bytes.
template <typename T> void Put(Bytes& out, T value)
{
    UInt8 bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
}

// Reads value from bytes with a plain or byte-swapping binary reader; true when the read ended exactly at the end
// of the bytes without running past them.
template <class Reader, typename T> bool ReadBinary(const Bytes& bytes, T& value, UInt32 flags = 0)
{
    dynamic_array<UInt8> buffer;
    buffer.assign(bytes.data(), bytes.data() + bytes.size());
    MemoryCacheReader source(buffer);
    Reader reader(flags);
    reader.GetCache().Init(source, 0, buffer.size());
    reader.Transfer(value, "Base");
    const bool inside = !reader.GetCache().IsOutOfBounds();
    return reader.GetCache().End() == buffer.size() && inside;
}

// The infinite inSlope checks that a non-finite float passes through unchanged.
// AnimationCurveStoredFormIsExact spells out these keys and rules as literals, so a change here
// needs the same change there.
AnimationCurve SampleFloatCurve()
{
    AnimationCurve curve;
    curve.AddKey(Keyframe(0.0f, 1.0f, 0.5f, -0.5f));
    curve.AddKey(Keyframe(2.0f, 3.0f, kInfinity, 4.0f));
    curve.SetPreInfinity(kInternalRepeat);
    curve.SetPostInfinity(kInternalPingPong);
    return curve;
}

AnimationCurveVec3 SampleVectorCurve()
{
    AnimationCurveVec3 curve;
    // The nine value and slope components all differ, so one read into the wrong place changes the
    // key's bytes.
    curve.AddKey(KeyframeTpl<Vector3f>(0.5f, Vector3f(1, 2, 3), Vector3f(4, 5, 6), Vector3f(7, 8, 9)));
    curve.AddKey(KeyframeTpl<Vector3f>(1.5f, Vector3f(-1, -2, -3)));
    curve.SetPostInfinity(kInternalRepeat);
    return curve;
}

AnimationCurveQuat SampleRotationCurve()
{
    AnimationCurveQuat curve;
    curve.AddKey(
        KeyframeTpl<Quaternionf>(0.0f, Quaternionf(0, 0, 0, 1), Quaternionf(1, 2, 3, 4), Quaternionf(5, 6, 7, 8)));
    curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, Quaternionf(0, 1, 0, 0)));
    curve.SetPreInfinity(kInternalPingPong);
    return curve;
}

template <class T> void ExpectSameCurve(const AnimationCurveTpl<T>& expected, const AnimationCurveTpl<T>& actual)
{
    // The loop indexes both curves by the expected count, so a mismatch must leave this helper
    // first. ASSERT_EQ returns from the helper only; the calling test goes on.
    ASSERT_EQ(expected.GetKeyCount(), actual.GetKeyCount());
    for (int i = 0; i < expected.GetKeyCount(); ++i)
    {
        // Compares bits rather than values, so 0 turning into -0 would count as a difference. This
        // needs keys made of floats alone, without padding.
        EXPECT_EQ(std::memcmp(&expected.GetKey(i), &actual.GetKey(i), sizeof(KeyframeTpl<T>)), 0) << "key " << i;
    }
    EXPECT_EQ(expected.GetPreInfinity(), actual.GetPreInfinity());
    EXPECT_EQ(expected.GetPostInfinity(), actual.GetPostInfinity());
    // A time of kInfinity marks a cache as invalidated. The curves read into come from StaleCurve,
    // so a reader that skipped ResetCaches would fail here.
    EXPECT_EQ(actual.m_EvaluationCache.time, kInfinity);
    EXPECT_EQ(actual.m_ClampCache.time, kInfinity);
}

// A curve whose caches are filled and whose keys and rules differ from the samples, to be read over.
template <class T> AnimationCurveTpl<T> StaleCurve()
{
    AnimationCurveTpl<T> curve;
    curve.AddKey(KeyframeTpl<T>(-5.0f, ZeroValue<T>()));
    curve.AddKey(KeyframeTpl<T>(5.0f, ZeroValue<T>()));
    curve.EvaluateClamp(0.0f);
    // For vector and rotation curves only EvaluateClamp runs, and the Evaluate call is not even
    // instantiated.
    if constexpr (std::is_same_v<T, float>)
        curve.Evaluate(0.0f);
    return curve;
}

// Takes the curve by value because transfers work on a non-const reference, which the temporaries
// passed by the test could not bind to. keyBytes is the stored size of one key.
template <class T> void ExpectRoundTripsThroughEveryReader(AnimationCurveTpl<T> curve, std::size_t keyBytes)
{
    const StoredLayout stored = StoreLayout(curve);
    // Key count, keys, then two 4-byte rules: 4 + 2 * 16 + 8 = 44 bytes for the float sample, 92
    // for vectors and 116 for rotations.
    EXPECT_EQ(stored.bytes.size(), 4 + curve.GetKeyCount() * keyBytes + 8);

    AnimationCurveTpl<T> plain = StaleCurve<T>();
    EXPECT_TRUE(ReadBinary<BinaryRead>(stored.bytes, plain));
    ExpectSameCurve(curve, plain);

    const StoredLayout big = StoreLayout(curve, true);
    AnimationCurveTpl<T> swapped = StaleCurve<T>();
    EXPECT_TRUE(ReadBinary<BinaryReadSwapped>(big.bytes, swapped, kSwapEndianess));
    ExpectSameCurve(curve, swapped);

    AnimationCurveTpl<T> byName = StaleCurve<T>();
    EXPECT_EQ(ReadLayout(stored, byName), stored.bytes.size());
    ExpectSameCurve(curve, byName);

    AnimationCurveTpl<T> byNameSwapped = StaleCurve<T>();
    ReadLayout(big, byNameSwapped, kSwapEndianess);
    ExpectSameCurve(curve, byNameSwapped);
}

// The stored form of an older writer that lacked the post rule.
struct CurveWithoutPostRule
{
    dynamic_array<Keyframe> m_Curve;
    SInt32 m_PreInfinity = 0;
};
} // namespace

// Stands outside the unnamed namespace because a specialization must be declared in a namespace
// enclosing its template. Type name and version equal those of the real curve, so the missing
// m_PostInfinity is the difference under test.
template <> struct SerializeTraits<CurveWithoutPostRule>
{
    static const char* GetTypeString() { return "AnimationCurve"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(CurveWithoutPostRule& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(data.m_Curve, "m_Curve");
        transfer.TransferAsInt(data.m_PreInfinity, "m_PreInfinity");
    }
};

TEST_F(SafeBinaryReadTest, AnimationCurveStoredFormIsExact)
{
    AnimationCurve curve = SampleFloatCurve();
    const StoredLayout stored = StoreLayout(curve);

    Bytes golden;
    // Two keys in the order time, value, inSlope, outSlope, then the rules: kInternalRepeat is
    // stored as 1 and kInternalPingPong as 0.
    Put<SInt32>(golden, 2);
    for (float f : {0.0f, 1.0f, 0.5f, -0.5f, 2.0f, 3.0f, kInfinity, 4.0f})
        Put(golden, f);
    Put<SInt32>(golden, 1);
    Put<SInt32>(golden, 0);
    EXPECT_EQ(stored.bytes, golden);

    const TypeTree& root = stored.tree;
    EXPECT_EQ(std::string(root.m_Type.c_str()), "AnimationCurve");
    EXPECT_EQ(root.m_Version, 2);
    ASSERT_EQ(root.m_Children.size(), 3u);
    const char* const names[] = {"m_Curve", "m_PreInfinity", "m_PostInfinity"};
    const char* const types[] = {"vector", "int", "int"};
    int i = 0;
    for (const TypeTree& field : root.m_Children)
    {
        EXPECT_EQ(std::string(field.m_Name.c_str()), names[i]);
        EXPECT_EQ(std::string(field.m_Type.c_str()), types[i]);
        EXPECT_EQ(field.m_MetaFlags & kHideInEditorMask, UInt32(kHideInEditorMask)) << names[i];
        ++i;
    }
    // Steps from m_Curve through its last child to that node's last child, which describes one
    // vector element.
    const TypeTree& key = root.m_Children.front().m_Children.back().m_Children.back();
    EXPECT_EQ(std::string(key.m_Type.c_str()), "Keyframe");
    const char* const keyFields[] = {"time", "value", "inSlope", "outSlope"};
    i = 0;
    for (const TypeTree& field : key.m_Children)
    {
        EXPECT_EQ(std::string(field.m_Name.c_str()), keyFields[i++]);
        EXPECT_EQ(std::string(field.m_Type.c_str()), "float");
    }

    AnimationCurveVec3 vectors = SampleVectorCurve();
    const StoredLayout vectorLayout = StoreLayout(vectors);
    const TypeTree& vectorKey = vectorLayout.tree.m_Children.front().m_Children.back().m_Children.back();
    EXPECT_EQ(std::string(vectorKey.m_Type.c_str()), "Keyframe");
    EXPECT_EQ(std::string(vectorKey.m_Children.back().m_Type.c_str()), "Vector3f");
}

TEST_F(SafeBinaryReadTest, AnimationCurvesRoundTripThroughEveryReader)
{
    // Four bytes per float: 4, 10 and 13 floats per key.
    ExpectRoundTripsThroughEveryReader(SampleFloatCurve(), 16);
    ExpectRoundTripsThroughEveryReader(SampleVectorCurve(), 40);
    ExpectRoundTripsThroughEveryReader(SampleRotationCurve(), 52);
}

TEST_F(SafeBinaryReadTest, AnimationCurveMissingFieldKeepsItsValue)
{
    CurveWithoutPostRule old;
    old.m_Curve.push_back(Keyframe(1.0f, 2.0f, 3.0f, 4.0f));
    old.m_PreInfinity = kInternalRepeat;
    const StoredLayout stored = StoreLayout(old);

    AnimationCurve curve = StaleCurve<float>();
    // Set before the read, so finding it afterwards shows that the absent field was left alone,
    // while keys and pre rule were replaced.
    curve.SetPostInfinity(kInternalPingPong);
    ReadLayout(stored, curve);
    ASSERT_EQ(curve.GetKeyCount(), 1);
    EXPECT_EQ(curve.GetKey(0).outSlope, 4.0f);
    EXPECT_EQ(curve.GetPreInfinity(), kInternalRepeat);
    EXPECT_EQ(curve.GetPostInfinity(), kInternalPingPong);
    EXPECT_EQ(curve.m_EvaluationCache.time, kInfinity);
}

TEST_F(SafeBinaryReadTest, AnimationCurveCountsThatDisagreeWithTheBytesAreRefused)
{
    AnimationCurve curve = SampleFloatCurve();
    const StoredLayout stored = StoreLayout(curve);
    // The full layout has 40 bytes after the count. Three keys need 48, so that case fails
    // although the two rules' bytes would partly cover the third key. Keeping 20 bytes leaves the
    // count and one whole key of the two announced.
    struct Case
    {
        const char* what;
        SInt32 count;
        std::size_t keep;
    } cases[] = {
        {"count beyond the bytes", 1000, stored.bytes.size()},
        {"negative count", -1, stored.bytes.size()},
        {"a count the bytes nearly hold", 3, stored.bytes.size()},
        {"keys cut short", 2, 20},
    };
    for (const Case& test : cases)
    {
        Bytes bytes = stored.bytes;
        // m_Curve is stored first, so its key count is the first four bytes.
        std::memcpy(bytes.data(), &test.count, 4);
        bytes.resize(test.keep);
        LogRecorder log;
        AnimationCurve plain = StaleCurve<float>();
        EXPECT_FALSE(ReadBinary<BinaryRead>(bytes, plain)) << test.what;
        EXPECT_FALSE(log.Messages().empty()) << test.what;
        // After a refused read the curve must still be usable. The results are not compared; the
        // calls only have to return.
        plain.Evaluate(1.0f);
        plain.EvaluateClamp(1.0f);

        // The tree stays intact and only the bytes are damaged, so the by-name reader meets the
        // bad count while following a valid layout.
        StoredLayout hostile{stored.tree, bytes};
        AnimationCurve byName = StaleCurve<float>();
        ReadLayout(hostile, byName);
        byName.Evaluate(1.0f);
    }
}
