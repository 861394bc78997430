#pragma once

#include <QIcon>

namespace tessaro::ui {

// The application icon, in every size the build rendered from its artwork.
QIcon ProgramIcon();

} // namespace tessaro::ui
