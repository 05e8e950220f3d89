/*
 * Stores an asset's text or raw bytes, serializes it and hands it out as a string. SetScript
 * cleans on the way in, yet GetText checks again on the way out, because AssignScript, keepBytes
 * and reading stored data can leave bytes that are not UTF-8. Both judge only the part before the
 * first NUL.
 */
#include "Runtime/GameCode/TextAsset.h"

#include "Runtime/Serialize/TransferImplementation.h"

#include <cstring>

TAVIX_IMPLEMENT_OBJECT_CLASS(TextAsset, kConcreteClass)

TextAsset::TextAsset(MemLabel label, SInt32 creationMode) : NamedObject(label, creationMode), m_PathName(), m_Script()
{
}

template <class TransferFunction> void TextAsset::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Field order and the alignment after each string are the stored layout; changing either would
    // misread existing data.
    transfer.Transfer(m_Script, "m_Script", kHideInEditorMask);
    transfer.Align();
    transfer.Transfer(m_PathName, "m_PathName", kHideInEditorMask);
    transfer.Align();
}

TAVIX_IMPLEMENT_TRANSFER(TextAsset)
// Subclasses in other libraries (shaders, program assets) start their routines with this one.
TAVIX_INSTANTIATE_TRANSFER(TextAsset)

void TextAsset::SetScriptText(const EngineString& text)
{
    SetScript(text, false);
}

bool TextAsset::SetScript(const EngineString& text, bool keepBytes)
{
    m_Script = text;
    // Scripts read the text as a managed string; text that cannot become one loses its non-ASCII bytes here, so
    // what a script reads stays close to what was given. Raw byte assets ask to keep everything.
    const EngineString head = UpToFirstNul(text);
    // Only the head is tested, but a failure filters the whole text and keeps its NULs: 'a', 0xFF,
    // NUL, 'b' is stored as 'a', NUL, 'b'.
    if (!keepBytes && !IsValidUTF8(head.data(), head.size()))
    {
        EngineString cleaned;
        cleaned.reserve(text.size());
        for (char c : text)
            if (static_cast<unsigned char>(c) < 0x7F)
                cleaned.push_back(c);
        m_Script = cleaned;
    }
    return true;
}

EngineString TextAsset::GetShaderName() const
{
    return EngineString();
}

EngineString TextAsset::GetText() const
{
    EngineString head = UpToFirstNul(m_Script);
    if (!IsValidUTF8(head.data(), head.size()))
        head.clear();
    return head;
}

EngineString UpToFirstNul(const EngineString& text)
{
    const std::size_t nul = text.find('\0');
    return nul == EngineString::npos ? text : text.substr(0, nul);
}

bool IsValidUTF8(const char* text, std::size_t length)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    std::size_t i = 0;
    while (i < length)
    {
        const unsigned char lead = p[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra;
        UInt32 code;
        UInt32 minimum;
        if ((lead & 0xE0) == 0xC0)
            extra = 1, code = lead & 0x1F, minimum = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            extra = 2, code = lead & 0x0F, minimum = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            extra = 3, code = lead & 0x07, minimum = 0x10000;
        else
            return false;
        // With 2 bytes left and extra 2 the sequence is cut short, and p[i + k] below would read
        // past the end.
        if (length - i <= std::size_t(extra))
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const unsigned char next = p[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3F);
        }
        // E2 82 AC builds 2, 130, then 8364 (U+20AC), above its minimum 0x800; C0 80 decodes to 0,
        // below 0x80, and is refused as overlong.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += std::size_t(extra) + 1;
    }
    return true;
}
