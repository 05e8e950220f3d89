#pragma once
// TextAsset: an asset holding one block of text, or of any bytes (NUL included), that scripts read as a string or
// as a byte array. It is the base of the assets whose content is text: shaders, program assets and script assets.
//
// Its stored form is the name, then "m_Script" (the content) and "m_PathName", each a string aligned to 4.
// Subclasses that store other fields (MonoScript) skip this part and start from NamedObject's.

#include "Runtime/GameCode/NamedObject.h"
#include "Runtime/Serialize/TransferMacros.h"
#include "Runtime/Utilities/EngineString.h"

class TextAsset : public NamedObject
{
    TAVIX_DECLARE_OBJECT_CLASS(TextAsset, NamedObject, kClassIDTextAsset)
    TAVIX_DECLARE_TRANSFER(TextAsset)
public:
    TextAsset(MemLabel label, SInt32 creationMode);

    // SetScript(text, false).
    virtual void SetScriptText(const EngineString& text);
    // Stores the text. Unless keepBytes, text that is not valid UTF-8 (read up to its first NUL) is stored with
    // every byte of value 0x7F or more removed. Always true.
    virtual bool SetScript(const EngineString& text, bool keepBytes);
    // The shader name the text declares; empty for plain text assets.
    virtual EngineString GetShaderName() const;

    // Stores the text as it is, without the UTF-8 check.
    void AssignScript(const EngineString& text) { m_Script = text; }

    const EngineString& GetScript() const { return m_Script; }
    const EngineString& GetPathName() const { return m_PathName; }
    void SetPathName(const EngineString& path) { m_PathName = path; }

    // What scripts read as the text: the content up to its first NUL when that is valid UTF-8, else empty.
    EngineString GetText() const;

protected:
    ~TextAsset() override = default;

    EngineString m_PathName;
    EngineString m_Script;
};

// Whether the bytes are well-formed UTF-8: no stray or missing continuation bytes, no overlong forms, no
// surrogates, nothing above U+10FFFF.
bool IsValidUTF8(const char* text, std::size_t length);
// The bytes up to the first NUL (all of them when there is none).
EngineString UpToFirstNul(const EngineString& text);

// Registers the class with the class registry.
void RegisterClass_TextAsset();
