#pragma once
// LustrelScanner: turns the text of one shader into the tokens of the shader language's grammar
// (LustrelGrammar.y). Keywords match in any letter case and many of them only in the context that needs them:
// the scanner has eight start conditions, and words such as ZTest, ColorMask or SetTexture switch it, so that the
// words that follow read as their values ("True" after ZTest is the comparison LEqual, elsewhere it means On).
//
// There is one scanner per process and it is not re-entrant: the parse driver sets the input, the parser pulls
// every token, the driver releases the input. That is safe only because shaders that a shader names (fallbacks,
// UsePass, dependencies) are looked up, and possibly parsed, while the run-time shader is built, after the parse
// has ended; nothing may start a parse from inside a parse.
//
// A token's value is left in the parser's token value (lustrellval): an integer for value words, a float for
// NUMBER, and for IDENTIFIER, STRING and BRACKET_NAME a text copied with LustrelCopyText that the receiver frees
// with LustrelFreeText.

#include <cstddef>

namespace LustrelScanner
{
// Copies length bytes of the text (NULs included) into a new scan buffer, releasing any earlier one; line 1, start
// condition INITIAL. Bytes beyond INT_MAX - 2 are not scanned (the generated scanner counts in int).
void SetInput(const char* text, std::size_t length);
// The next token code; 0 at the end of the input, for a zero byte outside strings and comments, and after a scanner
// error, which is reported first. Once the text has ended (not at a zero-byte token) every further call answers 0.
int Lex();
// Frees the scan buffer of SetInput.
void ReleaseInput();
// The line counter that every report of the parse reads; "#LINE" directives set it. It stops at INT_MAX.
int& Line();
// Writes the message and a line break to the standard error stream and ends the process with exit code 2: the
// scanner machinery itself failed (no memory for a buffer).
[[noreturn]] void FatalError(const char* message);
} // namespace LustrelScanner

// A zero-terminated heap copy of length bytes of text.
char* LustrelCopyText(const char* text, std::size_t length);
// Frees a text of LustrelCopyText; null is ignored.
void LustrelFreeText(char* text);
