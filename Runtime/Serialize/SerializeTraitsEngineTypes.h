#pragma once
// SerializeTraits for the core's value types that engine classes store: Vector2f ("Vector2f" {x, y}), Vector3f
// ("Vector3f" {x, y, z}), Vector4f ("Vector4f" {x, y, z, w}), Quaternionf ("Quaternionf" {x, y, z, w}), ColorRGBA
// ("ColorRGBA" {r, g, b, a}), ColorRGBA32 ("ColorRGBA" version 2 {rgba}), Rectf ("Rectf" {x, y, width, height}),
// Matrix4x4f ("Matrix4x4f" {e00 .. e33}, row by row), AABB ("AABB" {m_Center, m_Extent}) and LazyObjectPtr<T>,
// which is stored exactly as PPtr<T> is. A read
// LazyObjectPtr keeps the instance ID unresolved until first use; the remapping walk replaces it only when the
// functor answers another ID, so a resolved pointer stays resolved on walks that change nothing.

#include "Runtime/BaseClasses/LazyObjectPtr.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Serialize/SwapEndianBytes.h"

template <> struct SerializeTraits<Vector2f>
{
    static const char* GetTypeString() { return "Vector2f"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(Vector2f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
    }
};

template <> struct SerializeTraits<Vector3f>
{
    static const char* GetTypeString() { return "Vector3f"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(Vector3f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
    }
};

template <> struct SerializeTraits<Vector4f>
{
    static const char* GetTypeString() { return "Vector4f"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(Vector4f& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template <> struct SerializeTraits<Quaternionf>
{
    static const char* GetTypeString() { return "Quaternionf"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(Quaternionf& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.z, "z");
        transfer.Transfer(data.w, "w");
    }
};

template <> struct SerializeTraits<ColorRGBA>
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(ColorRGBA& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.r, "r");
        transfer.Transfer(data.g, "g");
        transfer.Transfer(data.b, "b");
        transfer.Transfer(data.a, "a");
    }
};

// A 32-bit colour: its bytes red, green, blue, alpha in memory order, moved as one word. A big-endian file holds
// the same byte sequence, so a reader's swap of the word is undone to keep that order (and done beforehand too, so
// that a word the file lacks keeps its value).
template <> struct SerializeTraits<ColorRGBA32>
{
    static const char* GetTypeString() { return "ColorRGBA"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(ColorRGBA32& data, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        UInt32 rgba = UInt32(data.r) | UInt32(data.g) << 8 | UInt32(data.b) << 16 | UInt32(data.a) << 24;
        const bool swapped = TransferFunction::IsReading() && transfer.ConvertEndianess();
        if (swapped)
            SwapEndianBytes(rgba);
        transfer.Transfer(rgba, "rgba", kHideInEditorMask);
        if (swapped)
            SwapEndianBytes(rgba);
        data = ColorRGBA32(UInt8(rgba), UInt8(rgba >> 8), UInt8(rgba >> 16), UInt8(rgba >> 24));
    }
};

template <> struct SerializeTraits<Rectf>
{
    static const char* GetTypeString() { return "Rectf"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(Rectf& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.x, "x");
        transfer.Transfer(data.y, "y");
        transfer.Transfer(data.width, "width");
        transfer.Transfer(data.height, "height");
    }
};

// Element eRC is row R, column C: the file holds the matrix row by row while memory holds it column by column.
template <> struct SerializeTraits<Matrix4x4f>
{
    static const char* GetTypeString() { return "Matrix4x4f"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(Matrix4x4f& data, TransferFunction& transfer)
    {
        static const char* const kNames[16] = {"e00", "e01", "e02", "e03", "e10", "e11", "e12", "e13",
                                               "e20", "e21", "e22", "e23", "e30", "e31", "e32", "e33"};
        for (int row = 0; row < 4; ++row)
            for (int column = 0; column < 4; ++column)
                transfer.Transfer(data.Get(row, column), kNames[row * 4 + column]);
    }
};

template <> struct SerializeTraits<AABB>
{
    static const char* GetTypeString() { return "AABB"; }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = false;
    template <class TransferFunction> static void Transfer(AABB& data, TransferFunction& transfer)
    {
        transfer.Transfer(data.m_Center, "m_Center");
        transfer.Transfer(data.m_Extent, "m_Extent");
    }
};

template <typename T> struct SerializeTraits<LazyObjectPtr<T>>
{
    static const char* GetTypeString() { return PPtrTypeString<T>(); }
    static constexpr bool kIsBasicType = false;
    static constexpr bool kMightContainPPtr = true;
    template <class TransferFunction> static void Transfer(LazyObjectPtr<T>& data, TransferFunction& transfer)
    {
        // A reader's element may be fresh storage: its old word is never looked at.
        PPtr<T> pointer(TransferFunction::IsReading() ? 0 : data.GetInstanceID());
        transfer.TransferPPtr(pointer);
        if constexpr (TransferFunction::IsReading())
            data.SetInstanceID(pointer.GetInstanceID());
        else if constexpr (TransferFunction::IsRemapPPtrTransfer())
            if (pointer.GetInstanceID() != data.GetInstanceID())
                data.SetInstanceID(pointer.GetInstanceID());
    }
};
