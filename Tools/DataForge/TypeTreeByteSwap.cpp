#include "Tools/DataForge/TypeTreeByteSwap.h"

#include "Runtime/Serialize/TypeTree.h"

#include <algorithm>
#include <cstring>

namespace
{
class ByteSwapper
{
public:
    ByteSwapper(UInt8* data, std::size_t size) : m_Data(data), m_Size(size), m_Position(0) {}

    bool Swap(const TypeTree& node)
    {
        // A 32-bit colour keeps its bytes red, green, blue, alpha in file order in either byte order.
        if (node.m_Type == "ColorRGBA" && node.m_Children.size() == 1 && node.m_Children.front().m_Name == "rgba")
            return Skip(4);
        if (node.m_IsArray != 0)
        {
            if (!SwapArray(node))
                return false;
        }
        else if (node.m_Children.empty())
        {
            // A structure without fields (a class that stores nothing of its own) has no bytes and no fixed size.
            if (node.m_ByteSize != -1 && !SwapValue(node.m_ByteSize))
                return false;
        }
        else
        {
            for (const TypeTree& child : node.m_Children)
            {
                if (!Swap(child))
                    return false;
            }
        }
        if (node.AlignsAfter())
            m_Position = std::min(m_Size, (m_Position + 3) & ~std::size_t(3));
        return true;
    }

private:
    // An array node holds "size" and "data": the count is read in the writer's order before it is reversed.
    bool SwapArray(const TypeTree& node)
    {
        if (node.m_Children.size() != 2 || m_Size - m_Position < 4)
            return false;
        SInt32 count;
        std::memcpy(&count, m_Data + m_Position, 4);
        if (!SwapValue(4) || count < 0)
            return false;
        const TypeTree& element = node.m_Children.back();
        for (SInt32 i = 0; i < count; ++i)
        {
            if (!Swap(element))
                return false;
        }
        return true;
    }

    bool Skip(std::size_t byteSize)
    {
        if (m_Size - m_Position < byteSize)
            return false;
        m_Position += byteSize;
        return true;
    }

    bool SwapValue(SInt32 byteSize)
    {
        if (byteSize < 0 || m_Size - m_Position < std::size_t(byteSize))
            return false;
        if (byteSize == 2 || byteSize == 4 || byteSize == 8)
            std::reverse(m_Data + m_Position, m_Data + m_Position + byteSize);
        m_Position += std::size_t(byteSize);
        return true;
    }

    UInt8* m_Data;
    std::size_t m_Size;
    std::size_t m_Position;
};
} // namespace

bool SwapObjectBytesByTypeTree(const TypeTree& tree, UInt8* data, std::size_t size)
{
    return ByteSwapper(data, size).Swap(tree);
}
