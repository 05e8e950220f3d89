#pragma once
// The shader language's parser (LustrelGrammar.y): reads the tokens of LustrelScanner for one shader text and,
// while it parses, builds the ParsedShader records (ParsedShader.h). Render state is inherited down the block
// structure through the state stack of ShaderState.h. The grammar is LALR(1) with no error recovery: the first
// syntax error ends the parse.
//
// Like the scanner, the parser is process-wide and not re-entrant (see LustrelScanner.h for why that is safe);
// ShaderParseDriver sets up the values below before LustrelParse and clears them after it.

#include "Runtime/Utilities/EngineString.h"

class ShaderErrors;
struct ParsedShader;

struct LustrelParseValues
{
    ParsedShader* shader = nullptr; // the shader being built
    ShaderErrors* errors = nullptr; // where every report of the scanner and the parser goes
    int rendererCode = 0;           // the device's renderer, for the SubProgram platform check
};

// The values of the parse under way.
LustrelParseValues& LustrelParserValues();
// The name of the last shader whose name was read; messages about fallbacks and dependencies name it.
EngineString& CurrentShaderName();

// Parses the scanner's current input: 0 when the whole text was accepted, 1 after a syntax error, 2 when the parse
// stack is exhausted (it starts with room for 200 entries and doubles up to 10000).
int LustrelParse();
// Adds "Parse error: <message>" at the scanner's current line to the error list, as an error.
void ReportParseError(const char* message);
