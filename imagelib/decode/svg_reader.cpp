// SVG through librsvg, rendered at its own size (its width and height, else its
// view box; or the smaller one a load into a box asks for) with cairo straight
// into the rows. The document is read from memory
// with no base location, so that librsvg loads nothing it refers to: no image,
// style sheet or included text from the disk or elsewhere (only data: URLs).
#include <librsvg/rsvg.h>

#include <cmath>
#include <cstring>
#include <string_view>

#include "imagelib/core/byte_order.h"
#include "imagelib/core/texts.h"
#include "imagelib/decode/library_support.h"

namespace imagelib::decode {
namespace {

// The largest rendering: 8192 on a side and 2^25 pixels (128 MiB of rows). A
// drawing's size costs nothing in its text, so this is the budget's place.
constexpr double kMaxSide = 8192;
constexpr double kMaxPixels = double(1 << 25);

using Handle = library::Owned<RsvgHandle, g_object_unref>;
using Stream = library::Owned<GInputStream, g_object_unref>;
using Error = library::Owned<GError, g_error_free>;
using Surface = library::Owned<cairo_surface_t, cairo_surface_destroy>;
using Context = library::Owned<cairo_t, cairo_destroy>;

bool StartsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// An XML document whose root is (or is declared as) svg: "<svg" near the start, or
// an XML declaration, comment or SVG doctype before it.
// Past the XML prolog (white space, the declaration, processing instructions,
// comments, a doctype with its internal subset) to the root element: an SVG's is
// <svg>, or <prefix:svg>. A head that ends inside the prolog is no SVG.
std::size_t AfterProlog(std::string_view text) {
    std::size_t at = 0;
    for (;;) {
        at = text.find_first_not_of(" \t\r\n", at);
        if (at == std::string_view::npos) return at;
        const std::string_view rest = text.substr(at);
        std::size_t end = std::string_view::npos;
        if (StartsWith(rest, "<?")) {
            end = rest.find("?>");
            if (end != std::string_view::npos) end += 2;
        } else if (StartsWith(rest, "<!--")) {
            end = rest.find("-->", 4);
            if (end != std::string_view::npos) end += 3;
        } else if (StartsWith(rest, "<!DOCTYPE")) {
            const std::size_t subset = rest.find_first_of("[>");
            end = subset != std::string_view::npos && rest[subset] == '[' ? rest.find("]", subset)
                                                                          : subset;
            if (end != std::string_view::npos) end = rest.find('>', end);
            if (end != std::string_view::npos) end += 1;
        } else {
            return at;
        }
        if (end == std::string_view::npos) return end;
        at += end;
    }
}

bool MatchesSvg(Bytes head) {
    std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (StartsWith(text, "\xEF\xBB\xBF")) text.remove_prefix(3);
    const std::size_t root = AfterProlog(text);
    if (root == std::string_view::npos || text[root] != '<') return false;
    std::string_view name = text.substr(root + 1);
    name = name.substr(0, name.find_first_of(" \t\r\n/>"));
    if (const std::size_t colon = name.find(':'); colon != std::string_view::npos)
        name.remove_prefix(colon + 1);
    return name == "svg";
}

// The parsed document. No base file: references to other files are refused.
Handle Parse(Bytes bytes) {
    const Stream stream(g_memory_input_stream_new_from_data(
        bytes.data(), static_cast<gssize>(bytes.size()), nullptr));
    if (!stream) return nullptr;
    GError* error = nullptr;
    Handle handle(rsvg_handle_new_from_stream_sync(stream.get(), /*base_file=*/nullptr,
                                                   RSVG_HANDLE_FLAGS_NONE, nullptr, &error));
    const Error owned(error);
    return error == nullptr ? std::move(handle) : nullptr;
}

// The size to render at, in whole pixels: the width and height, else the view box.
ReadOutcome RenderSize(RsvgHandle* handle, int32_t& width, int32_t& height) {
    double w = 0, h = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h)) {
        gboolean hasWidth = FALSE, hasHeight = FALSE, hasViewBox = FALSE;
        RsvgLength lengthW, lengthH;
        RsvgRectangle viewBox;
        rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &lengthW, &hasHeight, &lengthH,
                                             &hasViewBox, &viewBox);
        if (!hasViewBox) return ReadOutcome::Refuse(text::kSvgNoSize);
        w = viewBox.width;
        h = viewBox.height;
    }
    if (!(w > 0 && h > 0)) return ReadOutcome::Refuse(text::kSvgNoSize);  // also NaN
    w = std::ceil(w);
    h = std::ceil(h);
    if (w > kMaxSide || h > kMaxSide || w * h > kMaxPixels)
        return ReadOutcome::Refuse(text::kSvgTooLarge);
    width = static_cast<int32_t>(w);
    height = static_cast<int32_t>(h);
    return ReadOutcome::Done();
}

ReadOutcome SvgInfo(Bytes bytes, PictureInfo& info) {
    const Handle handle = Parse(bytes);
    if (!handle) return ReadOutcome::Refuse(text::kCorruptSvg);
    info.channels = 4;
    return RenderSize(handle.get(), info.width, info.height);
}

// cairo draws premultiplied native words 0xAARRGGBB, alpha to be divided out: the
// bytes B, G, R, A on a little-endian machine; elsewhere each word is stored so.
void CairoWordsToBgra(uint8_t* rows, int32_t pitch, int32_t width, int32_t height) {
    if constexpr (kLittleEndianMachine) return;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = rows + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t word;
            std::memcpy(&word, row + 4 * x, 4);  // a native word
            StoreLe32(row + 4 * x, word);
        }
    }
}

ReadOutcome SvgDecode(Bytes bytes, const PictureInfo& /*info*/, ImageTarget& target) {
    const Handle handle = Parse(bytes);
    if (!handle) return ReadOutcome::Refuse(text::kCorruptSvg);
    int32_t width = 0, height = 0;
    if (const ReadOutcome size = RenderSize(handle.get(), width, height);
        size.status != ReadStatus::Decoded)
        return size;
    // A drawing is sharp at any size: a target that reduces it has it drawn at the
    // reduced size (never larger than its own).
    if (target.reduceWidth > 0 && target.reduceHeight > 0 && target.reduceWidth <= width &&
        target.reduceHeight <= height) {
        width = target.reduceWidth;
        height = target.reduceHeight;
    }
    int32_t pitch = 0;
    uint8_t* rows = target.RowsWithRoom(width, height, &pitch);
    if (rows == nullptr) return ReadOutcome::Declined();
    for (int32_t y = 0; y < height; ++y)
        std::memset(rows + static_cast<std::ptrdiff_t>(y) * pitch, 0,
                    static_cast<std::size_t>(width) * 4);
    const Surface surface(
        cairo_image_surface_create_for_data(rows, CAIRO_FORMAT_ARGB32, width, height, pitch));
    const Context cairo(cairo_create(surface.get()));
    if (cairo_status(cairo.get()) != CAIRO_STATUS_SUCCESS)
        return ReadOutcome::Refuse(text::kOutOfMemory);
    const RsvgRectangle viewport{0, 0, double(width), double(height)};
    GError* error = nullptr;
    const bool drawn = rsvg_handle_render_document(handle.get(), cairo.get(), &viewport, &error);
    const Error owned(error);
    if (!drawn) return ReadOutcome::Refuse(text::kCorruptSvg);
    cairo_surface_flush(surface.get());
    CairoWordsToBgra(rows, pitch, width, height);
    library::UnpremultiplyRows(rows, pitch, width, height);
    return ReadOutcome::Done();
}

}  // namespace

// No budget: the text costs nothing for the size; the rendering limits above
// bound it instead.
extern const Reader kSvgReader{"svg", MatchesSvg, SvgInfo, SvgDecode, 0};

}  // namespace imagelib::decode
