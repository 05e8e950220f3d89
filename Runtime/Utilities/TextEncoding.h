#pragma once
// Conversion between UTF-8, the engine's text encoding, and UTF-16, the encoding of wide-character system calls,
// managed strings and the font rasterizer. The two core converters work position by position on caller buffers and
// stop with a result code; the wrappers size their outputs themselves and always convert leniently.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <cstdint>

typedef std::uint8_t UTF8;
typedef char16_t UTF16;

enum ConversionResult
{
    kConversionOK = 0,          // the whole source was converted
    kConversionSourceExhausted, // the source ends inside a multi-byte sequence
    kConversionTargetExhausted, // the target has no room for the next character
    kConversionSourceIllegal,   // the source holds an illegal sequence
};

enum ConversionFlags
{
    kStrictConversion = 0,  // surrogates and values beyond U+10FFFF stop the conversion
    kLenientConversion = 1, // they become U+FFFD (UTF-8 input) or are encoded unchanged (UTF-16 input)
};

// Converts from *source up to sourceEnd into *target up to targetEnd. Both positions are advanced past what was
// converted; on a stop they are left at the start of the character that could not be converted.
ConversionResult ConvertUTF8toUTF16(const UTF8** source, const UTF8* sourceEnd, UTF16** target, UTF16* targetEnd,
                                    ConversionFlags flags);
ConversionResult ConvertUTF16toUTF8(const UTF16** source, const UTF16* sourceEnd, UTF8** target, UTF8* targetEnd,
                                    ConversionFlags flags);
// Whether length bytes (1 to 4; other lengths are illegal) form one legal UTF-8 sequence: no overlong form, no
// encoded surrogate, nothing above U+10FFFF.
bool IsLegalUTF8Sequence(const UTF8* bytes, int length);

// Converts byteCount bytes into buffer, which must hold byteCount units. An illegal sequence gives unitCount 0 and
// false; a text cut inside its last character converts up to it and succeeds.
bool ConvertUTF8ToUTF16Buffer(const char* utf8, std::size_t byteCount, UTF16* buffer, std::size_t& unitCount);
// The string as UTF-16 units; false and an empty vector for an illegal sequence.
bool ConvertUTF8ToUTF16Vector(const EngineString& utf8, EngineVector<UTF16>& utf16);
// The units as UTF-8; false and an empty string when the conversion fails.
bool ConvertUTF16ToUTF8String(const EngineVector<UTF16>& utf16, EngineString& utf8);
