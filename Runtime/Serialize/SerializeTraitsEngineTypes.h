#pragma once
// SerializeTraits for the core's value types that engine classes store: Vector3f ("Vector3f" {x, y, z}),
// Quaternionf ("Quaternionf" {x, y, z, w}), ColorRGBA ("ColorRGBA" {r, g, b, a}), Rectf ("Rectf" {x, y, width,
// height}) and LazyObjectPtr<T>, which is stored exactly as PPtr<T> is. A read
// LazyObjectPtr keeps the instance ID unresolved until first use; the remapping walk replaces it only when the
// functor answers another ID, so a resolved pointer stays resolved on walks that change nothing.

#include "Runtime/BaseClasses/LazyObjectPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"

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
