#pragma once
// The small name registries of the shader language's run time: shader tag words (tag names and tag values such as
// "Queue", "LightMode", "RenderType", "Opaque") as integer ids, render-queue names, vertex input names, and the
// property name the grab pass binds its screen copy under. Main thread only; no locks.

#include "Runtime/GfxDevice/FastPropertyName.h"
#include "Runtime/Utilities/EngineString.h"

// The id of a tag word, entering it when new. Words compare ignoring ASCII case and keep their first spelling;
// ids run 0, 1, 2 ... in order of first use.
int ShaderTagNameToID(const EngineString& word);
// The first spelling of the word of an id, or "<unknown tag>".
EngineString ShaderTagIDToName(int id);
// Empties the tag registry; ids start again at 0 (the shader system's shutdown).
void ClearShaderTags();

// Reads a render-queue name, case-insensitively, optionally followed by a signed offset ("Transparent+1" 3001,
// "overlay-10" 3990, "GEOMETRY5" 2005). False (out untouched) when the text matches no queue name with a number.
bool ParseRenderQueueName(const EngineString& text, int& out);
// A copy with the ASCII letters a to z in upper case.
EngineString ToUpperCopy(const EngineString& text);

// "_GrabTexture", interned while static objects are constructed.
extern FastPropertyName GrabTexturePropertyName;
