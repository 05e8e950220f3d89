#pragma once
// StringCompressor: how texts travel inside bit streams. A text is its byte count in 16 bits, then its bytes. The
// limit counts bytes including the terminating zero a receiver's buffer needs, so at most limit - 1 bytes travel.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

class BitStream;

inline constexpr UInt32 kStringCompressorLimit = 4096;

// Writes the text when it fits the limit; a longer text writes nothing and answers false.
bool EncodeString(const char* text, UInt32 byteCount, UInt32 limit, BitStream& stream);
// Reads one text of fewer than limit bytes; false (output and stream position unchanged) for a count beyond the
// limit or beyond the bytes that remain.
bool DecodeString(BitStream& stream, UInt32 limit, EngineString& text);
