#pragma once
// DXT1, DXT3 and DXT5 data: the software decoder (for devices that cannot sample these formats and for reading
// pixels back), the run-time compressor, and the block copies texture code pads and widens compressed data with.
//
// A block covers 4 x 4 pixels: 8 bytes of colour for DXT1; 8 bytes of alpha followed by the colour block for DXT3
// (explicit 4-bit alpha) and DXT5 (interpolated alpha). Blocks run left to right, block rows top to bottom.

#include "Runtime/Graphics/TextureFormat.h"

class ColorRGBA32;

// Decodes one block of a DXT format into 16 pixels, row by row.
void DecodeDXTBlock(TextureFormat format, const UInt8* block, ColorRGBA32* pixels);

// Decodes a whole DXT1/3/5 image into RGBA32 pixels, whole blocks at a time: the destination holds
// ((height + 3) / 4) x 4 rows, destinationPitch pixels apart, of at least ((width + 3) / 4) x 4 pixels each.
// False, writing nothing, for any other format.
bool DecompressDXTImage(TextureFormat format, int width, int height, const UInt8* data, int destinationPitch,
                        UInt8* destination);

// Compresses RGBA32 pixels (width x height, rows back to back) to DXT5 (withAlpha) or DXT1. Edge blocks repeat their
// valid columns and rows. mode is handed to the block compressor (0 normal, 2 higher quality).
void CompressImageDXT(int width, int height, const UInt8* pixels, UInt8* destination, bool withAlpha, int mode = 0);

// Copies block-compressed data into a destination with more blocks a row and more block rows; with zeroFill the
// rest of each row and the block rows below the source's are cleared. False, copying nothing, for formats without
// separable blocks (the PVRTC codes, 38-40 and plain formats).
bool CopyImageBlocks(TextureFormat format, const UInt8* source, int sourceWidth, int sourceHeight, UInt8* destination,
                     int destinationWidth, int destinationHeight, bool zeroFill);

// Rewrites DXT1 blocks as fully opaque DXT5 blocks; destination block rows are ((destinationWidth + 3) / 4) x 16
// bytes apart.
void WidenDXT1ToDXT5(const UInt8* source, int sourceWidth, int sourceHeight, UInt8* destination, int destinationWidth);
