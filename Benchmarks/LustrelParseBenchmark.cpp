// Parsing a 3,000-line shader text (properties, subshaders of fixed-function and programmable passes with render
// states, texture stages and vertex and fragment programs with several platform variants) into its parsed records,
// next to a plain pass over the same bytes that only splits them at blanks and counts the words: the least any
// reader of the text has to do.
//
// Counters: MB/s of the parse and of the split, and "parse_vs_split", the parse's time over the split's (lower is
// better; the aim is 5 or less).

#include "Benchmarks/Support/BenchmarkClock.h"
#include "External/lustrel/Library/ShaderParseDriver.h"
#include "Runtime/GfxDevice/ShaderErrors.h"
#include "Runtime/Shaders/ShaderGlobals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace
{
// Builds one large shader source from two text templates, then times the parser and a word counter
// on that same string. The header template opens the shader block, numbered copies of the
// subshader template fill it, and a closing fallback ends it, so the pieces are valid only when
// joined in that order. Each iteration parses, checks and destroys the result before the word
// count starts. The parser's global state is released once, after the last iteration.
constexpr int kTargetLines = 3000;

// Leaves the outer Shader brace open; BuildShaderText closes it at the end. The "text" delimiter
// is needed because the label "Base (RGB) Gloss (A)" contains a parenthesis followed by a quote,
// which would end a raw string without a delimiter.
const char* const kProperties = R"text(Shader "Bench/Layered Surface" {
    Properties {
        _Color ("Main Color", Color) = (1, 1, 1, 1)
        _SpecColor ("Specular Color", Color) = (0.5, 0.5, 0.5, 1)
        _Shininess ("Shininess", Range (0.01, 1)) = 0.078125
        _Cutoff ("Alpha Cutoff", Float) = 0.5
        _Params ("Wave Params", Vector) = (0.2, 0.4, 1.5, 0)
        _MainTex ("Base (RGB) Gloss (A)", 2D) = "white"
{
}
_BumpMap("Normal Map", 2D) = "bump" {TexGen ObjectLinear} _Cube("Reflection", Cube) = "_Skybox" {
    TexGen CubeReflect} _Detail("Detail", 2D) = "gray"
{
    Matrix[_DetailMatrix]
}
}
)text";

// One subshader of a programmable pass, a fixed-function pass and a shadow pass; {n} is replaced by its number.
const char* const kSubShader = R"text(    SubShader {
        Tags { "Queue" = "Geometry" "RenderType" = "Opaque" "Variant" = "V{n}" }
        LOD {n}
        Pass {
            Name "FORWARD"
            Tags { "LightMode" = "ForwardBase" }
            ZWrite On
            ZTest LEqual
            Cull Back
            Blend SrcAlpha OneMinusSrcAlpha, One Zero
            BlendOp Add
            ColorMask RGBA
            Offset -1, -1
            AlphaTest Greater [_Cutoff]
            Fog { Mode Linear Color (0.5, 0.6, 0.7, 1) Range 10, 200 Density 0.02 }
            Program "vp" {
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Bind "normal" Normal
                    Bind "texcoord" TexCoord0
                    Matrix 5 [_Object2World]
                    Vector 9 [_WorldSpaceCameraPos]
                    Vector 10 [_MainTex_ST]
                    Float 11 [_Shininess]
"!!ARBvp1.0
PARAM c[12] = { { 1 }, state.matrix.mvp, program.local[5..11] };
TEMP R0;
MUL R0.xyz, vertex.normal, c[11].x;
DP4 result.position.w, vertex.position, c[4];
DP4 result.position.z, vertex.position, c[3];
DP4 result.position.y, vertex.position, c[2];
DP4 result.position.x, vertex.position, c[1];
MAD result.texcoord[0].xy, vertex.texcoord[0], c[10], c[10].zwzw;
MOV result.texcoord[1].xyz, R0;
END
"
                }
                SubProgram "d3d9 " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" }
                    Bind "vertex" Vertex
                    Matrix 0 [glstate_matrix_mvp]
                    Vector 8 [_MainTex_ST]
"vs_2_0
dcl_position0 v0
dcl_texcoord0 v1
dp4 oPos.x, v0, c0
dp4 oPos.y, v0, c1
mad oT0.xy, v1, c8, c8.zwzw
"
                }
            }
            Program "fp" {
                SubProgram "opengl " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" }
                    Vector 0 [_Color]
                    Vector 1 [_SpecColor]
                    SetTexture 0 [_MainTex] 2D
                    SetTexture 1 [_BumpMap] 2D
"!!ARBfp1.0
PARAM c[2] = { program.local[0..1] };
TEMP R0;
TEMP R1;
TEX R0, fragment.texcoord[0], texture[0], 2D;
TEX R1, fragment.texcoord[0], texture[1], 2D;
MUL R0, R0, c[0];
MAD result.color, R1, c[1], R0;
END
"
                }
                SubProgram "gles " {
                    Keywords { "DIRECTIONAL" "SHADOWS_OFF" }
                    ConstBuffer "$Globals" 32
                    Vector 0 [_Color]
                    Vector 16 [_SpecColor]
                    BindCB "$Globals" 0
                    SetTexture 0 [_MainTex] 2D
"varying lowp vec2 uv;
uniform sampler2D _MainTex;
void main() { gl_FragColor = texture2D(_MainTex, uv); }
"
                }
            }
        }
        Pass {
            Name "VERTEXLIT"
            Tags { "LightMode" = "Vertex" }
            Material {
                Diffuse [_Color]
                Ambient [_Color]
                Specular [_SpecColor]
                Emission (0, 0, 0, 0)
                Shininess [_Shininess]
            }
            Lighting On
            SeparateSpecular On
            ColorMaterial AmbientAndDiffuse
            BindChannels {
                Bind "Vertex", vertex
                Bind "normal", normal
                Bind "texcoord", texcoord0
            }
            SetTexture [_MainTex] {
                constantColor [_Color]
                Combine texture * primary Double, texture * constant
            }
            SetTexture [_Cube] {
                Matrix [_Reflection]
                combine texture * previous alpha + previous
            }
            SetTexture [_Detail] { combine previous lerp (texture) constant Quad }
        }
        Pass {
            Name "SHADOWCASTER"
            Tags { "LightMode" = "ShadowCaster" }
            Fog { Mode Off }
            ZWrite On ZTest LEqual Cull Off
            Offset 1, 1
            Program "vp" {
                SubProgram "opengl " {
                    Keywords { "SHADOWS_DEPTH" }
                    Bind "vertex" Vertex
"!!ARBvp1.0
PARAM c[5] = { program.local[0], state.matrix.mvp };
DP4 result.position.x, vertex.position, c[1];
END
"
                }
            }
            Program "fp" {
                SubProgram "opengl " {
                    Keywords { "SHADOWS_DEPTH" }
"!!ARBfp1.0
MOV result.color, 0;
END
"
                }
            }
        }
    }
)text";

// Appends whole subshaders until the line target is met, so the result overshoots rather than
// cutting a block short. The header has 16 lines and each copy 140: after 21 copies the count is
// 2956, below the limit of 2997, so a 22nd is added, giving 3096, and the closing two lines make
// 3098.
std::string BuildShaderText()
{
    std::string text = kProperties;
    const std::string subShader = kSubShader;
    int lines = 0;
    // Adds the comparison's result, 1 for a newline and 0 otherwise. The count is kept up to date
    // per copy below, so the growing text is never scanned again from the start.
    for (char c : text)
        lines += c == '\n';
    for (int n = 0; lines < kTargetLines - 3; ++n)
    {
        std::string copy = subShader;
        // Numbers start at 100 and rise by one per copy, so each subshader has its own LOD and
        // "Variant" tag and no two blocks are identical.
        const std::string number = std::to_string(100 + n);
        // Replaces each placeholder in the copy, leaving the template intact for the next round.
        // The search resumes where the number was inserted, which is harmless because digits
        // cannot form a new placeholder.
        for (std::size_t at = copy.find("{n}"); at != std::string::npos; at = copy.find("{n}", at))
            copy.replace(at, 3, number);
        text += copy;
        for (char c : copy)
            lines += c == '\n';
    }
    // The last brace closes the Shader block opened in kProperties; without it the text would be
    // incomplete.
    text += "    Fallback \"VertexLit\"\n}\n";
    return text;
}

// Counts a word at its first character, where a blank or the start of the text gives way to
// something else. For " ab  c" it adds one at 'a' and one at 'c', giving 2. A word that runs to
// the end needs no extra step, and empty text gives 0.
std::size_t CountWords(const std::string& text)
{
    std::size_t words = 0;
    bool inWord = false;
    for (char c : text)
    {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        words += !blank && !inWord;
        inWord = !blank;
    }
    return words;
}

void BM_LustrelParse(benchmark::State& state)
{
    // Built before the loop, so assembling the text is in neither measurement, and both passes
    // read the same bytes.
    const std::string text = BuildShaderText();
    double parseSeconds = 0;
    double splitSeconds = 0;
    for (auto _ : state)
    {
        // The inner block ends before the clock is read, so the parse time includes destroying the
        // parsed records and the error list as well as building them.
        auto start = std::chrono::steady_clock::now();
        {
            ShaderErrors errors;
            ParsedShaderPtr parsed = ShaderParseDriver(text.data(), text.size(), 0, errors);
            // A result alone is not enough: a single reported error also stops the run, so the
            // speed of a partly rejected text is not passed off as a full parse. SkipWithError
            // does not leave the loop by itself, hence the break, which also bypasses both time
            // sums for that round.
            if (parsed == nullptr || !errors.GetErrors().empty())
            {
                state.SkipWithError("the benchmark's shader text no longer parses");
                break;
            }
            benchmark::DoNotOptimize(parsed.get());
        }
        parseSeconds += SecondsSince(start);

        start = std::chrono::steady_clock::now();
        // The count has no other use, so without this the compiler could drop the whole pass and
        // the split would appear to take no time.
        benchmark::DoNotOptimize(CountWords(text));
        splitSeconds += SecondsSince(start);
    }
    // Total bytes over all iterations, in units of a million, to match the summed seconds: 0.1 MB
    // parsed 50 times in 0.1 s gives 50 MB/s.
    const double megabytes = double(text.size()) * double(state.iterations()) / 1e6;
    state.counters["lines"] = double(std::count(text.begin(), text.end(), '\n'));
    state.counters["parse_MBps"] = megabytes / parseSeconds;
    state.counters["split_MBps"] = megabytes / splitSeconds;
    // Needs no division by iterations, since both sums cover the same rounds: 10 ms of parsing
    // against 2 ms of splitting gives 5.
    state.counters["parse_vs_split"] = parseSeconds / splitSeconds;
    // Runs after the loop, when every parsed shader has already gone out of scope, and also after
    // a failed parse, because the break leads here too.
    CleanupLustrelGlobals();
}
// There is no manual time here, so the time the library prints covers the parse and the split
// together; the counters are what separate them.
BENCHMARK(BM_LustrelParse)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
