#pragma once
// PNG encoding of images: the bytes of a file (screenshots, the script's EncodeToPNG) and the file itself.

#include "Runtime/Utilities/EngineString.h"
#include "Runtime/Utilities/Types.h"
#include "Runtime/Utilities/dynamic_array.h"

class ImageView;

// Appends the PNG file of the image to out: RGB when the image is RGB24 or RGB565, RGB with alpha otherwise, the
// top of the picture (the image's last row) first, zlib level 1 for speed. False, with out as it was, when the
// image has no pixels or encoding fails.
bool EncodeImageToPNG(const ImageView& image, dynamic_array<UInt8>& out);

// Encodes the image and writes the bytes to the file at path; false when either step fails.
bool WriteImageToPNGFile(const ImageView& image, const EngineString& path);
