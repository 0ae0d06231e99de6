// RENDER's frame step, shared with the commands that render many frames.
#pragma once

#include <string>

namespace qn {

// Renders the current view and saves it as fileName (the templates already
// applied), with RENDER's lines on standard output; counts as one RENDER for
// the frame range of quarlen --frames.
void RenderAndSave(const std::string& fileName);

// The next numbered picture's name (RENDER; without parameters) before the
// templates, counting the picture number on.
std::string NextNumberedName();

} // namespace qn
