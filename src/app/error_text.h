// SPDX-License-Identifier: MIT
// The window's wording of the errors that end a conversion.
#pragma once

#include <QString>

#include "common/error.h"

namespace brevoly::app {

// "<path>: <reason>", the reason worded from the error's kind and followed by the
// system's text when there is one ("<reason>: <system text>"); the reason alone when the
// error names no file.
QString ErrorMessage(const brevoly::ConvertError& error);

}  // namespace brevoly::app
