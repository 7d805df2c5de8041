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

// The folder of the files handed to one desktop backend ("gnome", "mate", ...):
// $XDG_DATA_HOME/velmora/desktops/<backend> (else under ~/.local/share), created when missing;
// empty when it cannot be made. Not the cache: the desktop reads the file again at every login,
// and a cache may be emptied at any time. Each backend has its own, so that a change on one
// desktop never removes what another desktop's setting still names (one home, several desktops).
std::string desktopPictureFolder(const std::string& backend);

// A path in `folder` that was never handed out there before ("wallpaper-<16 hex digits>.bmp",
// newer than every such name there). Empty when `folder` is empty.
std::string freshPicturePath(const std::string& folder);

// A symbolic link at a fresh path in `folder` to `target` (made absolute); empty on failure.
std::string freshPictureLink(const std::string& target, const std::string& folder);

// The name to hand a desktop for `path`: a fresh link in `folder`, empty when none can be made or
// its name is not valid UTF-8 (the desktops' settings hold UTF-8 text).
std::string desktopPictureName(const std::string& path, const std::string& folder);

// Once the desktop's setting names `shown` (a fresh name of ours): removes the older names in its
// folder except the newest of them, which the desktop showed until now and may still be fading
// from. Newer names are left to whoever made them (another copy of the program, mid-change).
void keepShownPicture(const std::string& shown);

// Removes `name`, a fresh name of ours that no desktop was given after all.
void discardPicture(const std::string& name);

} // namespace velmora::platform::desktop
