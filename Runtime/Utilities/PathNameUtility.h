#pragma once
// Path manipulation with "/" as the separator, and the sanitising of folder names taken from data. An extension is
// the text after the last "." of the last path component. New strings carry the "STL" label; results that are the
// path unchanged keep the path's own label.

#include "Runtime/Utilities/EngineContainers.h"
#include "Runtime/Utilities/EngineString.h"

#include <cstddef>
#include <string>
#include <string_view>

// The text after the last "." of the last component; empty when there is none.
EngineString GetPathExtension(const EngineString& path);
// path + "." + extension; the path unchanged when the extension is empty.
EngineString AppendPathExtension(const EngineString& path, const EngineString& extension);
// The path up to the last "." of its last component; the path unchanged when there is none.
EngineString DeletePathExtension(const EngineString& path);
// The text before the last "/"; empty when there is none.
EngineString DeleteLastPathComponent(const EngineString& path);
// The text after the last "/"; the whole path when there is none.
EngineString GetLastPathComponent(const EngineString& path);
// Joins with exactly one separator between path and component; an empty side gives the other side.
EngineString JoinPathWithSeparator(const EngineString& path, const EngineString& component, char separator);
inline EngineString JoinPath(const EngineString& path, const EngineString& component)
{
    return JoinPathWithSeparator(path, component, '/');
}
// Every "\" becomes "/", in place.
void ConvertToForwardSlashes(EngineString& path);
// Every "/" becomes "\", in place.
void ConvertToBackslashes(EngineString& path);
// True when the path starts with the folder (ASCII case ignored) and ends there, continues with "/", or the folder
// is empty.
bool IsPathInFolder(const EngineString& path, const EngineString& folder);
// The pieces of the first length bytes of the text between separators; empty pieces are left out.
EngineVector<EngineString> SplitAtSeparator(const char* text, std::size_t length, char separator);

// In place: every byte that is neither an ASCII letter or digit nor white space becomes "_".
void SanitizeFolderName(EngineString& name);
// The older players' sanitiser, kept to find their folders again: in place, for every character but the last that
// is neither letter, digit nor white space, the character after it becomes "_" (judged on the name as it was).
void SanitizeFolderNameLegacy(EngineString& name);
// True when a name taken from data stays inside the folder it is joined to: not empty, not "." or "..", and free of
// separators and control characters.
bool IsConfinedFolderName(const EngineString& name);
// True when a relative path taken from data stays inside the folder it is joined to: not empty, not absolute (see
// IsAbsolutePath), free of control characters, and never climbing above its start through ".." once normalised ("/"
// and "\" both separate, "." and empty components stay where they are).
bool IsConfinedRelativePath(const EngineString& path);

// The longest path, in UTF-16 units with its terminator, that a system call takes; longer paths fail.
constexpr std::size_t kMaximumSystemPathLength = 1040;
// A UTF-8 path as UTF-16 with every "/" turned into "\"; empty when the path is not valid UTF-8 or does not fit in
// kMaximumSystemPathLength units with its terminator.
std::u16string Utf8PathToWide(const EngineString& path);
// A UTF-16 path as UTF-8 with every "\" turned into "/"; empty when it is not valid UTF-16 or does not fit in
// kMaximumSystemPathLength bytes with its terminator.
EngineString WidePathToUtf8(std::u16string_view path);
// The form in which a path reaches this system: its bytes with "/" for both separators. This system's paths are
// bytes, so a path in another encoding than UTF-8 still names its file; one that does not fit the system's limit
// with its terminator becomes empty, and the system call fails.
EngineString Utf8PathToSystem(const EngineString& path);
// Whether the path has a system form (Utf8PathToSystem); the empty path has none.
bool IsConvertibleToSystemPath(const EngineString& path);
