%code top {
// The grammar of the shader language. One shader per text; the first syntax error ends the parse (no recovery).
#include "External/lustrel/Library/LustrelParser.h"
#include "External/lustrel/Library/LustrelScanner.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/Utilities/StringUtility.h"
}

%code {
static int lustrellex()
{
    return LustrelScanner::Lex();
}
static void lustrelerror(const char* message)
{
    ReportParseError(message);
}
}

%define api.prefix {lustrel}
%define api.token.prefix {LTOK_}

%union {
    int intValue;
    float floatValue;
    char* text;
}

/* Value tokens. */
%token <text> IDENTIFIER STRING BRACKET_NAME
%token <floatValue> NUMBER
%token <intValue> CULL_MODE BLEND_FACTOR BLEND_OP COMPARE_FUNC TEXGEN_MODE COLOR_MASK CHANNEL FOG_MODE
%token <intValue> COMBINER_SOURCE TEXTURE_DIMENSION COLOR_MATERIAL_MODE
%token ON OFF

/* Keywords. */
%token SHADER SUBSHADER CATEGORY PROPERTIES FALLBACK DEPENDENCY TAGS LOD NAME
%token PASS USEPASS GRABPASS PROGRAM SUBPROGRAM
%token RANGE BINDCHANNELS MATERIAL AMBIENT DIFFUSE SPECULAR EMISSION SHININESS LIGHTING SEPARATESPECULAR ZWRITE
%token ALPHATOMASK CULL BLEND BLENDOP OFFSET COLOR BIND ZTEST ALPHATEST FOG COLORMASK COLORMATERIAL
%token SETTEXTURE FLOAT VECTOR MATRIX KEYWORDS CONSTBUFFER BINDCB
%token CONSTANTCOLOR COMBINE LERP DOT3 DOT3RGBA DOUBLE QUAD LIGHTMAPMODE ONE TEXGEN
%token MODE DENSITY

%%

ShaderDef: SHADER STRING '{' '}' { LustrelFreeText($2); }
    ;

%%

LustrelParseValues& LustrelParserValues()
{
    static LustrelParseValues values;
    return values;
}

EngineString& CurrentShaderName()
{
    static EngineString name;
    return name;
}

int LustrelParse()
{
    return lustrelparse();
}

void ReportParseError(const char* message)
{
    if (ShaderErrors* errors = LustrelParserValues().errors)
        errors->Add(FormatString("Parse error: %s", message), LustrelScanner::Line(), false);
}
