#include "Runtime/Utilities/WideStringFromUTF8.h"

WideStringFromUTF8::WideStringFromUTF8(const char* utf8, std::size_t byteCount)
{
    if (utf8 == nullptr && byteCount != 0)
        return;
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so this is always room enough.
    m_Units.resize(byteCount + 1);
    const UTF8* source = reinterpret_cast<const UTF8*>(utf8);
    UTF16* target = m_Units.data();
    if (ConvertUTF8toUTF16(&source, source + byteCount, &target, target + byteCount, kStrictConversion) !=
        kConversionOK)
    {
        m_Units.clear();
        m_Units.shrink_to_fit();
        return;
    }
    *target++ = 0;
    m_Units.resize(std::size_t(target - m_Units.data()));
    m_Units.shrink_to_fit();
}
