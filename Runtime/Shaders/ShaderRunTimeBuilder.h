#pragma once
// The one entry through which a shader text becomes a run-time shader: the parse driver makes the parsed records,
// and, when the text parsed without errors, the builder makes the IntShader: its default property values, its
// subshaders and passes, the passes that UsePass borrows from other shaders, the subshaders of its fallback and the
// lookup of its dependencies. Subshaders the device cannot run are dropped last; a shader left without any reports
// that no subshader can run, and its caller uses an error shader instead.

#include "External/lustrel/Library/ParsedShader.h"

#include <cstddef>

class IntShader;
class ShaderErrors;

// Empties the error list, parses, and builds when the parse left no errors (warnings allowed): the run-time shader,
// or null. The parsed records go to parsedOut (null after a failed parse); the caller destroys them either way.
IntShader* ParseShaderText(const char* text, std::size_t length, ParsedShaderPtr& parsedOut, ShaderErrors& errors,
                           int rendererCode);

// The run-time shader of parsed records, or null with the warning "No subshaders can run on this graphics card"
// (unless the text says Fallback Off) when no subshader survives.
IntShader* MakeRunTimeShader(const ParsedShader& parsed, ShaderErrors& errors);
