/*
 * Implements ASCII-only text helpers, bounded formatting and forgiving number parsing, none of
 * which depends on the locale for letter case. FormatString hands its arguments to FormatStringV,
 * and both float parsers share ParseDecimal, differing only in the type they sum in. The parsers
 * do not signal bad input: they stop at, or count as zero, what they cannot read, so a caller that
 * cares checks LooksLikeNumber or outLength.
 */
#include "Runtime/Utilities/StringUtility.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}
} // namespace

EngineString ToLower(const EngineString& text)
{
    EngineString lowered(text);
    for (char& c : lowered)
        c = ToLowerAscii(c);
    return lowered;
}

int CompareIgnoreCase(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed.
        unsigned char left = static_cast<unsigned char>(ToLowerAscii(*a));
        unsigned char right = static_cast<unsigned char>(ToLowerAscii(*b));
        // A shorter string ends the loop through the inequality: "ab" against "abc" gives 0 - 99.
        // The zero test is needed only when both end together.
        if (left != right || left == 0)
            return left - right;
    }
}

bool StartsWithPrefix(const char* text, const char* prefix)
{
    // strncmp stops at the text's terminator, so a text shorter than the prefix simply differs; an
    // empty prefix matches everything.
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void ReplaceAll(EngineString& text, const EngineString& search, const EngineString& replacement,
                EngineString::size_type start)
{
    if (search.empty())
        return;
    // The search resumes behind the inserted text, so replacing "a" with "aa" ends instead of
    // finding its own output again.
    for (EngineString::size_type at = text.find(search, start); at != EngineString::npos;
         at = text.find(search, at + replacement.size()))
        text.replace(at, search.size(), replacement);
}

EngineString TrimCharacters(const EngineString& text, const char* set)
{
    EngineString::size_type first = text.find_first_not_of(set);
    if (first == EngineString::npos)
        return EngineString();
    // Needs no npos test, since first has already proved that a character outside the set exists.
    // "  a b " gives first 2, last 4 and length 3.
    EngineString::size_type last = text.find_last_not_of(set);
    return EngineString(text.data() + first, last - first + 1);
}

EngineString Concat(const char* a, const char* b)
{
    EngineString joined(a);
    joined += b;
    return joined;
}

EngineString FormatInt(int n)
{
    // The longest result, "-2147483648", takes 11 characters and a terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%i", n);
    return EngineString(buffer);
}

EngineString FormatString(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    EngineString text = FormatStringV(format, arguments);
    va_end(arguments);
    return text;
}

EngineString FormatStringV(const char* format, va_list arguments)
{
    char buffer[kFormatStringMaxLength + 1];
    int length = std::vsnprintf(buffer, sizeof(buffer), format, arguments);
    if (length < 0)
        return EngineString();
    // vsnprintf returns the length the full text would have had, so 20000 must be cut to the 10239
    // bytes that the buffer really holds.
    return EngineString(buffer, length < kFormatStringMaxLength ? length : kFormatStringMaxLength);
}

int ParseInt(const char* text)
{
    // atol's value for every text that fits; strtol because atol's overflow is undefined.
    long value = std::strtol(text, nullptr, 10);
    // strtol itself saturates at the limits of long, so even longer digit strings end up clamped
    // here.
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

bool LooksLikeNumber(const char* text)
{
    if (text == nullptr || *text == '\0')
        return false;
    bool sawDigit = false;
    bool sawSeparator = false;
    for (const char* c = text; *c != '\0'; ++c)
    {
        if (IsDigit(*c))
            sawDigit = true;
        else if ((*c == '+' || *c == '-') && c == text)
            continue;
        else if ((*c == '.' || *c == ',') && !sawSeparator)
            sawSeparator = true;
        else
            return false;
    }
    // Rejects "", "-" and "."; "-1,5" passes, while "1.2.3" and "1e5" have already failed in the
    // loop.
    return sawDigit;
}

namespace
{
// Both decimal parsers read the same text; they differ only in the precision the digits are summed in, and the sum
// is rounded to float once at the end.
template <typename Accumulator> float ParseDecimal(const char* text, int* outLength)
{
    const char* c = text;
    bool negative = false;
    if (*c == '+' || *c == '-')
    {
        negative = *c == '-';
        ++c;
    }
    Accumulator value = 0;
    for (; IsDigit(*c); ++c)
        value = value * 10 + static_cast<Accumulator>(*c - '0');
    if (*c == '.')
    {
        ++c;
        // Weight of the next fraction digit, a tenth of the one before: "2.25" sums 2 + 2 * 0.1 +
        // 5 * 0.01.
        Accumulator scale = static_cast<Accumulator>(1) / 10;
        for (; IsDigit(*c); ++c, scale *= static_cast<Accumulator>(1) / 10)
            value += static_cast<Accumulator>(*c - '0') * scale;
    }
    // The count includes sign and point. Zero means nothing was read, but a lone "-" counts as 1
    // and gives negative zero.
    if (outLength != nullptr)
        *outLength = static_cast<int>(c - text);
    const float result = static_cast<float>(value);
    return negative ? -result : result;
}
} // namespace

float ParseSimpleFloat(const char* text, int* outLength)
{
    return ParseDecimal<float>(text, outLength);
}

float ParseFloat(const char* text, int* outLength)
{
    return ParseDecimal<long double>(text, outLength);
}

namespace
{
std::uint32_t DigitValue(char c)
{
    return IsDigit(c) ? static_cast<std::uint32_t>(c - '0') : 0;
}

std::uint32_t ReleaseTypeCode(char type)
{
    // The codes rise from 'd' through 'a' and 'b' to 'f' and 'r', so packed numbers of otherwise
    // equal versions compare in that order.
    switch (type)
    {
    case 'a':
        return 4;
    case 'b':
        return 6;
    case 'd':
        return 2;
    case 'f':
    case 'r':
        return 8;
    default:
        return 0;
    }
}
} // namespace

std::uint32_t VersionStringToNumber(const char* text)
{
    if (text == nullptr || *text == '\0')
        return 0;
    const char* c = text;
    std::uint32_t major = DigitValue(*c++);
    if (IsDigit(*c))
        major = major * 10 + DigitValue(*c++);
    std::uint32_t minor = 0, fix = 0, build = 0;
    char type = 'r';
    bool stopped = false;
    if (*c == '.')
    {
        // A trailing "." ends parsing and leaves the type at 'r': "3." gives 0x03008000.
        if (c[1] == '\0')
            stopped = true;
        else
        {
            minor = DigitValue(c[1]);
            c += 2;
            if (*c == '.')
            {
                if (c[1] == '\0')
                    stopped = true;
                else
                {
                    fix = DigitValue(c[1]);
                    c += 2;
                }
            }
        }
    }
    if (!stopped && *c != '\0')
    {
        type = *c++;
        // Takes three digits at most, matching the three BCD places; further text is ignored.
        for (int digits = 0; digits < 3 && *c != '\0'; ++digits, ++c)
            build = build * 10 + DigitValue(*c);
    }
    major %= 100;
    build %= 1000;
    // Major fills the top bits, so plain integer comparison orders versions: "3.5.0f5" becomes
    // 0x03508005.
    return (major / 10) << 28 | (major % 10) << 24 | (minor % 10) << 20 | (fix % 10) << 16 |
           ReleaseTypeCode(type) << 12 | (build / 100) << 8 | (build / 10 % 10) << 4 | build % 10;
}
