// SPDX-License-Identifier: MIT
// The program's icon, painted (the same picture as the installed brevoly.svg).
#pragma once

#include <QIcon>

namespace brevoly::app {

QIcon BrevolyIcon();

}  // namespace brevoly::app
