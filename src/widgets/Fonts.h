#pragma once

#include <QFont>

namespace velmora::widgets {

enum class FontFace { MsSansSerif, Verdana, TimesNewRoman };

// The design's font at a pixel height. The design names Windows faces; where they are missing
// the closest faces of the machine stand in (registered once as Qt font substitutions).
QFont designFont(FontFace face, int pixelSize, bool bold = false);

} // namespace velmora::widgets
