#pragma once
// ScriptFieldForge: the script fields of one behaviour, described for DataForge, which writes data without the
// managed runtime and so cannot ask a script instance for them. The description lists the fields in the order the
// script class declares its serialized fields (a base class's fields first) with the values to store; the forge
// appends them to the behaviour's record after "m_Name", with their type-tree nodes, in the layout the engine's own
// script field transfer writes and reads:
//
//     ScriptFieldForge fields;
//     fields.Int("count", 7).Float("speed", 2.5f).String("title", "Sun");
//     fields.Nested("branch", "Branch", ScriptFieldForge().Float("length", 3).Int("knots", 2));
//     fields.Reference("target", "Transform", transform);   // stored as "PPtr<$Transform>"
//     fields.Array("weights", std::vector<float>{1, 2, 3}); // a List<float> is stored exactly so
//     forge.SetScriptFields(*behaviour, fields);
//
// Only what the description lists is stored. In a file with type trees (the forge's default) fields are read by
// name: a field the script has but the description lacks keeps the script's default, and a listed field the script
// lacks is ignored. A file without type trees is read in the script's own layout, so there the description must
// list every stored field of the script, in order.
//
// Kinds and their stored form: bool and byte as one "UInt8" (flags 0x0900), then padding to 4; enums of byte as
// "UInt8" (flags 0x0800), then padding; ints and enums of int as "int"; "float"; "double"; strings as "string"
// (length, UTF-8 bytes, padding); the engine value types under the engine's own type names (Color32 as "ColorRGBA"
// {rgba}, LayerMask as "BitField" {m_Bits}); engine objects and other scripts as "PPtr<$Class>" {m_FileID,
// m_PathID}; nested serializable classes as a node typed with the class name holding its fields; arrays and lists
// as "vector" {Array {size, data}}, or, for a nested class, as a node typed with the class name holding
// {Array {size, data "Generic Mono"}}.

#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"

#include <memory>
#include <vector>

class BinaryWrite;
class Object;
class TypeTreeBuilder;

// A LayerMask's stored value: its 32 layer bits.
struct ForgedLayerMask
{
    UInt32 bits = 0;
};

// A script field's reference to an engine object (a Transform, a Camera, another script's behaviour): the object's
// class name as the script names it, and the object (null stores a null reference).
struct ForgedReference
{
    EngineString className;
    Object* target = nullptr;
};

class ScriptFieldForge
{
public:
    ScriptFieldForge();
    ~ScriptFieldForge();
    ScriptFieldForge(const ScriptFieldForge&);
    ScriptFieldForge& operator=(const ScriptFieldForge&);

    // --- Single values ---
    ScriptFieldForge& Bool(const char* name, bool value);
    ScriptFieldForge& Byte(const char* name, UInt8 value);
    ScriptFieldForge& Int(const char* name, SInt32 value);
    ScriptFieldForge& Float(const char* name, float value);
    ScriptFieldForge& Double(const char* name, double value);
    ScriptFieldForge& String(const char* name, const EngineString& value);
    ScriptFieldForge& Vector2(const char* name, const Vector2f& value);
    ScriptFieldForge& Vector3(const char* name, const Vector3f& value);
    ScriptFieldForge& Vector4(const char* name, const Vector4f& value);
    ScriptFieldForge& Rect(const char* name, const Rectf& value);
    ScriptFieldForge& Quaternion(const char* name, const Quaternionf& value);
    ScriptFieldForge& Matrix4x4(const char* name, const Matrix4x4f& value);
    ScriptFieldForge& Bounds(const char* name, const AABB& value);
    ScriptFieldForge& Color(const char* name, const ColorRGBA& value);
    ScriptFieldForge& Color32(const char* name, const ColorRGBA32& value);
    ScriptFieldForge& LayerMask(const char* name, UInt32 bits);
    // An enum whose underlying type is int / byte, by its numeric value.
    ScriptFieldForge& Enum(const char* name, SInt32 value);
    ScriptFieldForge& ByteEnum(const char* name, UInt8 value);
    // An engine object or another script's behaviour; className is the field's class without namespace.
    ScriptFieldForge& Reference(const char* name, const char* className, Object* target);
    // An object of a serializable class of the game, with its own fields.
    ScriptFieldForge& Nested(const char* name, const char* className, const ScriptFieldForge& fields);

    // --- Arrays and lists (a List<T> is stored exactly like a T[]) ---
    // Elements of SInt32 are ints (or enums of int), of UInt8 bytes (or enums of byte); the engine value types,
    // EngineString, ColorRGBA32 (Color32) and ForgedLayerMask (LayerMask) as their kinds.
    template <typename T> ScriptFieldForge& Array(const char* name, const std::vector<T>& elements);
    ScriptFieldForge& BoolArray(const char* name, const std::vector<bool>& elements);
    ScriptFieldForge& ReferenceArray(const char* name, const char* className, const std::vector<Object*>& elements);
    ScriptFieldForge& NestedArray(const char* name, const char* className,
                                  const std::vector<ScriptFieldForge>& elements);

    bool IsEmpty() const { return m_Fields.empty(); }

    // Appends the fields' data to a behaviour's record being written, right after its own fields.
    void Write(BinaryWrite& transfer) const;
    // Appends the fields' nodes to the current node (the behaviour's root while its record is described).
    void Describe(TypeTreeBuilder& transfer) const;

    struct Field;

private:
    ScriptFieldForge& Add(std::shared_ptr<const Field> field);

    std::vector<std::shared_ptr<const Field>> m_Fields;
};
