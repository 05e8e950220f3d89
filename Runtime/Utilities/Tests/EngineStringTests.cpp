/*
 * Checks where EngineString keeps its characters and which memory label pays for them. Short texts
 * sit inside the object and longer ones in a heap block, which IsInline tells apart by address
 * while AllocatorBytesProbe counts the bytes. The later tests follow the label through copying,
 * assignment and swapping, where it decides whether a buffer can change hands.
 */
#include "Runtime/Utilities/EngineString.h"
#include "Testing/AllocatorBytesProbe.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// True while the text lives in the string's own inline area rather than in a heap block.
bool IsInline(const EngineString& text)
{
    // The addresses are compared as integers, because ordering pointers into unrelated objects has
    // no specified result.
    auto object = reinterpret_cast<std::uintptr_t>(&text);
    auto characters = reinterpret_cast<std::uintptr_t>(text.data());
    return characters >= object && characters < object + sizeof(EngineString);
}

EngineString MakeString(const char* text, MemLabel label)
{
    // The label travels inside the allocator, which the string keeps for its later allocations.
    return EngineString(text, STLAllocator<char>(label));
}
} // namespace

TEST(EngineStringTest, FifteenCharactersStayInlineAndTheSixteenthMovesToAHeapBlockOfTheLabel)
{
    AllocatorBytesProbe texture(kMemTexture);
    {
        EngineString text = MakeString("123456789012345", kMemTexture);
        EXPECT_TRUE(IsInline(text));
        EXPECT_EQ(15u, text.capacity());
        EXPECT_EQ(0, texture.GainedBytes());

        // The sixteenth character exceeds the inline capacity of 15 and forces the move to the
        // heap.
        text += '6';
        EXPECT_FALSE(IsInline(text));
        EXPECT_EQ("1234567890123456", text);
        EXPECT_EQ(kMemTexture, text.get_allocator().GetLabel());
        // One byte more than the capacity, for the terminating zero.
        EXPECT_EQ(std::ptrdiff_t(text.capacity() + 1), texture.GainedBytes());
    }
    EXPECT_EQ(0, texture.GainedBytes());
}

TEST(EngineStringTest, TextsWithoutANamedLabelAreAccountedToSTL)
{
    AllocatorBytesProbe stl(kMemSTL);
    EngineString* text = new EngineString("a text that is long enough for the heap");
    std::ptrdiff_t gained = stl.GainedBytes();
    // Worked out before the delete, since the capacity cannot be read from a destroyed string.
    std::ptrdiff_t expected = std::ptrdiff_t(sizeof(EngineString) + text->capacity() + 1); // object via new, text
    delete text;
    EXPECT_EQ(expected, gained);
    EXPECT_EQ(0, stl.GainedBytes());
}

TEST(EngineStringTest, ShrinkingAShortTextMovesItBackInlineAndFreesTheHeapBlock)
{
    AllocatorBytesProbe texture(kMemTexture);
    EngineString text = MakeString("a text that is long enough for the heap", kMemTexture);
    text.resize(5);
    // The shorter size alone does not give the block back; this call moves the five characters
    // inline and frees it.
    text.shrink_to_fit();
    EXPECT_TRUE(IsInline(text));
    EXPECT_EQ(15u, text.capacity());
    EXPECT_EQ("a tex", text);
    EXPECT_EQ(0, texture.GainedBytes());
}

TEST(EngineStringTest, DefaultLabelIsSTLACopyTakesTheSourceLabelAndAnAssignmentKeepsItsOwn)
{
    EXPECT_EQ(kMemSTL, EngineString("abc").get_allocator().GetLabel());

    EngineString source = MakeString("a text that is long enough for the heap", kMemTexture);
    EngineString copy(source);
    EXPECT_EQ(kMemTexture, copy.get_allocator().GetLabel());

    // The target begins with a label of its own, so the assignment has to copy the text into
    // memory of that label.
    EngineString target = MakeString("x", kMemSerialization);
    target = source;
    EXPECT_EQ(kMemSerialization, target.get_allocator().GetLabel());
    EXPECT_EQ(source, target);
}

TEST(EngineStringTest, SwapExchangesBuffersForEqualLabelsAndCopiesForDifferentOnes)
{
    const char* longA = "first text long enough for the heap";
    const char* longB = "second text long enough for the heap";

    EngineString a = MakeString(longA, kMemTexture);
    EngineString b = MakeString(longB, kMemTexture);
    const char* bufferA = a.data();
    // With equal labels either string can free the other's block, so the pointers change places
    // and the characters stay where they are.
    swap(a, b);
    EXPECT_EQ(longB, a);
    EXPECT_EQ(longA, b);
    EXPECT_EQ(bufferA, b.data());

    EngineString c = MakeString(longA, kMemTexture);
    EngineString d = MakeString(longB, kMemSerialization);
    // A block must be freed under the label it came from, so here the texts are exchanged while
    // each string keeps its label.
    swap(c, d);
    EXPECT_EQ(longB, c);
    EXPECT_EQ(longA, d);
    EXPECT_EQ(kMemTexture, c.get_allocator().GetLabel());
    EXPECT_EQ(kMemSerialization, d.get_allocator().GetLabel());
}
