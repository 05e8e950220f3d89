/*
 * Measures vertex and index data and packs separate or strided channels into one interleaved
 * block. Stride, ByteSize and CopyInterleaved all draw on the same table of channel sizes, so a
 * destination of ByteSize bytes holds exactly what the copy writes.
 */
#include "Runtime/GfxDevice/VBO.h"

#include <cstring>

namespace
{
// Indexed by channel number, so the order must follow VertexChannel. A change here alters every
// packed layout.
const int kChannelSizes[kVertexChannelCount] = {12, 12, 4, 8, 8, 16};
// Colour counts as one component because its four bytes are handled as a single packed value.
const int kChannelComponents[kVertexChannelCount] = {3, 3, 1, 2, 2, 4};
const int kFormatComponentSizes[8] = {4, 2, 2, 1, 1, 4, 4, 4};
} // namespace

int VertexChannelElementSize(int channel)
{
    return channel >= 0 && channel < kVertexChannelCount ? kChannelSizes[channel] : 0;
}

int VertexChannelComponentCount(int channel)
{
    return channel >= 0 && channel < kVertexChannelCount ? kChannelComponents[channel] : 0;
}

int VertexFormatComponentSize(int format)
{
    return format >= 0 && format < 8 ? kFormatComponentSizes[format] : 0;
}

UInt32 VBOVertexInput::ChannelMask() const
{
    UInt32 mask = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (channels[channel] != nullptr)
            mask |= 1u << channel;
    }
    return mask;
}

// Ignores input.stride, which describes the source; position, normal and first uv give 12 + 12 + 8
// = 32.
int VBOVertexInput::Stride(const VBOVertexInput& input)
{
    int stride = 0;
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        if (input.channels[channel] != nullptr)
            stride += kChannelSizes[channel];
    }
    return stride;
}

std::size_t VBOVertexInput::ByteSize(const VBOVertexInput& input)
{
    // Both factors are widened before the multiplication, so large meshes do not overflow int. A
    // negative count becomes 0 first, as the cast would turn it into a huge size.
    return std::size_t(Stride(input)) * std::size_t(input.vertexCount > 0 ? input.vertexCount : 0);
}

int VBOVertexInput::CopyInterleaved(const VBOVertexInput& input, void* destination)
{
    const UInt8* sources[kVertexChannelCount];
    // With a shared stride every channel gets the same step, so a stride of 18 moves each by 16.
    // With stride 0 each moves by its own size.
    std::size_t steps[kVertexChannelCount];
    for (int channel = 0; channel < kVertexChannelCount; ++channel)
    {
        sources[channel] = static_cast<const UInt8*>(input.channels[channel]);
        // The source advances in whole 32-bit words: the stride rounded down, or the channel's own size.
        steps[channel] = input.stride != 0 ? std::size_t(input.stride / 4) * 4 : std::size_t(kChannelSizes[channel]);
    }
    UInt8* out = static_cast<UInt8*>(destination);
    for (int vertex = 0; vertex < input.vertexCount; ++vertex)
    {
        for (int channel = 0; channel < kVertexChannelCount; ++channel)
        {
            // An absent channel leaves no gap: the next present one is written directly behind the
            // previous one.
            if (sources[channel] == nullptr)
                continue;
            std::memcpy(out, sources[channel], kChannelSizes[channel]);
            out += kChannelSizes[channel];
            sources[channel] += steps[channel];
        }
    }
    return Stride(input);
}

std::size_t VBOIndexInput::ByteSize(const VBOIndexInput& input)
{
    // Negative counts must be caught before the conversion to an unsigned size.
    if (input.indices == nullptr || input.count <= 0)
        return 0;
    return std::size_t(input.count) * std::size_t(input.elementSize);
}

void SetFirstByteTrue(void* object)
{
    *static_cast<UInt8*>(object) = 1;
}
