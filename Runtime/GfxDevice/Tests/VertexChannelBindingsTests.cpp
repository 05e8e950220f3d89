/*
 * Puts the binding record through each of its mutators and checks the slots, both masks and the
 * direct flag after them. Every test builds its own records, so no state passes between tests,
 * though within a test later checks depend on the earlier calls. Expected masks are mostly spelled
 * as shifts of plain numbers, which pins the target numbering as well as the behaviour.
 */
#include "Runtime/GfxDevice/VertexChannelBindings.h"

#include <gtest/gtest.h>

TEST(VertexChannelBindingsTest, FreshRecordIsDirectAndEmpty)
{
    VertexChannelBindings bindings;
    EXPECT_TRUE(bindings.directlyWired);
    EXPECT_EQ(bindings.targetMask, 0u);
    EXPECT_EQ(bindings.sourceMask, 0u);
    for (SInt8 slot : bindings.slots)
        EXPECT_EQ(slot, -1);
}

TEST(VertexChannelBindingsTest, PlainWiringIsExactlyTheMeshChannelsToTheirInputs)
{
    // Sources -1 and 6 lie just outside the six channels. For them expected stays -1, which no
    // target equals, so every pairing must be refused.
    for (int source = -1; source <= 6; ++source)
    {
        for (int target = 0; target < kVertexTargetCount; ++target)
        {
            int expected = -1;
            switch (source)
            {
            case 0:
                expected = 1;
                break;
            // Normal and colour swap order between the two numberings: source 1 goes to target 3,
            // source 2 to target 2.
            case 1:
                expected = 3;
                break;
            case 2:
                expected = 2;
                break;
            case 3:
                expected = 5;
                break;
            case 4:
                expected = 6;
                break;
            case 5:
                expected = 7;
                break;
            default:
                break;
            }
            EXPECT_EQ(VertexChannelBindings::IsDirect(target, source), target == expected)
                << "source " << source << " target " << target;
        }
    }
}

TEST(VertexChannelBindingsTest, IndirectBindingStaysUntilItIsUnbound)
{
    VertexChannelBindings bindings;
    bindings.Bind(0, kVertexTargetVertex);
    bindings.Bind(1, kVertexTargetNormal);
    bindings.Bind(3, kVertexTargetTexCoord0);
    EXPECT_TRUE(bindings.directlyWired);
    // Target bits 1, 3 and 5 give 0x2A; source bits 0, 1 and 3 give 0x0B.
    EXPECT_EQ(bindings.targetMask, (1u << 1) | (1u << 3) | (1u << 5));
    EXPECT_EQ(bindings.sourceMask, (1u << 0) | (1u << 1) | (1u << 3));

    // Target 6 expects source 4 in plain wiring. Source 3 now feeds targets 5 and 6 at once, which
    // is allowed, since Bind only touches the slot of the target it is given.
    bindings.Bind(3, kVertexTargetTexCoord0 + 1);
    EXPECT_FALSE(bindings.directlyWired);
    // A later direct binding does not make an indirect record direct again.
    bindings.Bind(2, kVertexTargetColor);
    EXPECT_FALSE(bindings.directlyWired);

    // What remains is targets 1, 2, 3 and 5, all with their plain sources, so the recomputation
    // inside Unbind turns the flag back on.
    bindings.Unbind(kVertexTargetTexCoord0 + 1);
    EXPECT_TRUE(bindings.directlyWired);
    EXPECT_EQ(bindings.slots[kVertexTargetTexCoord0 + 1], -1);
    EXPECT_EQ(bindings.targetMask & (1u << 6), 0u);

    // The source mask remembers every source ever bound.
    bindings.Unbind(kVertexTargetColor);
    EXPECT_NE(bindings.sourceMask & (1u << 2), 0u);
}

TEST(VertexChannelBindingsTest, MergeTakesTheOtherRecordsTargetsAndKeepsTheRest)
{
    VertexChannelBindings pass;
    pass.Bind(0, kVertexTargetVertex);
    pass.Bind(2, kVertexTargetColor);
    VertexChannelBindings program;
    program.Bind(5, kVertexTargetTexCoord0 + 2);
    program.Bind(4, kVertexTargetColor); // replaces the pass's colour source
    pass.Merge(program);
    EXPECT_EQ(pass.slots[kVertexTargetVertex], 0);
    EXPECT_EQ(pass.slots[kVertexTargetTexCoord0 + 2], 5);
    EXPECT_EQ(pass.slots[kVertexTargetColor], 4);
    EXPECT_EQ(pass.targetMask, (1u << 1) | (1u << 2) | (1u << 7));
    // Bit 2 survives although source 4 has taken over the colour target: Merge goes through Bind,
    // which only adds source bits.
    EXPECT_EQ(pass.sourceMask, (1u << 0) | (1u << 2) | (1u << 4) | (1u << 5));
    EXPECT_FALSE(pass.directlyWired);

    VertexChannelBindings direct;
    direct.Bind(0, kVertexTargetVertex);
    VertexChannelBindings tangents;
    // Target 7 is where a plain mesh delivers its tangent, so merging this binding leaves the flag
    // set.
    tangents.Bind(5, kVertexTargetTexCoord0 + 2);
    direct.Merge(tangents);
    EXPECT_TRUE(direct.directlyWired);
    EXPECT_EQ(direct.slots[kVertexTargetTexCoord0 + 2], 5);
}

TEST(VertexChannelBindingsTest, ParserBindingsAreCopiedAndJudged)
{
    SInt8 slots[kVertexTargetCount];
    for (SInt8& slot : slots)
        slot = -1;
    slots[kVertexTargetVertex] = 0;
    slots[kVertexTargetAttrib0] = 1;
    VertexChannelBindings bindings;
    // Source 1 is direct only on target 3, so feeding it to attribute target 13 makes the record
    // indirect.
    bindings.CopyFromParser(slots, (1u << 1) | (1u << 13), (1u << 0) | (1u << 1));
    EXPECT_EQ(bindings.targetMask, (1u << 1) | (1u << 13));
    EXPECT_EQ(bindings.sourceMask, 3u);
    EXPECT_EQ(bindings.slots[kVertexTargetAttrib0], 1);
    EXPECT_FALSE(bindings.directlyWired);

    slots[kVertexTargetAttrib0] = -1;
    // A second copy replaces the whole record. Only target 1 is left to judge, so the earlier
    // indirect result does not linger.
    bindings.CopyFromParser(slots, 1u << 1, 1u);
    EXPECT_TRUE(bindings.directlyWired);
}

// Values no channel has must neither shift out of range nor write outside the slots.
TEST(VertexChannelBindingsTest, WildSourcesAndTargetsStayInRange)
{
    VertexChannelBindings bindings;
    // 40 & 31 is 8, hence source bit 8.
    bindings.Bind(40, kVertexTargetTexCoord0);
    EXPECT_EQ(bindings.sourceMask, 1u << 8); // bit numbers wrap at 32
    EXPECT_FALSE(bindings.directlyWired);
    // -1 as unsigned has its low five bits all set, so it marks bit 31.
    bindings.Bind(-1, kVertexTargetNormal);
    EXPECT_NE(bindings.sourceMask & (1u << 31), 0u);

    VertexChannelBindings untouched;
    // The first value past the end, a negative one and two far larger ones must all leave the
    // record as it was constructed.
    untouched.Bind(0, kVertexTargetCount);
    untouched.Bind(0, -1);
    untouched.Bind(0, 40);
    untouched.Unbind(200);
    EXPECT_EQ(untouched.targetMask, 0u);
    EXPECT_EQ(untouched.sourceMask, 0u);
    EXPECT_TRUE(untouched.directlyWired);
}

TEST(VertexChannelNameTest, NamesIgnoreCase)
{
    // Names are compared whole: "TEXCOORD2" must not pass as "TEXCOORD", and the empty string
    // matches nothing.
    const std::pair<const char*, int> cases[] = {{"VERTEX", 0},    {"normal", 1},  {"Color", 2},      {"texcoord", 3},
                                                 {"Texcoord1", 4}, {"TANGENT", 5}, {"TEXCOORD2", -1}, {"", -1}};
    for (const auto& [text, channel] : cases)
        EXPECT_EQ(ParseVertexChannelName(text), channel) << text;
}
