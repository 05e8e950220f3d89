%code top {
// The grammar of the shader language (see LustrelParser.h). One shader per text; the first syntax error ends the
// parse (no recovery). The actions build the ParsedShader records; render state lives on the state stack of
// ShaderState.h, pushed at the opening brace of every Category, SubShader, Pass, Material and Fog block.
#include "External/lustrel/Library/LustrelParser.h"
#include "External/lustrel/Library/LustrelScanner.h"
#include "External/lustrel/Library/ShaderParseDriver.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/GfxDevice/ShaderNameRegistry.h"
#include "Runtime/Utilities/StringUtility.h"
}

%code requires {
#include "External/lustrel/Library/ParsedShader.h"

// Values of the grammar's own productions that are plain data, so the value stack stays trivially copyable.
struct LustrelParsedFloat
{
    float value;
    SInt32 property; // a FastPropertyName index; -1 for a literal
};
struct LustrelParsedColor
{
    LustrelParsedFloat components[4];
    SInt32 wholeVector; // a FastPropertyName index; -1 when given by components
};
struct LustrelDefaultVector
{
    float values[4];
};
struct LustrelTagPair
{
    int key;
    int value;
};
using LustrelPassList = EngineVector<ParsedRecordPtr<ParsedPass>>;
using LustrelStageList = EngineVector<CombinerStage>;
using LustrelPropertyList = EngineVector<ParsedProperty>;
using LustrelStringList = EngineVector<EngineString>;
}

%code {
namespace
{
// The records of the pass being parsed that its blocks fill before the pass closes, and the SubProgram being
// parsed (null while a skipped one is read). Owned here so a syntax error in the middle leaves no leak.
ParsedRecordPtr<ParsedProgram> gProgramSlots[kParsedProgramSlotCount];
ParsedRecordPtr<ParsedSubProgram> gSubProgram;

void ClearPassRecords()
{
    for (ParsedRecordPtr<ParsedProgram>& slot : gProgramSlots)
        slot.reset();
    gSubProgram.reset();
}

template <typename T>
T* NewRecord()
{
    return TAVIX_NEW(T, kMemDefault)();
}

template <typename T>
void DeleteRecord(T* record)
{
    DeleteWithLabel(record, kMemDefault);
}

// Takes over a text of the scanner.
EngineString TakeText(char* text)
{
    EngineString result(text);
    LustrelFreeText(text);
    return result;
}

SInt32 InternProperty(char* name)
{
    const SInt32 index = FastPropertyName(name).index;
    LustrelFreeText(name);
    return index;
}

// Numbers used as counts, indices and levels are truncated toward zero; beyond the int range they saturate.
int TruncateToInt(float number)
{
    if (!(number > -2147483648.0f))
        return number != number ? 0 : INT32_MIN;
    if (number >= 2147483648.0f)
        return INT32_MAX;
    return int(number);
}

LustrelParsedFloat LiteralFloat(float value)
{
    return LustrelParsedFloat{value, -1};
}

LustrelFloat ToLustrelFloat(const LustrelParsedFloat& parsed)
{
    LustrelFloat result;
    result.value = parsed.value;
    result.property.index = parsed.property;
    return result;
}

LustrelVector ToLustrelVector(const LustrelParsedColor& parsed)
{
    LustrelVector result(ToLustrelFloat(parsed.components[0]), ToLustrelFloat(parsed.components[1]),
                         ToLustrelFloat(parsed.components[2]), ToLustrelFloat(parsed.components[3]));
    result.wholeVector.index = parsed.wholeVector;
    return result;
}

LustrelParsedColor ColorOf(LustrelParsedFloat x, LustrelParsedFloat y, LustrelParsedFloat z, LustrelParsedFloat w)
{
    return LustrelParsedColor{{x, y, z, w}, -1};
}

void AddProperty(LustrelPropertyList* list, char* name, char* description, int kind, const float* values,
                 int valueCount)
{
    ParsedProperty& property = list->emplace_back();
    property.name = TakeText(name);
    property.description = TakeText(description);
    property.kind = kind;
    for (int i = 0; i < valueCount; ++i)
        property.values[i] = values[i];
}

UInt32 CombinerWord(int operandA, int operation, int operandB, int scale)
{
    return (UInt32(scale) << 24) | (UInt32(operandA) << 16) | (UInt32(operation) << 8) | UInt32(operandB);
}

// The alpha word of "Combine colour, alpha": its operands read in their alpha forms.
const UInt32 kAlphaOperandBits = 0x40004u;

void ReportProgramError(const EngineString& message)
{
    if (ShaderErrors* errors = LustrelParserValues().errors)
        errors->Add(message, LustrelScanner::Line(), false);
}

void StoreProgram(char* type, ParsedProgram* program)
{
    ParsedRecordPtr<ParsedProgram> owned(program);
    const EngineString typeName = TakeText(type);
    int slot = 0;
    if (typeName == "vp")
        slot = kParsedVertexProgram;
    else if (typeName == "fp")
        slot = kParsedFragmentProgram;
    if (slot == 0)
    {
        ReportProgramError("Shader program had errors");
        return;
    }
    if (gProgramSlots[slot])
        ReportProgramError(FormatString("Shader program of type '%s' already exists", typeName.c_str()));
    gProgramSlots[slot] = std::move(owned);
}

// Vector and matrix parameters after a ConstBuffer item belong to the most recent buffer.
template <typename Param>
EngineVector<Param>& ParamListOf(ParsedSubProgram& subProgram, EngineVector<Param> ParsedSubProgram::*own,
                                 EngineVector<Param> ParsedConstantBuffer::*buffered)
{
    if (subProgram.constantBuffers.empty())
        return subProgram.*own;
    return subProgram.constantBuffers.back().*buffered;
}

void AddVectorParam(float index, char* name, int componentCount)
{
    EngineString text = TakeText(name);
    if (!gSubProgram)
        return;
    ParamListOf(*gSubProgram, &ParsedSubProgram::vectorParams, &ParsedConstantBuffer::vectorParams)
        .push_back(ParsedVectorParam{std::move(text), TruncateToInt(index), componentCount});
}

void AddMatrixParam(float index, char* name, int rowCount)
{
    EngineString text = TakeText(name);
    if (!gSubProgram)
        return;
    ParamListOf(*gSubProgram, &ParsedSubProgram::matrixParams, &ParsedConstantBuffer::matrixParams)
        .push_back(ParsedMatrixParam{std::move(text), TruncateToInt(index), rowCount});
}

void AddTextureParam(int unit, char* name, int dimension)
{
    EngineString text = TakeText(name);
    if (gSubProgram)
        gSubProgram->textureParams.push_back(ParsedTextureParam{std::move(text), unit, dimension});
}
} // namespace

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
    LustrelParsedFloat floatRef;
    LustrelParsedColor color;
    LustrelDefaultVector defaultVector;
    LustrelTagPair tagPair;
    ShaderTagMap* tags;
    LustrelPropertyList* properties;
    TextureOptions* textureOptions;
    ParsedPass* pass;
    LustrelPassList* passes;
    ParsedGrabPass* grabPass;
    CombinerStage* stage;
    LustrelStageList* stages;
    ParserChannelBindings* bindings;
    ParsedProgram* program;
    ParsedSubProgram* subProgram;
    LustrelStringList* strings;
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

%type <intValue> Switch CombineExpr CombineOp Operand Scale StageTexture
%type <floatRef> FloatValue
%type <color> ColorValue
%type <defaultVector> DefaultVector
%type <tagPair> TagPair
%type <tags> TagPairs
%type <properties> PropertyDefs PropertiesBlock
%type <textureOptions> TextureOptionList TextureOptionBlock
%type <pass> PassElement
%type <passes> SubShaderBody
%type <grabPass> GrabItems
%type <stage> TextureStage StageItems
%type <stages> TextureStages
%type <bindings> BindItems
%type <program> SubProgramBlocks
%type <subProgram> SubProgramBlock
%type <strings> Strings

%destructor { LustrelFreeText($$); } <text>
%destructor { DeleteRecord($$); } <tags> <properties> <textureOptions> <pass> <passes> <grabPass> <stage> <stages>
%destructor { DeleteRecord($$); } <bindings> <program> <subProgram> <strings>

%%

/* A value that a mid-rule action takes over stays on the parse stack until its rule ends; the action clears it, so
   the destructors that a syntax error runs over the stack do not free it a second time. */
ShaderDef:
    SHADER STRING
        {
            ParsedShader& shader = *LustrelParserValues().shader;
            shader.name = TakeText($2);
            $2 = nullptr; // taken: a later syntax error must not free it again
            CurrentShaderName() = shader.name;
        }
    '{' PropertiesBlock
        {
            LustrelParserValues().shader->properties = std::move(*$5);
            DeleteRecord($5);
            $5 = nullptr;
        }
    BodyItems '}'
    ;

PropertiesBlock:
    %empty                                { $$ = NewRecord<LustrelPropertyList>(); }
    | PROPERTIES '{' PropertyDefs '}'     { $$ = $3; }
    ;

PropertyDefs:
    %empty                                { $$ = NewRecord<LustrelPropertyList>(); }
    | PropertyDefs IDENTIFIER '(' STRING ',' COLOR ')' '=' DefaultVector
        { AddProperty($1, $2, $4, kParsedPropertyColor, $9.values, 4); $$ = $1; }
    | PropertyDefs IDENTIFIER '(' STRING ',' VECTOR ')' '=' DefaultVector
        { AddProperty($1, $2, $4, kParsedPropertyVector, $9.values, 4); $$ = $1; }
    | PropertyDefs IDENTIFIER '(' STRING ',' FLOAT ')' '=' DefaultVector
        { AddProperty($1, $2, $4, kParsedPropertyVector, $9.values, 4); $$ = $1; }
    | PropertyDefs IDENTIFIER '(' STRING ',' FLOAT ')' '=' NUMBER
        { AddProperty($1, $2, $4, kParsedPropertyFloat, &$9, 1); $$ = $1; }
    | PropertyDefs IDENTIFIER '(' STRING ',' RANGE '(' NUMBER ',' NUMBER ')' ')' '=' NUMBER
        {
            const float values[3] = {$14, $8, $10};
            AddProperty($1, $2, $4, kParsedPropertyRange, values, 3);
            $$ = $1;
        }
    | PropertyDefs IDENTIFIER '(' STRING ',' TEXTURE_DIMENSION ')' '=' STRING TextureOptionBlock
        {
            AddProperty($1, $2, $4, kParsedPropertyTexture, nullptr, 0);
            TextureOptions& options = $1->back().textureOptions;
            options = std::move(*$10);
            DeleteRecord($10);
            options.defaultTextureName = TakeText($9);
            options.dimension = $6;
            $$ = $1;
        }
    ;

DefaultVector:
    '(' NUMBER ',' NUMBER ',' NUMBER ',' NUMBER ')'   { $$ = LustrelDefaultVector{{$2, $4, $6, $8}}; }
    | '(' NUMBER ',' NUMBER ',' NUMBER ')'            { $$ = LustrelDefaultVector{{$2, $4, $6, 1.0f}}; }
    ;

TextureOptionBlock:
    %empty                                { $$ = NewRecord<TextureOptions>(); }
    | '{' TextureOptionList '}'           { $$ = $2; }
    ;

TextureOptionList:
    %empty                                { $$ = NewRecord<TextureOptions>(); }
    | TextureOptionList TEXTURE_DIMENSION { $1->dimension = $2; $$ = $1; }
    | TextureOptionList TEXGEN TEXGEN_MODE { $1->texGen = $3; $$ = $1; }
    | TextureOptionList MATRIX BRACKET_NAME { $1->matrixName = TakeText($3); $$ = $1; }
    | TextureOptionList LIGHTMAPMODE      { $$ = $1; }
    ;

BodyItems:
    %empty
    | BodyItems BodyItem
    ;

BodyItem:
    CategoryBlock
    | SubShaderBlock
    | FALLBACK STRING                     { LustrelParserValues().shader->fallback = TakeText($2); }
    | FALLBACK STRING ',' NUMBER          { LustrelParserValues().shader->fallback = TakeText($2); }
    | FALLBACK OFF                        { LustrelParserValues().shader->fallbackOff = true; }
    | DEPENDENCY STRING '=' STRING
        {
            EngineString dependency = TakeText($2);
            LustrelParserValues().shader->dependencies.emplace_back(std::move(dependency), TakeText($4));
        }
    ;

CategoryBlock:
    CATEGORY '{' { PushState(); } StateCommands BodyItems '}' { PopState(); }
    ;

SubShaderBlock:
    SUBSHADER '{' { PushState(); } SubShaderBody '}'
        {
            ParsedRecordPtr<ParsedSubShader> subShader = MakeParsedRecord<ParsedSubShader>();
            subShader->passes = std::move(*$4);
            DeleteRecord($4);
            subShader->tags = TopState().tags;
            subShader->lod = TopState().lod;
            LustrelParserValues().shader->subShaders.push_back(std::move(subShader));
            PopState();
        }
    ;

SubShaderBody:
    StateCommands PassElement
        {
            $$ = NewRecord<LustrelPassList>();
            $$->emplace_back($2);
        }
    | SubShaderBody StateCommands PassElement { $1->emplace_back($3); $$ = $1; }
    ;

PassElement:
    PASS '{'
        {
            PushState();
            ClearPassRecords();
        }
    StateCommands TextureStages '}'
        {
            ParsedNormalPass* pass = NewRecord<ParsedNormalPass>();
            pass->state = TopState();
            pass->stages = std::move(*$5);
            DeleteRecord($5);
            for (int slot = 0; slot < kParsedProgramSlotCount; ++slot)
                pass->programs[slot] = std::move(gProgramSlots[slot]);
            PopState();
            $$ = pass;
        }
    | GRABPASS '{' GrabItems '}'          { $$ = $3; }
    | USEPASS STRING
        {
            ParsedUsePass* pass = NewRecord<ParsedUsePass>();
            pass->path = TakeText($2);
            $$ = pass;
        }
    ;

GrabItems:
    %empty                                { $$ = NewRecord<ParsedGrabPass>(); }
    | GrabItems TAGS '{' TagPairs '}'
        {
            MergeTags(*$4, $1->tags);
            DeleteRecord($4);
            $$ = $1;
        }
    | GrabItems NAME STRING               { $1->name = ToUpperCopy(TakeText($3)); $$ = $1; }
    | GrabItems STRING                    { $1->textureName = TakeText($2); $$ = $1; }
    ;

StateCommands:
    %empty
    | StateCommands StateCommand
    ;

StateCommand:
    LOD NUMBER                            { TopState().lod = TruncateToInt($2); }
    | NAME STRING                         { TopState().name = ToUpperCopy(TakeText($2)); }
    | TAGS '{' TagPairs '}'
        {
            MergeTags(*$3, TopState().tags);
            DeleteRecord($3);
        }
    | BINDCHANNELS '{' BindItems '}'
        {
            TopState().channels.Merge(*$3);
            DeleteRecord($3);
        }
    | MATERIAL '{' { PushState(); } MaterialItems '}' { PopStateCopying(CopyMaterialState); }
    | FOG '{' { PushState(); } FogItems '}'           { PopStateCopying(CopyFogState); }
    | COLOR ColorValue                    { TopState().color = ToLustrelVector($2); }
    | LIGHTING Switch                     { TopState().lighting = $2 != 0; }
    | ZWRITE Switch                       { TopState().zWrite = $2 != 0; }
    | ALPHATOMASK Switch                  { TopState().alphaToMask = $2 != 0; }
    | SEPARATESPECULAR Switch             { TopState().separateSpecular = $2 != 0; }
    | ZTEST COMPARE_FUNC                  { TopState().zTest = $2; }
    | ZTEST OFF                           { TopState().zTest = kFuncDisabled; }
    | ALPHATEST COMPARE_FUNC FloatValue
        {
            TopState().alphaTest = $2;
            TopState().alphaRef = ToLustrelFloat($3);
        }
    | ALPHATEST OFF                       { TopState().alphaTest = kFuncDisabled; }
    | CULL CULL_MODE                      { TopState().cull = $2; }
    | CULL OFF                            { TopState().cull = kCullOff; }
    | COLORMASK COLOR_MASK                { TopState().colorMask = $2; }
    | COLORMATERIAL COLOR_MATERIAL_MODE   { TopState().colorMaterial = $2; }
    | BLEND BLEND_FACTOR BLEND_FACTOR
        {
            ShaderState& state = TopState();
            state.srcBlend = state.srcBlendAlpha = $2;
            state.dstBlend = state.dstBlendAlpha = $3;
        }
    | BLEND BLEND_FACTOR BLEND_FACTOR ',' BLEND_FACTOR BLEND_FACTOR
        {
            ShaderState& state = TopState();
            state.srcBlend = $2;
            state.dstBlend = $3;
            state.srcBlendAlpha = $5;
            state.dstBlendAlpha = $6;
        }
    | BLEND OFF
        {
            ShaderState& state = TopState();
            state.srcBlend = state.srcBlendAlpha = kBlendOne;
            state.dstBlend = state.dstBlendAlpha = kBlendZero;
        }
    | BLENDOP BLEND_OP                    { TopState().blendOp = TopState().blendOpAlpha = $2; }
    | BLENDOP BLEND_OP ',' BLEND_OP
        {
            TopState().blendOp = $2;
            TopState().blendOpAlpha = $4;
        }
    | OFFSET NUMBER ',' NUMBER
        {
            TopState().offsetFactor = $2;
            TopState().offsetUnits = $4;
        }
    | PROGRAM STRING '{' SubProgramBlocks '}' { StoreProgram($2, $4); }
    ;

Switch:
    ON                                    { $$ = 1; }
    | OFF                                 { $$ = 0; }
    ;

TagPairs:
    %empty                                { $$ = NewRecord<ShaderTagMap>(); }
    | TagPairs TagPair                    { (*$1)[$2.key] = $2.value; $$ = $1; }
    ;

TagPair:
    IDENTIFIER '=' IDENTIFIER
        {
            $$.key = ShaderTagNameToID(TakeText($1));
            $$.value = ShaderTagNameToID(TakeText($3));
        }
    | STRING '=' STRING
        {
            $$.key = ShaderTagNameToID(TakeText($1));
            $$.value = ShaderTagNameToID(TakeText($3));
        }
    ;

BindItems:
    BIND STRING ',' CHANNEL
        {
            $$ = NewRecord<ParserChannelBindings>();
            $$->Bind(ParseVertexChannelName(TakeText($2).c_str()), $4, true, LustrelParserValues().errors);
        }
    | BindItems BIND STRING ',' CHANNEL
        {
            $1->Bind(ParseVertexChannelName(TakeText($3).c_str()), $5, true, LustrelParserValues().errors);
            $$ = $1;
        }
    ;

MaterialItems:
    %empty
    | MaterialItems AMBIENT ColorValue    { TopState().ambient = ToLustrelVector($3); }
    | MaterialItems DIFFUSE ColorValue    { TopState().diffuse = ToLustrelVector($3); }
    | MaterialItems SPECULAR ColorValue   { TopState().specular = ToLustrelVector($3); }
    | MaterialItems EMISSION ColorValue   { TopState().emission = ToLustrelVector($3); }
    | MaterialItems SHININESS FloatValue  { TopState().shininess = ToLustrelFloat($3); }
    ;

FogItems:
    %empty
    | FogItems COLOR ColorValue           { TopState().fogColor = ToLustrelVector($3); }
    | FogItems MODE FOG_MODE              { TopState().fogMode = $3; }
    | FogItems DENSITY FloatValue         { TopState().fogDensity = ToLustrelFloat($3); }
    | FogItems RANGE FloatValue ',' FloatValue
        {
            TopState().fogStart = ToLustrelFloat($3);
            TopState().fogEnd = ToLustrelFloat($5);
        }
    ;

SubProgramBlocks:
    %empty                                { $$ = NewRecord<ParsedProgram>(); }
    | SubProgramBlocks SubProgramBlock
        {
            if ($2 != nullptr)
                $1->subPrograms.emplace_back($2);
            $$ = $1;
        }
    ;

SubProgramBlock:
    SUBPROGRAM STRING '{'
        {
            const EngineString platform = TakeText($2);
            $2 = nullptr;
            gSubProgram.reset();
            if (!SubProgramPlatformSkip(LustrelParserValues().rendererCode, platform.c_str()))
                gSubProgram = MakeParsedRecord<ParsedSubProgram>();
        }
    SubProgramItems '}'                   { $$ = gSubProgram.release(); }
    | SUBPROGRAM '{' { gSubProgram = MakeParsedRecord<ParsedSubProgram>(); }
    SubProgramItems '}'                   { $$ = gSubProgram.release(); }
    ;

SubProgramItems:
    %empty
    | SubProgramItems SubProgramItem
    ;

SubProgramItem:
    STRING
        {
            EngineString text = TakeText($1);
            if (gSubProgram)
                gSubProgram->text = std::move(text);
        }
    | BIND STRING CHANNEL
        {
            const int source = ParseVertexChannelName(TakeText($2).c_str());
            if (gSubProgram)
                gSubProgram->channels.Bind(source, $3, false, nullptr);
        }
    | FLOAT NUMBER BRACKET_NAME           { AddVectorParam($2, $3, 1); }
    | VECTOR NUMBER BRACKET_NAME          { AddVectorParam($2, $3, 4); }
    | MATRIX NUMBER BRACKET_NAME          { AddMatrixParam($2, $3, 4); }
    | MATRIX NUMBER BRACKET_NAME NUMBER   { AddMatrixParam($2, $3, TruncateToInt($4)); }
    | SETTEXTURE NUMBER BRACKET_NAME TEXTURE_DIMENSION { AddTextureParam(TruncateToInt($2), $3, $4); }
    | SETTEXTURE BRACKET_NAME TEXTURE_DIMENSION
        {
            AddTextureParam(gSubProgram ? int(gSubProgram->textureParams.size()) : 0, $2, $3);
        }
    | KEYWORDS '{' Strings '}'
        {
            if (gSubProgram)
                gSubProgram->SetKeywords(*$3);
            DeleteRecord($3);
        }
    | CONSTBUFFER STRING NUMBER
        {
            EngineString name = TakeText($2);
            if (gSubProgram)
            {
                ParsedConstantBuffer& buffer = gSubProgram->constantBuffers.emplace_back();
                buffer.name = std::move(name);
                buffer.size = TruncateToInt($3);
            }
        }
    | BINDCB STRING NUMBER
        {
            EngineString name = TakeText($2);
            if (gSubProgram)
                gSubProgram->bufferBindings.emplace_back(std::move(name), TruncateToInt($3));
        }
    ;

Strings:
    %empty                                { $$ = NewRecord<LustrelStringList>(); }
    | Strings STRING                      { $1->push_back(TakeText($2)); $$ = $1; }
    ;

TextureStages:
    %empty                                { $$ = NewRecord<LustrelStageList>(); }
    | TextureStages TextureStage
        {
            $1->push_back(*$2);
            DeleteRecord($2);
            $$ = $1;
        }
    ;

TextureStage:
    StageTexture
        {
            $$ = NewRecord<CombinerStage>();
            $$->texture.index = $1;
        }
    | StageTexture '{' StageItems '}'
        {
            $$ = $3;
            $$->texture.index = $1;
        }
    ;

/* The texture is interned before the stage's own items, in the order the names stand in the text. */
StageTexture:
    SETTEXTURE BRACKET_NAME               { $$ = InternProperty($2); }
    ;

StageItems:
    %empty                                { $$ = NewRecord<CombinerStage>(); }
    | StageItems CONSTANTCOLOR ColorValue
        {
            $1->constantColor = ToLustrelVector($3);
            $1->hasConstantColor = true;
            $$ = $1;
        }
    | StageItems COMBINE CombineExpr
        {
            $1->colorCombiner = $1->alphaCombiner = UInt32($3);
            $$ = $1;
        }
    | StageItems COMBINE CombineExpr ',' CombineExpr
        {
            $1->colorCombiner = UInt32($3);
            $1->alphaCombiner = UInt32($5) | kAlphaOperandBits;
            $$ = $1;
        }
    | StageItems MATRIX BRACKET_NAME
        {
            $1->matrix.index = InternProperty($3);
            $$ = $1;
        }
    ;

CombineExpr:
    Operand Scale                         { $$ = CombinerWord($1, 0, 0, $2); }
    | Operand CombineOp Operand Scale     { $$ = CombinerWord($1, $2, $3, $4); }
    | Operand '*' Operand Scale           { $$ = CombinerWord($1, 1, $3, $4); }
    | Operand '*' Operand '+' Operand Scale { $$ = CombinerWord($1, 0xA0 | $3, $5, $6); }
    | Operand '*' Operand '+' '-' Operand Scale { $$ = CombinerWord($1, 0xC0 | $3, $6, $7); }
    | Operand '*' Operand '-' Operand Scale { $$ = CombinerWord($1, 0xE0 | $3, $5, $6); }
    ;

CombineOp:
    '+'                                   { $$ = 2; }
    | '+' '-'                             { $$ = 3; }
    | '-'                                 { $$ = 4; }
    | DOT3                                { $$ = 6; }
    | DOT3RGBA                            { $$ = 7; }
    | LERP '(' COMBINER_SOURCE ')'        { $$ = 0x80 + $3; }
    ;

Operand:
    COMBINER_SOURCE                       { $$ = $1; }
    | ONE '-' COMBINER_SOURCE             { $$ = $3 + 8; }
    ;

Scale:
    %empty                                { $$ = 1; }
    | DOUBLE                              { $$ = 2; }
    | QUAD                                { $$ = 4; }
    ;

FloatValue:
    NUMBER                                { $$ = LiteralFloat($1); }
    | BRACKET_NAME                        { $$ = LustrelParsedFloat{0.0f, InternProperty($1)}; }
    ;

ColorValue:
    '(' FloatValue ',' FloatValue ',' FloatValue ',' FloatValue ')' { $$ = ColorOf($2, $4, $6, $8); }
    | '(' FloatValue ',' FloatValue ',' FloatValue ')' { $$ = ColorOf($2, $4, $6, LiteralFloat(1.0f)); }
    | BRACKET_NAME
        {
            $$ = ColorOf(LiteralFloat(0.0f), LiteralFloat(0.0f), LiteralFloat(0.0f), LiteralFloat(0.0f));
            $$.wholeVector = InternProperty($1);
        }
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
    ClearPassRecords();
    const int result = lustrelparse();
    // Programs of a pass that a syntax error left open, and any Program block outside a pass.
    ClearPassRecords();
    return result;
}

void ReportParseError(const char* message)
{
    if (ShaderErrors* errors = LustrelParserValues().errors)
        errors->Add(FormatString("Parse error: %s", message), LustrelScanner::Line(), false);
}
