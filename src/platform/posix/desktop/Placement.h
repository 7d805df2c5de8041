#pragma once

// Where each pixel of a monitor comes from when a picture is shown Centered, Tiled or
// Stretched. Pure arithmetic over sizes, so the desktop backends only copy pixels and the
// rules can be checked with tables.

#include <algorithm>
#include <cstdint>
#include <vector>

namespace velmora::platform::desktop {

enum class WallpaperStyle { Center, Tile, Stretch };

// The word pcmanfm-qt, sway and swaybg use for the style.
constexpr const char* styleWord(WallpaperStyle style)
{
    switch (style) {
    case WallpaperStyle::Tile:
        return "tile";
    case WallpaperStyle::Stretch:
        return "stretch";
    case WallpaperStyle::Center:
        break;
    }
    return "center";
}

struct Size {
    int width = 0;
    int height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    friend bool operator==(const Rect&, const Rect&) = default;
};

// One axis of a placement: maps a monitor coordinate to a picture coordinate, or -1 where the
// monitor shows the background colour. All three styles treat the axes independently, so a
// pixel's source is (x.source(dx), y.source(dy)) and is background when either is -1.
struct AxisPlacement {
    WallpaperStyle style = WallpaperStyle::Center;
    int picture = 0; // picture extent on this axis
    int monitor = 0; // monitor extent on this axis
    int offset = 0;  // Center: where picture coordinate 0 lands (negative when cropped)

    int source(int target) const
    {
        if (target < 0 || target >= monitor || picture <= 0)
            return -1;
        switch (style) {
        case WallpaperStyle::Center: {
            const int s = target - offset;
            return s >= 0 && s < picture ? s : -1;
        }
        case WallpaperStyle::Tile:
            return target % picture;
        case WallpaperStyle::Stretch: {
            // Nearest pixel: the source pixel whose centre is closest to this pixel's centre.
            const std::int64_t s = ((2 * std::int64_t(target) + 1) * picture) / (2 * std::int64_t(monitor));
            return static_cast<int>(std::min<std::int64_t>(s, picture - 1));
        }
        }
        return -1;
    }
};

struct Placement {
    AxisPlacement x;
    AxisPlacement y;
};

// The one placement rule. Center puts the picture's middle on the monitor's middle; when the
// difference is odd the spare pixel goes to the right or bottom edge, and a larger picture is
// cropped the same way on both sides. Tile repeats the picture from the monitor's top-left
// corner. Stretch scales it to the whole monitor with nearest-pixel sampling.
inline Placement placePicture(WallpaperStyle style, Size picture, Size monitor)
{
    auto axis = [style](int pictureExtent, int monitorExtent) {
        AxisPlacement a;
        a.style = style;
        a.picture = std::max(pictureExtent, 0);
        a.monitor = std::max(monitorExtent, 0);
        if (style == WallpaperStyle::Center)
            a.offset = (a.monitor - a.picture) / 2; // truncates toward zero on both signs
        return a;
    };
    return {axis(picture.width, monitor.width), axis(picture.height, monitor.height)};
}

// The areas a wallpaper is drawn into: each monitor clipped to the root window; monitors that
// fall wholly outside it are dropped. With no usable monitor the whole root is one area.
inline std::vector<Rect> monitorAreas(Size root, const std::vector<Rect>& monitors)
{
    std::vector<Rect> areas;
    for (const Rect& m : monitors) {
        const std::int64_t left = std::max<std::int64_t>(m.x, 0);
        const std::int64_t top = std::max<std::int64_t>(m.y, 0);
        const std::int64_t right = std::min<std::int64_t>(std::int64_t(m.x) + m.width, root.width);
        const std::int64_t bottom = std::min<std::int64_t>(std::int64_t(m.y) + m.height, root.height);
        if (m.width <= 0 || m.height <= 0 || right <= left || bottom <= top)
            continue;
        areas.push_back({int(left), int(top), int(right - left), int(bottom - top)});
    }
    if (areas.empty() && root.width > 0 && root.height > 0)
        areas.push_back({0, 0, root.width, root.height});
    return areas;
}

} // namespace velmora::platform::desktop
