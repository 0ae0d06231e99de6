// Colour pictures to RGB pixels: libpng's samples by colour type, libjpeg's
// scan lines, the netpbm samples; wide samples scaled to 8 bits, halves to even.
#include "interp/color_picture.h"

#include <csetjmp>
#include <cstdio>
#include <new>

#if !defined(QN_NO_JPEG)
#include <jpeglib.h>
#endif

#include "interp/netpbm.h"
#include "interp/png.h"
#include "interp/ppm.h"

namespace qn {

namespace {

// Packs three 8-bit channels into one value as 0xRRGGBB, red in the highest byte; every caller
// passes channels already brought to 0..255, since a larger one would spill into its neighbour's
// bits.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

bool SizeAllowed(int64_t width, int64_t height, std::string& problem) {
    // The widths are 64-bit, so width * height cannot overflow here even for two sides at the
    // limit.
    if (width <= kMaxPictureSide && height <= kMaxPictureSide && width * height <= kMaxPicturePixels) return true;
    problem = "too large: " + std::to_string(width) + " x " + std::to_string(height) + " pixels (at most " +
              std::to_string(kMaxPicturePixels) + " pixels, " + std::to_string(kMaxPictureSide) + " a side)";
    return false;
}

//----------------------------------------------------------------------------------
// PNG
//----------------------------------------------------------------------------------

// Sample k of a row of samples of `depth` bits (16-bit ones little-endian, as the reader gives them).
uint32_t SampleOf(const uint8_t* row, size_t k, int depth) {
    // Depths below 8 (1, 2, 4) pack samples most significant bit first: at depth 2, sample k = 5
    // starts at bit 10, so it is row[1] shifted right by 8 - 2 - 2 = 4 and masked with 3.
    switch (depth) {
    case 16: return uint32_t{row[2 * k]} | uint32_t{row[2 * k + 1]} << 8;
    case 8: return row[k];
    default: {
        const size_t bit = k * static_cast<size_t>(depth);
        return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
    }
    }
}

bool ReadPngPicture(std::span<const uint8_t> file, ColorPicture& picture, std::string& problem) {
    const std::vector<uint8_t> bytes(file.begin(), file.end());
    PngPicture png;
    // The size limit is checked between the two ReadPng calls, so the second, full call only runs
    // for pictures within the limits.
    if (!ReadPng(bytes, png, problem, false)) return false;
    if (!SizeAllowed(png.Width, png.Height, problem)) return false;
    if (!ReadPng(bytes, png, problem)) return false;
    const int depth = png.BitDepth;
    // Samples per pixel by PNG colour type: 2 truecolour 3, 6 truecolour with alpha 4, 4 grey with
    // alpha 2, and grey (0) or palette (3) 1.
    const int channels = png.ColorType == 2 ? 3 : png.ColorType == 6 ? 4 : png.ColorType == 4 ? 2 : 1;
    const uint32_t maxValue = (1u << depth) - 1;
    // Rows are rounded up to whole bytes and follow one another in Samples: 5 pixels of one 2-bit
    // sample take 10 bits, so 2 bytes.
    const size_t rowBytes = (size_t{png.Width} * channels * depth + 7) / 8;
    picture.Width = static_cast<int32_t>(png.Width);
    picture.Height = static_cast<int32_t>(png.Height);
    picture.Pixels.resize(size_t{png.Width} * png.Height);
    const size_t entries = png.Palette.size() / 3;
    for (uint32_t y = 0; y < png.Height; ++y) {
        const uint8_t* row = png.Samples.data() + rowBytes * y;
        uint32_t* out = picture.Pixels.data() + size_t{png.Width} * y;
        for (uint32_t x = 0; x < png.Width; ++x) {
            const size_t k = size_t{x} * channels;
            if (png.ColorType == 3) {   // palette
                const uint32_t index = SampleOf(row, x, depth);
                // A palette index past the stored entries fails the whole picture instead of
                // reading beyond the palette.
                if (index >= entries) {
                    problem = "damaged PNG: palette index " + std::to_string(index) + " beyond its " +
                              std::to_string(entries) + " colours";
                    return false;
                }
                out[x] = Rgb(png.Palette[3 * index], png.Palette[3 * index + 1], png.Palette[3 * index + 2]);
                continue;
            }
            // ScaleSample brings a sample from 0..maxValue to 8 bits (maxValue is 1 at depth 1,
            // 65535 at depth 16); palette indices above skip this, since the palette already holds
            // 8-bit colours.
            const auto channel = [&](size_t c) { return uint32_t{ScaleSample(SampleOf(row, k + c, depth), maxValue)}; };
            // Alpha (sample 3, or sample 1 for grey with alpha) is read past and dropped.
            if (channels >= 3) out[x] = Rgb(channel(0), channel(1), channel(2));
            else {
                const uint32_t grey = channel(0);
                out[x] = Rgb(grey, grey, grey);
            }
        }
    }
    picture.Kind = DescribePng(png) + " PNG";
    return true;
}

//----------------------------------------------------------------------------------
// JPEG
//----------------------------------------------------------------------------------

#if defined(QN_NO_JPEG)
// The web build has no libjpeg.
bool ReadJpegPicture(std::span<const uint8_t>, ColorPicture&, std::string& problem) {
    problem = "this build reads no JPEG files (use a P6 pixmap)";
    return false;
}
#else

// Manager comes first so that the jpeg_error_mgr pointer libjpeg hands to the two callbacks can be
// cast back to the whole JpegErrors.
struct JpegErrors {
    jpeg_error_mgr Manager;
    std::jmp_buf Jump;
    char Message[JMSG_LENGTH_MAX] = {};
    bool Warned = false;
    bool TooLarge = false;
};

// libjpeg's error_exit must not return; this jumps back to the setjmp in DecodeJpeg, which then
// returns 1.
[[noreturn]] void JpegFailed(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->Message);
    std::longjmp(errors->Jump, 1);
}

// Warnings (a file that ends early, corrupt data) are damage too; level -1 is a warning, above it a trace.
void JpegMessage(j_common_ptr info, int level) {
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    // Only the first warning's text is kept; traces (level 0 and above) are ignored.
    if (level >= 0 || errors->Warned) return;
    (*info->err->format_message)(info, errors->Message);
    errors->Warned = true;
}

// Everything that can jump lives here; the caller owns every object with a
// destructor. Returns 0 on success, 1 after a library error, 2 when too large.
int DecodeJpeg(jpeg_decompress_struct* info, JpegErrors* errors, const uint8_t* data, size_t size,
               ColorPicture* picture, std::vector<uint8_t>* row) {
    if (setjmp(errors->Jump)) return 1;
    jpeg_create_decompress(info);
    jpeg_mem_src(info, data, static_cast<unsigned long>(size));
    jpeg_read_header(info, TRUE);
    const int64_t width = info->image_width, height = info->image_height;
    // Checked before jpeg_start_decompress, so no output buffer is sized for a picture over the
    // limits; the sides are kept for the caller's message.
    if (width > kMaxPictureSide || height > kMaxPictureSide || width * height > kMaxPicturePixels) {
        picture->Width = static_cast<int32_t>(width);
        picture->Height = static_cast<int32_t>(height);
        errors->TooLarge = true;
        return 2;
    }
    // Asking for RGB output makes every scan line three samples per pixel, which the row buffer
    // and the loop below rely on.
    info->out_color_space = JCS_RGB;
    jpeg_start_decompress(info);
    picture->Width = static_cast<int32_t>(info->output_width);
    picture->Height = static_cast<int32_t>(info->output_height);
    picture->Pixels.resize(size_t(info->output_width) * info->output_height);
    row->resize(size_t(info->output_width) * 3);
    JSAMPROW rows[1] = {row->data()};
    while (info->output_scanline < info->output_height) {
        const size_t y = info->output_scanline;
        // On a short read the loop stops; pixels not yet read stay 0, black, from the resize.
        if (jpeg_read_scanlines(info, rows, 1) != 1) break;
        uint32_t* out = picture->Pixels.data() + y * info->output_width;
        for (size_t x = 0; x < info->output_width; ++x) out[x] = Rgb((*row)[3 * x], (*row)[3 * x + 1], (*row)[3 * x + 2]);
    }
    jpeg_finish_decompress(info);
    return 0;
}

bool ReadJpegPicture(std::span<const uint8_t> file, ColorPicture& picture, std::string& problem) {
    jpeg_decompress_struct info{};
    JpegErrors errors;
    info.err = jpeg_std_error(&errors.Manager);
    errors.Manager.error_exit = JpegFailed;
    errors.Manager.emit_message = JpegMessage;
    std::vector<uint8_t> row;
    const int result = DecodeJpeg(&info, &errors, file.data(), file.size(), &picture, &row);
    // Runs on every path, including after a jump out of DecodeJpeg, since the library object is
    // created at the start of DecodeJpeg.
    jpeg_destroy_decompress(&info);
    // The sides are over the limits here, so SizeAllowed returns false after writing the message.
    if (result == 2) return SizeAllowed(picture.Width, picture.Height, problem);
    // A warning fails the picture even when every scan line was read.
    if (result == 1 || errors.Warned) {
        problem = std::string("damaged JPEG: ") + errors.Message;
        return false;
    }
    picture.Kind = "JPEG";
    return true;
}
#endif // QN_NO_JPEG

//----------------------------------------------------------------------------------
// netpbm
//----------------------------------------------------------------------------------

bool ReadNetpbmPicture(std::span<const uint8_t> file, ColorPicture& picture, std::string& problem) {
    NetpbmPicture pnm;
    // ReadNetpbm applies the same size limits itself, before any pixels are stored.
    if (!ReadNetpbm(file, kMaxPictureSide, kMaxPicturePixels, pnm, problem)) return false;
    picture.Width = pnm.Width;
    picture.Height = pnm.Height;
    const size_t pixels = size_t(pnm.Width) * size_t(pnm.Height);
    picture.Pixels.resize(pixels);
    // Sample indices count samples, not pixels, with a pixel's three channels next to each other
    // in P6.
    const auto channel = [&](size_t i) {
        return uint32_t{ScaleSample(pnm.Sample(file, i), static_cast<uint32_t>(pnm.MaxValue))};
    };
    for (size_t i = 0; i < pixels; ++i) {
        if (pnm.Channels == 3) picture.Pixels[i] = Rgb(channel(3 * i), channel(3 * i + 1), channel(3 * i + 2));
        else {
            const uint32_t grey = channel(i);
            picture.Pixels[i] = Rgb(grey, grey, grey);
        }
    }
    // Netpbm samples take two bytes when the maximum value is above 255, hence the 16-bit mark.
    picture.Kind = std::string(pnm.Channels == 3 ? "P6" : "P5") + (pnm.MaxValue > 255 ? " (16-bit)" : "");
    return true;
}

} // namespace

bool ReadColorPicture(std::span<const uint8_t> file, ColorPicture& picture, std::string& problem) {
    // The picture is emptied before reading and again on any failure, so a false return never
    // leaves a partly filled picture.
    picture = ColorPicture{};
    bool ok = false;
    try {
        // Only four signature bytes are compared, but a PNG shorter than eight bytes is not taken
        // for one.
        if (file.size() >= 8 && file[0] == 0x89 && file[1] == 'P' && file[2] == 'N' && file[3] == 'G')
            ok = ReadPngPicture(file, picture, problem);
        else if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF)
            ok = ReadJpegPicture(file, picture, problem);
        else if (HasNetpbmSignature(file, '6') || HasNetpbmSignature(file, '5'))
            ok = ReadNetpbmPicture(file, picture, problem);
        else
            problem = file.empty() ? "empty file" : "not a colour picture this program reads (PNG, JPEG or P6)";
    } catch (const std::bad_alloc&) {
        // An allocation failure in any reader's resize becomes an ordinary failure with this
        // message.
        problem = "not enough memory for the picture";
        ok = false;
    }
    if (!ok) picture = ColorPicture{};
    return ok;
}

} // namespace qn
