#include "External/lustrel/Library/LustrelGrammar.h"
#include "External/lustrel/Library/LustrelParser.h"
#include "External/lustrel/Library/LustrelScanner.h"
#include "Runtime/GfxDevice/ShaderErrors.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace std::string_view_literals;

namespace
{
// A token as the parser sees it: the code and the one value that code carries.
struct Token
{
    int code = 0;
    int intValue = 0;
    float floatValue = 0.0f;
    std::string text;

    friend bool operator==(const Token&, const Token&) = default;
};

bool CarriesText(int code)
{
    return code == LTOK_IDENTIFIER || code == LTOK_STRING || code == LTOK_BRACKET_NAME;
}

bool CarriesInt(int code)
{
    switch (code)
    {
    case LTOK_CULL_MODE:
    case LTOK_BLEND_FACTOR:
    case LTOK_BLEND_OP:
    case LTOK_COMPARE_FUNC:
    case LTOK_TEXGEN_MODE:
    case LTOK_COLOR_MASK:
    case LTOK_CHANNEL:
    case LTOK_FOG_MODE:
    case LTOK_COMBINER_SOURCE:
    case LTOK_TEXTURE_DIMENSION:
    case LTOK_COLOR_MATERIAL_MODE:
        return true;
    default:
        return false;
    }
}

void PrintTo(const Token& token, std::ostream* out)
{
    if (token.code < 256)
        *out << "'" << static_cast<char>(token.code) << "' (" << token.code << ")";
    else
        *out << "token " << token.code;
    if (CarriesText(token.code))
        *out << " \"" << token.text << "\"";
    else if (token.code == LTOK_NUMBER)
        *out << " " << token.floatValue;
    else if (CarriesInt(token.code))
        *out << " " << token.intValue;
}

Token Make(int code, int intValue = 0, float floatValue = 0.0f, std::string text = {})
{
    return Token{code, intValue, floatValue, std::move(text)};
}
Token K(int code)
{
    return Make(code);
}
Token V(int code, int value)
{
    return Make(code, value);
}
Token N(float value)
{
    return Make(LTOK_NUMBER, 0, value);
}
Token Id(const char* text)
{
    return Token{LTOK_IDENTIFIER, 0, 0.0f, text};
}
Token Str(const char* text)
{
    return Token{LTOK_STRING, 0, 0.0f, text};
}
Token Br(const char* text)
{
    return Token{LTOK_BRACKET_NAME, 0, 0.0f, text};
}
Token C(char c)
{
    return Make(static_cast<unsigned char>(c));
}

struct Report
{
    std::string message;
    int line = 0;
    bool warning = false;

    friend bool operator==(const Report&, const Report&) = default;
};

void PrintTo(const Report& report, std::ostream* out)
{
    *out << (report.warning ? "warning" : "error") << " \"" << report.message << "\" at line " << report.line;
}

// Sets the scanner's input and the error list its reports go to; releases both after each test.
class LustrelScannerTest : public testing::Test
{
protected:
    void SetUp() override { LustrelParserValues().errors = &m_Errors; }
    void TearDown() override
    {
        LustrelScanner::ReleaseInput();
        LustrelParserValues().errors = nullptr;
    }

    // Every token up to the end of input, with the line counter as it stands after each one.
    std::vector<Token> Scan(std::string_view text, std::vector<int>* lines = nullptr)
    {
        LustrelScanner::SetInput(text.data(), text.size());
        std::vector<Token> tokens;
        for (int code; (code = LustrelScanner::Lex()) != 0 && tokens.size() < 1000;)
        {
            Token token = Make(code);
            if (CarriesText(code))
            {
                token.text = lustrellval.text;
                LustrelFreeText(lustrellval.text);
            }
            else if (code == LTOK_NUMBER)
                token.floatValue = lustrellval.floatValue;
            else if (CarriesInt(code))
                token.intValue = lustrellval.intValue;
            tokens.push_back(token);
            if (lines != nullptr)
                lines->push_back(LustrelScanner::Line());
        }
        return tokens;
    }

    std::vector<Report> Reports() const
    {
        std::vector<Report> reports;
        for (const ShaderErrorMessage& entry : m_Errors.GetErrors())
            reports.push_back({std::string(entry.message.c_str()), entry.line, entry.warning});
        return reports;
    }

    ShaderErrors m_Errors;
};

struct TokenCase
{
    std::string_view text;
    std::vector<Token> tokens;
};

void PrintTo(const TokenCase& c, std::ostream* out)
{
    *out << testing::PrintToString(std::string(c.text));
}

const TokenCase kTokenCases[] = {
    // Keywords fold case letter by letter; names, strings and bracketed names keep theirs.
    {"ZTEST lequal", {K(LTOK_ZTEST), V(LTOK_COMPARE_FUNC, 4)}},
    {"ztest LEqual", {K(LTOK_ZTEST), V(LTOK_COMPARE_FUNC, 4)}},
    {"ZTest LEQUAL", {K(LTOK_ZTEST), V(LTOK_COMPARE_FUNC, 4)}},
    {"_maintex \"_MainTex\" [_MainTex]", {Id("_maintex"), Str("_MainTex"), Br("_MainTex")}},
    {"sHaDeR Shaders SubShader", {K(LTOK_SHADER), Id("Shaders"), K(LTOK_SUBSHADER)}},
    {"Shader \"Name\" { Pass { } }", {K(LTOK_SHADER), Str("Name"), C('{'), K(LTOK_PASS), C('{'), C('}'), C('}')}},

    // Comparisons: True is LEqual, On is no comparison and keeps the condition (Cull and Back are names there).
    {"ZTest True", {K(LTOK_ZTEST), V(LTOK_COMPARE_FUNC, 4)}},
    {"ZTest On Cull Back", {K(LTOK_ZTEST), Id("On"), Id("Cull"), Id("Back")}},
    {"ZTest Off Cull Off", {K(LTOK_ZTEST), K(LTOK_OFF), K(LTOK_CULL), K(LTOK_OFF)}},
    {"AlphaTest False ZTest Never ZTest Always AlphaTest Greater 0.5",
     {K(LTOK_ALPHATEST), K(LTOK_OFF), K(LTOK_ZTEST), V(LTOK_COMPARE_FUNC, 1), K(LTOK_ZTEST), V(LTOK_COMPARE_FUNC, 8),
      K(LTOK_ALPHATEST), V(LTOK_COMPARE_FUNC, 5), N(0.5f)}},
    {"Lighting On ZWrite True AlphaToMask False",
     {K(LTOK_LIGHTING), K(LTOK_ON), K(LTOK_ZWRITE), K(LTOK_ON), K(LTOK_ALPHATOMASK), K(LTOK_OFF)}},
    {"Cull Front Cull Back", {K(LTOK_CULL), V(LTOK_CULL_MODE, 1), K(LTOK_CULL), V(LTOK_CULL_MODE, 2)}},

    // Blending: the constant factors stand in as One and Zero.
    {"Blend One OneMinusConstantAlpha", {K(LTOK_BLEND), V(LTOK_BLEND_FACTOR, 1), V(LTOK_BLEND_FACTOR, 0)}},
    {"Blend SrcAlphaSaturate ConstantColor, OneMinusSrcAlpha OneMinusConstantColor",
     {K(LTOK_BLEND), V(LTOK_BLEND_FACTOR, 9), V(LTOK_BLEND_FACTOR, 1), C(','), V(LTOK_BLEND_FACTOR, 10),
      V(LTOK_BLEND_FACTOR, 0)}},
    {"BlendOp RevSub Max Add", {K(LTOK_BLENDOP), V(LTOK_BLEND_OP, 2), V(LTOK_BLEND_OP, 4), V(LTOK_BLEND_OP, 0)}},

    // Colour masks: bits R 8, G 4, B 2, A 1; anything longer is a name or a number and keeps the condition.
    {"ColorMask RGB", {K(LTOK_COLORMASK), V(LTOK_COLOR_MASK, 14)}},
    {"ColorMask 0", {K(LTOK_COLORMASK), V(LTOK_COLOR_MASK, 0)}},
    {"ColorMask rgba Cull", {K(LTOK_COLORMASK), V(LTOK_COLOR_MASK, 15), K(LTOK_CULL)}},
    {"ColorMask aag0R", {K(LTOK_COLORMASK), V(LTOK_COLOR_MASK, 13)}},
    {"ColorMask Off", {K(LTOK_COLORMASK), Id("Off")}},
    {"ColorMask RGBX Cull 0.5 A", {K(LTOK_COLORMASK), Id("RGBX"), Id("Cull"), N(0.5f), V(LTOK_COLOR_MASK, 1)}},

    // Fog: its own words until "}", where Off is a mode; Color is a keyword again after it.
    {"Fog { Mode Off Color (1,0) } Color",
     {K(LTOK_FOG), C('{'), K(LTOK_MODE), V(LTOK_FOG_MODE, 0), K(LTOK_COLOR), C('('), N(1), C(','), N(0), C(')'), C('}'),
      K(LTOK_COLOR)}},
    {"Fog { Mode Global Density 2 Range Linear Exp Exp2 Pass }",
     {K(LTOK_FOG), C('{'), K(LTOK_MODE), V(LTOK_FOG_MODE, -1), K(LTOK_DENSITY), N(2), K(LTOK_RANGE),
      V(LTOK_FOG_MODE, 1), V(LTOK_FOG_MODE, 2), V(LTOK_FOG_MODE, 3), Id("Pass"), C('}')}},

    // Texture stages: their words last until "}"; a two-word source takes exactly one space.
    {"SetTexture [_MainTex] { combine texture * primary Double } Pass",
     {K(LTOK_SETTEXTURE), Br("_MainTex"), C('{'), K(LTOK_COMBINE), V(LTOK_COMBINER_SOURCE, 1), C('*'),
      V(LTOK_COMBINER_SOURCE, 3), K(LTOK_DOUBLE), C('}'), K(LTOK_PASS)}},
    {"SetTexture Texture Alpha, Texture  Alpha, texture\tALPHA",
     {K(LTOK_SETTEXTURE), V(LTOK_COMBINER_SOURCE, 5), C(','), V(LTOK_COMBINER_SOURCE, 1), Id("Alpha"), C(','),
      V(LTOK_COMBINER_SOURCE, 1), Id("ALPHA")}},
    {"SetTexture Previous Alpha Constant Alpha PRIMARY ALPHA Previous Constant",
     {K(LTOK_SETTEXTURE), V(LTOK_COMBINER_SOURCE, 4), V(LTOK_COMBINER_SOURCE, 6), V(LTOK_COMBINER_SOURCE, 7),
      V(LTOK_COMBINER_SOURCE, 0), V(LTOK_COMBINER_SOURCE, 2)}},
    {"SetTexture ConstantColor One Lerp Dot3 Dot3rgba Quad LightmapMode Bind Color",
     {K(LTOK_SETTEXTURE), K(LTOK_CONSTANTCOLOR), K(LTOK_ONE), K(LTOK_LERP), K(LTOK_DOT3), K(LTOK_DOT3RGBA),
      K(LTOK_QUAD), K(LTOK_LIGHTMAPMODE), K(LTOK_BIND), Id("Color")}},
    {"ConstantColor One", {V(LTOK_BLEND_FACTOR, 1), V(LTOK_BLEND_FACTOR, 1)}},
    // A texture property without an option block leaves TEXTURE on: Color and Range are names up to the "}".
    {"_T (\"t\", 2D) = \"white\" Color Range } Color",
     {Id("_T"), C('('), Str("t"), C(','), V(LTOK_TEXTURE_DIMENSION, 2), C(')'), C('='), Str("white"), Id("Color"),
      Id("Range"), C('}'), K(LTOK_COLOR)}},
    {"2D 2 3D cube RECT any 2",
     {V(LTOK_TEXTURE_DIMENSION, 2), N(2), V(LTOK_TEXTURE_DIMENSION, 3), V(LTOK_TEXTURE_DIMENSION, 4),
      V(LTOK_TEXTURE_DIMENSION, 2), V(LTOK_TEXTURE_DIMENSION, 5), N(2)}},
    {"Float Vector Matrix Keywords ConstBuffer BindCB",
     {K(LTOK_FLOAT), K(LTOK_VECTOR), K(LTOK_MATRIX), K(LTOK_KEYWORDS), K(LTOK_CONSTBUFFER), K(LTOK_BINDCB)}},

    // TexGen: the general keywords and the modes, which go back to the texture stage; "}" is a plain character.
    {"SetTexture { TexGen CubeReflect Lerp }",
     {K(LTOK_SETTEXTURE), C('{'), K(LTOK_TEXGEN), V(LTOK_TEXGEN_MODE, 4), K(LTOK_LERP), C('}')}},
    {"SetTexture TexGen Color } Blend SphereMap ObjectLinear",
     {K(LTOK_SETTEXTURE), K(LTOK_TEXGEN), K(LTOK_COLOR), C('}'), K(LTOK_BLEND), V(LTOK_TEXGEN_MODE, 1),
      Id("ObjectLinear")}},
    {"SetTexture TexGen EyeLinear TexGen CubeNormal",
     {K(LTOK_SETTEXTURE), K(LTOK_TEXGEN), V(LTOK_TEXGEN_MODE, 3), K(LTOK_TEXGEN), V(LTOK_TEXGEN_MODE, 5)}},

    // Vertex inputs: Color is one in BIND; the first input goes back to INITIAL, where Color is the keyword.
    {"Bind \"vertex\", vertex Color", {K(LTOK_BIND), Str("vertex"), C(','), V(LTOK_CHANNEL, 1), K(LTOK_COLOR)}},
    {"Bind Color Bind color0 Bind Normal Bind TexCoord Bind texcoord0 Bind TEXCOORD7",
     {K(LTOK_BIND), V(LTOK_CHANNEL, 2), K(LTOK_BIND), V(LTOK_CHANNEL, 2), K(LTOK_BIND), V(LTOK_CHANNEL, 3),
      K(LTOK_BIND), V(LTOK_CHANNEL, 4), K(LTOK_BIND), V(LTOK_CHANNEL, 5), K(LTOK_BIND), V(LTOK_CHANNEL, 12)}},
    {"Bind ATTR0 Bind attr9 Bind ATTR10 Bind ATTR15",
     {K(LTOK_BIND), V(LTOK_CHANNEL, 13), K(LTOK_BIND), V(LTOK_CHANNEL, 22), K(LTOK_BIND), V(LTOK_CHANNEL, 23),
      K(LTOK_BIND), V(LTOK_CHANNEL, 28)}},
    {"Bind TexCoord8 Color1 ATTR16 Bind Pass Vertex",
     {K(LTOK_BIND), Id("TexCoord8"), Id("Color1"), Id("ATTR16"), K(LTOK_BIND), K(LTOK_PASS), V(LTOK_CHANNEL, 1)}},

    // ColorMaterial skips everything, quotes and zero bytes included, up to its next mode word.
    {"ColorMaterial Ambient \"x\" } Pass AmbientAndDiffuse Pass",
     {K(LTOK_COLORMATERIAL), V(LTOK_COLOR_MATERIAL_MODE, 2), K(LTOK_PASS)}},
    {"ColorMaterial \0 xEmissionx"sv, {K(LTOK_COLORMATERIAL), V(LTOK_COLOR_MATERIAL_MODE, 1), Id("x")}},

    // Numbers: no exponent, no "+", a "-" only directly before the digits.
    {"2 1. 1.5f -.5 -3", {N(2), N(1), N(1.5f), Id("f"), N(-0.5f), N(-3)}},
    {"- 1 +3 -x -. .5. 1e5",
     {C('-'), N(1), C('+'), N(3), C('-'), Id("x"), C('-'), C('.'), N(0.5f), C('.'), N(1), Id("e5")}},
    {"1.1111111", {N(1.1111111f)}},

    // Bracketed names need a name character right after "[" and a "]" right after the name.
    {"[_Color] [ _Color] [#a_1] [1a] [abc",
     {Br("_Color"), C('['), Id("_Color"), C(']'), Br("#a_1"), C('['), N(1), Id("a"), C(']'), C('['), Id("abc")}},

    // Strings: no escapes; an unclosed quote is the character.
    {"\"a\\\"b \"c", {Str("a\\"), Id("b"), C('"'), Id("c")}},
    {"\"\" \"two\nlines\"", {Str(""), Str("two\nlines")}},

    // Directives are words only where they end: a longer name is an identifier.
    {"#LINEX #warnings #errors #Line 3\nPass", {Id("#LINEX"), Id("#warnings"), Id("#errors"), K(LTOK_PASS)}},

    // Comments.
    {"/* a /* b */ c */ Pass", {K(LTOK_PASS)}},
    {"/*/ */ /***/ /* // */ Pass // Pass", {K(LTOK_PASS)}},

    // Zero bytes: text inside a string or a line comment, the end of input anywhere else.
    {"\"a\0b\" Pass"sv, {Str("a"), K(LTOK_PASS)}},
    {"// a\0b\nPass"sv, {K(LTOK_PASS)}},
    {"Pass\0Pass"sv, {K(LTOK_PASS)}},

    // Every other character reaches the parser as itself, bytes above 127 unsigned.
    {"{}(),=*+-;\xC3\xA9",
     {C('{'), C('}'), C('('), C(')'), C(','), C('='), C('*'), C('+'), C('-'), C(';'), Make(0xC3), Make(0xA9)}},
};

class LustrelScannerTokens : public LustrelScannerTest, public testing::WithParamInterface<TokenCase>
{
};
} // namespace

TEST_P(LustrelScannerTokens, GivesTheTokenSequence)
{
    EXPECT_EQ(Scan(GetParam().text), GetParam().tokens);
    EXPECT_TRUE(Reports().empty());
}

INSTANTIATE_TEST_SUITE_P(Lustrel, LustrelScannerTokens, testing::ValuesIn(kTokenCases));

namespace
{
struct LineCase
{
    std::string_view text;
    std::vector<int> tokenLines; // the line counter after each token
    int lineAtEnd;
    std::vector<Report> reports;
};

void PrintTo(const LineCase& c, std::ostream* out)
{
    *out << testing::PrintToString(std::string(c.text));
}

const LineCase kLineCases[] = {
    // Each of "\r\n", "\n\r", "\r" and "\n" is one break; "\n\r\n" is two.
    {"a\r\nb\n\rc\rd\ne\n\r\nf", {1, 2, 3, 4, 5, 7}, 7, {}},
    // Strings count line feeds only; line comments stop before the break.
    {"\"a\nb\nc\" x \"d\re\" // y\r\nz", {3, 3, 3, 4}, 4, {}},
    // Block comments count a pair, a lone carriage return and a line feed alike, so "\n\r" is two here.
    {"/* \r\n /* \n\r */ \r*/ x", {5}, 5, {}},
    // Skipped ColorMaterial text is not counted.
    {"ColorMaterial\nAmbient\n\"q\"\nEmission\nx", {1, 1, 2}, 2, {}},

    // "#LINE" sets the counter; its ending character is taken uncounted, the line feed of a pair is not.
    {"a\n#LINE 40\nx\ny", {1, 40, 41}, 41, {}},
    {"#line 40\r\nx", {41}, 41, {}},
    {"#LINE\t4 0;x #LINE\nz", {40, 0}, 0, {}},
    {"#LINE 99999999999999999999\nx", {INT_MAX}, INT_MAX, {}},
    {"#LINE 2147483647\n\n\nx", {INT_MAX}, INT_MAX, {}},
    {"Pass #LINE 12", {1}, 1, {{"Parse error: EOF in #LINE directive", 1, false}}},
    {"Pass #LINE 12\0 Pass"sv, {1}, 1, {{"Parse error: EOF in #LINE directive", 1, false}}},

    // "#warning" and "#error" enter the rest of the line at the current line and take its break uncounted.
    {"Pass\n#warning  careful here \nPass\nPass", {1, 2, 3}, 3, {{"careful here ", 2, true}}},
    {"#error bad\r\nPass #ERROR worse\nPass", {2, 2}, 2, {{"bad", 1, false}, {"worse", 2, false}}},
    {"Pass\n#error", {1}, 2, {{"Parse error: #error not terminated", 2, false}}},
    {"#warning   \nPass", {}, 1, {{"Parse error: #warning not terminated", 1, false}}},
    {"#warning abc", {}, 1, {{"Parse error: #warning not terminated", 1, false}}},
    {"#error a\0b\nPass"sv, {}, 1, {{"Parse error: #error not terminated", 1, false}}},

    // A block comment that the text ends in, or a zero byte in it, ends the text with a report.
    {"Pass\n/* a /* b */", {1}, 2, {{"Parse error: Block comment not closed (EOF in comment)", 2, false}}},
    {"/* a \0 */ Pass"sv, {}, 1, {{"Parse error: Block comment not closed (EOF in comment)", 1, false}}},
};

class LustrelScannerLines : public LustrelScannerTest, public testing::WithParamInterface<LineCase>
{
};
} // namespace

TEST_P(LustrelScannerLines, CountsLinesAndReports)
{
    std::vector<int> lines;
    Scan(GetParam().text, &lines);
    EXPECT_EQ(lines, GetParam().tokenLines);
    EXPECT_EQ(LustrelScanner::Line(), GetParam().lineAtEnd);
    EXPECT_EQ(Reports(), GetParam().reports);
    // Once the text has ended it stays ended, whatever ended it.
    EXPECT_EQ(LustrelScanner::Lex(), 0);
}

INSTANTIATE_TEST_SUITE_P(Lustrel, LustrelScannerLines, testing::ValuesIn(kLineCases));

TEST_F(LustrelScannerTest, NewInputStartsAtLineOneInInitial)
{
    EXPECT_EQ(Scan("ZTest\n\nOn"), (std::vector<Token>{K(LTOK_ZTEST), Id("On")}));
    EXPECT_EQ(LustrelScanner::Line(), 3);
    // Only the given length is scanned, even when the text goes on.
    EXPECT_EQ(Scan("On Off"sv.substr(0, 2)), (std::vector<Token>{K(LTOK_ON)}));
    EXPECT_EQ(LustrelScanner::Line(), 1);
}
