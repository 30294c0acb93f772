#pragma once
// The game's own picture file, the one the asset generator writes for every ".qtex": made to cost
// a few instructions a pixel to unpack, where PNG and JPEG cost some hundred (inflating, undoing
// the filters, converting to the renderer's pixel order in a pass of its own).
//
// Layout (numbers little-endian):
//   bytes 0-3    "QPIC"
//   byte 4       version, 1
//   byte 5       row filter: 0 none, 1 each row stored as its difference from the row above (byte
//                by byte, modulo 256)
//   bytes 6-7    0
//   bytes 8-11   width in pixels, bytes 12-15 height in pixels
//   bytes 16-    one LZ4 block (the block format alone: no frame, no size) that unpacks to exactly
//                width * height * 4 bytes: RGBA, straight alpha, rows top first, filtered as said
// The generator's encoder is tools/assetgen/picfile.py.
//
// Every read is bounded by the input and the output: a truncated, padded or inconsistent file is
// refused with a reason, never read or written past its ends. Pure functions, any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine::picture_file {

constexpr size_t kHeaderSize = 16;

// Whether the bytes start like this format (the rest unchecked).
bool looksLike(const uint8_t* data, size_t size);

struct Header {
    uint32_t width = 0, height = 0;
    uint8_t filter = 0;
};
// Reads and checks the header (magic, version, filter, reserved bytes; the size is not bounded
// here). False with `fault` set when it is not a valid header.
bool readHeader(const uint8_t* data, size_t size, Header& header, std::string& fault);

// Unpacks one LZ4 block `src` into exactly `dstSize` bytes at `dst`. False when the block is
// malformed, refers before the start of the output, or does not fill the output exactly with the
// input used up exactly.
bool unpackLz4Block(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize);

// Where each channel goes in a 32-bit pixel of the destination (bit shifts, multiples of 8; the
// pixel is written as a native uint32_t), e.g. SDL's ARGB8888: r 16, g 8, b 0, a 24.
struct PixelOrder {
    unsigned r = 0, g = 8, b = 16, a = 24;
};

// Copies `width` x `height` pixels of R, G, B (`srcBytes` 3; alpha then 255) or R, G, B, A bytes
// (`srcBytes` 4) into 32-bit pixels in `order` (what a PNG or JPEG decoder gives, into the
// renderer's upload format).
void convert(const uint8_t* src, size_t srcPitch, unsigned srcBytes, uint8_t* dst, size_t dstPitch, uint32_t width,
             uint32_t height, PixelOrder order);

// Decodes the whole file into `pixels`: header.height rows of header.width 32-bit pixels in
// `order`, `pitch` bytes apart (at least width * 4, a multiple of 4). False with `fault` set
// when the file is not valid (the pixels are then undefined).
bool decode(const uint8_t* data, size_t size, const Header& header, uint8_t* pixels, size_t pitch, PixelOrder order,
            std::string& fault);

}  // namespace engine::picture_file
