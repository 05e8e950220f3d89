#pragma once
// WideStringFromUTF8: a UTF-16 copy of a UTF-8 text for wide-character calls (window names, URLs), owned by the
// holder. Its length counts units with the terminating zero. Text that is not valid UTF-8, cut inside a character
// included, gives a holder of nothing: a null string and length 0, never a partial copy.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/TextEncoding.h"

#include <cstddef>

class WideStringFromUTF8
{
public:
    explicit WideStringFromUTF8(const EngineString& utf8) : WideStringFromUTF8(utf8.data(), utf8.size()) {}
    WideStringFromUTF8(const char* utf8, std::size_t byteCount);

    // The zero-terminated units; null when the conversion failed.
    const UTF16* Get() const { return m_Units.empty() ? nullptr : m_Units.data(); }
    // The number of units with the terminator; 0 when the conversion failed.
    std::size_t Length() const { return m_Units.size(); }

private:
    EngineVector<UTF16> m_Units;
};
