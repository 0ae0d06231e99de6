// libpng behind the PNG encoder and reader; its error jumps land in frames that own nothing with a destructor.
#include "interp/png.h"

#include <bit>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

#include <png.h>

namespace qn {

namespace {

//----------------------------------------------------------------------------------
// Writing
//----------------------------------------------------------------------------------

struct WriteContext {
    // The sink that receives every byte libpng produces.
    const ByteSink* sink;
};

// libpng's write callback. It takes the context that png_set_write_fn registered and hands each
// piece of output to the sink unchanged.
void WriteBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* context = static_cast<WriteContext*>(png_get_io_ptr(png));
    (*context->sink)(data, size);
}

// Bytes go straight to the sink, so libpng's flush requests have nothing to do.
void FlushNothing(png_structp) {}

// libpng reports write faults by longjmp; the sink ends the program itself on
// a file error, so only libpng's own faults (out of memory) arrive here.
struct EncodeState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Set only by the setjmp branch of an encoder, after libpng has jumped back.
    bool failed = false;
};

void WarnNothing(png_structp, png_const_charp) {}

// The setjmp must sit in a frame that stays alive through every libpng call that can jump. On a
// jump, this function just records the failure and returns, and the caller destroys the structs.
// `row` is the caller's buffer of width * 3 bytes.
void EncodeRows(EncodeState* state, int32_t width, int32_t height, const RgbRowSource* rows, uint8_t* row,
                WriteContext* context) {
    if (setjmp(png_jmpbuf(state->png))) {
        state->failed = true;
        return;
    }
    png_set_write_fn(state->png, context, WriteBytes, FlushNothing);
    png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(state->png, 6);
    png_write_info(state->png, state->info);
    // Rows go out top to bottom, each filled by the source into the same buffer just before it is
    // written.
    for (int32_t y = 0; y < height; ++y) {
        (*rows)(y, row);
        png_write_row(state->png, row);
    }
    png_write_end(state->png, state->info);
}

// The same sequence as EncodeRows for 16-bit grey, plus text chunks. The caller sizes `chunks` to
// `texts` and keeps both alive until this returns, because the png_text entries point into the
// caller's strings.
void EncodeGrey16Rows(EncodeState* state, int32_t width, int32_t height, const Grey16RowSource* rows,
                      const std::vector<PngText>* texts, std::vector<png_text>* chunks, uint16_t* row,
                      WriteContext* context) {
    if (setjmp(png_jmpbuf(state->png))) {
        state->failed = true;
        return;
    }
    png_set_write_fn(state->png, context, WriteBytes, FlushNothing);
    png_set_IHDR(state->png, state->info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 16,
                 PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // png_text's key and text fields are non-const char*, hence the const_cast.
    for (size_t i = 0; i < texts->size(); ++i) {
        (*chunks)[i].compression = PNG_TEXT_COMPRESSION_NONE;
        (*chunks)[i].key = const_cast<char*>((*texts)[i].Keyword.c_str());
        (*chunks)[i].text = const_cast<char*>((*texts)[i].Text.c_str());
        (*chunks)[i].text_length = (*texts)[i].Text.size();
    }
    // Called only when there are texts; with none, no text chunk is set.
    if (!texts->empty()) png_set_text(state->png, state->info, chunks->data(), static_cast<int>(chunks->size()));
    png_set_compression_level(state->png, 6);
    png_write_info(state->png, state->info);
    png_set_swap(state->png);   // the rows hold the machine's little-endian samples; PNG stores them high byte first
    for (int32_t y = 0; y < height; ++y) {
        (*rows)(y, row);
        png_write_row(state->png, reinterpret_cast<png_const_bytep>(row));
    }
    png_write_end(state->png, state->info);
}

//----------------------------------------------------------------------------------
// Reading
//----------------------------------------------------------------------------------

struct ReadContext {
    const std::vector<uint8_t>* file;
    // Offset of the next unread byte. It is advanced only after the bounds check, so it never
    // passes the file's size.
    size_t position;
};

void ReadBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* context = static_cast<ReadContext*>(png_get_io_ptr(png));
    // The bound is written as size - position < size, which cannot overflow, unlike position +
    // size. png_error does not return: it reaches RecordError, which jumps back to
    // DecodeWithLibpng.
    if (context->file->size() - context->position < size) png_error(png, "file ends early");
    std::memcpy(data, context->file->data() + context->position, size);
    context->position += size;
}

struct DecodeState {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // Longer messages are truncated to 199 characters.
    char message[200] = {};        // libpng's reason, copied before the jump
    bool tooLarge = false;
};

// The error callback. It gets the DecodeState that ReadPng passed to png_create_read_struct,
// copies libpng's reason into it, and then longjmps to the setjmp in DecodeWithLibpng.
void RecordError(png_structp png, png_const_charp message) {
    auto* state = static_cast<DecodeState*>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", message);
    png_longjmp(png, 1);
}

// What the most compressed deflate data gives back: 258 bytes for each
// 2 bits at best, so at most 1032 bytes for every byte of the file.
constexpr uint64_t kInflatedPerFileByte = 1032;

// ReadPng turns each result other than kDecoded into its own problem text.
enum DecodeResult { kDecoded, kLibpngError, kTooLarge, kBeyondTheFile };

// Everything that can jump lives here; the caller owns every object with a
// destructor, so a jump back leaves nothing half-built on this frame.
// The header alone refuses a picture above the bound or one whose rows (each
// with its filter byte) the file's bytes could not hold even at deflate's best.
DecodeResult DecodeWithLibpng(DecodeState* state, ReadContext* context, PngPicture* picture, bool decode,
                              uint32_t rowLimit, std::vector<png_bytep>* rowPointers) {
    if (setjmp(png_jmpbuf(state->png))) return kLibpngError;
    png_set_read_fn(state->png, context, ReadBytes);
    // libpng refuses a wider or taller header inside png_read_info, and that refusal arrives as a
    // kLibpngError.
    png_set_user_limits(state->png, kPngMaxSide, kPngMaxSide);
    png_read_info(state->png, state->info);
    picture->Width = png_get_image_width(state->png, state->info);
    picture->Height = png_get_image_height(state->png, state->info);
    picture->BitDepth = png_get_bit_depth(state->png, state->info);
    picture->ColorType = png_get_color_type(state->png, state->info);
    png_colorp palette = nullptr;
    int paletteSize = 0;
    // The palette is flattened to three bytes per entry: red, green, blue.
    if (png_get_PLTE(state->png, state->info, &palette, &paletteSize) != 0)
        for (int i = 0; i < paletteSize; ++i)
            picture->Palette.insert(picture->Palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
    png_textp texts = nullptr;
    const int textCount = png_get_text(state->png, state->info, &texts, nullptr);
    for (int i = 0; i < textCount; ++i)
        picture->Texts.push_back(PngText{texts[i].key, std::string(texts[i].text, texts[i].text_length)});
    // Example: 8-bit RGB gives 3 * 8 = 24 bits per pixel. Width 100 then gives (2400 + 7) / 8 =
    // 300 row bytes, and 1-bit grey at width 10 gives 2. The 64-bit arithmetic keeps Width *
    // bitsPerPixel from overflowing.
    const uint64_t bitsPerPixel = uint64_t{png_get_channels(state->png, state->info)} * uint64_t(picture->BitDepth);
    const uint64_t rowBytes = (uint64_t{picture->Width} * bitsPerPixel + 7) / 8;
    if (rowBytes * picture->Height > kPngMaxDecodedBytes) return kTooLarge;
    // Example: a 1000-byte file may inflate to at most 1,032,000 bytes, but a 1000 x 1000 8-bit
    // RGB picture needs 3001 * 1000 = 3,001,000, so it is refused. Both checks run before the
    // decode test, so they apply to header-only reads as well.
    if ((rowBytes + 1) * picture->Height > kInflatedPerFileByte * context->file->size()) return kBeyondTheFile;
    if (!decode) return kDecoded;

    if (picture->BitDepth == 16) png_set_swap(state->png);   // little-endian samples, as the raw files hold them
    // This returns the pass count, 7 for Adam7 and 1 otherwise. It must come before
    // png_read_update_info so that the row size and rows reflect the transforms.
    const int passes = png_set_interlace_handling(state->png);
    png_read_update_info(state->png, state->info);
    const size_t bytes = png_get_rowbytes(state->png, state->info);
    const uint32_t rows = std::min(picture->Height, rowLimit);
    std::vector<uint8_t>& samples = picture->Samples;
    if (passes > 1) {
        // Each pass fills rows all over the picture: the whole of it is needed at once.
        samples.resize(bytes * picture->Height);
        rowPointers->resize(picture->Height);
        for (uint32_t y = 0; y < picture->Height; ++y) (*rowPointers)[y] = samples.data() + bytes * y;
        png_read_image(state->png, rowPointers->data());
        // Shrinking keeps the first `rows` rows and drops the rest.
        samples.resize(bytes * rows);
    } else {
        // The rows take memory only as the data delivers them: a header that
        // promises more than the data holds costs no more than the data.
        const size_t total = bytes * rows;
        for (uint32_t y = 0; y < rows; ++y) {
            const size_t end = bytes * (y + size_t{1});
            // Capacity at least doubles and is capped at the final total. Example, bytes 300 and
            // rows 10 (total 3000): the reserves are 300, 600, 1200, 2400, then min(3000, 4800) =
            // 3000.
            if (end > samples.capacity()) samples.reserve(std::min(total, std::max(end, 2 * samples.capacity())));
            samples.resize(end);
            png_read_row(state->png, samples.data() + (end - bytes), nullptr);
        }
    }
    // png_read_end runs only when every row was read. With a smaller rowLimit, the rest of the
    // file is left unread.
    if (rows == picture->Height) png_read_end(state->png, nullptr);
    return kDecoded;
}

} // namespace

bool PngAvailable() { return true; }

void EncodePngRgb(int32_t width, int32_t height, const RgbRowSource& rows, const ByteSink& sink) {
    EncodeState state;
    // If png is null, info stays null. The encoder is then never run, and the failure ends in
    // bad_alloc.
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, WarnNothing);
    if (state.png) state.info = png_create_info_struct(state.png);
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    WriteContext context{&sink};
    if (state.info) EncodeRows(&state, width, height, &rows, row.data(), &context);
    const bool ok = state.info && !state.failed;
    // Null is passed in place of a pointer to a null struct, so only the structs that were created
    // are destroyed.
    png_destroy_write_struct(state.png ? &state.png : nullptr, state.info ? &state.info : nullptr);
    if (!ok) throw std::bad_alloc();  // libpng fails on writing only when it runs out of memory
}

void EncodePngGrey16(int32_t width, int32_t height, const Grey16RowSource& rows, const std::vector<PngText>& texts,
                     const ByteSink& sink) {
    static_assert(std::endian::native == std::endian::little, "the row swap assumes little-endian samples");
    EncodeState state;
    state.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, WarnNothing);
    if (state.png) state.info = png_create_info_struct(state.png);
    std::vector<uint16_t> row(static_cast<size_t>(width));
    // One png_text for each text. It lives here so that no object with a destructor belongs to the
    // frame that setjmp guards.
    std::vector<png_text> chunks(texts.size());
    WriteContext context{&sink};
    if (state.info) EncodeGrey16Rows(&state, width, height, &rows, &texts, &chunks, row.data(), &context);
    const bool ok = state.info && !state.failed;
    png_destroy_write_struct(state.png ? &state.png : nullptr, state.info ? &state.info : nullptr);
    if (!ok) throw std::bad_alloc();
}

std::string DescribePng(const PngPicture& picture) {
    const std::string depth = std::to_string(picture.BitDepth) + "-bit";
    switch (picture.ColorType) {
    case PNG_COLOR_TYPE_GRAY: return depth + " grey";
    case PNG_COLOR_TYPE_GRAY_ALPHA: return depth + " grey with alpha";
    case PNG_COLOR_TYPE_RGB: return depth + " RGB";
    case PNG_COLOR_TYPE_RGB_ALPHA: return depth + " RGB with alpha";
    case PNG_COLOR_TYPE_PALETTE: return "palette (" + depth + " indices)";
    // Colour types outside the five listed are named by their number.
    default: return "colour type " + std::to_string(picture.ColorType);
    }
}

bool ReadPng(const std::vector<uint8_t>& file, PngPicture& picture, std::string& problem, bool decode,
             uint32_t rowLimit) {
    // Resetting first means a failure never leaves a previous picture's data behind.
    picture = PngPicture{};
    if (file.size() < 8 || png_sig_cmp(file.data(), 0, 8) != 0) {
        problem = "not a PNG file";
        return false;
    }
    DecodeState state;
    // Passing the state as libpng's error pointer is what lets RecordError store the reason.
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, RecordError, WarnNothing);
    if (state.png) state.info = png_create_info_struct(state.png);
    if (!state.info) {
        png_destroy_read_struct(state.png ? &state.png : nullptr, nullptr, nullptr);
        throw std::bad_alloc();
    }
    ReadContext context{&file, 0};
    // Held here rather than in DecodeWithLibpng, so a jump leaves no vector unfreed on the jumping
    // frame.
    std::vector<png_bytep> rowPointers;
    const DecodeResult result = DecodeWithLibpng(&state, &context, &picture, decode, rowLimit, &rowPointers);
    png_destroy_read_struct(&state.png, &state.info, nullptr);
    if (result == kDecoded) return true;
    // The samples are released on failure. Width and height stay, because the messages below quote
    // them.
    picture.Samples.clear();
    picture.Samples.shrink_to_fit();
    const std::string size = std::to_string(picture.Width) + " x " + std::to_string(picture.Height) + " pixels";
    switch (result) {
    case kTooLarge: problem = "too large: " + size; break;
    case kBeyondTheFile:
        problem = "damaged PNG: " + size + " declared, more than its " + std::to_string(file.size()) +
                  " bytes can hold";
        break;
    // Reached for kLibpngError. The reason is whatever RecordError stored, for instance "file ends
    // early" from ReadBytes.
    default: problem = std::string("damaged PNG: ") + state.message; break;
    }
    return false;
}

} // namespace qn
