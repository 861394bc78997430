#pragma once

// The window fonts live in the small widget library that the set-up program
// shares; the window names them as its own.
#include "widgets/Fonts.h"

namespace tessaro::ui {

using widgets::FixedFont;
using widgets::FontScale;
using widgets::Scaled;
using widgets::WindowFont;

} // namespace tessaro::ui
