/*
 * Replays the records of an enhanced or placeable Windows metafile onto a 24-bit picture.
 * decodeMetafile tells the formats apart by their leading bytes; playEmf or playWmf then checks
 * the header, sizes the Canvas, sets the Player's mapping and walks the records in file order.
 * Each record goes through its format's table to a handler, which either changes the Player's
 * state for the records after it or draws with that state. Handlers pass logical coordinates, the
 * Player maps them to pixels, and the Canvas clips them and counts the steps of fills and lines. A
 * malformed record throws, while a spent budget ends the replay and returns what is drawn so far.
 */
#include "graphics/Metafile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "common/Error.h"
#include "graphics/Bytes.h"
#include "graphics/BmpReader.h"

namespace velmora::graphics {

namespace {

[[noreturn]] void invalid()
{
    throw Error("Metafile is not valid");
}

// Embedded bitmaps larger than this are not drawn.
constexpr std::uint64_t kMaxPixels = kMetafileMaxPixels;
// Bounds on the work one file may cause, so that a forged file cannot keep the player busy:
// a number of records, and pixel and edge steps in proportion to the largest picture allowed
// (about a second's drawing at the default bound).
constexpr std::size_t kMaxRecords = 1u << 20;
constexpr std::uint64_t kMaxWork = 400'000'000;

// A limit of 1,000,000 pixels allows 64,000,000 steps; from 6,250,000 pixels up the fixed ceiling
// of 400,000,000 applies.
std::uint64_t workBudget(std::uint64_t maxPixels)
{
    return std::min(kMaxWork, maxPixels * 64);
}
// Player::map() clamps every device coordinate to this range, so the conversions from double to
// int in Canvas cannot overflow.
constexpr double kCoordinateLimit = 1 << 24;

// The casts here and in i32 bring the sign back: the bytes FF FF read as 65535 and come out as -1.
std::int32_t i16(std::string_view s, std::size_t at)
{
    return std::int16_t(u16(s, at));
}

std::int32_t i32(std::string_view s, std::size_t at)
{
    return std::int32_t(u32(s, at));
}

// Holds logical units or device pixels depending on the owner: readPoints() and Player::current
// deal in logical units, while stroke(), fill() and the Canvas take mapped pixels.
struct Point {
    double x = 0, y = 0;
};

// COLORREF (0x00BBGGRR) to 0x00RRGGBB.
std::uint32_t fromColorRef(std::uint32_t c)
{
    // Swaps the red and blue bytes and drops the top one: 0x000000FF, red as a COLORREF, becomes
    // 0x00FF0000.
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

// A white 24-bit picture with the few drawing operations the player needs.
class Canvas {
public:
    Canvas(int width, int height, std::uint64_t budget) : m_bitmap(width, height, 24), m_budget(budget) {}

    // Returned by mutable reference so that the play functions can move the picture out at the
    // end; nothing may be drawn on the canvas after that.
    Bitmap& bitmap() { return m_bitmap; }
    // Tested between rows and between records, not inside them, so a row or line already begun is
    // finished and the count may end somewhat above the budget.
    bool exhausted() const { return m_work > m_budget; }

    void setPixel(int x, int y, std::uint32_t c)
    {
        // Clipping here lets callers such as thinLine() walk a little outside the picture.
        if (x < 0 || y < 0 || x >= m_bitmap.width() || y >= m_bitmap.height())
            return;
        std::uint8_t* p = m_bitmap.scanLine(y) + 3 * std::size_t(x);
        // A pixel is stored blue first, so the low byte of 0x00RRGGBB goes to the lowest address.
        p[0] = std::uint8_t(c);
        p[1] = std::uint8_t(c >> 8);
        p[2] = std::uint8_t(c >> 16);
    }

    // Fills the polygon: a pixel is inside when its centre is (alternate: odd crossings;
    // winding: non-zero winding number).
    void fillPolygon(const std::vector<Point>& points, bool winding, std::uint32_t colour)
    {
        // Fewer than three points enclose nothing, and an empty list must not reach points[0]
        // below.
        if (points.size() < 3)
            return;
        double top = points[0].y, bottom = points[0].y;
        for (const Point& p : points) {
            top = std::min(top, p.y);
            bottom = std::max(bottom, p.y);
        }
        // Only rows inside the picture are visited; a polygon wholly above or below it leaves y0
        // greater than y1 and the loop does not run.
        const int y0 = std::max(0, int(std::floor(top)));
        const int y1 = std::min(m_bitmap.height() - 1, int(std::ceil(bottom)));
        std::vector<std::pair<double, int>> crossings;
        for (int y = y0; y <= y1 && !exhausted(); ++y) {
            const double cy = y + 0.5;
            crossings.clear();
            for (std::size_t i = 0; i < points.size(); ++i) {
                const Point& a = points[i];
                const Point& b = points[(i + 1) % points.size()];
                // An end exactly on the sampling line counts as above it for both edges that share
                // the point, so an outline passing through a vertex is crossed once and not twice.
                // Horizontal edges always fail the test, which keeps the division below from
                // dividing by zero.
                if ((a.y <= cy) == (b.y <= cy))
                    continue;
                // For the edge from (0, 0) to (10, 10), row 2 is sampled at 2.5 and crosses at x =
                // 2.5.
                const double x = a.x + (cy - a.y) * (b.x - a.x) / (b.y - a.y);
                crossings.emplace_back(x, b.y > a.y ? 1 : -1);
            }
            // Every edge is tested on every row, so the row is charged for all of them even when
            // nothing gets filled.
            m_work += points.size();
            std::sort(crossings.begin(), crossings.end());
            int wind = 0;
            for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
                // The state after a crossing holds up to the next one. For a square nested in
                // another of the same direction the winding count runs 1, 2, 1, 0 and fills
                // everything, while the alternate flag runs 1, 0, 1, 0 and leaves a hole.
                wind = winding ? wind + crossings[i].second : (wind ^ 1);
                if (wind == 0)
                    continue;
                span(y, crossings[i].first, crossings[i + 1].first, colour);
            }
        }
    }

    void line(Point a, Point b, double width, std::uint32_t colour)
    {
        // Pens of zero or negative width also come this way and give a line one pixel wide.
        if (width <= 1.5) {
            thinLine(int(std::floor(a.x)), int(std::floor(a.y)), int(std::floor(b.x)), int(std::floor(b.y)), colour);
            return;
        }
        // A wide line is the rectangle around the segment, with square ends.
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double length = std::hypot(dx, dy);
        const double h = width / 2;
        // (ux, uy) is half the width along the line. A segment of no length has no direction, so
        // it is taken as horizontal and becomes a square: width 4 gives a 4 by 4 block around the
        // point.
        const double ux = length > 0 ? dx / length * h : h, uy = length > 0 ? dy / length * h : 0;
        // With width 4, the segment from (0, 0) to (10, 0) gives corners (-2, 2), (12, 2), (12,
        // -2) and (-2, -2), so both ends reach half the width beyond their points.
        fillPolygon({{a.x - ux - uy, a.y - uy + ux},
                     {b.x + ux - uy, b.y + uy + ux},
                     {b.x + ux + uy, b.y + uy - ux},
                     {a.x - ux + uy, a.y - uy - ux}},
                    true, colour);
    }

private:
    // Fills the pixels whose centres lie from `from` up to but not including `to`: 2.5 to 5.5
    // covers pixels 2, 3 and 4. Two spans that share an edge therefore neither overlap nor leave a
    // gap.
    void span(int y, double from, double to, std::uint32_t colour)
    {
        const int x0 = std::max(0, int(std::ceil(from - 0.5)));
        const int x1 = std::min(m_bitmap.width() - 1, int(std::ceil(to - 0.5)) - 1);
        for (int x = x0; x <= x1; ++x)
            setPixel(x, y, colour);
        // Only visible pixels are counted; the test keeps an empty span's negative length from
        // turning into a huge unsigned number.
        m_work += x1 >= x0 ? std::uint64_t(x1 - x0 + 1) : 0;
    }

    void thinLine(int x0, int y0, int x1, int y1, std::uint32_t colour)
    {
        // Clip the walk to the picture (plus a margin) so that far-away points cost nothing.
        const int w = m_bitmap.width(), h = m_bitmap.height();
        // A segment with both ends beyond the same side cannot touch the picture.
        if ((x0 < 0 && x1 < 0) || (y0 < 0 && y1 < 0) || (x0 >= w && x1 >= w) || (y0 >= h && y1 >= h))
            return;
        const long long dx = std::llabs(static_cast<long long>(x1) - x0), sx = x0 < x1 ? 1 : -1;
        const long long dy = -std::llabs(static_cast<long long>(y1) - y0), sy = y0 < y1 ? 1 : -1;
        const long long steps = std::max(dx, -dy);
        // In a 100 by 100 picture, lines of more than 816 steps are cut first.
        if (std::uint64_t(steps) > 4 * std::uint64_t(w + h) + 16) {
            // Too long to walk pixel by pixel: cut it to the part near the picture (Liang-Barsky).
            const double fx = x1 - x0, fy = y1 - y0;
            // The part of the segment still kept, as fractions of the way from its first point to
            // its second; each border can only narrow it.
            double lo = 0, hi = 1;
            auto clip = [&](double p, double q) {
                // The segment runs parallel to this border, so it is either wholly inside (q not
                // negative) or wholly outside.
                if (p == 0)
                    return q >= 0;
                const double r = q / p;
                // Negative p means the segment enters across this border, which raises the start;
                // positive p means it leaves, which lowers the end. False is returned once nothing
                // is left between them.
                if (p < 0) {
                    if (r > hi)
                        return false;
                    lo = std::max(lo, r);
                } else {
                    if (r < lo)
                        return false;
                    hi = std::min(hi, r);
                }
                return true;
            };
            // The borders are -1 and the width or height. In a 100 by 100 picture, the line from
            // (-1000, 50) to (2000, 50) keeps the fractions 999/3000 to 1100/3000, that is x from
            // -1 to 100.
            if (!clip(-fx, x0 + 1.0) || !clip(fx, w - x0 + 0.0) || !clip(-fy, y0 + 1.0) || !clip(fy, h - y0 + 0.0))
                return;
            const int nx0 = int(std::lround(x0 + lo * fx)), ny0 = int(std::lround(y0 + lo * fy));
            const int nx1 = int(std::lround(x0 + hi * fx)), ny1 = int(std::lround(y0 + hi * fy));
            // The clipped part lies within a pixel of the picture: one more call walks it.
            thinLine(nx0, ny0, nx1, ny1, colour);
            // The inner call has already charged its own walk, and that walk is too short to be
            // cut again, so the recursion stops at one level.
            return;
        }
        // Bresenham's walk with dy held negative: err tells which axis to advance, and the loop
        // ends on exactly the second point.
        long long err = dx + dy, x = x0, y = y0;
        for (;;) {
            setPixel(int(x), int(y), colour);
            if (x == x1 && y == y1)
                break;
            // Both tests use the error from before the step, so both may hold and move diagonally:
            // (0, 0) to (4, 2) sets (0, 0), (1, 1), (2, 1), (3, 2) and (4, 2).
            const long long e2 = 2 * err;
            if (e2 >= dy) {
                err += dy;
                x += sx;
            }
            if (e2 <= dx) {
                err += dx;
                y += sy;
            }
        }
        m_work += std::uint64_t(steps) + 1;
    }

    Bitmap m_bitmap;
    std::uint64_t m_budget;
    std::uint64_t m_work = 0;
};

// ---- drawing state shared by both record formats ---------------------------------------------

enum class ObjectKind { None, Pen, Brush, Other };

// A plain value: selecting an object copies it into the player, so deleting or replacing its table
// slot later does not affect the current pen or brush. Kind None marks a free slot.
struct GdiObject {
    ObjectKind kind = ObjectKind::None;
    bool null = false; // PS_NULL pen, BS_NULL brush
    std::uint32_t colour = 0;
    double width = 0; // pens, in logical units
};

// Carries the drawing state from record to record. Points are mapped at the moment they are drawn,
// so a change of mapping affects later records only.
class Player {
public:
    explicit Player(Canvas& canvas) : m_canvas(canvas) {}

    // Logical to device mapping: device = (logical - windowOrg) * viewportExt / windowExt + viewportOrg,
    // then `offset` and `scale` place the recorded device space on the canvas.
    double windowOrgX = 0, windowOrgY = 0, windowExtX = 1, windowExtY = 1;
    double viewportOrgX = 0, viewportOrgY = 0, viewportExtX = 1, viewportExtY = 1;
    // Mapping mode and extents arrive in separate records, so the extents are stored whatever the
    // mode and map() reads them only while this is set.
    bool scaled = false; // MM_ANISOTROPIC / MM_ISOTROPIC, else one logical unit per device unit
    // The enhanced format sets the offset to its frame's corner; the placeable one leaves it at 0
    // and does all its placing through window and viewport.
    double offsetX = 0, offsetY = 0, scaleX = 1, scaleY = 1;
    bool winding = false;
    // Until a record selects something else, outlines are black and one pixel wide and shapes are
    // filled white.
    GdiObject pen{ObjectKind::Pen, false, 0, 0};
    GdiObject brush{ObjectKind::Brush, false, 0xFFFFFF, 0};
    // Kept in logical units, so it goes through whatever mapping is in force when the next line is
    // drawn.
    Point current;

    // With a window 1000 wide on a viewport of 200 pixels and all origins 0, x = 500 lands on
    // pixel 100. The viewport origin and offset apply in unscaled mode too.
    Point map(double x, double y) const
    {
        double dx = x - windowOrgX, dy = y - windowOrgY;
        if (scaled) {
            // An extent of 0 collapses the axis onto the viewport origin instead of dividing by
            // zero.
            dx = windowExtX != 0 ? dx * viewportExtX / windowExtX : 0;
            dy = windowExtY != 0 ? dy * viewportExtY / windowExtY : 0;
        }
        dx = (dx + viewportOrgX - offsetX) * scaleX;
        dy = (dy + viewportOrgY - offsetY) * scaleY;
        return {std::clamp(dx, -kCoordinateLimit, kCoordinateLimit),
                std::clamp(dy, -kCoordinateLimit, kCoordinateLimit)};
    }

    // Follows the horizontal scale alone, so a pen is equally wide in all directions: width 10
    // under a mapping of 1000 units to 200 pixels gives 2 pixels.
    double penWidth() const
    {
        double factor = std::abs(scaleX);
        if (scaled && windowExtX != 0)
            factor *= std::abs(viewportExtX / windowExtX);
        return std::min(pen.width * factor, 4096.0);
    }

    // Takes points already mapped to device pixels, as fill() does.
    void stroke(const std::vector<Point>& points, bool closed)
    {
        if (pen.null || points.empty())
            return;
        const double width = penWidth();
        for (std::size_t i = 0; i + 1 < points.size(); ++i)
            m_canvas.line(points[i], points[i + 1], width, pen.colour);
        // With two points the closing side would only retrace the line just drawn.
        if (closed && points.size() > 2)
            m_canvas.line(points.back(), points.front(), width, pen.colour);
    }

    void fill(const std::vector<Point>& points)
    {
        if (!brush.null)
            m_canvas.fillPolygon(points, winding, brush.colour);
    }

    void polygon(const std::vector<Point>& logical)
    {
        std::vector<Point> device;
        device.reserve(logical.size());
        for (const Point& p : logical)
            device.push_back(map(p.x, p.y));
        // Filled before it is outlined, so the pen's pixels lie on top of the brush's.
        fill(device);
        stroke(device, true);
    }

    void polyline(const std::vector<Point>& logical)
    {
        std::vector<Point> device;
        device.reserve(logical.size());
        for (const Point& p : logical)
            device.push_back(map(p.x, p.y));
        stroke(device, false);
    }

    void lineTo(double x, double y)
    {
        polyline({current, {x, y}});
        current = {x, y};
    }

    void rectangle(double left, double top, double right, double bottom)
    {
        // The outline runs inside the box, whose right and bottom edges are excluded.
        const Point a = map(left, top), b = map(right, bottom);
        // Corners may arrive in either order or be swapped by the mapping. For a box from 10 to
        // 20, x0 is 10 and x1 is 19: the fill covers pixels 10 to 19, and the outline runs through
        // the centres 10.5 and 19.5.
        const double x0 = std::min(a.x, b.x), x1 = std::max(a.x, b.x) - 1;
        const double y0 = std::min(a.y, b.y), y1 = std::max(a.y, b.y) - 1;
        const std::vector<Point> box = {{x0, y0}, {x1 + 1, y0}, {x1 + 1, y1 + 1}, {x0, y1 + 1}};
        fill(box);
        stroke({{x0 + 0.5, y0 + 0.5}, {x1 + 0.5, y0 + 0.5}, {x1 + 0.5, y1 + 0.5}, {x0 + 0.5, y1 + 0.5}}, true);
    }

    void ellipse(double left, double top, double right, double bottom)
    {
        const Point a = map(left, top), b = map(right, bottom);
        const double cx = (a.x + b.x) / 2, cy = (a.y + b.y) / 2;
        const double rx = std::abs(b.x - a.x) / 2, ry = std::abs(b.y - a.y) / 2;
        // The number of corners grows with the size: radii of 50 and 50 give 200, never fewer than
        // 16 or more than 720.
        const int steps = int(std::clamp((rx + ry) * 2, 16.0, 720.0));
        std::vector<Point> points;
        for (int i = 0; i < steps; ++i) {
            const double t = 2 * 3.14159265358979323846 * i / steps;
            points.push_back({cx + rx * std::cos(t), cy + ry * std::sin(t)});
        }
        fill(points);
        stroke(points, true);
    }

    // Copies `picture` onto the rectangle of device space given by two logical corners;
    // source coordinates count from the picture's top row.
    void drawPicture(const Bitmap& picture, double dx, double dy, double dw, double dh, int sx, int sy, int sw, int sh)
    {
        if (picture.empty())
            return;
        // The position is clamped before the size, because the size's upper bound is what remains
        // of the picture after it. A negative source size becomes 0 and draws nothing.
        sx = std::clamp(sx, 0, picture.width());
        sy = std::clamp(sy, 0, picture.height());
        sw = std::clamp(sw, 0, picture.width() - sx);
        sh = std::clamp(sh, 0, picture.height() - sy);
        if (sw == 0 || sh == 0)
            return;
        const Point a = map(dx, dy), b = map(dx + dw, dy + dh);
        const Bitmap& canvas = m_canvas.bitmap();
        const double left = std::min(a.x, b.x), right = std::max(a.x, b.x);
        const double top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
        // The same pixel centre rule as Canvas::span(), except that x1 and y1 are exclusive here.
        const int x0 = std::max(0, int(std::ceil(left - 0.5))),
                  x1 = std::min(canvas.width(), int(std::ceil(right - 0.5)));
        const int y0 = std::max(0, int(std::ceil(top - 0.5))),
                  y1 = std::min(canvas.height(), int(std::ceil(bottom - 0.5)));
        // Also keeps the divisions by width and height below from dividing by zero.
        if (right - left <= 0 || bottom - top <= 0)
            return;
        for (int y = y0; y < y1 && !m_canvas.exhausted(); ++y) {
            // How far down the destination this row's centre lies, from 0 to 1. With 4 source rows
            // on 8 pixels, row 3 gives 3.5 / 8, and times 4 that is 1.75, so source row 1 is
            // taken.
            double v = (y + 0.5 - top) / (bottom - top);
            // The mapped corners are upside down, so the picture is mirrored; the columns do the
            // same below.
            if (b.y < a.y)
                v = 1 - v;
            // A mirrored fraction can be exactly 1, which would select the row after the last
            // without the clamp.
            const int py = sy + std::clamp(int(v * sh), 0, sh - 1);
            for (int x = x0; x < x1; ++x) {
                double u = (x + 0.5 - left) / (right - left);
                if (b.x < a.x)
                    u = 1 - u;
                const int px = sx + std::clamp(int(u * sw), 0, sw - 1);
                m_canvas.setPixel(x, y, picture.pixel(px, py));
            }
        }
    }

    // Uses the colour it is given instead of the brush, and draws no outline.
    void fillRect(double dx, double dy, double dw, double dh, std::uint32_t colour)
    {
        const Point a = map(dx, dy), b = map(dx + dw, dy + dh);
        m_canvas.fillPolygon({{a.x, a.y}, {b.x, a.y}, {b.x, b.y}, {a.x, b.y}}, true, colour);
    }

    void box(bool rectangle, double left, double top, double right, double bottom)
    {
        // The parameter hides the method of the same name, hence the explicit this.
        if (rectangle)
            this->rectangle(left, top, right, bottom);
        else
            ellipse(left, top, right, bottom);
    }

    bool exhausted() const { return m_canvas.exhausted(); }

private:
    Canvas& m_canvas;
};

// The top bit, which marks a stock object in an enhanced record, is masked off here, so the index
// can be passed as it was read.
GdiObject stockObject(std::uint32_t index)
{
    switch (index & 0x7FFFFFFF) {
    case 0:
        return {ObjectKind::Brush, false, 0xFFFFFF, 0};
    case 1:
        return {ObjectKind::Brush, false, 0xC0C0C0, 0};
    case 2:
        return {ObjectKind::Brush, false, 0x808080, 0};
    case 3:
        return {ObjectKind::Brush, false, 0x404040, 0};
    case 4:
        return {ObjectKind::Brush, false, 0x000000, 0};
    case 5:
        return {ObjectKind::Brush, true, 0, 0};
    case 6:
        return {ObjectKind::Pen, false, 0xFFFFFF, 0};
    case 7:
        return {ObjectKind::Pen, false, 0x000000, 0};
    case 8:
        return {ObjectKind::Pen, true, 0, 0};
    default:
        // Kind None is ignored by select(), so an unlisted stock object leaves the current pen and
        // brush in place.
        return {};
    }
}

// Copies the object into the slot for its kind. Free slots and objects of kind Other change
// nothing.
void select(Player& player, const GdiObject& object)
{
    if (object.kind == ObjectKind::Pen)
        player.pen = object;
    else if (object.kind == ObjectKind::Brush)
        player.brush = object;
}

// A DIB whose header, colour table and bits are given, decoded by the BMP reader; an empty
// bitmap for anything the reader refuses or that is too large to draw.
Bitmap decodeDib(std::string_view info, std::string_view bits)
{
    if (info.size() < 12 || bits.empty())
        return Bitmap();
    // The BMP reader wants a whole file, so a 14-byte file header is put in front: the two
    // letters, the total size, four zero bytes and the offset of the bits. That offset is 54 for a
    // 40-byte header without a colour table.
    std::string file = "BM";
    auto put32 = [&file](std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            file += char(v >> (8 * i) & 0xFF);
    };
    const std::uint64_t total = 14 + std::uint64_t(info.size()) + bits.size();
    // The size field of the file header has only 32 bits.
    if (total > 0xFFFFFFFFu)
        return Bitmap();
    put32(std::uint32_t(total));
    put32(0);
    put32(std::uint32_t(14 + info.size()));
    file.append(info);
    file.append(bits);
    try {
        // The dimensions are read from the header alone first, so an oversized picture is turned
        // away before decodeBmp() is called.
        const BmpFormat f = parseBmpFormat(std::string_view(file).substr(0, kBmpHeadBytes), file.size());
        if (std::uint64_t(f.width) * std::uint64_t(f.height) > kMaxPixels)
            return Bitmap();
        return decodeBmp(file);
    } catch (const Error&) {
        // A bitmap the reader refuses is left out and the rest of the metafile is still played.
        return Bitmap();
    }
}

// The size of a packed DIB's header and colour table, or 0 when it cannot be one.
std::size_t packedDibHeaderSize(std::string_view dib)
{
    if (dib.size() < 12)
        return 0;
    const std::uint32_t headerSize = u32(dib, 0);
    // The old 12-byte header has colour entries of three bytes: at 8 bits per pixel, 256 of them
    // make 12 + 768 = 780 bytes.
    if (headerSize == 12) {
        const std::uint32_t bpp = u16(dib, 10);
        const std::size_t size = 12 + (bpp <= 8 ? std::size_t(3) << bpp : 0);
        return size <= dib.size() ? size : 0;
    }
    if (headerSize < 40 || headerSize > dib.size())
        return 0;
    const std::uint32_t bpp = u16(dib, 14), compression = u32(dib, 16), used = u32(dib, 32);
    std::uint64_t size = headerSize;
    // With the 40-byte header, the three colour masks of four bytes each follow it; longer headers
    // hold the masks themselves.
    if (compression == kBiBitfields && headerSize == 40)
        size += 12;
    // A count of 0, or one beyond what the depth can address, stands for the full table: 4 bits
    // per pixel gives 16 entries, so 40 + 64 = 104 bytes.
    if (bpp <= 8)
        size += 4 * std::uint64_t(used == 0 || used > (1u << bpp) ? (1u << bpp) : used);
    else
        size += 4 * std::uint64_t(std::min<std::uint32_t>(used, 256));
    // A result above 0 never exceeds the data, so the caller can split the DIB at it.
    return size <= dib.size() ? std::size_t(size) : 0;
}

// ---- records of both formats ------------------------------------------------------------------

void need(std::string_view r, std::size_t bytes)
{
    if (r.size() < bytes)
        invalid();
}

// Reads `count` x, y pairs starting at byte `at`, as 16-bit numbers when `small` is set and 32-bit
// ones otherwise.
std::vector<Point> readPoints(std::string_view r, std::size_t at, std::uint64_t count, bool small)
{
    const std::size_t size = small ? 4 : 8;
    // The count is held against the bytes left before any memory is reserved for it: a 36-byte
    // record read from byte 28 has room for two small points. The min() keeps a start beyond the
    // record's end from wrapping around.
    if (count > (r.size() - std::min(at, r.size())) / size)
        invalid();
    std::vector<Point> points;
    points.reserve(std::size_t(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = at + i * size;
        points.push_back(small ? Point{double(i16(r, p)), double(i16(r, p + 2))}
                               : Point{double(i32(r, p)), double(i32(r, p + 4))});
    }
    return points;
}

// Must run before the Canvas is made, since that allocates the pixels. The product is taken in
// floating point, where it cannot wrap; a picture exactly at the limit passes.
void checkPictureSize(double width, double height, std::uint64_t maxPixels)
{
    if (width * height > double(maxPixels))
        throw Error(pictureTooLarge(std::int64_t(width), std::int64_t(height)));
}

// Where a bitmap record puts its DIB: the destination in logical units, the source rectangle in
// the DIB's pixels, its y counted from the DIB's bottom row (`fromBottom`) or from its top, as
// the record gives it.
struct Blit {
    // A negative dw or dh puts the second corner before the first, which drawPicture() shows as a
    // mirrored picture.
    double dx = 0, dy = 0, dw = 0, dh = 0;
    int sx = 0, sy = 0, sw = 0, sh = 0;
    bool fromBottom = false;
};

// Every bitmap record of either format ends here.
void drawDib(Player& player, std::string_view info, std::string_view bits, const Blit& blit)
{
    // Decoded first because a source y counted from the bottom needs the picture's height: in a
    // DIB of 100 rows, sy 10 with sh 20 starts at row 70 from the top.
    const Bitmap picture = decodeDib(info, bits);
    // In 64 bits: the record's numbers may be anything, and a source row outside the DIB draws
    // nothing wherever it lies.
    const int sy =
        blit.fromBottom
            ? int(std::clamp<std::int64_t>(std::int64_t(picture.height()) - blit.sy - blit.sh, 0, picture.height()))
            : blit.sy;
    player.drawPicture(picture, blit.dx, blit.dy, blit.dw, blit.dh, blit.sx, sy, blit.sw, blit.sh);
}

// What a record handler plays on: the player and the file's table of pens and brushes.
struct PlayContext {
    Player& player;
    // Sized once from the file's header and never grown; records that name a slot beyond its end
    // are ignored.
    std::vector<GdiObject> objects;
};

// One entry of a format's record table: a record shorter than `minSize` is malformed. Records
// without an entry (text and everything else) are not drawn.
struct RecordHandler {
    std::uint32_t type;
    // Covers the fixed fields the handler reads, so handlers check for themselves only what
    // depends on counts or offsets inside the record.
    std::size_t minSize;
    // The type is passed along because one handler may serve several record types.
    void (*play)(PlayContext&, std::string_view record, std::uint32_t type);
};

// Types not in the table are passed over silently; a listed type whose record is too short throws.
template <std::size_t N>
void playRecord(const RecordHandler (&table)[N], PlayContext& context, std::uint32_t type, std::string_view r)
{
    for (const RecordHandler& handler : table) {
        if (handler.type == type) {
            need(r, handler.minSize);
            handler.play(context, r, type);
            return;
        }
    }
}

// ---- Enhanced metafiles ------------------------------------------------------------------------

void emfMapping(PlayContext& c, std::string_view r, std::uint32_t type)
{
    // The two pointer tables are in the order of the record types, so type 10 takes index 1, the
    // window origin. Only types 9 to 12 may be routed here.
    Player& p = c.player;
    // SETWINDOWEXTEX, SETWINDOWORGEX, SETVIEWPORTEXTEX, SETVIEWPORTORGEX
    double* const xs[] = {&p.windowExtX, &p.windowOrgX, &p.viewportExtX, &p.viewportOrgX};
    double* const ys[] = {&p.windowExtY, &p.windowOrgY, &p.viewportExtY, &p.viewportOrgY};
    *xs[type - 9] = i32(r, 8);
    *ys[type - 9] = i32(r, 12);
}

void emfMapMode(PlayContext& c, std::string_view r, std::uint32_t)
{
    // In every other mode a logical unit is one device unit, whatever extents have been recorded.
    c.player.scaled = u32(r, 8) == 7 || u32(r, 8) == 8; // MM_ISOTROPIC, MM_ANISOTROPIC
}

void emfFillMode(PlayContext& c, std::string_view r, std::uint32_t)
{
    c.player.winding = u32(r, 8) == 2;
}

void emfMoveTo(PlayContext& c, std::string_view r, std::uint32_t)
{
    c.player.current = {double(i32(r, 8)), double(i32(r, 12))};
}

void emfLineTo(PlayContext& c, std::string_view r, std::uint32_t)
{
    c.player.lineTo(i32(r, 8), i32(r, 12));
}

// RECTANGLE and ELLIPSE: left, top, right, bottom.
void emfBox(PlayContext& c, std::string_view r, std::uint32_t type)
{
    c.player.box(type == 43, i32(r, 8), i32(r, 12), i32(r, 16), i32(r, 20));
}

// POLYGON, POLYLINE, POLYLINETO and their 16-bit forms.
void emfPoly(PlayContext& c, std::string_view r, std::uint32_t type)
{
    // Types from 86 up store their points as 16-bit pairs.
    const bool small = type >= 86;
    // The count sits at byte 24, behind a bounding rectangle that is not used, and the points
    // follow at byte 28.
    std::vector<Point> points = readPoints(r, 28, u32(r, 24), small);
    if (type == 3 || type == 86) {
        c.player.polygon(points);
        return;
    }
    // These forms continue from the current point, which is put in front while everything is still
    // in logical units.
    if (type == 6 || type == 89)
        points.insert(points.begin(), c.player.current);
    c.player.polyline(points);
    if (!points.empty())
        c.player.current = points.back();
}

// Creation and deletion both write through here: deleting stores an empty object, and creating on
// an occupied slot replaces what was there.
void emfStore(PlayContext& c, std::uint32_t index, const GdiObject& object)
{
    if (index < c.objects.size())
        c.objects[index] = object;
}

void emfCreatePen(PlayContext& c, std::string_view r, std::uint32_t)
{
    // The low four bits of the style hold the line pattern, of which only the null one is told
    // apart; dashed pens are drawn solid.
    emfStore(c, u32(r, 8), {ObjectKind::Pen, (u32(r, 12) & 0xF) == 5, fromColorRef(u32(r, 24)), double(i32(r, 16))});
}

void emfExtCreatePen(PlayContext& c, std::string_view r, std::uint32_t)
{
    // Such a pen is also invisible when its own brush is the null one. Masking the top bit keeps
    // the width from being negative.
    emfStore(c, u32(r, 8),
             {ObjectKind::Pen, (u32(r, 28) & 0xF) == 5 || u32(r, 36) == 1, fromColorRef(u32(r, 40)),
              double(u32(r, 32) & 0x7FFFFFFF)});
}

void emfCreateBrush(PlayContext& c, std::string_view r, std::uint32_t)
{
    // Only the null style is told apart; a hatched brush fills with its plain colour.
    emfStore(c, u32(r, 8), {ObjectKind::Brush, u32(r, 12) == 1, fromColorRef(u32(r, 16)), 0});
}

void emfSelect(PlayContext& c, std::string_view r, std::uint32_t)
{
    // The top bit separates stock objects from slots of the file's own table.
    const std::uint32_t index = u32(r, 8);
    if (index & 0x80000000u)
        select(c.player, stockObject(index));
    else if (index < c.objects.size())
        select(c.player, c.objects[index]);
}

void emfDelete(PlayContext& c, std::string_view r, std::uint32_t)
{
    emfStore(c, u32(r, 8), {});
}

// The header and the bits of a DIB inside an EMF record, at the offsets its fields give.
void emfDrawDib(PlayContext& c, std::string_view r, std::size_t fields, const Blit& blit)
{
    // Offsets count from the start of the record. The sums are made in 64 bits because 0xFFFFFFF0
    // + 0x20 would wrap to 0x10 in 32 and pass the check.
    const std::uint32_t offInfo = u32(r, fields), cbInfo = u32(r, fields + 4);
    const std::uint32_t offBits = u32(r, fields + 8), cbBits = u32(r, fields + 12);
    if (std::uint64_t(offInfo) + cbInfo > r.size() || std::uint64_t(offBits) + cbBits > r.size())
        invalid();
    drawDib(c.player, r.substr(offInfo, cbInfo), r.substr(offBits, cbBits), blit);
}

void emfStretchDibits(PlayContext& c, std::string_view r, std::uint32_t)
{
    // The destination's position stands at bytes 24 and 28, but its size comes last, at 72 and 76,
    // after the source rectangle and the DIB's offsets.
    emfDrawDib(c, r, 48,
               {double(i32(r, 24)), double(i32(r, 28)), double(i32(r, 72)), double(i32(r, 76)), i32(r, 32), i32(r, 36),
                i32(r, 40), i32(r, 44), true});
}

void emfBitBlt(PlayContext& c, std::string_view r, std::uint32_t)
{
    const int x = i32(r, 24), y = i32(r, 28), w = i32(r, 32), h = i32(r, 36);
    if (u32(r, 88) == 0) { // no bitmap: the raster operation paints the box alone
        // Only these three raster operations are painted without a bitmap; any other leaves the
        // picture as it is.
        const std::uint32_t rop = u32(r, 40);
        if (rop == 0x00F00021 && !c.player.brush.null) // PATCOPY
            c.player.fillRect(x, y, w, h, c.player.brush.colour);
        else if (rop == 0x00FF0062) // WHITENESS
            c.player.fillRect(x, y, w, h, 0xFFFFFF);
        else if (rop == 0x00000042) // BLACKNESS
            c.player.fillRect(x, y, w, h, 0);
        return;
    }
    // This record has no separate source size, so w and h serve as both the destination's and the
    // source's.
    emfDrawDib(c, r, 84, {double(x), double(y), double(w), double(h), i32(r, 44), i32(r, 48), w, h, false});
}

// Each row gives the type, the smallest record size and the handler. The size reaches the end of
// the last fixed field read: emfBox reads four bytes at 20 and so needs 24.
constexpr RecordHandler kEmfRecords[] = {
    {9, 16, emfMapping},    {10, 16, emfMapping},       {11, 16, emfMapping},     {12, 16, emfMapping},
    {17, 12, emfMapMode},   {19, 12, emfFillMode},      {27, 16, emfMoveTo},      {54, 16, emfLineTo},
    {43, 24, emfBox},       {42, 24, emfBox},           {3, 28, emfPoly},         {4, 28, emfPoly},
    {6, 28, emfPoly},       {86, 28, emfPoly},          {87, 28, emfPoly},        {89, 28, emfPoly},
    {38, 28, emfCreatePen}, {95, 44, emfExtCreatePen},  {39, 24, emfCreateBrush}, {37, 12, emfSelect},
    {40, 12, emfDelete},    {81, 80, emfStretchDibits}, {76, 100, emfBitBlt},
};

// The picture's size and the recorded device point at its top-left corner.
struct EmfFrame {
    double width = 0, height = 0, originX = 0, originY = 0;
};

EmfFrame emfFrame(std::string_view data)
{
    const double deviceX = i32(data, 72), deviceY = i32(data, 76), millimetresX = i32(data, 80),
                 millimetresY = i32(data, 84);
    EmfFrame f;
    // The frame is in hundredths of a millimetre and needs the recording device's resolution: 1920
    // pixels over 480 mm is 0.04 pixels per unit, so a frame 10,000 wide becomes 400 pixels.
    // Without usable device sizes, the bounds in device pixels serve instead.
    if (deviceX > 0 && deviceY > 0 && millimetresX > 0 && millimetresY > 0) {
        // Recorded device pixels per 0.01 mm of the frame.
        const double px = deviceX / (millimetresX * 100), py = deviceY / (millimetresY * 100);
        f.originX = i32(data, 24) * px;
        f.originY = i32(data, 28) * py;
        // One side is made a double before subtracting, as the difference of two 32-bit numbers
        // may not fit in 32 bits.
        f.width = std::round((double(i32(data, 32)) - i32(data, 24)) * px);
        f.height = std::round((double(i32(data, 36)) - i32(data, 28)) * py);
    } else {
        f.originX = i32(data, 8);
        f.originY = i32(data, 12);
        // The bounds include their last pixel, hence the 1 added.
        f.width = double(i32(data, 16)) - i32(data, 8) + 1;
        f.height = double(i32(data, 20)) - i32(data, 12) + 1;
    }
    // Refuses reversed frames, and keeps both sizes within the range of int for the casts in
    // playEmf().
    if (!(f.width >= 0 && f.height >= 0) || f.width > 1e9 || f.height > 1e9)
        invalid();
    return f;
}

Bitmap playEmf(std::string_view data, std::uint64_t maxPixels)
{
    // 88 bytes reach to the end of the last header field read here and in emfFrame().
    if (data.size() < 88 || u32(data, 0) != 1)
        invalid();
    const std::uint32_t headerSize = u32(data, 4);
    if (headerSize < 88 || headerSize > data.size() || headerSize % 4 != 0)
        invalid();
    const EmfFrame frame = emfFrame(data);
    checkPictureSize(frame.width, frame.height, maxPixels);

    Canvas canvas(static_cast<int>(frame.width), static_cast<int>(frame.height), workBudget(maxPixels));
    Player player(canvas);
    // Moves the frame's top-left corner to pixel (0, 0) of the canvas.
    player.offsetX = frame.originX;
    player.offsetY = frame.originY;
    // The header's count has 16 bits, so the table holds at most 65,536 entries whatever indexes
    // the records name.
    PlayContext context{player, std::vector<GdiObject>(std::min<std::uint32_t>(u16(data, 56), 65535) + 1u)};

    std::size_t at = headerSize;
    // Data that stop without an end record, or with fewer than 8 bytes left over, end the replay
    // normally.
    for (std::size_t n = 0; n < kMaxRecords && at + 8 <= data.size() && !player.exhausted(); ++n) {
        const std::uint32_t type = u32(data, at), size = u32(data, at + 4);
        // The minimum of 8 makes each turn of the loop move forward. Comparing with the bytes
        // left, instead of adding the size to the position, cannot overflow.
        if (size < 8 || size % 4 != 0 || size > data.size() - at)
            invalid();
        const std::string_view r = data.substr(at, size);
        at += size;
        if (type == 14) // EOF
            break;
        playRecord(kEmfRecords, context, type, r);
    }
    // bitmap() returns a reference, so without the move the whole picture would be copied.
    return std::move(canvas.bitmap());
}

// ---- Windows metafiles with the placeable header ------------------------------------------------

// The i-th 16-bit parameter of a record; WMF records list a point's y before its x.
double param(std::string_view r, int i)
{
    // A record starts with a 4-byte size and a 2-byte function number, so parameter 0 is at byte 6
    // and parameter 1 at byte 8.
    return double(i16(r, 6 + 2 * std::size_t(i)));
}

void wmfWindowOrg(PlayContext& c, std::string_view r, std::uint32_t)
{
    c.player.windowOrgY = param(r, 0);
    c.player.windowOrgX = param(r, 1);
}

void wmfWindowExt(PlayContext& c, std::string_view r, std::uint32_t)
{
    // Replaces the extent playWmf() took from the placeable header. The viewport keeps the
    // picture's size, so the new window is stretched over the whole picture.
    c.player.windowExtY = param(r, 0);
    c.player.windowExtX = param(r, 1);
}

void wmfFillMode(PlayContext& c, std::string_view r, std::uint32_t)
{
    c.player.winding = u16(r, 6) == 2;
}

void wmfMoveTo(PlayContext& c, std::string_view r, std::uint32_t)
{
    c.player.current = {param(r, 1), param(r, 0)};
}

void wmfLineTo(PlayContext& c, std::string_view r, std::uint32_t)
{
    c.player.lineTo(param(r, 1), param(r, 0));
}

// RECTANGLE and ELLIPSE: bottom, right, top, left.
void wmfBox(PlayContext& c, std::string_view r, std::uint32_t type)
{
    c.player.box(type == 0x041B, param(r, 3), param(r, 2), param(r, 1), param(r, 0));
}

void wmfPolygon(PlayContext& c, std::string_view r, std::uint32_t)
{
    // Unlike single parameters, the points in a list have their x first, which is the order
    // readPoints() expects.
    c.player.polygon(readPoints(r, 8, u16(r, 6), true));
}

void wmfPolyline(PlayContext& c, std::string_view r, std::uint32_t)
{
    c.player.polyline(readPoints(r, 8, u16(r, 6), true));
}

void wmfPolyPolygon(PlayContext& c, std::string_view r, std::uint32_t)
{
    const std::size_t polygons = u16(r, 6);
    // All the counts must be inside the record before the first is read; readPoints() then checks
    // each polygon's points. Two polygons of 3 and 4 points have counts at bytes 8 and 10 and
    // points from bytes 12 and 24.
    need(r, 8 + 2 * polygons);
    std::size_t pointAt = 8 + 2 * polygons;
    for (std::size_t i = 0; i < polygons; ++i) {
        const std::size_t count = u16(r, 8 + 2 * i);
        c.player.polygon(readPoints(r, pointAt, count, true));
        pointAt += 4 * count;
    }
}

// A new object takes the lowest free slot of the table.
void wmfCreate(PlayContext& c, const GdiObject& object)
{
    // Creation records carry no index, and later records name objects by slot alone, so the
    // numbering here must match the recorder's. When the table is full the object is dropped.
    for (GdiObject& slot : c.objects) {
        if (slot.kind == ObjectKind::None) {
            slot = object;
            return;
        }
    }
}

void wmfCreatePen(PlayContext& c, std::string_view r, std::uint32_t)
{
    wmfCreate(c, {ObjectKind::Pen, (u16(r, 6) & 0xF) == 5, fromColorRef(u32(r, 12)), double(i16(r, 8))});
}

void wmfCreateBrush(PlayContext& c, std::string_view r, std::uint32_t)
{
    wmfCreate(c, {ObjectKind::Brush, u16(r, 6) == 1, fromColorRef(u32(r, 8)), 0});
}

// Palettes, pattern brushes, fonts and regions are not drawn with, but take their slots.
void wmfCreateOther(PlayContext& c, std::string_view, std::uint32_t)
{
    // Any kind but None keeps the slot occupied; select() ignores this one, and wmfDelete() frees
    // it like the others.
    wmfCreate(c, {ObjectKind::Other, false, 0, 0});
}

void wmfSelect(PlayContext& c, std::string_view r, std::uint32_t)
{
    const std::size_t index = u16(r, 6);
    if (index < c.objects.size())
        select(c.player, c.objects[index]);
}

void wmfDelete(PlayContext& c, std::string_view r, std::uint32_t)
{
    const std::size_t index = u16(r, 6);
    // Frees the slot, which wmfCreate() may then hand to the next object.
    if (index < c.objects.size())
        c.objects[index] = {};
}

// The packed DIB that ends a bitmap record; skipped when it cannot be one.
void wmfDrawDib(PlayContext& c, std::string_view r, std::size_t at, const Blit& blit)
{
    // The smallest sizes in kWmfRecords equal the offsets passed here, so `at` is at most the
    // record's length, as substr() requires.
    const std::string_view dib = r.substr(at);
    const std::size_t infoSize = packedDibHeaderSize(dib);
    if (infoSize != 0)
        drawDib(c.player, dib.substr(0, infoSize), dib.substr(infoSize), blit);
}

// STRETCHDIB and DIBSTRETCHBLT: from parameter `k` on, the source height, width, y and x, then the
// destination's. STRETCHDIB has its colour usage before them.
void wmfStretch(PlayContext& c, std::string_view r, std::uint32_t type)
{
    // The raster operation fills parameters 0 and 1 and the colour usage, where there is one,
    // parameter 2. The eight numbers then start at 3 or 2, and the DIB at byte 28 or 26.
    const int k = type == 0x0F43 ? 3 : 2;
    auto p = [&r](int i) { return param(r, i); };
    wmfDrawDib(c, r, 6 + 2 * std::size_t(k + 8),
               {p(k + 7), p(k + 6), p(k + 5), p(k + 4), int(p(k + 3)), int(p(k + 2)), int(p(k + 1)), int(p(k)), true});
}

// DIBBITBLT: the source y and x, the size, the destination y and x.
void wmfBitBlt(PlayContext& c, std::string_view r, std::uint32_t)
{
    auto p = [&r](int i) { return param(r, i); };
    // The one size in the record, parameters 4 and 5, serves as both source and destination size.
    wmfDrawDib(c, r, 22, {p(7), p(6), p(5), p(4), int(p(3)), int(p(2)), int(p(5)), int(p(4)), true});
}

// The entries with size 0 go to a handler that reads nothing from its record.
constexpr RecordHandler kWmfRecords[] = {
    {0x020B, 10, wmfWindowOrg},  {0x020C, 10, wmfWindowExt},  {0x0106, 8, wmfFillMode},    {0x0214, 10, wmfMoveTo},
    {0x0213, 10, wmfLineTo},     {0x041B, 14, wmfBox},        {0x0418, 14, wmfBox},        {0x0324, 8, wmfPolygon},
    {0x0325, 8, wmfPolyline},    {0x0538, 8, wmfPolyPolygon}, {0x02FA, 16, wmfCreatePen},  {0x02FC, 14, wmfCreateBrush},
    {0x00F7, 0, wmfCreateOther}, {0x01F9, 0, wmfCreateOther}, {0x0142, 0, wmfCreateOther}, {0x02FB, 0, wmfCreateOther},
    {0x06FF, 0, wmfCreateOther}, {0x012D, 8, wmfSelect},      {0x01F0, 8, wmfDelete},      {0x0F43, 28, wmfStretch},
    {0x0B41, 26, wmfStretch},    {0x0940, 22, wmfBitBlt},
};

Bitmap playWmf(std::string_view data, std::uint64_t maxPixels)
{
    // The placeable header takes 22 bytes and the metafile's own header 18.
    if (data.size() < 22 + 18)
        invalid();
    const double left = i16(data, 6), top = i16(data, 8), right = i16(data, 10), bottom = i16(data, 12);
    const std::uint32_t inch = u16(data, 14);
    // The units per inch divide the box below, so 0 cannot be accepted.
    if (inch == 0)
        invalid();
    const std::size_t header = 22;
    const std::uint32_t type = u16(data, header), headerWords = u16(data, header + 2);
    // The header's length is given in 16-bit words: 9 words are the 18 bytes skipped before the
    // first record.
    if ((type != 1 && type != 2) || headerWords != 9)
        invalid();
    // The picture is made at 96 pixels per inch: a box 2880 units wide at 1440 units per inch
    // becomes 192 pixels.
    const double width = std::round(std::abs(right - left) * 96 / inch);
    const double height = std::round(std::abs(bottom - top) * 96 / inch);
    checkPictureSize(width, height, maxPixels);

    Canvas canvas(static_cast<int>(width), static_cast<int>(height), workBudget(maxPixels));
    Player player(canvas);
    // The file's logical box is mapped onto the picture, as the system plays a placeable file.
    player.scaled = true;
    player.windowOrgX = left;
    player.windowOrgY = top;
    // The sign is kept, unlike in the width above: in a box whose right is less than its left,
    // both the distance from the left and the extent are negative, so points still map from 0 to
    // the width.
    player.windowExtX = right - left;
    player.windowExtY = bottom - top;
    player.viewportExtX = width;
    player.viewportExtY = height;
    PlayContext context{player, std::vector<GdiObject>(std::size_t(u16(data, header + 10)))};

    std::size_t at = header + 18;
    for (std::size_t n = 0; n < kMaxRecords && at + 6 <= data.size() && !player.exhausted(); ++n) {
        // Record sizes count 16-bit words. Doubling in 64 bits keeps a large value from wrapping
        // to a small one that would pass the check below.
        const std::uint64_t size = std::uint64_t(u32(data, at)) * 2;
        const std::uint32_t function = u16(data, at + 4);
        // The end record is recognised before its size is checked, so its size does not matter.
        if (function == 0)
            break; // EOF
        // Three words are the size and function fields alone; anything less could keep the loop
        // from advancing.
        if (size < 6 || size > data.size() - at)
            invalid();
        const std::string_view r = data.substr(at, std::size_t(size));
        at += std::size_t(size);
        playRecord(kWmfRecords, context, function, r);
    }
    return std::move(canvas.bitmap());
}

} // namespace

Bitmap decodeMetafile(std::string_view bytes, std::uint64_t maxPixels)
{
    // The first field alone is a weak sign, so the signature at byte 40 must match as well; the
    // length test makes sure it can be read.
    if (bytes.size() >= 44 && u32(bytes, 0) == 1 && u32(bytes, 40) == 0x464D4520)
        return playEmf(bytes, maxPixels);
    // Only files with the placeable header are taken, as playWmf() gets the picture's size from
    // it; everything else ends in invalid(), which does not return.
    if (bytes.size() >= 4 && u32(bytes, 0) == 0x9AC6CDD7)
        return playWmf(bytes, maxPixels);
    invalid();
}

} // namespace velmora::graphics
