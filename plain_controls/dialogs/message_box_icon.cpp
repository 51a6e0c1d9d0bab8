/*
 * Renders the message box icons pixel by pixel into a new square bitmap. SampleAt tests a point in
 * unit coordinates against the icon's shape and mark, and ColorsOf gives the two colours.
 * DrawMessageBoxIcon takes 16 sample points inside every pixel and averages their colours into the
 * pixel, so edges come out partly covered.
 */
#include "plain_controls/dialogs/message_box_icon.h"

#include <cmath>

#include "gfx/color.h"

namespace plat {

namespace {

// 4 x 4 = 16 samples per pixel, so coverage and alpha move in steps of 1/16.
constexpr int kSamples = 4;  // per side of a pixel

struct Sample {
    // Samples outside the shape add nothing to the pixel, which leaves the pixel transparent
    // there.
    bool shape = false;  // inside the disc or triangle
    // This is only read when shape is also set, because DrawMessageBoxIcon skips a sample outside
    // the shape before it looks at the mark.
    bool mark = false;   // inside the cross, "!" or "i" drawn on it
};

bool InDisc(double u, double v, double cu, double cv, double r) {
    return (u - cu) * (u - cu) + (v - cv) * (v - cv) <= r * r;
}

bool InBox(double u, double v, double left, double top, double right, double bottom) {
    return u >= left && u <= right && v >= top && v <= bottom;
}

// Which side of the line a->b the point lies on (positive: left, in screen coordinates).
double Side(double u, double v, double au, double av, double bu, double bv) {
    // This is the cross product of a->b with a->point. For the triangle's centre (0.5, 0.6)
    // against the edge from the apex to the bottom-left corner, it gives -0.48 * 0.56 - 0.9 * 0 =
    // -0.2688, so inside means <= 0.
    return (bu - au) * (v - av) - (bv - av) * (u - au);
}

// (u, v) in 0..1 across the icon.
Sample SampleAt(MessageBoxIcon icon, double u, double v) {
    switch (icon) {
        case MessageBoxIcon::kError: {
            const double du = u - 0.5, dv = v - 0.5;
            // This limits the strokes to a square of half-side 0.21, so the diagonals become a
            // cross of finite arms and not lines across the whole disc.
            const bool inArms = std::fabs(du) < 0.21 && std::fabs(dv) < 0.21;
            // |du - dv| / sqrt(2) is the distance from the diagonal du = dv, so each stroke is
            // 0.13 wide.
            const bool onDiagonal = std::fabs(du - dv) / std::sqrt(2.0) < 0.065 ||
                                    std::fabs(du + dv) / std::sqrt(2.0) < 0.065;
            return {InDisc(u, v, 0.5, 0.5, 0.48), inArms && onDiagonal};
        }
        case MessageBoxIcon::kWarning: {
            // Apex at the top, base at the bottom; the three sides wind the same way.
            const bool inside = Side(u, v, 0.5, 0.04, 0.02, 0.94) <= 0 &&
                                Side(u, v, 0.02, 0.94, 0.98, 0.94) <= 0 &&
                                Side(u, v, 0.98, 0.94, 0.5, 0.04) <= 0;
            const bool mark = InBox(u, v, 0.45, 0.32, 0.55, 0.66) || InDisc(u, v, 0.5, 0.78, 0.06);
            return {inside, mark};
        }
        case MessageBoxIcon::kInformation: {
            const bool mark = InDisc(u, v, 0.5, 0.27, 0.075) || InBox(u, v, 0.44, 0.41, 0.56, 0.77);
            return {InDisc(u, v, 0.5, 0.5, 0.48), mark};
        }
        case MessageBoxIcon::kNone:
            break;
    }
    return {};
}

struct Colors {
    gfx::Color shape;
    gfx::Color mark;
};

Colors ColorsOf(MessageBoxIcon icon) {
    switch (icon) {
        case MessageBoxIcon::kError:
            return {{204, 48, 48, 255}, {255, 255, 255, 255}};
        case MessageBoxIcon::kWarning:
            return {{236, 168, 30, 255}, {40, 36, 30, 255}};
        case MessageBoxIcon::kInformation:
            return {{38, 104, 200, 255}, {255, 255, 255, 255}};
        case MessageBoxIcon::kNone:
            break;
    }
    return {};
}

}  // namespace

BitmapPtr DrawMessageBoxIcon(MessageBoxIcon icon, int32_t size) {
    if (icon == MessageBoxIcon::kNone)
        return nullptr;
    BitmapPtr bitmap = CBitmap::Create(size, size);
    if (!bitmap)
        return nullptr;
    const Colors colors = ColorsOf(icon);
    // This is the distance in u or v between neighbouring samples. With size 32 it is 1/128, and
    // the first sample of pixel 0 lies at u = 0.5/128.
    const double step = 1.0 / (double(size) * kSamples);
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            int r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const double u = (x * kSamples + sx + 0.5) * step;
                    const double v = (y * kSamples + sy + 0.5) * step;
                    const Sample sample = SampleAt(icon, u, v);
                    if (!sample.shape)
                        continue;
                    const gfx::Color& c = sample.mark ? colors.mark : colors.shape;
                    r += c.r;
                    g += c.g;
                    b += c.b;
                    // Each covered sample counts as fully opaque. A pixel with 8 of its 16 samples
                    // covered gets alpha 2040/16 = 127.
                    a += 255;
                }
            }
            // Opaque samples summed and averaged give premultiplied values directly.
            constexpr int kCount = kSamples * kSamples;
            // The channels are stored as blue, green, red, alpha. The largest sum, 255 * 16 =
            // 4080, fits an int.
            uint8_t* p = bitmap->Pixel(x, y);
            p[0] = uint8_t(b / kCount);
            p[1] = uint8_t(g / kCount);
            p[2] = uint8_t(r / kCount);
            p[3] = uint8_t(a / kCount);
        }
    }
    return bitmap;
}

}  // namespace plat
