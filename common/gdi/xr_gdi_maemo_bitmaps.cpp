// XrGDI on GDK 2 and GdkPixbuf: bitmaps, loaded from MBM and image files,
// drawn through masks and read back.
#include "common/gdi/xr_gdi.h"
#include "common/gdi/xr_drawrecord.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "common/gdi/xr_gdi_decode.h"
#include "common/gdi/xr_mbm.h"

using namespace xr_gdi_maemo;

namespace {

// Stands for an MBM bitmap of an unsupported colour depth.
XrBitmapHandleRec g_unsupported_bitmap = {nullptr, nullptr, nullptr, nullptr, nullptr};

// The pictures with alpha drawn so far, each as a surface of the X server
// (premultiplied, as cairo uploads a picture to blend it): a picture drawn
// in every frame is sent to the server once, not in each frame. A copy is
// made again when its bitmap's picture is another one, and let go with its
// bitmap.
struct XrServerPicture {
    const GdkPixbuf* pixbuf = nullptr;
    cairo_surface_t* surface = nullptr;
};
std::unordered_map<const XrBitmapHandleRec*, XrServerPicture>& server_pictures()
{
    static std::unordered_map<const XrBitmapHandleRec*, XrServerPicture> pictures;
    return pictures;
}

void forget_server_picture(const XrBitmapHandleRec* bitmap)
{
    auto& pictures = server_pictures();
    auto it = pictures.find(bitmap);
    if (it == pictures.end())
        return;
    cairo_surface_destroy(it->second.surface);
    pictures.erase(it);
}

// The server's copy of bitmap's picture for drawing through cr (made now
// when there is none yet or the picture changed); null when cairo cannot
// make one.
cairo_surface_t* server_picture(cairo_t* cr, const XrBitmapHandleRec* bitmap, int width, int height)
{
    XrServerPicture& held = server_pictures()[bitmap];
    if (held.surface != nullptr && held.pixbuf == bitmap->pixbuf)
        return held.surface;
    if (held.surface != nullptr)
        cairo_surface_destroy(held.surface);
    held = XrServerPicture{};
    cairo_surface_t* copy = cairo_surface_create_similar(cairo_get_target(cr), CAIRO_CONTENT_COLOR_ALPHA, width, height);
    if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(copy);
        return nullptr;
    }
    cairo_t* fill = cairo_create(copy);
    cairo_set_operator(fill, CAIRO_OPERATOR_SOURCE);
    gdk_cairo_set_source_pixbuf(fill, bitmap->pixbuf, 0, 0);
    cairo_paint(fill);
    cairo_destroy(fill);
    held.pixbuf = bitmap->pixbuf;
    held.surface = copy;
    return copy;
}

// A bitmap handle without pixels whose size record holds width x height.
XrBitmapHandleRec* xr_gdi_new_bitmap_handle(int width, int height)
{
    auto* bm = new XrBitmapHandleRec{new XrBitmapHeader(), nullptr, nullptr, nullptr, nullptr};
    bm->header->width = static_cast<std::uint32_t>(width);
    bm->header->height = static_cast<std::uint32_t>(height);
    return bm;
}

bool ends_with_jpg(const XrString& path)
{
    const int n = path.length();
    return n >= 4 && wide_strcmp(path.c_str_at(n - 4), L".jpg") == 0;
}

// A GDK 1-bit bitmap of rows of (width + 7) / 8 bytes, first pixel in the
// lowest bit; null for an empty size.
GdkBitmap* make_1bit_bitmap(const BYTE* bits, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    return gdk_bitmap_create_from_data(nullptr, reinterpret_cast<const gchar*>(bits), width, height);
}

// A whole image file through GdkPixbuf; null when unreadable.
GdkPixbuf* load_pixbuf(const TCHAR* path)
{
    XrByteArray utf8(64, 0);
    xr_gdi_to_utf8(path, -1, utf8);
    utf8.append_byte(0);
    return gdk_pixbuf_new_from_file(reinterpret_cast<const char*>(utf8.get_items()), nullptr);
}

} // namespace

// ---------------------------------------------------------------------------
// Bitmaps

XrBitmapHandleRec* XrGDI::unsupported_bitmap()
{
    return &g_unsupported_bitmap;
}

XrBitmapHandleRec* XrGDI::create_bitmap(XrDCHandleRec* dc, int width, int height)
{
    if (width <= 0 || height <= 0)
        return nullptr;
    XrBitmapHandleRec* bm = xr_gdi_new_bitmap_handle(width, height);
    bm->pixmap = gdk_pixmap_new(dc->drawable, width, height, -1);
    return bm;
}

namespace {

// Decodes a record into a handle: RGB pixels into its buffer, 1-bit ones
// into its mask. False, the handle unchanged, for a record that cannot be
// decoded or is not of the handle's size and depth.
bool take_pixels(XrBitmapHandleRec* bm, const BYTE* record)
{
    XrDecodedMbm decoded;
    const XrDecodedMbm::Kind kind = decode_mbm_record(record, decoded);
    if ((kind != XrDecodedMbm::Rgb && kind != XrDecodedMbm::Mono) || decoded.header.width != bm->header->width ||
        decoded.header.height != bm->header->height || decoded.header.bits_per_pixel != bm->header->bits_per_pixel)
        return false;
    *bm->header = decoded.header;
    if (kind == XrDecodedMbm::Rgb)
        bm->buffer = decoded.rgb.release();
    else
        bm->mask = make_1bit_bitmap(decoded.bits.get(), static_cast<int>(decoded.header.width),
                                    static_cast<int>(decoded.header.height));
    return true;
}

// Reads and decodes the pixels of a deferred handle and lets go of its
// file. On failure (the record gone, undecodable, or of another size or
// depth than when loaded) the handle is left empty (0 x 0).
bool decode_source(XrBitmapHandleRec* bm)
{
    const std::shared_ptr<const XrString> file = std::move(bm->source_file);
    const std::unique_ptr<BYTE[]> record(file != nullptr ? XrMbm::load(*file, bm->source_index) : nullptr);
    if (record != nullptr && take_pixels(bm, record.get()))
        return true;
    bm->header->width = 0;
    bm->header->height = 0;
    return false;
}

// The path of the file of a deferred load, shared with the bitmaps loaded
// before it from the same file (the loads of one file come together).
std::shared_ptr<const XrString> shared_path(const XrString& path)
{
    static std::mutex mutex;
    static std::weak_ptr<const XrString> last;
    const std::lock_guard<std::mutex> lock(mutex);
    std::shared_ptr<const XrString> shared = last.lock();
    if (shared == nullptr || *shared != path) {
        shared = std::make_shared<const XrString>(path);
        last = shared;
    }
    return shared;
}

// Bitmap number index of a ".jpg" (whole) or MBM file, its MBM pixels
// decoded now or left for decode_bitmap to read.
XrBitmapHandleRec* load_bitmap_handle(const TCHAR* path, int index, bool defer)
{
    const XrString name(path);
    if (ends_with_jpg(name)) {
        GdkPixbuf* pixbuf = load_pixbuf(name.c_str());
        if (pixbuf == nullptr)
            return nullptr;
        XrBitmapHandleRec* bm = xr_gdi_new_bitmap_handle(gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf));
        bm->pixbuf = pixbuf;
        return bm;
    }

    std::unique_ptr<BYTE[]> record(XrMbm::load(name, index));
    if (record == nullptr)
        return nullptr;
    XrBitmapHeader header;
    XrMbm::read_header(record.get(), header);
    if (!mbm_depth_decodable(header.bits_per_pixel))
        return XrGDI::unsupported_bitmap();
    XrBitmapHandleRec* bm = xr_gdi_new_bitmap_handle(static_cast<int>(header.width), static_cast<int>(header.height));
    *bm->header = header;
    if (defer) {
        bm->source_file = shared_path(name);
        bm->source_index = index;
        return bm;
    }
    if (!take_pixels(bm, record.get())) {
        XrGDI::delete_bitmap(bm);
        return nullptr;
    }
    return bm;
}

} // namespace

XrBitmapHandleRec* XrGDI::load_bitmap(const TCHAR* path, int index)
{
    return load_bitmap_handle(path, index, false);
}

XrBitmapHandleRec* XrGDI::load_bitmap_deferred(const TCHAR* path, int index)
{
    return load_bitmap_handle(path, index, true);
}

bool XrGDI::decode_bitmap(const XrBitmapHandleRec* bitmap)
{
    if (bitmap == nullptr || bitmap == &g_unsupported_bitmap)
        return false;
    // Decoding fills what the handle stands for; its owner sees the same picture.
    return bitmap->source_file == nullptr || decode_source(const_cast<XrBitmapHandleRec*>(bitmap));
}

bool XrGDI::read_bitmap_size(const TCHAR* path, int index, int& width, int& height)
{
    XrBitmapHeader header;
    if (!XrMbm::load_header(XrString(path), index, &header))
        return false;
    width = static_cast<int>(header.width);
    height = static_cast<int>(header.height);
    return true;
}

bool XrGDI::load_image_file(const TCHAR* path, XrBitmapHandleRec*& image, XrBitmapHandleRec*& mask)
{
    image = nullptr;
    mask = nullptr;
    GdkPixbuf* pixbuf = load_pixbuf(path);
    if (pixbuf == nullptr)
        return false;
    const int width = gdk_pixbuf_get_width(pixbuf), height = gdk_pixbuf_get_height(pixbuf);
    image = xr_gdi_new_bitmap_handle(width, height);
    image->pixbuf = pixbuf;
    // Drawn where the image's alpha is at least 50.
    mask = xr_gdi_new_bitmap_handle(width, height);
    mask->mask = gdk_pixmap_new(nullptr, width, height, 1);
    gdk_pixbuf_render_threshold_alpha(pixbuf, mask->mask, 0, 0, 0, 0, width, height, 50);
    return true;
}

void XrGDI::delete_bitmap(XrBitmapHandleRec* bitmap)
{
    if (bitmap == nullptr || bitmap == &g_unsupported_bitmap)
        return;
    forget_server_picture(bitmap);
    delete bitmap->header;
    delete[] bitmap->buffer;
    if (bitmap->mask != nullptr)
        g_object_unref(bitmap->mask);
    if (bitmap->pixmap != nullptr)
        g_object_unref(bitmap->pixmap);
    if (bitmap->pixbuf != nullptr)
        g_object_unref(bitmap->pixbuf);
    delete bitmap;
}

bool XrGDI::get_bitmap_size(const XrBitmapHandleRec* bitmap, int* width, int* height)
{
    if (bitmap == nullptr)
        return false;
    const bool known = bitmap != &g_unsupported_bitmap && bitmap->header != nullptr;
    if (width != nullptr)
        *width = known ? static_cast<int>(bitmap->header->width) : 0;
    if (height != nullptr)
        *height = known ? static_cast<int>(bitmap->header->height) : 0;
    return true;
}

void XrGDI::draw_bitmap_masked(XrDCHandleRec* dc, int left, int top, int right, int bottom,
                               XrBitmapHandleRec* bitmap, int sx, int sy, XrBitmapHandleRec* mask)
{
    if (!decode_bitmap(bitmap))
        return;
    // A mask that cannot be decoded draws nothing rather than everything.
    if (mask != nullptr && mask->source_file != nullptr && !decode_bitmap(mask))
        return;
    int bw = 0, bh = 0;
    get_bitmap_size(bitmap, &bw, &bh);
    if (bw <= 0 || bh <= 0)
        return;
    if (XrDrawRecord::recording(dc))
        XrDrawRecord::add_fill(dc, left, top, std::min(right, left + bw - sx), std::min(bottom, top + bh - sy));

    const XrRectangle saved_clip = dc->clip;
    const bool clipped = has_clip(saved_clip);
    if (clipped)
        gdk_gc_set_clip_rectangle(dc->gc, nullptr);

    // The destination's pixels under the bitmap, so that alpha blends over
    // them: bitmap pixel (sx, sy) lands on (left, top).
    XrDCHandleRec* mem = create_memory_dc(dc, bw, bh, 0, left - sx, top - sy);
    if (bitmap->buffer != nullptr) {
        gdk_draw_rgb_image(mem->drawable, mem->gc, 0, 0, bw, bh, GDK_RGB_DITHER_MAX, bitmap->buffer, bw * 3);
    } else if (bitmap->pixmap != nullptr) {
        gdk_draw_drawable(mem->drawable, mem->gc, bitmap->pixmap, 0, 0, 0, 0, bw, bh);
    } else if (bitmap->pixbuf != nullptr) {
        // Blended through cairo, whose upload buffers text drawing already
        // holds: GDK would keep a second set of scratch images of its own
        // for pictures with alpha.
        cairo_t* cr = gdk_cairo_create(mem->drawable);
        if (cairo_surface_t* picture = server_picture(cr, bitmap, bw, bh))
            cairo_set_source_surface(cr, picture, 0, 0);
        else
            gdk_cairo_set_source_pixbuf(cr, bitmap->pixbuf, 0, 0);
        cairo_rectangle(cr, 0, 0, bw, bh);
        cairo_fill(cr);
        cairo_destroy(cr);
    }

    if (mask != nullptr && mask != &g_unsupported_bitmap) {
        if (mask->mask == nullptr && mask->buffer != nullptr && mask->header != nullptr &&
            mask->header->width % 8 == 0) {
            // Drawn where the mask's red byte is 0.
            const int mw = static_cast<int>(mask->header->width), mh = static_cast<int>(mask->header->height);
            const int stride = mw / 8;
            const auto bits = std::make_unique<BYTE[]>(static_cast<size_t>(stride) * mh + 1);
            for (int y = 0; y < mh; ++y) {
                for (int x = 0; x < mw; ++x) {
                    if (mask->buffer[(static_cast<size_t>(y) * mw + x) * 3] == 0)
                        bits[y * stride + x / 8] |= static_cast<BYTE>(1 << (x % 8));
                }
            }
            mask->mask = make_1bit_bitmap(bits.get(), mw, mh);
        }
        if (mask->mask != nullptr) {
            gdk_gc_set_clip_mask(dc->gc, mask->mask);
            gdk_gc_set_clip_origin(dc->gc, left - sx, top - sy);
        }
    }

    if (clipped) {
        if (left < saved_clip.left) {
            sx += saved_clip.left - left;
            left = saved_clip.left;
        }
        if (top < saved_clip.top) {
            sy += saved_clip.top - top;
            top = saved_clip.top;
        }
        right = std::min(right, saved_clip.right);
        bottom = std::min(bottom, saved_clip.bottom);
    }
    if (left < right && top < bottom)
        bit_blt(dc, left, top, right, bottom, mem, sx, sy);

    gdk_gc_set_clip_mask(dc->gc, nullptr);
    gdk_gc_set_clip_origin(dc->gc, 0, 0);
    if (clipped)
        set_clip_rect(dc, saved_clip);
    delete_dc(mem);
}

void XrGDI::draw_to_bitmap(XrBitmapHandleRec* bm, int x, int y, int width, int height, XrDCHandleRec* dc, int sx,
                           int sy, void*)
{
    XR_ASSERT(bm->mask == 0);
    XR_ASSERT(bm->pixmap != 0);
    XR_ASSERT(bm->buffer == 0);
    if (width <= 0 || height <= 0)
        return;
    gdk_draw_drawable(bm->pixmap, dc->gc, dc->drawable, sx, sy, x, y, width, height);
}

GdkPixbuf* XrGDI::masked_bitmap_to_pixbuf(const XrBitmapHandleRec* bitmap, const XrBitmapHandleRec* mask, int x,
                                          int y, int width, int height)
{
    GdkPixbuf* rgb = bitmap_to_pixbuf(bitmap, x, y, width, height);
    if (rgb == nullptr)
        return nullptr;
    GdkPixbuf* out = gdk_pixbuf_add_alpha(rgb, FALSE, 0, 0, 0);
    g_object_unref(rgb);
    if (out == nullptr || mask == nullptr)
        return out;
    if (mask->source_file != nullptr)
        decode_bitmap(mask);
    const int out_stride = gdk_pixbuf_get_rowstride(out);
    guchar* p = gdk_pixbuf_get_pixels(out);
    if (mask->mask != nullptr) {
        // A 1-bit mask: drawn where its bit is set.
        gint mw = 0, mh = 0;
        gdk_drawable_get_size(mask->mask, &mw, &mh);
        const int w = std::min(width, mw - x), h = std::min(height, mh - y);
        GdkImage* bits = w > 0 && h > 0 && x >= 0 && y >= 0 ? gdk_drawable_get_image(mask->mask, x, y, w, h) : nullptr;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                p[row * out_stride + col * 4 + 3] =
                    bits != nullptr && row < h && col < w && gdk_image_get_pixel(bits, col, row) != 0 ? 255 : 0;
        if (bits != nullptr)
            g_object_unref(bits);
        return out;
    }
    GdkPixbuf* bits = bitmap_to_pixbuf(mask, x, y, width, height);
    if (bits == nullptr)
        return out;
    const int channels = gdk_pixbuf_get_n_channels(bits), stride = gdk_pixbuf_get_rowstride(bits);
    const guchar* m = gdk_pixbuf_get_pixels(bits);
    for (int row = 0; row < height; ++row)
        for (int col = 0; col < width; ++col)
            p[row * out_stride + col * 4 + 3] = m[row * stride + col * channels] == 0 ? 255 : 0;
    g_object_unref(bits);
    return out;
}

XrColorHandle XrGDI::get_bitmap_pixel(const XrBitmapHandleRec* bitmap, int x, int y)
{
    XR_ASSERT(bitmap != nullptr);
    if (bitmap->source_file != nullptr && !decode_bitmap(bitmap))
        return 0;
    if (bitmap->buffer != nullptr) {
        const int w = static_cast<int>(bitmap->header->width), h = static_cast<int>(bitmap->header->height);
        if (w <= 0 || h <= 0)
            return 0;
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        const BYTE* p = bitmap->buffer + (static_cast<size_t>(y) * w + x) * 3;
        return rgb(p[0], p[1], p[2]);
    }
    if (bitmap->pixbuf != nullptr) {
        const int w = gdk_pixbuf_get_width(bitmap->pixbuf), h = gdk_pixbuf_get_height(bitmap->pixbuf);
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        const guchar* p = gdk_pixbuf_get_pixels(bitmap->pixbuf) +
                          static_cast<size_t>(y) * gdk_pixbuf_get_rowstride(bitmap->pixbuf) +
                          static_cast<size_t>(x) * gdk_pixbuf_get_n_channels(bitmap->pixbuf);
        return rgb(p[0], p[1], p[2]);
    }
    XR_ASSERT(!"not bitmap to get_bitmap_pixel");
    return 0;
}

XrBitmapHandleRec* XrGDI::scale_bitmap(const XrBitmapHandleRec* bitmap, const XrBitmapHandleRec* mask, int width,
                                       int height)
{
    int bw = 0, bh = 0;
    if (width <= 0 || height <= 0 || !get_bitmap_size(bitmap, &bw, &bh) || bw <= 0 || bh <= 0)
        return nullptr;
    GdkPixbuf* whole = masked_bitmap_to_pixbuf(bitmap, mask, 0, 0, bw, bh);
    if (whole == nullptr)
        return nullptr;
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(whole, width, height, GDK_INTERP_BILINEAR);
    g_object_unref(whole);
    if (scaled == nullptr)
        return nullptr;
    XrBitmapHandleRec* out = xr_gdi_new_bitmap_handle(width, height);
    out->pixbuf = scaled;
    return out;
}

GdkPixbuf* XrGDI::bitmap_to_pixbuf(const XrBitmapHandleRec* bitmap, int x, int y, int width, int height)
{
    if (bitmap == nullptr || width <= 0 || height <= 0)
        return nullptr;
    decode_bitmap(bitmap);
    const bool alpha = bitmap->pixbuf != nullptr;
    GdkPixbuf* out = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, width, height);
    if (out == nullptr)
        return nullptr;
    gdk_pixbuf_fill(out, 0);
    const int out_channels = gdk_pixbuf_get_n_channels(out), out_stride = gdk_pixbuf_get_rowstride(out);
    guchar* out_pixels = gdk_pixbuf_get_pixels(out);

    const BYTE* src = nullptr;
    int src_w = 0, src_h = 0, src_channels = 3, src_stride = 0;
    if (bitmap->buffer != nullptr && bitmap->header != nullptr) {
        src = bitmap->buffer;
        src_w = static_cast<int>(bitmap->header->width);
        src_h = static_cast<int>(bitmap->header->height);
        src_stride = src_w * 3;
    } else if (bitmap->pixbuf != nullptr) {
        src = gdk_pixbuf_get_pixels(bitmap->pixbuf);
        src_w = gdk_pixbuf_get_width(bitmap->pixbuf);
        src_h = gdk_pixbuf_get_height(bitmap->pixbuf);
        src_channels = gdk_pixbuf_get_n_channels(bitmap->pixbuf);
        src_stride = gdk_pixbuf_get_rowstride(bitmap->pixbuf);
    }
    if (src == nullptr)
        return out;
    // Only the part of the area inside the bitmap is copied; the rest stays 0.
    for (int row = 0; row < height; ++row) {
        const long long sy = static_cast<long long>(y) + row;
        if (sy < 0 || sy >= src_h)
            continue;
        for (int col = 0; col < width; ++col) {
            const long long sx = static_cast<long long>(x) + col;
            if (sx < 0 || sx >= src_w)
                continue;
            const BYTE* s = src + sy * src_stride + sx * src_channels;
            guchar* d = out_pixels + static_cast<size_t>(row) * out_stride + static_cast<size_t>(col) * out_channels;
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if (out_channels == 4)
                d[3] = src_channels == 4 ? s[3] : 255;
        }
    }
    return out;
}
