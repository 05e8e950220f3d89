#pragma once
// The one entry through which a shader text becomes a run-time shader: the scanner and parser make the parsed
// records, and, when the text parsed without errors, the builder makes the IntShader: its default property values,
// its subshaders and passes, the passes that UsePass borrows from other shaders, the subshaders of its fallback and
// the lookup of its dependencies. Subshaders the device cannot run are dropped last; a shader left without any
// reports that no subshader can run, and its caller uses an error shader instead.

#include "External/lustrel/Library/ParsedShader.h"

#include <cstddef>

class IntShader;
class ShaderErrors;

// Empties the error list, parses, and builds when the parse left no errors (warnings allowed): the run-time shader,
// or null. The parsed records go to parsedOut (null after a failed parse); the caller destroys them either way.
IntShader* ParseShaderText(const char* text, std::size_t length, ParsedShaderPtr& parsedOut, ShaderErrors& errors,
                           int rendererCode);

// Parses the text for the given renderer: the ParsedShader, or null when the parse failed. Every report lands in
// errors; a parse that succeeded may still have added errors (a "#error" directive, an invalid channel binding).
ParsedShaderPtr ShaderParseDriver(const char* text, std::size_t length, int rendererCode, ShaderErrors& errors);

// The run-time shader of parsed records, or null with the warning "No subshaders can run on this graphics card"
// (unless the text says Fallback Off) when no subshader survives.
IntShader* MakeRunTimeShader(const ParsedShader& parsed, ShaderErrors& errors);

// True when a SubProgram with this platform string is to be skipped for the renderer: the string does not hold
// the renderer's name (case-sensitive substring search).
bool SubProgramPlatformSkip(int rendererCode, const char* platformString);
