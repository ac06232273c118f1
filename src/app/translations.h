// SPDX-License-Identifier: MIT
// The window's language: its own texts are Japanese; for any other locale the window speaks
// English (or the locale's own language when a translation for it is installed), and Qt's
// own dialogs and buttons follow the window's language where Qt has a translation.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

namespace brevoly::app {

// Where the window's translations are looked for, first found first used: the installed
// ones ("../share/brevoly/translations" from the program's folder), then the ones built
// into the program.
QStringList TranslationFolders();

// Installs the translators for `locale` into the running application (replacing those of
// an earlier call) and returns the window's language: "ja" for a Japanese locale, else the
// translation's ("en" unless one for the locale itself is found).
QString InstallTranslations(const QLocale& locale);

}  // namespace brevoly::app
