/*
 * Translates virtual keys by one array lookup: BuildKeyTable fills a 256-entry table, runs of
 * consecutive keys first and single keys after, and VirtualKeyToKeyCode reads it after a range
 * check.
 */
#include "PlatformDependent/WinPlayer/VirtualKeyToKeyCode.h"

#include <array>

namespace
{
using KeyTable = std::array<std::uint16_t, 256>;

KeyTable BuildKeyTable()
{
    // The braces zero the whole table, so a virtual key that nothing below fills gives 0.
    KeyTable table{};
    for (int i = 0; i <= 9; ++i)
    {
        table[0x30 + i] = std::uint16_t(48 + i);  // "0" to "9"
        table[0x60 + i] = std::uint16_t(256 + i); // "[0]" to "[9]"
    }
    for (int i = 0; i < 26; ++i)
        table[0x41 + i] = std::uint16_t(97 + i); // "a" to "z"
    for (int i = 0; i < 15; ++i)
        table[0x70 + i] = std::uint16_t(282 + i); // "f1" to "f15"

    struct Entry
    {
        std::uint8_t virtualKey;
        std::uint16_t keyCode;
    };
    // Virtual keys may share a key code: 0x11 and 0xA2 both give 306, so the table cannot simply
    // be reversed.
    static constexpr Entry kOthers[] = {
        {0x08, 8},   {0x09, 9},   {0x0D, 13},  {0x11, 306}, {0x13, 19},  {0x14, 301}, {0x1B, 27},  {0x20, 32},
        {0x21, 280}, {0x22, 281}, {0x23, 279}, {0x24, 278}, {0x25, 276}, {0x26, 273}, {0x27, 275}, {0x28, 274},
        {0x2C, 317}, {0x2D, 277}, {0x2E, 127}, {0x5B, 310}, {0x5C, 309}, {0x5D, 319}, {0x6A, 268}, {0x6B, 270},
        {0x6D, 269}, {0x6E, 266}, {0x6F, 267}, {0x90, 300}, {0x91, 302}, {0xA0, 304}, {0xA1, 303}, {0xA2, 306},
        {0xA3, 305}, {0xA4, 308}, {0xA5, 307}, {0xBA, 59},  {0xBB, 61},  {0xBC, 44},  {0xBD, 45},  {0xBE, 46},
        {0xBF, 47},  {0xC0, 96},  {0xDB, 91},  {0xDC, 92},  {0xDD, 93},  {0xDE, 39},  {0xDF, 96},  {0xE2, 92},
    };
    for (const Entry& entry : kOthers)
        table[entry.virtualKey] = entry.keyCode;
    return table;
}
} // namespace

int VirtualKeyToKeyCode(std::uint32_t virtualKey)
{
    // Filled once, on first use; a function-local static is safe even if a second thread were to ask first.
    static const KeyTable kTable = BuildKeyTable();
    // The check comes before the index, so 256 and above never read past the table.
    return virtualKey < kTable.size() ? kTable[virtualKey] : 0;
}
