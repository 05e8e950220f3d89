/*
 * Builds parameter lists by hand and checks what they report as parameters are added, finalized,
 * searched, collected into a byte buffer and copied. The added value parameters open a list;
 * finalizing sorts them by name index and fills separate vector and matrix lookups, from which the
 * find calls answer. Names are interned in shared state, so the fixture cleans them up after each
 * test. The byte size a list reports is the contract for the buffer that value collection fills.
 */
#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/GfxDevice/GpuProgramParamList.h"
#include "Runtime/GfxDevice/LustrelRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace
{
class GpuProgramParamListTest : public testing::Test
{
protected:
    // Runs after the test body has returned, so the lists and names local to that body are already
    // gone when the shared name table is cleaned up.
    void TearDown() override { CleanupFastPropertyNames(); }
};

// Reduces the value parameters to their name indices, so that one vector comparison checks both
// their count and their order.
std::vector<int> ValueParamNames(const GpuProgramParamList& list)
{
    std::vector<int> names;
    for (const GpuProgramValueParam& param : list.GetValueParams())
        names.push_back(param.name.index);
    return names;
}
} // namespace

TEST_F(GpuProgramParamListTest, ValueParamsSortByNameIndexAndSplitIntoLookups)
{
    // Interned first, so "_Alpha" has the smaller index although it is added last.
    const FastPropertyName alpha("gpuList_Alpha");
    const FastPropertyName color("gpuList_Color");
    const FastPropertyName world("gpuList_World");
    GpuProgramParamList list;
    list.AddVectorParam(3, 4, "gpuList_Color");
    list.AddMatrixParam(8, "gpuList_World", 4, 4);
    list.AddVectorParam(5, 1, "gpuList_Alpha");
    EXPECT_EQ(list.GetState(), GpuProgramParamList::kStateOpen);
    // A vector takes 16 bytes whatever its component count, here 4 and 1, and a 4x4 matrix takes
    // 64, which gives 96.
    EXPECT_EQ(list.GetValuesSize(), 16 + 64 + 16);

    list.Finalize();
    EXPECT_EQ(list.GetState(), GpuProgramParamList::kStateFinal);
    // The order of adding was color, world, alpha. Sorting by interned index gives alpha, color,
    // world at positions 0, 1 and 2.
    EXPECT_EQ(ValueParamNames(list), (std::vector<int>{alpha.index, color.index, world.index}));
    ASSERT_EQ(list.GetVectorLookup().size(), 2u);
    EXPECT_EQ(list.GetVectorLookup()[0].name, alpha);
    EXPECT_EQ(list.GetVectorLookup()[0].position, 0);
    EXPECT_EQ(list.GetVectorLookup()[1].position, 1);
    ASSERT_EQ(list.GetMatrixLookup().size(), 1u);
    // A position counts within the whole sorted value list, not within the lookup: the matrix is
    // entry 0 of its own lookup but sits at position 2, behind the two vectors.
    EXPECT_EQ(list.GetMatrixLookup()[0].position, 2);

    const GpuProgramValueParam* found = list.FindVectorParam(alpha);
    ASSERT_NE(found, nullptr);
    // The index is the first argument given when the parameter was added. Sorting moves the entry
    // but leaves this number alone.
    EXPECT_EQ(found->index, 5);
    EXPECT_EQ(found->rows, 1);
    EXPECT_EQ(found->columns, 1);
    EXPECT_EQ(found->arraySize, 1);
    ASSERT_NE(list.FindMatrixParam(world), nullptr);
    EXPECT_EQ(list.FindMatrixParam(world)->index, 8);
    // Each lookup holds only its own kind.
    EXPECT_EQ(list.FindMatrixParam(color), nullptr);
    EXPECT_EQ(list.FindVectorParam(world), nullptr);
    EXPECT_EQ(list.FindVectorParam(FastPropertyName("gpuList_Missing")), nullptr);
}

TEST_F(GpuProgramParamListTest, AddingReopensAndLookupsFinalizeAgain)
{
    GpuProgramParamList list;
    const FastPropertyName first("gpuList_First");
    list.AddVectorParam(0, 4, "gpuList_First");
    // No Finalize call comes first: the search itself takes the list from open to final.
    ASSERT_NE(list.FindVectorParam(first), nullptr);
    EXPECT_EQ(list.GetState(), GpuProgramParamList::kStateFinal);

    const FastPropertyName later("gpuList_Later");
    list.AddVectorParam(1, 2, "gpuList_Later");
    EXPECT_EQ(list.GetState(), GpuProgramParamList::kStateOpen);
    // The second parameter can be found only if the search finalizes the reopened list again,
    // since the lookup built earlier does not contain it.
    const GpuProgramValueParam* found = list.FindVectorParam(later);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->index, 1);
    EXPECT_EQ(list.GetState(), GpuProgramParamList::kStateFinal);
}

TEST_F(GpuProgramParamListTest, TexturesAndBuiltinMatricesDoNotOpenTheList)
{
    GpuProgramParamList list;
    list.AddTextureParam(2, "gpuList_MainTex", kTexDim2D);
    list.AddTextureParam(0, "gpuList_Cube", kTexDimCUBE);
    list.AddMatrixParam(4, "glstate_matrix_mvp", 4, 4);
    // Neither textures nor a built-in matrix count as value parameters, so the state stays empty
    // after three additions.
    EXPECT_EQ(list.GetState(), GpuProgramParamList::kStateEmpty);
    EXPECT_TRUE(list.GetValueParams().empty());
    // Each texture takes 80 bytes, and the built-in matrix adds nothing to the size.
    EXPECT_EQ(list.GetValuesSize(), 80 + 80);

    // The built-in matrix only records where the program takes it.
    int mvp = -1;
    // Must succeed before the next line, because mvp is used there as an array index and would
    // otherwise still be -1.
    ASSERT_TRUE(BuiltinParams::FindProgramMatrix("glstate_matrix_mvp", &mvp));
    const BuiltinMatrixParamIndices::Entry& entry = list.GetBuiltinMatrixParams().entries[mvp];
    EXPECT_EQ(entry.gpuIndex, 4);
    EXPECT_EQ(entry.rows, 4);
    EXPECT_EQ(entry.columns, 4);

    list.Finalize();
    EXPECT_EQ(list.GetState(), GpuProgramParamList::kStateFinal);
    // Textures keep the order they were added in.
    ASSERT_EQ(list.GetTextureParams().size(), 2u);
    // Index 2 stays ahead of index 0, so textures are not sorted by index.
    EXPECT_EQ(list.GetTextureParams()[0].index, 2);
    EXPECT_EQ(list.GetTextureParams()[0].dimension, kTexDim2D);
    EXPECT_EQ(list.GetTextureParams()[1].index, 0);
}

// Without the shader system nothing resolves: the layout still holds, with default values.
TEST_F(GpuProgramParamListTest, CollectedBufferHasTheListsLayoutWithDefaults)
{
    GpuProgramParamList list;
    list.AddMatrixParam(0, "gpuList_Transform", 4, 4);
    list.AddVectorParam(4, 1, "gpuList_Scalar");
    list.AddTextureParam(0, "gpuList_Tex", kTexDim2D);
    // The reads below depend on this layout: matrix at bytes 0 to 63, vector at 64 to 79, texture
    // stage at 80 to 159. A different size therefore stops the test here.
    const int size = list.GetValuesSize();
    ASSERT_EQ(size, 64 + 16 + 80);

    // The 16 extra bytes keep the fill value 0xCD unless something writes beyond the reported
    // size.
    std::vector<UInt8> buffer(size + 16, 0xCD);
    // The returned pointer is one past the last byte of the collected values, so its distance from
    // the start must equal the reported size of 160.
    UInt8* end = list.CollectValues(nullptr, buffer.data());
    EXPECT_EQ(end - buffer.data(), size);
    for (int i = size; i < int(buffer.size()); ++i)
        ASSERT_EQ(buffer[i], 0xCD) << "written past the end at " << i;

    float matrix[16];
    std::memcpy(matrix, buffer.data(), sizeof(matrix));
    // In a 16-element matrix i % 5 == 0 picks elements 0, 5, 10 and 15, the diagonal, so an
    // unresolved matrix comes out as identity.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(matrix[i], i % 5 == 0 ? 1.0f : 0.0f) << i;
    float scalar[4];
    // All four floats are checked although the parameter has one component, because it still fills
    // a whole 16-byte slot.
    std::memcpy(scalar, buffer.data() + 64, sizeof(scalar));
    for (float value : scalar)
        EXPECT_EQ(value, 0.0f);
    TexEnvStageState stage;
    std::memcpy(&stage, buffer.data() + 80, sizeof(stage));
    EXPECT_EQ(stage.textureID, 0u);
    EXPECT_EQ(stage.flags, 0u);
}

TEST_F(GpuProgramParamListTest, CopiesAreDeep)
{
    GpuProgramParamList list;
    list.AddVectorParam(1, 4, "gpuList_Copied");
    list.AddTextureParam(0, "gpuList_CopiedTex", kTexDim2D);
    GpuProgramParamList copy = list;
    // Changing the source after the copy shows that the copy is independent: it keeps one vector
    // and one texture, 16 + 80 = 96 bytes, and the open state it had when copied.
    list.AddVectorParam(2, 4, "gpuList_OnlyInSource");
    EXPECT_EQ(copy.GetValueParams().size(), 1u);
    EXPECT_EQ(copy.GetValuesSize(), 96);
    EXPECT_EQ(copy.GetState(), GpuProgramParamList::kStateOpen);
    EXPECT_NE(copy.GetValueParams().data(), list.GetValueParams().data());
}
