#pragma once

// The message boxes live in the small widget library that the set-up program
// shares; the window names them as its own.
#include "widgets/MessageBox.h"

namespace tessaro::ui {

using widgets::MessageBox;
using widgets::ShownMessage;

} // namespace tessaro::ui
