// libFuzzer target: arbitrary bytes through the JPEG and the PNG decoder, as a downloaded image would go, each into
// one of its two layouts (chosen by the input's length). Built with TAVIX_FUZZ=ON (clang); the corpus replay test
// runs the same entry.
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/ImageDecoding.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
// Takes pictures up to a megapixel: larger ones are legal but only slow the search down.
class FuzzImageTarget : public ImageDecodeTarget
{
public:
    bool PrepareImage(int width, int height, TextureFormat format, ImageView& destination) override
    {
        if (std::int64_t(width) * height > (1 << 20))
            return false;
        m_Image = std::make_unique<Image>(width, height, format);
        destination = *m_Image;
        return true;
    }

private:
    std::unique_ptr<Image> m_Image;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const bool odd = (size & 1) != 0;
    FuzzImageTarget jpegTarget;
    DecodeJPEGImage(data, size, odd ? kTexFormatRGBA32 : kTexFormatRGB24, jpegTarget);
    FuzzImageTarget pngTarget;
    DecodePNGImage(data, size, odd ? kTexFormatRGBA32 : kTexFormatARGB32, pngTarget);
    return 0;
}
