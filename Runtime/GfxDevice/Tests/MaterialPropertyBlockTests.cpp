// Per-draw property blocks: where each value lands in the float array, reuse of the buffers after Clear, and blocks
// that only view buffers someone else owns (the render thread's view of a received command).

#include "Runtime/GfxDevice/MaterialPropertyBlock.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
Matrix4x4f CountingMatrix()
{
    Matrix4x4f m;
    for (int i = 0; i < 16; ++i)
        m.GetPtr()[i] = float(100 + i);
    return m;
}

TEST(MaterialPropertyBlockTest, RecordsPointAtTheirValuesInOrderAdded)
{
    MaterialPropertyBlock block;
    const FastPropertyName a("_BlockA"), b("_BlockB"), c("_BlockC");
    block.AddFloat(a, 7.0f);
    block.AddVector(b, Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
    block.AddMatrix(c, CountingMatrix());

    struct Expected
    {
        FastPropertyName name;
        int rows, columns, offset;
        float first;
    };
    const Expected expected[] = {{a, 1, 1, 0, 7.0f}, {b, 1, 4, 1, 1.0f}, {c, 4, 4, 5, 100.0f}};
    ASSERT_EQ(block.GetProperties().size(), 3u);
    EXPECT_EQ(block.GetValues().size(), 21u);
    for (int i = 0; i < 3; ++i)
    {
        const PropertyBlockRecord& record = block.GetProperties()[i];
        EXPECT_EQ(record.name, expected[i].name.index) << i;
        EXPECT_EQ(record.rows, expected[i].rows) << i;
        EXPECT_EQ(record.columns, expected[i].columns) << i;
        EXPECT_EQ(record.arraySize, 1) << i;
        EXPECT_EQ(record.offset, expected[i].offset) << i;
        EXPECT_EQ(*block.GetValue(record), expected[i].first) << i;
    }
    EXPECT_EQ(block.GetValues()[20], 115.0f) << "a matrix keeps its column-major order";

    // A colour goes in as given; the same name twice keeps both records, the later one applied last.
    block.AddColor(a, ColorRGBA(0.5f, 0.5f, 0.5f, 1.0f));
    ASSERT_EQ(block.GetProperties().size(), 4u);
    EXPECT_EQ(block.GetProperties()[3].name, a.index);
    EXPECT_EQ(block.GetValues()[21], 0.5f);

    // Shapes of no floats or too many are refused without a trace.
    const float value = 1.0f;
    block.AddProperty(a, &value, 0, 1, 1);
    block.AddProperty(a, &value, 1, 1, -3);
    block.AddProperty(a, &value, 255, 255, 0x7FFFFFFF);
    EXPECT_EQ(block.GetProperties().size(), 4u);
    EXPECT_EQ(block.GetValues().size(), 25u);
}

TEST(MaterialPropertyBlockTest, ClearKeepsTheBuffersForTheNextFill)
{
    MaterialPropertyBlock block;
    block.AddMatrix(FastPropertyName("_BlockM"), CountingMatrix());
    block.AddFloat(FastPropertyName("_BlockF"), 1.0f);
    const UInt32 recordCapacity = block.GetProperties().capacity();
    const UInt32 valueCapacity = block.GetValues().capacity();
    const float* values = block.GetValues().data();

    block.Clear();
    EXPECT_TRUE(block.IsEmpty());
    block.AddFloat(FastPropertyName("_BlockF"), 2.0f);
    ASSERT_EQ(block.GetProperties().size(), 1u);
    EXPECT_EQ(block.GetProperties()[0].offset, 0);
    EXPECT_EQ(block.GetProperties().capacity(), recordCapacity);
    EXPECT_EQ(block.GetValues().capacity(), valueCapacity);
    EXPECT_EQ(block.GetValues().data(), values);
}

TEST(MaterialPropertyBlockTest, AViewNeverFreesOrWritesTheBuffersItWasGiven)
{
    // Heap buffers standing for a received command: freeing or growing them in place would be caught here.
    std::vector<PropertyBlockRecord> records(1);
    records[0] = PropertyBlockRecord{FastPropertyName("_BlockF").index, 1, 1, 0, 1, 0};
    std::vector<float> floats{3.0f};
    {
        MaterialPropertyBlock view(records.data(), 1, floats.data(), 1);
        EXPECT_EQ(view.GetProperties().size(), 1u);
        EXPECT_EQ(view.GetValues().size(), 1u);
        EXPECT_FALSE(view.GetValues().owns_data());
        EXPECT_EQ(*view.GetValue(view.GetProperties()[0]), 3.0f);

        view.AddVector(FastPropertyName("_BlockV"), Vector4f(1.0f, 2.0f, 3.0f, 4.0f));
        EXPECT_TRUE(view.GetValues().owns_data()) << "growth moves the values into a buffer of the block's own";
        EXPECT_TRUE(view.GetProperties().owns_data());
        ASSERT_EQ(view.GetProperties().size(), 2u);
        EXPECT_EQ(view.GetValues()[0], 3.0f);
        EXPECT_EQ(view.GetProperties()[1].offset, 1);
    }
    EXPECT_EQ(records.size(), 1u);
    EXPECT_EQ(floats[0], 3.0f);
}
} // namespace
