/*
 * Checks the packed words and default values of the combiner records. Combine words are decoded
 * field by field and built again from the same fields, so the readers and the builder must agree
 * on one bit layout. The other test covers fresh stages, literal vectors and the flags of a
 * texture stage.
 */
#include "Runtime/GfxDevice/LustrelRecords.h"

#include <gtest/gtest.h>

TEST(LustrelRecordsTest, CombineWordFieldsDecodeAsTheBackEndsReadThem)
{
    const struct
    {
        // From the top byte down a word holds scale, argument A, operation and argument B. In
        // 0x040F1D05 that is scale 4, 0x0F for primary color (3) with one-minus-alpha (0xC),
        // operation 0x1D, and 0x05 for texture (1) with alpha (4).
        UInt32 word;
        int sourceA, operandA, operation, sourceB, operandB, scale;
    } cases[] = {
        {kDefaultColorCombiner, kCombSrcTexture, kCombOperandSrcColor, kCombOpReplace, kCombSrcPrevious,
         kCombOperandSrcColor, 1},
        {kDefaultAlphaCombiner, kCombSrcTexture, kCombOperandSrcAlpha, kCombOpReplace, kCombSrcPrevious,
         kCombOperandSrcAlpha, 1},
        {0x040F1D05u, kCombSrcPrimaryColor, kCombOperandOneMinusSrcAlpha, 0x1D, kCombSrcTexture, kCombOperandSrcAlpha,
         4},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.word);
        EXPECT_EQ(CombineWord::SourceA(c.word), c.sourceA);
        EXPECT_EQ(CombineWord::OperandA(c.word), c.operandA);
        EXPECT_EQ(CombineWord::Operation(c.word), c.operation);
        EXPECT_EQ(CombineWord::SourceB(c.word), c.sourceB);
        EXPECT_EQ(CombineWord::OperandB(c.word), c.operandB);
        EXPECT_EQ(CombineWord::Scale(c.word), c.scale);
        EXPECT_EQ(CombineWord::Make(c.sourceA, c.operandA, c.operation, c.sourceB, c.operandB, c.scale), c.word);
    }

    // Operation byte 0xA9: three-argument (bit 7), kind 1 multiply-add (bits 5-6), C = texture (bits 0-1) with
    // one-minus-alpha operand (bit 3).
    const UInt32 mad = CombineWord::Make(kCombSrcTexture, 0, 0xA9, kCombSrcConstant, 0, 1);
    EXPECT_TRUE(CombineWord::IsThreeArgument(mad));
    EXPECT_EQ(CombineWord::ThreeArgumentKind(mad), kCombOp3MultiplyAdd);
    EXPECT_EQ(CombineWord::SourceC(mad), kCombSrcTexture);
    EXPECT_EQ(CombineWord::OperandC(mad), 1);
    // The default's operation byte is 0, so bit 7 is clear.
    EXPECT_FALSE(CombineWord::IsThreeArgument(kDefaultColorCombiner));
}

TEST(LustrelRecordsTest, StagesStartAsTheParserDefaults)
{
    CombinerStage stage;
    // An index of -1 means that no property is bound.
    EXPECT_EQ(stage.texture.index, -1);
    EXPECT_EQ(stage.matrix.index, -1);
    EXPECT_EQ(stage.colorCombiner, 0x01010000u);
    EXPECT_EQ(stage.alphaCombiner, 0x01050004u);
    EXPECT_FALSE(stage.hasConstantColor);
    EXPECT_EQ(stage.constantColor.wholeVector.index, -1);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(stage.constantColor.Component(i).property.index, -1);
        EXPECT_EQ(stage.constantColor.Component(i).value, 0.0f);
    }

    LustrelFloat one;
    one.SetLiteral(1.0f);
    const LustrelVector rgb(one, one, one);
    // The three-argument constructor fills w with a literal 1 that has no property behind it.
    EXPECT_EQ(rgb.w.value, 1.0f);
    EXPECT_EQ(rgb.w.property.index, -1);

    TexEnvStageState state;
    // Three fields share one word, so each reader has to mask out the others: 4 reads back as the
    // cube dimension, and the shifted 3 as eye-linear generation.
    state.flags = 4u | (3u << kStageTexGenShift) | kStageIdentityMatrix;
    EXPECT_EQ(state.Dimension(), kTexDimCUBE);
    EXPECT_EQ(state.TexGen(), kTexGenEyeLinear);
    EXPECT_TRUE(state.IsIdentity());
}
