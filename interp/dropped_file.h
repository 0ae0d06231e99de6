// A file dropped on a viewer's window, loaded as what its content is: a colour
// picture becomes the ground's colours as LOADGROUNDCOLORS 'file'; loads it
// (lit), anything else a height map as LOADHEIGHTMAP 'file'; does (fitted, or
// as a PNG states). A file that cannot be loaded changes nothing and ends
// nothing: the viewer shows the reason and goes on.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace qn {

enum class DroppedKind { Colors, Heights };

// From the first bytes: every PNG but an 8- or 16-bit grey one (colour,
// palette, grey with alpha, grey of 1 to 4 bits), a JPEG and a P6 are colour
// pictures; everything else (8- or 16-bit grey PNG, P5, headerless samples,
// elevation models, and what is none of these) goes to the height-map
// reader, which names what it is not. The web page sorts its drops alike.
DroppedKind DroppedFileKind(std::span<const uint8_t> head);

struct DroppedFileResult {
    bool Loaded = false;
    DroppedKind Kind = DroppedKind::Heights;
    // What was done, to follow the file's name: "loaded as the height map:
    // 16-bit grey PNG, 256 x 256; ...", or "cannot be read: ..." and the like.
    std::string Text;
};

// Reads the file (a regular file of at most the height maps' file limit),
// loads it by its kind, and notes it for the overlays' "heights:" and
// "colours:" lines. Never ends the program.
DroppedFileResult LoadDroppedFile(const std::string& path);

} // namespace qn
