#pragma once

#include <QIcon>

// The pictures of the four speed buttons, drawn at 16 x 16 pixels, each with
// its own picture for the disabled state.
namespace tessaro::ui {

enum class SpeedIcon
{
    FileOpen,   // a folder opening
    Delete,     // a list with a red cross
    SelectAll,  // a list with ticks
    OptSetting, // a gear wheel
};

QIcon SpeedButtonIcon(SpeedIcon which);

} // namespace tessaro::ui
