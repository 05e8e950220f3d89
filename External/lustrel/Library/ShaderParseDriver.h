#pragma once
// The entry to the shader language's front end: the scanner and parser turn one shader text into the parsed
// records (ParsedShader.h), which the shader library builds its run-time shaders from.

#include "External/lustrel/Library/ParsedShader.h"

#include <cstddef>

class ShaderErrors;

// Parses the text for the given renderer: the ParsedShader, or null when the parse failed. Every report lands in
// errors; a parse that succeeded may still have added errors (a "#error" directive, an invalid channel binding).
ParsedShaderPtr ShaderParseDriver(const char* text, std::size_t length, int rendererCode, ShaderErrors& errors);

// True when a SubProgram with this platform string is to be skipped for the renderer: the string does not hold
// the renderer's name (case-sensitive substring search).
bool SubProgramPlatformSkip(int rendererCode, const char* platformString);
