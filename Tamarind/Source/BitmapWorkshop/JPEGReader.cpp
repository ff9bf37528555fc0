// The streaming JPEG reader: libjpeg in buffered-image mode over a file that
// may still be growing. Every libjpeg call runs under Guarded, whose setjmp
// frame holds no C++ object, so a libjpeg error never jumps across one.

#include "BitmapWorkshop/BitmapWorkshop.h"
#include "BitmapWorkshop/ImageReaders.h"
#include "Core/Logger.h"
#include "WorkshopInternal.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>
#include <memory>
#include <vector>

namespace mirel::tm {

struct JPEGReader::Decoder {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr error;
    jpeg_source_mgr source;
    // Bytes that skip_input_data asked for beyond those present.
    uint64_t skip = 0;
    jmp_buf jump;
    // False once an error destroyed the decompressor.
    bool alive = false;
    // jpeg_finish_output suspended: the next output pass finishes it first.
    bool outputPending = false;
};

namespace {

using Decoder = JPEGReader::Decoder;

Decoder& DecoderOf(j_common_ptr cinfo) {
    return *static_cast<Decoder*>(cinfo->client_data);
}

// libjpeg callbacks, called on the reader's thread inside a Guarded step.
void OutputMessage(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX] = {};
    (*cinfo->err->format_message)(cinfo, text);
    TMLOG(LogInfo, text);
}

void ErrorExit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    Decoder& decoder = DecoderOf(cinfo);
    jpeg_destroy(cinfo);
    decoder.alive = false;
    std::longjmp(decoder.jump, 1);
}

// FreeImage's JPEG loader reads past markers that libjpeg does not know; the
// header check of what FreeImage loads does the same, to find the frame it finds.
void ErrorExitPastUnknownMarkers(j_common_ptr cinfo) {
    if (cinfo->err->msg_code != JERR_UNKNOWN_MARKER) ErrorExit(cinfo);
    (*cinfo->err->output_message)(cinfo);
}

// The embedded-JPEG check tries many offsets with one decompressor: an error
// ends the try and leaves the decompressor for the next, unlogged.
void ErrorExitQuietly(j_common_ptr cinfo) {
    if (cinfo->err->msg_code == JERR_UNKNOWN_MARKER) return;
    std::longjmp(DecoderOf(cinfo).jump, 1);
}

void OutputNothing(j_common_ptr) {}

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

// No more bytes now: suspends decoding until the file grows.
boolean FillInputBuffer(j_decompress_ptr) {
    return FALSE;
}

boolean ResyncToRestart(j_decompress_ptr, int) {
    return FALSE;
}

void SkipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr& source = *cinfo->src;
    if (size_t(count) <= source.bytes_in_buffer) {
        source.next_input_byte += count;
        source.bytes_in_buffer -= size_t(count);
        return;
    }
    DecoderOf(reinterpret_cast<j_common_ptr>(cinfo)).skip += uint64_t(count) - source.bytes_in_buffer;
    source.next_input_byte += source.bytes_in_buffer;
    source.bytes_in_buffer = 0;
}

// Runs one libjpeg step; false when libjpeg raised an error, which destroyed
// the decompressor. Nothing here or in `step` may own a C++ object.
template <class Step>
bool Guarded(Decoder& decoder, Step&& step) {
    if (!decoder.alive) return false;
    if (setjmp(decoder.jump)) return false;
    step();
    return true;
}

// Creates the decompressor with the error and source managers; false when
// libjpeg failed.
bool CreateDecoder(Decoder& d) {
    std::memset(&d.cinfo, 0, sizeof d.cinfo);
    d.cinfo.err = jpeg_std_error(&d.error);
    d.error.error_exit = &ErrorExit;
    d.error.output_message = &OutputMessage;
    d.cinfo.client_data = &d;
    d.alive = true;
    if (!Guarded(d, [&] { jpeg_create_decompress(&d.cinfo); })) return false;
    // A second ceiling behind the header check: libjpeg fails the image
    // rather than ask for more (its working rows need far less than the margin).
    d.cinfo.mem->max_memory_to_use = long(workshop::kMaxImageBytes + (uint64_t(16) << 20));
    d.source.next_input_byte = nullptr;
    d.source.bytes_in_buffer = 0;
    d.source.init_source = &InitSource;
    d.source.fill_input_buffer = &FillInputBuffer;
    d.source.skip_input_data = &SkipInputData;
    d.source.resync_to_restart = &ResyncToRestart;
    d.source.term_source = &TermSource;
    d.cinfo.src = &d.source;
    return true;
}

// The whole-image coefficient buffers that libjpeg asks for in buffered-image
// mode or for a multi-scan file: 64 coefficients of 2 bytes a block, each
// component's blocks rounded up to its sampling factors. Valid once
// jpeg_read_header has read the frame and scan headers.
uint64_t CoefficientBytes(const jpeg_decompress_struct& cinfo) {
    auto roundUp = [](uint64_t value, int factor) {
        const uint64_t f = factor > 0 ? uint64_t(factor) : 1;
        return (value + f - 1) / f * f;
    };
    uint64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        bytes += roundUp(c.width_in_blocks, c.h_samp_factor) * roundUp(c.height_in_blocks, c.v_samp_factor) *
                 DCTSIZE2 * sizeof(JCOEF);
    }
    return bytes;
}

// The claim of a header that jpeg_read_header has read.
bool HeaderFitsImageCap(const jpeg_decompress_struct& cinfo, const char* who) {
    return workshop::FitsImageCap(cinfo.image_width, cinfo.image_height, CoefficientBytes(cinfo), who);
}

}  // namespace

namespace workshop {

bool JpegFitsImageCap(const uint8_t* data, size_t size, const char* who) {
    // Held outside the setjmp frames of Guarded.
    std::unique_ptr<Decoder> decoder(new Decoder);
    Decoder& d = *decoder;
    if (!CreateDecoder(d)) return false;
    d.error.error_exit = &ErrorExitPastUnknownMarkers;
    d.source.next_input_byte = size ? data : nullptr;
    d.source.bytes_in_buffer = data ? size : 0;
    int result = JPEG_SUSPENDED;
    const bool read = Guarded(d, [&] { result = jpeg_read_header(&d.cinfo, TRUE); });
    const bool fits = read && result == JPEG_HEADER_OK && HeaderFitsImageCap(d.cinfo, who);
    if (d.alive) jpeg_destroy_decompress(&d.cinfo);
    return fits;
}

bool EmbeddedJpegsFitImageCap(const uint8_t* data, size_t size, const char* who) {
    // Held outside the setjmp frames of Guarded.
    std::unique_ptr<Decoder> decoder;
    bool fits = true;
    int32_t starts = 0;
    for (size_t at = 1; data && fits && at + 1 < size; ++at) {
        if (data[at] != 0xFF || data[at + 1] != 0xD8) continue;
        // Each start costs a walk over its markers: a file made of starts
        // would take time without bound, and no picture carries so many.
        if (++starts > kMaxEmbeddedJpegs) {
            TMLOG(LogError, who, ": more than ", kMaxEmbeddedJpegs, " embedded JPEG starts; not decoded");
            fits = false;
            break;
        }
        if (!decoder) {
            decoder.reset(new Decoder);
            if (!CreateDecoder(*decoder)) return false;
            decoder->error.error_exit = &ErrorExitQuietly;
            decoder->error.output_message = &OutputNothing;
        }
        Decoder& d = *decoder;
        d.skip = 0;
        d.source.next_input_byte = data + at;
        // A thumbnail lies inside one marker segment.
        d.source.bytes_in_buffer = std::min<size_t>(size - at, kMaxEmbeddedJpegBytes);
        int result = JPEG_SUSPENDED;
        const bool read = Guarded(d, [&] { result = jpeg_read_header(&d.cinfo, TRUE); });
        fits = !read || result != JPEG_HEADER_OK || HeaderFitsImageCap(d.cinfo, who);
        jpeg_abort_decompress(&d.cinfo);
    }
    if (decoder) jpeg_destroy_decompress(&decoder->cinfo);
    return fits;
}

}  // namespace workshop

JPEGReader::JPEGReader(const shared_ptr<FileInMemory>& file) : m_File(file), m_Decoder(new Decoder) {
    if (CreateDecoder(*m_Decoder)) ReadHeader();
}

JPEGReader::~JPEGReader() {
    if (m_Decoder->alive) jpeg_destroy_decompress(&m_Decoder->cinfo);
}

bool JPEGReader::FeedInput() {
    const uint8_t* data = m_File ? m_File->GetData() : nullptr;
    const uint64_t size = data ? m_File->GetSize() : 0;
    jpeg_source_mgr& source = m_Decoder->source;
    // Past the end (a skip beyond the bytes so far): feed nothing, libjpeg suspends.
    m_Fed = size > m_Consumed ? size - m_Consumed : 0;
    source.next_input_byte = m_Fed ? data + m_Consumed : nullptr;
    source.bytes_in_buffer = size_t(m_Fed);
    return size >= m_Consumed;
}

void JPEGReader::TakeConsumed() {
    m_Consumed += (m_Fed - m_Decoder->source.bytes_in_buffer) + m_Decoder->skip;
    m_Decoder->skip = 0;
    m_Fed = 0;
}

bool JPEGReader::ReadHeader() {
    if (m_HeaderRead) return true;
    Decoder& d = *m_Decoder;
    if (!d.alive || !FeedInput()) return false;
    int result = JPEG_SUSPENDED;
    const bool ok = Guarded(d, [&] { result = jpeg_read_header(&d.cinfo, TRUE); });
    if (!ok) return false;
    TakeConsumed();
    if (result != JPEG_HEADER_OK) return false;
    // Refused before libjpeg asks for anything of the image's size.
    if (!HeaderFitsImageCap(d.cinfo, "Jpeg")) {
        jpeg_destroy_decompress(&d.cinfo);
        d.alive = false;
        return false;
    }
    // Colour comes out as red, green, blue and 255 straight from libjpeg's
    // colour conversion (libjpeg-turbo's RGBX): a progressive picture is
    // decoded again for every scan shown.
    if (d.cinfo.out_color_space == JCS_RGB) d.cinfo.out_color_space = JCS_EXT_RGBX;
    if (!Guarded(d, [&] { jpeg_calc_output_dimensions(&d.cinfo); })) return false;

    const uint32_t width = d.cinfo.output_width, height = d.cinfo.output_height;
    PixelFormat format;
    uint32_t rowBytes = 0;
    if (d.cinfo.out_color_space == JCS_GRAYSCALE && d.cinfo.output_components == 1) {
        format = SPF_A8;
        rowBytes = width;
    } else if (d.cinfo.out_color_space == JCS_EXT_RGBX && d.cinfo.output_components == 4) {
        format = SPF_R8G8B8X8;
        rowBytes = 4 * width;
    } else {
        TMLOG(LogError, "Jpeg: unsupported colour space ", int(d.cinfo.out_color_space));
    }
    uint32_t dataSize = 0;
    if (!workshop::FitDataSize(width, height, format, dataSize, "Jpeg")) {
        jpeg_destroy_decompress(&d.cinfo);
        d.alive = false;
        return false;
    }
    m_Width = m_StoredWidth = width;
    m_Height = m_StoredHeight = height;
    m_PixelFormat = format;
    m_Stride = uint32_t(GetRowStride(width, format));
    m_RowBytes = rowBytes;
    m_DataSize = dataSize;
    m_HeaderRead = true;
    d.cinfo.buffered_image = TRUE;
    return true;
}

int32_t JPEGReader::GetAvailableScans() {
    if (!ReadHeader()) return 0;
    Decoder& d = *m_Decoder;
    if (!m_DecompressStarted) {
        FeedInput();
        if (!Guarded(d, [&] { jpeg_start_decompress(&d.cinfo); })) return 0;
        TakeConsumed();
        m_DecompressStarted = true;
    }
    FeedInput();
    const bool ok = Guarded(d, [&] {
        int result;
        do {
            result = jpeg_consume_input(&d.cinfo);
        } while (result != JPEG_SUSPENDED && result != JPEG_REACHED_EOI);
    });
    if (!ok) return 0;
    TakeConsumed();
    const int scan = d.cinfo.input_scan_number;
    return jpeg_input_complete(&d.cinfo) ? scan : scan - 1;
}

bool JPEGReader::ReadBuffer(void* destination, uint32_t size) {
    const int32_t scans = GetAvailableScans();
    if (scans <= 0) {
        TMLOG(LogError, "Jpeg: no available scans");
        return false;
    }
    if (!destination || m_PixelFormat.GetFormat() == SPF_UNKNOWN) return false;
    Decoder& d = *m_Decoder;
    // A row that does not fit whole goes through this and is cut at `size`.
    std::vector<uint8_t> partialRow(m_Stride);
    auto* out = static_cast<uint8_t*>(destination);
    const uint32_t height = m_Height, stride = m_Stride;
    bool rowFailed = false;
    FeedInput();
    const bool ok = Guarded(d, [&] {
        if (d.outputPending && !jpeg_finish_output(&d.cinfo)) return;
        d.outputPending = false;
        jpeg_start_output(&d.cinfo, scans);
        uint64_t left = size;
        for (uint32_t y = 0; y < height && left > 0; ++y) {
            const bool whole = left >= stride;
            uint8_t* row = whole ? out + uint64_t(y) * stride : partialRow.data();
            JSAMPROW rows[1] = {row};
            if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) {
                rowFailed = true;
                break;
            }
            if (!whole) std::memcpy(out + uint64_t(y) * stride, row, size_t(left));
            left -= whole ? stride : left;
        }
        d.outputPending = !jpeg_finish_output(&d.cinfo);
    });
    if (ok) TakeConsumed();
    if (rowFailed) TMLOG(LogError, "Jpeg: unable to read scan line");
    return ok && !rowFailed;
}

}  // namespace mirel::tm
