/*
 * Cuts, joins and compares paths as byte strings, cleans or judges folder names, and converts
 * paths to the forms system calls take. The cutting functions look for "/" alone, so a path with
 * "\" has to pass through ConvertToForwardSlashes first, whereas the two confinement checks treat
 * both as separators. The system conversions report failure as an empty string, which is also what
 * an empty path gives. No state is kept between calls.
 */
#include "Runtime/Utilities/PathNameUtility.h"

#include "PlatformDependent/PlatformFileSystem.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/StringUtility.h"
#include "Runtime/Utilities/TextEncoding.h"

namespace
{
bool IsLetterOrDigit(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool IsWhiteSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsFolderNameCharacter(unsigned char c)
{
    return IsLetterOrDigit(c) || IsWhiteSpace(c);
}

// Position of the last "." of the last component, or npos.
EngineString::size_type ExtensionDot(const EngineString& path)
{
    // Searching for either character at once confines the dot to the last component: "a.b/c" stops
    // at the "/" and has no extension, while "a/b.c" stops at the dot.
    EngineString::size_type at = path.find_last_of("./");
    return (at != EngineString::npos && path[at] == '.') ? at : EngineString::npos;
}
} // namespace

EngineString GetPathExtension(const EngineString& path)
{
    EngineString::size_type dot = ExtensionDot(path);
    return dot == EngineString::npos ? EngineString() : EngineString(path.c_str() + dot + 1);
}

EngineString AppendPathExtension(const EngineString& path, const EngineString& extension)
{
    if (extension.empty())
        return path;
    // Built from pointer and length instead of copied, so the result does not take over the path's
    // label.
    EngineString result(path.c_str(), path.size());
    result += '.';
    result += extension;
    return result;
}

EngineString DeletePathExtension(const EngineString& path)
{
    EngineString::size_type dot = ExtensionDot(path);
    return dot == EngineString::npos ? path : EngineString(path.c_str(), dot);
}

EngineString DeleteLastPathComponent(const EngineString& path)
{
    EngineString::size_type slash = path.rfind('/');
    return slash == EngineString::npos ? EngineString() : EngineString(path.c_str(), slash);
}

EngineString GetLastPathComponent(const EngineString& path)
{
    EngineString::size_type slash = path.rfind('/');
    return EngineString(path.c_str() + (slash == EngineString::npos ? 0 : slash + 1));
}

EngineString JoinPathWithSeparator(const EngineString& path, const EngineString& component, char separator)
{
    if (path.empty())
        return EngineString(component.c_str(), component.size());
    if (component.empty())
        return EngineString(path.c_str(), path.size());
    // Looking at both sides keeps the separator single: "a/" and "/b" drop one, "a" and "b" gain
    // one, and "a/" with "b" is joined as it stands.
    bool pathEnds = path.back() == separator;
    bool componentStarts = component.front() == separator;
    EngineString result(path.c_str(), path.size());
    if (pathEnds && componentStarts)
        result.append(component, 1, EngineString::npos);
    else if (!pathEnds && !componentStarts)
    {
        result += separator;
        result += component;
    }
    else
        result += component;
    return result;
}

void ConvertToForwardSlashes(EngineString& path)
{
    for (char& c : path)
        c = c == '\\' ? '/' : c;
}

void ConvertToBackslashes(EngineString& path)
{
    for (char& c : path)
        c = c == '/' ? '\\' : c;
}

bool IsPathInFolder(const EngineString& path, const EngineString& folder)
{
    // Besides being a quick answer, this keeps path[i] in range in the loop below.
    if (path.size() < folder.size())
        return false;
    for (EngineString::size_type i = 0; i < folder.size(); ++i)
    {
        if (ToLowerAscii(path[i]) != ToLowerAscii(folder[i]))
            return false;
    }
    // A matching prefix must end at a component boundary: folder "data" holds "Data/x" but not
    // "database". The size test comes first so that path[folder.size()] is read only when such a
    // byte exists.
    return path.size() == folder.size() || folder.empty() || path[folder.size()] == '/';
}

EngineVector<EngineString> SplitAtSeparator(const char* text, std::size_t length, char separator)
{
    EngineVector<EngineString> pieces;
    std::size_t start = 0;
    // Runs one step past the last byte so the end closes the final piece; the i == length test
    // comes first, so text[length] is not read.
    for (std::size_t i = 0; i <= length; ++i)
    {
        if (i == length || text[i] == separator)
        {
            if (i > start)
                pieces.emplace_back(text + start, i - start);
            start = i + 1;
        }
    }
    return pieces;
}

void SanitizeFolderName(EngineString& name)
{
    for (char& c : name)
    {
        // Judged byte by byte, so a two-byte UTF-8 letter turns into two underscores and the
        // length stays the same.
        if (!IsFolderNameCharacter(static_cast<unsigned char>(c)))
            c = '_';
    }
}

void SanitizeFolderNameLegacy(EngineString& name)
{
    // With an empty name, size() - 1 would wrap around to a huge index.
    if (name.empty())
        return;
    // Walking backwards judges every character before anything in front of it is overwritten.
    for (EngineString::size_type i = name.size() - 1; i-- > 0;)
    {
        // The offending character itself stays and its successor is overwritten: "a.b" becomes
        // "a._", and "a..b" becomes "a.__".
        if (!IsFolderNameCharacter(static_cast<unsigned char>(name[i])))
            name[i + 1] = '_';
    }
}

bool IsConfinedFolderName(const EngineString& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (char c : name)
    {
        unsigned char byte = static_cast<unsigned char>(c);
        // Bytes from 0x80 up pass, so UTF-8 names are accepted.
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

bool IsConfinedRelativePath(const EngineString& path)
{
    if (path.empty() || IsAbsolutePath(path))
        return false;
    // Counts how many folders below the start the path stands: "a/../b" goes 1, 0, 1 and passes,
    // "a/../../b" falls to -1 and fails.
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= path.size(); ++i)
    {
        // An imagined "/" after the last byte closes the final component, so a trailing ".." is
        // counted too.
        const unsigned char byte = i < path.size() ? static_cast<unsigned char>(path[i]) : '/';
        if (byte < 0x20 || byte == 0x7F)
            return false;
        if (byte != '/' && byte != '\\')
            continue;
        const std::string_view component(path.data() + start, i - start);
        if (component == "..")
        {
            // Tested at every step and not just at the end, because "../a" finishes at depth 0 yet
            // has left the folder.
            if (--depth < 0)
                return false;
        }
        else if (!component.empty() && component != ".")
        {
            ++depth;
        }
        start = i + 1;
    }
    return true;
}

std::u16string Utf8PathToWide(const EngineString& path)
{
    std::u16string wide(kMaximumSystemPathLength, u'\0');
    const UTF8* source = reinterpret_cast<const UTF8*>(path.data());
    UTF16* target = wide.data();
    // One unit stays free for the terminator the system call needs.
    if (ConvertUTF8toUTF16(&source, source + path.size(), &target, target + kMaximumSystemPathLength - 1,
                           kStrictConversion) != kConversionOK)
        return std::u16string();
    // The converter has moved target past the last unit written, so the difference is the length;
    // the unused zeros are cut off.
    wide.resize(std::size_t(target - wide.data()));
    for (char16_t& unit : wide)
        unit = unit == u'/' ? u'\\' : unit;
    return wide;
}

EngineString WidePathToUtf8(std::u16string_view path)
{
    EngineString utf8(kMaximumSystemPathLength, '\0');
    const UTF16* source = path.data();
    UTF8* begin = reinterpret_cast<UTF8*>(utf8.data());
    UTF8* target = begin;
    if (ConvertUTF16toUTF8(&source, source + path.size(), &target, begin + kMaximumSystemPathLength - 1,
                           kStrictConversion) != kConversionOK)
        return EngineString();
    utf8.resize(std::size_t(target - begin));
    // "\" is ASCII and cannot occur inside a multi-byte UTF-8 sequence, so replacing single bytes
    // leaves other characters intact.
    ConvertToForwardSlashes(utf8);
    return utf8;
}

EngineString Utf8PathToSystem(const EngineString& path)
{
    if (!IsConvertibleToSystemPath(path))
        return EngineString();
    EngineString system(path);
    ConvertToForwardSlashes(system);
    return system;
}

bool IsConvertibleToSystemPath(const EngineString& path)
{
    // Strictly less, because one byte of the limit belongs to the terminator.
    return !path.empty() && path.size() < kPlatformMaximumPathLength;
}
