#pragma once
// Small string helpers the whole engine shares: ASCII case handling, prefix tests, replacing and trimming, formatting
// into strings, and number and version parsing. New strings carry the "STL" label unless a function says otherwise.

#include "Runtime/Utilities/EngineString.h"

#include <cstdarg>
#include <cstdint>

// The letter in the other case for 'A'-'Z' (or 'a'-'z'); every other byte, bytes from 0x80 up included, unchanged.
inline char ToLowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}
inline char ToUpperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c;
}
// A copy with 'A'-'Z' lowered, under the same label as the text.
EngineString ToLower(const EngineString& text);

// strcmp after lowering 'A'-'Z' in both: the difference of the first unequal lowered bytes, 0 when equal.
int CompareIgnoreCase(const char* a, const char* b);
inline int CompareIgnoreCase(const EngineString& a, const EngineString& b)
{
    return CompareIgnoreCase(a.c_str(), b.c_str());
}
// Whether the text begins with the prefix (byte compare over the prefix's length).
bool StartsWithPrefix(const char* text, const char* prefix);

// Replaces in place every occurrence of search from position start on; replaced text is not searched again. An
// empty search does nothing.
void ReplaceAll(EngineString& text, const EngineString& search, const EngineString& replacement,
                EngineString::size_type start = 0);
// The text from its first to its last character that is not in the set; empty when all are in it.
EngineString TrimCharacters(const EngineString& text, const char* set);
// A new string of two zero-terminated strings.
EngineString Concat(const char* a, const char* b);

// "%i" of n.
EngineString FormatInt(int n);
// printf-style text; output beyond kFormatStringMaxLength bytes is cut.
constexpr int kFormatStringMaxLength = 10240 - 1;
EngineString FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
EngineString FormatStringV(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

// The decimal value of the text after optional white space and sign; 0 when there is none. Values beyond the
// 32-bit range are clamped rather than overflowing.
int ParseInt(const char* text);
// True for a non-empty text of digits (at least one), with "+" or "-" only as its first character and at most one
// "." or ",".
bool LooksLikeNumber(const char* text);
// An optional sign, digits, optionally "." and more digits; the characters used go to outLength when given.
float ParseSimpleFloat(const char* text, int* outLength = nullptr);
// The same text summed in extended precision and rounded to float once, so long fractions do not drift: the shader
// language's numbers.
float ParseFloat(const char* text, int* outLength = nullptr);
// The packed version number of "major[.minor[.fix[type[build]]]]" (e.g. "3.5.0f5"), from the most significant
// bits down: major tens and units digits, minor, fix (4 bits each), release type (4 bits: 'a' 4, 'b' 6, 'd' 2,
// 'f' and 'r' 8, any other 0), build as three BCD digits. Empty text gives 0.
std::uint32_t VersionStringToNumber(const char* text);
