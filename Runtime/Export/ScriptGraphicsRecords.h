#pragma once
// The argument records the Graphics calls take from scripts, as the runtime lays them out: script objects as
// pointers, each field at its own alignment. Their C# twins are generated from Graphics.bindings, which checks both
// layouts against each other.

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

// One buffer of a render target: the render texture (null for the screen) and the device surface handle that the
// texture handed out (0 for the screen).
struct ScriptRenderBuffer
{
    MonoObject* renderTexture;
    SInt64 surface;
};

// What Graphics.DrawMesh hands over: placed by position and rotation, or by a matrix.
struct ScriptDrawMeshTRArguments
{
    MonoObject* properties; // MaterialPropertyBlock or null
    MonoObject* material;
    MonoObject* mesh;
    MonoObject* camera; // null: every camera
    SInt32 layer;
    SInt32 subMeshIndex;
    Quaternionf rotation;
    Vector3f position;
};

struct ScriptDrawMeshMatrixArguments
{
    MonoObject* properties;
    MonoObject* material;
    MonoObject* mesh;
    MonoObject* camera;
    SInt32 layer;
    SInt32 subMeshIndex;
    Matrix4x4f matrix;
};

struct ScriptDrawTextureArguments
{
    Rectf screenRect;
    MonoObject* texture;
    Rectf sourceRect; // in UV units
    SInt32 leftBorder;
    SInt32 rightBorder;
    SInt32 topBorder;
    SInt32 bottomBorder;
    ColorRGBA32 color;
    MonoObject* material;
};

// What ParticleEmitter.Emit hands over for one particle: angles in degrees, the colour as floats.
struct ScriptEmitParticleArguments
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float energy;
    ColorRGBA color;
    float rotation;
    float angularVelocity;
};
