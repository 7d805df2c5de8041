#pragma once

// Desktops keep a picture they have loaded under its file name. GNOME, Cinnamon and MATE hold
// several and show the one they remember when a name comes back, however the file changed since;
// Plasma and pcmanfm-qt do not even look when the text is the one they show. MyWallpaper.bmp keeps
// its name from one JPEG to the next, and a user may edit a bitmap and apply it again. So every
// change reaches such a desktop under a name it has never been given: a symbolic link to the
// picture (or a picture composed for it) in a folder of ours, named by a stamp that only grows.
// The names are plain ASCII, so a picture whose own name is not valid UTF-8 gets through too.

#include <string>

namespace velmora::platform::desktop {

// $XDG_CACHE_HOME/velmora (else velmora in the user's ~/.cache), created when missing; empty
// when it cannot be made.
std::string desktopPictureFolder();

// A path in `folder` that was never handed out there before ("wallpaper-<16 hex digits>.bmp").
// Older names there are removed, except the newest, which a desktop may still be fading from.
// Empty when `folder` is empty.
std::string freshPicturePath(const std::string& folder);

// A symbolic link at a fresh path in `folder` to `target` (made absolute); empty on failure.
std::string freshPictureLink(const std::string& target, const std::string& folder);

// The name to hand a desktop for `path`: a fresh link in desktopPictureFolder(), empty when none
// can be made or its name is not valid UTF-8 (the desktops' settings hold UTF-8 text).
std::string desktopPictureName(const std::string& path);

} // namespace velmora::platform::desktop
