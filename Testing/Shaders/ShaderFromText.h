#pragma once
// Builds a run-time shader from shader text in one call, for the current device, the way a shader asset would:
// parse, build, choose subshaders. While the object lives its shader can be found by name, so a later text can
// fall back to it or borrow its passes with UsePass.
//
//     ShaderFromText base("Shader \"Test/Base\" { SubShader { Pass { Name \"BASE\" } } }");
//     ShaderFromText user("Shader \"Test/User\" { SubShader { UsePass \"Test/BASE\" } }");
//     ASSERT_TRUE(user.shader);

#include "External/lustrel/Library/ParsedShader.h"
#include "Runtime/GfxDevice/ShaderErrors.h"

#include <string>

class IntShader;

struct ShaderFromText
{
    // rendererCode picks the SubPrograms kept (0 OpenGL).
    explicit ShaderFromText(const std::string& text, int rendererCode = 0);
    ~ShaderFromText();
    ShaderFromText(const ShaderFromText&) = delete;
    ShaderFromText& operator=(const ShaderFromText&) = delete;

    IntShader* shader = nullptr; // null when the text was refused or no subshader can run
    ShaderErrors errors;
    ParsedShaderPtr parsed;
    EngineString name; // the name the text declares; empty when it did not parse
    // The instance ID the shader is found under (a made-up positive number, as if it were an asset).
    SInt32 instanceID = 0;
};
