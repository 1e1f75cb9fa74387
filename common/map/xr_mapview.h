// XrMapView: the projection of a map onto the map window. World coordinates
// are map units with y growing northwards, screen coordinates pixels with y
// growing downwards. Flat conversions are integer fixed point with 19
// fraction bits; the perspective (3D) view looks at the centre from an eye
// behind and above it.
//
// World rectangles are handed out and taken as boxes the way geometry
// storages take them: XrRectangle with left/right the x range and
// top/bottom the smallest/largest y.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/geometry/xr_point.h"

class XrMap;
struct XrDCHandleRec;

// A 64-bit product (sum) >> 19 rounded half up, truncated to 32 bits.
inline int fixed_round(std::int64_t product)
{
    return static_cast<int>(
        static_cast<std::uint32_t>(static_cast<std::uint64_t>((product >> 19) + ((product >> 18) & 1))));
}
// (a * b) >> 19 rounded half up, truncated to 32 bits.
inline int fixed_mul(std::int64_t a, std::int64_t b) { return fixed_round(a * b); }
// (a * b + c * d) >> 19 rounded half up, summed in 64 bits.
inline int fixed_mul_add(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d)
{
    return fixed_round(a * b + c * d);
}

class XrMapView {
public:
    static constexpr int FIXED_SHIFT = 19;
    static_assert(FIXED_SHIFT == 19, "fixed_round shifts by 19");
    // Height above the ground at which points and texts are projected.
    static constexpr int POINT_HEIGHT = 150;
    static constexpr int TEXT_HEIGHT = 147;
    // Scale values from which the view is always north-up.
    static constexpr std::uint32_t NORTH_UP_SCALE = 250000;

    explicit XrMapView(XrMap* map = nullptr);
    virtual ~XrMapView() = default;
    XrMapView(const XrMapView&) = delete;
    XrMapView& operator=(const XrMapView&) = delete;

    // Attaches the map and takes its data extent (get_data_extent) as the
    // limits, so that the view can follow the car wherever the map has
    // roads, not only over its areas and water.
    void set_map(XrMap* map);
    XrMap* get_map() const { return map; }
    // The union of the data boxes of the layers "a7" and "wa"; false when
    // there is neither.
    bool get_map_extent(XrRectangle& out) const;
    // The map extent joined with the data box of the road layer ("road");
    // false without a map extent (no limits then, whatever the roads).
    bool get_data_extent(XrRectangle& out) const;
    // A box of zero area means no limits.
    void set_limits(const XrRectangle& box) { limits = box; }
    const XrRectangle& get_limits() const { return limits; }
    bool is_inside_limits(const XrPoint& p) const;

    void set_scale_reference(int units, int pixels);
    void set_default_scale_reference();
    void set_visible_rect(const XrRectangle& rect) { visible_rect = rect; }
    const XrRectangle& get_visible_rect() const { return visible_rect; }
    void set_3d_parameters(int eye_distance, int centre_height, int centre_from_bottom, int half_width, int ahead,
                           int behind);
    void set_tilt(int degrees) { tilt = degrees; }
    int get_tilt() const { return tilt; }
    void set_factor_3d(double value) { factor_3d = value; }
    double get_factor_3d() const { return factor_3d; }
    void set_heading_shift(bool value) { heading_shift = value; }
    bool get_heading_shift() const { return heading_shift; }
    void set_min_scale(std::uint32_t value) { min_scale = value; }
    void set_max_scale(std::uint32_t value) { max_scale = value; }
    std::uint32_t get_min_scale() const { return min_scale; }
    std::uint32_t get_max_scale() const { return max_scale; }
    // A world box used in place of the world rectangle for one draw; null
    // clears it.
    void set_override_rect(const XrRectangle* box);
    XrRectangle get_draw_rect() const;

    // Changes; each leaves the transform consistent. A null centre keeps
    // the current one. False (nothing changed) for a centre outside the limits.
    bool set_center_and_scale(const XrPoint* centre, std::uint32_t scale_value, bool no_shift);
    void set_rotation(int degrees);
    void set_screen_size(const XrSize& size);
    bool zoom_to_rect(const XrRectangle& box);
    bool zoom_to_rotated_rect(const XrRectangle& box, bool no_shift);
    bool zoom_to_points(const XrPoint& p1, const XrPoint& p2, const XrPoint& p3, const XrPoint& p4, bool no_shift);

    // Conversions; before the first fit the outputs are left alone.
    void world_to_screen(const XrPoint& world, XrPoint& screen);
    void world_to_screen_2d(int x, int y, int& sx, int& sy) const;
    void world_to_screen_2d_array(XrPoint* points, unsigned count) const;
    void world_to_screen_3d(int x, int y, int height, int& sx, int& sy) const
    {
        const std::int64_t dx = static_cast<std::int64_t>(x) - centre_x;
        const std::int64_t dy = static_cast<std::int64_t>(y) - centre_y;
        const int a = fixed_mul_add(dx, rot_cos, -dy, rot_sin);
        const int b = fixed_mul_add(dx, rot_sin, dy, rot_cos);
        const int yy = fixed_mul_add(height, tilt_cos, -static_cast<std::int64_t>(b), tilt_sin);
        const int z = fixed_mul_add(height, tilt_sin, b, tilt_cos);
        std::int64_t t = (static_cast<std::int64_t>(z) - 80) * 3;
        if (-static_cast<std::int64_t>(eye_distance) >= t)
            t = 10 - static_cast<std::int64_t>(eye_distance);
        const std::int64_t den = eye_distance + t;
        sx = clamp_to_int(quotient(static_cast<std::int64_t>(a) * eye_distance, den) + screen_offset_x);
        sy = clamp_to_int(quotient(static_cast<std::int64_t>(yy) * eye_distance, den) - screen_offset_y);
    }
    void screen_to_world_2d(int sx, int sy, int& x, int& y) const;
    void screen_to_world_3d(int sx, int sy, int height, int& x, int& y) const;
    int pixels_to_world(int pixels) const;
    int world_to_pixels(int units) const;

    // Perspective helpers for the layers (after update_3d).
    int to_camera_space(XrPoint* points, int count) const;
    void zclip(const XrPoint& p1, const XrPoint& p2, int& x, int& depth) const;
    void project_camera_point(int x, int depth, int height, int& sx, int& sy) const
    {
        finish_camera_projection(start_camera_projection(x, depth, height), sx, sy);
    }
    // A camera point's projection before its divisions: the screen point
    // is (x_num / den + offset x, y_num / den - offset y), each quotient
    // truncated.
    struct XrCameraProjection {
        std::int64_t x_num = 0;
        std::int64_t y_num = 0;
        std::int64_t den = 0;
    };
    XrCameraProjection start_camera_projection(int x, int depth, int height) const
    {
        const std::int64_t b = depth / 3 + 80;
        const int yy = fixed_mul_add(height, tilt_cos, -b, tilt_sin);
        const int z = fixed_mul_add(height, tilt_sin, b, tilt_cos);
        XrCameraProjection p;
        p.x_num = static_cast<std::int64_t>(x) * eye_distance;
        p.y_num = static_cast<std::int64_t>(yy) * eye_distance;
        p.den = eye_distance + (static_cast<std::int64_t>(z) - 80) * 3 + 10;
        return p;
    }
    void finish_camera_projection(const XrCameraProjection& p, int& sx, int& sy) const
    {
        sx = clamp_to_int(quotient(p.x_num, p.den) + screen_offset_x);
        sy = clamp_to_int(quotient(p.y_num, p.den) - screen_offset_y);
    }
    // Screen sides (OUTSIDE_LEFT ...) beyond which a projected point surely
    // lies by more than a margin, told without dividing: the bounds of a
    // screen worked out once (camera_screen_bounds), then a point's sides
    // (camera_projection_outside); 0 when it may lie within them or the
    // sums are too large to tell.
    static constexpr unsigned OUTSIDE_LEFT = 1, OUTSIDE_RIGHT = 2, OUTSIDE_ABOVE = 4, OUTSIDE_BELOW = 8;
    struct XrCameraScreenBounds {
        // x_num / den <= left (the quotient truncates toward zero, so past
        // an integer bound it stays past it): the point lies left of the
        // screen by more than the margin; and so on.
        std::int64_t left = 0, right = 0, above = 0, below = 0;
        bool usable = false;
    };
    XrCameraScreenBounds camera_screen_bounds(const XrSize& screen, int margin) const
    {
        XrCameraScreenBounds b;
        b.left = -static_cast<std::int64_t>(margin) - 1 - screen_offset_x;
        b.right = static_cast<std::int64_t>(screen.width) + margin + 1 - screen_offset_x;
        b.above = static_cast<std::int64_t>(screen_offset_y) - margin - 1;
        b.below = static_cast<std::int64_t>(screen.height) + margin + 1 + screen_offset_y;
        // Products with a denominator up to 2^33 stay within 64 bits.
        constexpr std::int64_t limit = std::int64_t{1} << 29;
        b.usable = std::max({-b.left, b.right, std::abs(b.above), std::abs(b.below)}) < limit;
        return b;
    }
    static unsigned camera_projection_outside(const XrCameraProjection& p, const XrCameraScreenBounds& b)
    {
        if (!b.usable || p.den <= 0 || p.den > (std::int64_t{1} << 33))
            return 0;
        unsigned out = 0;
        if (p.x_num <= b.left * p.den)
            out |= OUTSIDE_LEFT;
        else if (p.x_num >= b.right * p.den)
            out |= OUTSIDE_RIGHT;
        if (p.y_num <= b.above * p.den)
            out |= OUTSIDE_ABOVE;
        else if (p.y_num >= b.below * p.den)
            out |= OUTSIDE_BELOW;
        return out;
    }
    void project_3d_clipped(int x, int y, int height, const XrPoint* previous, int& sx, int& sy) const;
    void update_3d();

    // Draws the map (when there is one) for a pass; in 3D updates the
    // perspective first.
    void draw(XrDCHandleRec* dc, void* unused, int pass, int first, int end);
    void notify_draw(XrDCHandleRec* dc);

    // Getters.
    int get_screen_width() const { return screen_width; }
    int get_screen_height() const { return screen_height; }
    int get_extent_width() const { return extent_width; }
    int get_extent_height() const { return extent_height; }
    XrRectangle get_world_rect() const { return XrRectangle(left, bottom, right, top); }
    XrRectangle get_world_rect_3d() const { return XrRectangle(left_3d, bottom_3d, right_3d, top_3d); }
    XrPoint get_centre() const { return XrPoint(centre_x, centre_y); }
    XrPoint get_visual_centre() const { return XrPoint(visual_centre_x, visual_centre_y); }
    double get_pixels_per_unit() const { return pixels_per_unit; }
    int get_transform_a() const { return transform_a; }
    int get_transform_b() const { return transform_b; }
    int get_rotation() const { return rotation; }
    std::uint32_t get_scale_value() const { return scale_value; }
    int get_scale_base() const { return scale_base; }
    int get_reference_units() const { return reference_units; }
    int get_reference_pixels() const { return reference_pixels; }
    int get_eye_distance() const { return eye_distance; }
    int get_screen_offset_x() const { return screen_offset_x; }
    int get_screen_offset_y() const { return screen_offset_y; }
    XrPoint get_forward() const { return XrPoint(forward_x, forward_y); }
    bool is_3d() const;

    // Screen boxes of the texts an overlay writes at fixed places over the
    // map (the route layer's speed, the street beside its box): the map's
    // labels keep out of them. Set by the overlay as it draws; the labels
    // of the next frame read them.
    void set_label_keep_out(const std::vector<XrRectangle>& boxes) { label_keep_out = boxes; }
    const std::vector<XrRectangle>& get_label_keep_out() const { return label_keep_out; }
    // The box (left <= right, top <= bottom) meets a kept-out box.
    bool is_label_kept_out(const XrRectangle& box) const
    {
        for (const XrRectangle& k : label_keep_out)
            if (box.left < k.right && k.left < box.right && box.top < k.bottom && k.top < box.bottom)
                return true;
        return false;
    }

private:
    // a / b truncated toward zero, 0 for b == 0; in 32 bits when both fit.
    static std::int64_t quotient(std::int64_t a, std::int64_t b)
    {
        if (b == 0)
            return 0;
        if (a > INT32_MIN && a <= INT32_MAX && b >= INT32_MIN && b <= INT32_MAX)
            return static_cast<std::int32_t>(a) / static_cast<std::int32_t>(b);
        return a / b;
    }
    static int clamp_to_int(std::int64_t v)
    {
        return static_cast<int>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    }
    // World units shown by the extent at a scale value (double arithmetic).
    double scale_to_world(std::uint32_t scale, int extent) const;
    // The scale reference in force: the configured one, else the default.
    void reference(double& units, double& pixels) const;
    void fit_rect(std::int64_t dx, std::int64_t dy);
    void update(std::int64_t l, std::int64_t b, std::int64_t r, std::int64_t t);
    void update_around(const XrPoint& centre, std::int64_t w, std::int64_t h);
    void shift_centre(XrPoint& p) const;
    void compute_extent();

    XrMap* map;
    int reference_units = 0;
    int reference_pixels = 0;
    int scale_base = 1000;
    int screen_width = 0;
    int screen_height = 0;
    int extent_width = 0;
    int extent_height = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
    int top = 0;
    bool override_rect_set = false;
    XrRectangle override_rect;
    XrRectangle visible_rect;
    int centre_x = 0;
    int centre_y = 0;
    int visual_centre_x = 0;
    int visual_centre_y = 0;
    double pixels_per_unit = 0;
    int transform_a = 0;
    int transform_b = 0;
    std::int16_t rotation = 0;
    std::uint32_t scale_value = 0;
    std::uint32_t min_scale = 0;
    std::uint32_t max_scale = 0;
    bool in_scale_correction = false;
    int eye_distance = 0;
    int screen_offset_x = 0;
    int screen_offset_y = 0;
    int centre_height = 0;
    int centre_from_bottom = 0;
    int rot_sin = 0;
    int rot_cos = 0;
    int tilt_sin = 0;
    int tilt_cos = 0;
    int half_width = 0;
    int ahead = 0;
    int behind = 0;
    int forward_x = 0;
    int forward_y = 0;
    int left_3d = 0;
    int bottom_3d = 0;
    int right_3d = 0;
    int top_3d = 0;
    double factor_3d = 1.0;
    XrRectangle limits;
    bool heading_shift = false;
    int tilt = 0;
    std::vector<XrRectangle> label_keep_out;
};
