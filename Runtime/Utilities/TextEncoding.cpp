/*
 * Converts text between UTF-8 and UTF-16 one character at a time. Each core converter works on
 * local copies of the caller's positions, decodes a character, checks the room, writes it, and
 * stores the positions back on its single way out. A character that cannot be converted is rewound
 * first, so the caller sees only whole characters consumed and written. The wrappers below size
 * the output for the worst case, run a core converter in lenient mode and trim to what was
 * written.
 */
#include "Runtime/Utilities/TextEncoding.h"

namespace
{
constexpr char32_t kReplacementCharacter = 0xFFFD;
constexpr char32_t kMaximumBmp = 0xFFFF;
constexpr char32_t kMaximumUtf16 = 0x10FFFF;
constexpr char32_t kHighSurrogateStart = 0xD800;
constexpr char32_t kHighSurrogateEnd = 0xDBFF;
constexpr char32_t kLowSurrogateStart = 0xDC00;
constexpr char32_t kLowSurrogateEnd = 0xDFFF;
// Each half of a surrogate pair carries ten bits. Subtracting kHalfBase first turns 0x10000 to
// 0x10FFFF into 0 to 0xFFFFF, which is exactly twenty bits.
constexpr int kHalfShift = 10;
constexpr char32_t kHalfBase = 0x10000;
constexpr char32_t kHalfMask = 0x3FF;

// Trailing bytes that follow a lead byte. Leads of five and six byte forms are counted so that their sequences are
// consumed whole and then refused as illegal.
int TrailingBytesForUTF8(UTF8 lead)
{
    // Continuation bytes 0x80 to 0xBF also count as 0 here; as one-byte sequences they are then
    // refused by IsLegalUTF8Sequence.
    if (lead < 0xC0)
        return 0;
    if (lead < 0xE0)
        return 1;
    if (lead < 0xF0)
        return 2;
    if (lead < 0xF8)
        return 3;
    if (lead < 0xFC)
        return 4;
    return 5;
}

// The length-pattern bits accumulated with the lead and continuation bytes, subtracted in one step.
constexpr char32_t kOffsetsFromUTF8[6] = {0x00000000, 0x00003080, 0x000E2080, 0x03C82080, 0xFA082080, 0x82082080};
// Indexed by the number of bytes in the sequence, so the entry at 0 is only a filler.
constexpr UTF8 kFirstByteMark[5] = {0x00, 0x00, 0xC0, 0xE0, 0xF0};
} // namespace

// The length must be the one the lead byte calls for, as the converter passes it; it is not
// compared with the lead here.
bool IsLegalUTF8Sequence(const UTF8* bytes, int length)
{
    if (length < 1 || length > 4)
        return false;
    // Trailing bytes from the last back to the third are plain continuation bytes.
    for (int i = length - 1; i >= 2; --i)
    {
        if (bytes[i] < 0x80 || bytes[i] > 0xBF)
            return false;
    }
    if (length >= 2)
    {
        const UTF8 second = bytes[1];
        if (second > 0xBF)
            return false;
        // The lead byte narrows the range of the second byte. For example E0 9F 80 would give
        // 0x7C0, which fits two bytes, so after E0 the second byte starts at 0xA0.
        switch (bytes[0])
        {
        case 0xE0: // overlong three-byte forms
            if (second < 0xA0)
                return false;
            break;
        case 0xED: // encoded surrogates
            if (second > 0x9F)
                return false;
            break;
        case 0xF0: // overlong four-byte forms
            if (second < 0x90)
                return false;
            break;
        case 0xF4: // beyond U+10FFFF
            if (second > 0x8F)
                return false;
            break;
        default:
            if (second < 0x80)
                return false;
        }
    }
    // Stray continuation bytes and the overlong two-byte leads C0 and C1.
    if (bytes[0] >= 0x80 && bytes[0] < 0xC2)
        return false;
    return bytes[0] <= 0xF4;
}

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd, ConversionFlags flags)
{
    ConversionResult result = kConversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        const int extraBytes = TrailingBytesForUTF8(*source);
        // Must come before the legality check, which reads the whole sequence and would otherwise
        // run past sourceEnd. Equality already means one byte is missing, because extraBytes
        // leaves out the lead.
        if (extraBytes >= sourceEnd - source)
        {
            result = kConversionSourceExhausted;
            break;
        }
        // The flags play no part here, so an illegal sequence stops a lenient conversion too. The
        // source has not moved yet and needs no rewinding.
        if (!IsLegalUTF8Sequence(source, extraBytes + 1))
        {
            result = kConversionSourceIllegal;
            break;
        }
        char32_t ch = 0;
        // Adds the bytes with their marker bits still in place; the table then removes all markers
        // at once. For C3 A9: (0xC3 << 6) + 0xA9 = 0x3169, minus 0x3080 gives 0xE9.
        for (int i = 0; i <= extraBytes; ++i)
        {
            ch += *source++;
            if (i < extraBytes)
                ch <<= 6;
        }
        ch -= kOffsetsFromUTF8[extraBytes];

        if (target >= targetEnd)
        {
            // The loop above has already consumed the sequence, so step back to its lead byte for
            // the caller to resume there.
            source -= extraBytes + 1;
            result = kConversionTargetExhausted;
            break;
        }
        if (ch <= kMaximumBmp)
        {
            if (ch >= kHighSurrogateStart && ch <= kLowSurrogateEnd)
            {
                if (flags == kStrictConversion)
                {
                    source -= extraBytes + 1;
                    result = kConversionSourceIllegal;
                    break;
                }
                *target++ = UTF16(kReplacementCharacter);
            }
            else
                *target++ = UTF16(ch);
        }
        else if (ch > kMaximumUtf16)
        {
            if (flags == kStrictConversion)
            {
                source -= extraBytes + 1;
                result = kConversionSourceIllegal;
                break;
            }
            *target++ = UTF16(kReplacementCharacter);
        }
        else
        {
            // A pair is written whole or not at all, so both units need room before the first is
            // stored.
            if (target + 1 >= targetEnd)
            {
                source -= extraBytes + 1;
                result = kConversionTargetExhausted;
                break;
            }
            // For U+1F600 this leaves 0xF600: the upper ten bits 0x3D give 0xD83D, the lower ten
            // 0x200 give 0xDE00.
            ch -= kHalfBase;
            *target++ = UTF16((ch >> kHalfShift) + kHighSurrogateStart);
            *target++ = UTF16((ch & kHalfMask) + kLowSurrogateStart);
        }
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

ConversionResult ConvertUTF16toUTF8(const UTF16** sourceStart, const UTF16* sourceEnd, UTF8** targetStart,
                                    UTF8* targetEnd, ConversionFlags flags)
{
    ConversionResult result = kConversionOK;
    const UTF16* source = *sourceStart;
    UTF8* target = *targetStart;
    while (source < sourceEnd)
    {
        // Remembered because a character takes one or two units, and every stop below must return
        // to its first.
        const UTF16* characterStart = source;
        char32_t ch = *source++;
        if (ch >= kHighSurrogateStart && ch <= kHighSurrogateEnd)
        {
            // A high surrogate at the very end is encoded as it stands.
            if (source < sourceEnd)
            {
                // Only looked at, not consumed: if it is no low surrogate, lenient mode encodes
                // the high one alone and the next round handles this unit by itself.
                const char32_t low = *source;
                if (low >= kLowSurrogateStart && low <= kLowSurrogateEnd)
                {
                    // For D83D DE00: (0x3D << 10) + 0x200 + 0x10000 = 0x1F600.
                    ch = ((ch - kHighSurrogateStart) << kHalfShift) + (low - kLowSurrogateStart) + kHalfBase;
                    ++source;
                }
                else if (flags == kStrictConversion)
                {
                    source = characterStart;
                    result = kConversionSourceIllegal;
                    break;
                }
            }
        }
        else if (flags == kStrictConversion && ch >= kLowSurrogateStart && ch <= kLowSurrogateEnd)
        {
            source = characterStart;
            result = kConversionSourceIllegal;
            break;
        }

        const int bytesToWrite = ch < 0x80 ? 1 : ch < 0x800 ? 2 : ch <= kMaximumBmp ? 3 : 4;
        // Checked for the whole character before any byte is stored, so the target never ends in a
        // partial sequence.
        if (targetEnd - target < bytesToWrite)
        {
            source = characterStart;
            result = kConversionTargetExhausted;
            break;
        }
        // Fills from the last byte forward, six bits at a time, so that the bits left in ch belong
        // to the lead. U+20AC gives AC, then 82, and the remaining 2 joined with 0xE0 gives E2.
        for (int i = bytesToWrite - 1; i > 0; --i)
        {
            target[i] = UTF8((ch & 0x3F) | 0x80);
            ch >>= 6;
        }
        target[0] = UTF8(ch | kFirstByteMark[bytesToWrite]);
        target += bytesToWrite;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool ConvertUTF8ToUTF16Buffer(const char* utf8, std::size_t byteCount, UTF16* buffer, std::size_t& unitCount)
{
    const UTF8* source = reinterpret_cast<const UTF8*>(utf8);
    UTF16* target = buffer;
    // Only an illegal sequence counts as failure. A source that ends inside a character also lands
    // below and keeps the units before it.
    if (ConvertUTF8toUTF16(&source, source + byteCount, &target, buffer + byteCount, kLenientConversion) ==
        kConversionSourceIllegal)
    {
        // Units converted before the bad sequence may already be in the buffer; the zero count
        // tells the caller to ignore them.
        unitCount = 0;
        return false;
    }
    unitCount = std::size_t(target - buffer);
    return true;
}

bool ConvertUTF8ToUTF16Vector(const EngineString& utf8, EngineVector<UTF16>& utf16)
{
    // Every unit comes from at least one byte, so the byte count is always room enough.
    utf16.resize(utf8.size());
    std::size_t units = 0;
    const bool converted = ConvertUTF8ToUTF16Buffer(utf8.data(), utf8.size(), utf16.data(), units);
    // Trims to the units written; after a failure the count is 0, which empties the vector.
    utf16.resize(units);
    return converted;
}

// Unpaired surrogates are encoded as three bytes each, so the result may be text that
// ConvertUTF8ToUTF16Vector refuses: D800 becomes ED A0 80.
bool ConvertUTF16ToUTF8String(const EngineVector<UTF16>& utf16, EngineString& utf8)
{
    // No unit needs more than four bytes (a pair needs four for two units).
    utf8.resize(utf16.size() * 4);
    const UTF16* source = utf16.data();
    // Taken after the resize, which may move the string's storage.
    UTF8* begin = reinterpret_cast<UTF8*>(utf8.data());
    UTF8* target = begin;
    if (ConvertUTF16toUTF8(&source, source + utf16.size(), &target, begin + utf8.size(), kLenientConversion) ==
        kConversionSourceIllegal)
    {
        utf8.clear();
        return false;
    }
    // Drops the unused part of the estimate: a pair reserves 8 bytes and keeps 4.
    utf8.resize(std::size_t(target - begin));
    return true;
}
