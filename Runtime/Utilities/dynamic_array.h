#pragma once
// dynamic_array: the engine's growable array of plain elements, accounted to a memory label ("DynamicArray" by
// default). Elements are never constructed or destroyed one by one: copies, growth and erasure move bytes, hence
// the trivially copyable element type. It can also wrap memory it does not own (wrap_external), so readers of
// serialized data use arrays in place; the top bit of the capacity marks such a foreign buffer, which the array never
// frees or writes past: growing it first copies the elements into a buffer of its own.
// Invariant: size <= capacity (low 31 bits); data is null only while the capacity is 0.

#include "Runtime/Allocator/MemoryMacros.h"

#include <cstdint>
#include <cstring>
#include <type_traits>

template <typename T> class dynamic_array
{
    static_assert(std::is_trivially_copyable_v<T>, "dynamic_array moves its elements byte-wise");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    dynamic_array() = default;
    explicit dynamic_array(MemLabel label) : m_Label(label) {}
    // Keeps the source's label and allocates exactly the source's size.
    dynamic_array(const dynamic_array& other) : m_Label(other.m_Label) { assign(other.begin(), other.end()); }
    dynamic_array(dynamic_array&& other) noexcept { take(other); }
    ~dynamic_array() { free_owned(); }

    // The target keeps its own label; only the elements are copied.
    dynamic_array& operator=(const dynamic_array& other)
    {
        if (this != &other)
            assign(other.begin(), other.end());
        return *this;
    }
    dynamic_array& operator=(dynamic_array&& other) noexcept
    {
        if (this != &other)
        {
            free_owned();
            take(other);
        }
        return *this;
    }

    T* begin() { return m_Data; }
    T* end() { return m_Data + m_Size; }
    const T* begin() const { return m_Data; }
    const T* end() const { return m_Data + m_Size; }
    T* data() { return m_Data; }
    const T* data() const { return m_Data; }
    T& operator[](std::uint32_t index) { return m_Data[index]; }
    const T& operator[](std::uint32_t index) const { return m_Data[index]; }
    T& front() { return m_Data[0]; }
    const T& front() const { return m_Data[0]; }
    T& back() { return m_Data[m_Size - 1]; }
    const T& back() const { return m_Data[m_Size - 1]; }

    std::uint32_t size() const { return m_Size; }
    bool empty() const { return m_Size == 0; }
    std::uint32_t capacity() const { return m_Capacity & kCapacityMask; }
    bool owns_data() const { return (m_Capacity & kNotOwnedFlag) == 0; }
    MemLabel label() const { return m_Label; }

    // Makes room for n elements (exactly n). A foreign buffer is left alone: the elements move to a buffer of the
    // array's own. Returns false when the memory could not be had (the manager has reported it); nothing changes.
    bool reserve(std::uint32_t n)
    {
        if (n <= capacity())
            return true;
        if (n > kCapacityMask)
            return false;
        std::size_t bytes = std::size_t(n) * sizeof(T);
        if (!owns_data())
        {
            T* owned = static_cast<T*>(AllocateMemory(bytes, kAlignment, m_Label, kAllocateOptionNone,
                                                      "Runtime/Utilities/dynamic_array", 270));
            if (owned == nullptr)
                return false;
            copy_bytes(owned, m_Data, m_Size);
            m_Data = owned;
        }
        else
        {
            T* grown = static_cast<T*>(ReallocateMemory(m_Data, bytes, kAlignment, m_Label, kAllocateOptionNone,
                                                        "Runtime/Utilities/dynamic_array", 282));
            if (grown == nullptr)
                return false;
            m_Data = grown;
        }
        m_Capacity = n;
        return true;
    }

    // Appends a copy of value (which may be an element of this array). After a failed allocation the array is
    // unchanged.
    void push_back(const T& value)
    {
        T copy = value;
        if (T* slot = push_back())
            *slot = copy;
    }

    // Appends one element without a value and returns its address; null when the memory could not be had.
    T* push_back()
    {
        if (m_Size == capacity() && !reserve(grown_capacity()))
            return nullptr;
        return &m_Data[m_Size++];
    }

    void pop_back() { --m_Size; }

    // Resizes to exactly n; new elements are zero-initialized.
    void resize_zeroed(std::uint32_t n)
    {
        std::uint32_t oldSize = m_Size;
        if (!resize_raw(n))
            return;
        for (std::uint32_t i = oldSize; i < n; ++i)
            m_Data[i] = T();
    }

    // Resizes to exactly n; new elements keep whatever the buffer held. False when the memory could not be had.
    bool resize_raw(std::uint32_t n)
    {
        if (n > capacity() && !reserve(n))
            return false;
        m_Size = n;
        return true;
    }

    // Points the array at memory someone else owns; the array reads and writes it in place but never frees it or
    // writes past it. An owned buffer held so far is freed.
    void wrap_external(T* first, T* last)
    {
        free_owned();
        m_Data = first;
        m_Size = std::uint32_t(last - first);
        m_Capacity = m_Size | kNotOwnedFlag;
    }

    // Keeps the buffer.
    void clear() { m_Size = 0; }

    // Removes [first, last) and returns the position after the removed range.
    T* erase(T* first, T* last)
    {
        std::uint32_t count = std::uint32_t(last - first);
        move_bytes(first, last, std::uint32_t(end() - last));
        m_Size -= count;
        return first;
    }
    T* erase(T* position) { return erase(position, position + 1); }

    // Inserts a copy of [first, last) (which must not lie inside this array) before position; returns the position
    // of the first inserted element, or null when the memory could not be had.
    T* insert(T* position, const T* first, const T* last)
    {
        std::uint32_t index = std::uint32_t(position - m_Data);
        std::uint32_t count = std::uint32_t(last - first);
        if (m_Size + count > capacity() && !reserve(m_Size + count))
            return nullptr;
        T* at = m_Data + index;
        move_bytes(at + count, at, m_Size - index);
        copy_bytes(at, first, count);
        m_Size += count;
        return at;
    }

    // Replaces the elements with a copy of [first, last), keeping the label.
    void assign(const T* first, const T* last)
    {
        std::uint32_t count = std::uint32_t(last - first);
        m_Size = 0;
        if (!reserve(count))
            return;
        copy_bytes(m_Data, first, count);
        m_Size = count;
    }

    void swap(dynamic_array& other) noexcept
    {
        dynamic_array temporary(static_cast<dynamic_array&&>(other));
        other.take(*this);
        take(temporary);
    }

private:
    static constexpr std::uint32_t kNotOwnedFlag = 0x80000000u;
    static constexpr std::uint32_t kCapacityMask = 0x7fffffffu;
    static constexpr int kAlignment = int(alignof(T)) > kDefaultMemoryAlignment ? int(alignof(T))
                                                                                : kDefaultMemoryAlignment;

    std::uint32_t grown_capacity() const
    {
        std::uint32_t current = capacity();
        if (current == 0)
            return 1;
        return current > kCapacityMask / 2 ? kCapacityMask : current * 2;
    }

    static void copy_bytes(T* destination, const T* source, std::uint32_t count)
    {
        if (count != 0)
            std::memcpy(static_cast<void*>(destination), source, std::size_t(count) * sizeof(T));
    }

    static void move_bytes(T* destination, const T* source, std::uint32_t count)
    {
        if (count != 0)
            std::memmove(static_cast<void*>(destination), source, std::size_t(count) * sizeof(T));
    }

    void free_owned()
    {
        if (m_Data != nullptr && owns_data())
            FreeMemory(m_Data, m_Label);
        m_Data = nullptr;
        m_Size = 0;
        m_Capacity = 0;
    }

    // Takes over other's buffer and label and leaves it empty; this array must hold no owned buffer.
    void take(dynamic_array& other) noexcept
    {
        m_Data = other.m_Data;
        m_Label = other.m_Label;
        m_Size = other.m_Size;
        m_Capacity = other.m_Capacity;
        other.m_Data = nullptr;
        other.m_Size = 0;
        other.m_Capacity = 0;
    }

    T* m_Data = nullptr;
    MemLabel m_Label = kMemDynamicArray;
    std::uint32_t m_Size = 0;
    std::uint32_t m_Capacity = 0;
};
