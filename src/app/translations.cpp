// SPDX-License-Identifier: MIT
#include "app/translations.h"

#include <memory>

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

namespace brevoly::app {
namespace {

// The translators in use; replaced as a whole by each call.
std::unique_ptr<QTranslator>& AppTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

std::unique_ptr<QTranslator>& QtTranslator() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

void Replace(std::unique_ptr<QTranslator>& slot, std::unique_ptr<QTranslator> translator) {
  if (slot) QCoreApplication::removeTranslator(slot.get());
  slot = std::move(translator);
  if (slot) QCoreApplication::installTranslator(slot.get());
}

// The window's translation for `locale`: the locale's own, else English.
std::unique_ptr<QTranslator> LoadAppTranslation(const QLocale& locale) {
  auto translator = std::make_unique<QTranslator>();
  const QStringList folders = TranslationFolders();
  for (const QString& folder : folders) {
    if (translator->load(locale, QStringLiteral("brevoly"), QStringLiteral("_"), folder)) {
      return translator;
    }
  }
  for (const QString& folder : folders) {
    if (translator->load(QStringLiteral("brevoly_en"), folder)) return translator;
  }
  return nullptr;
}

// Qt's own texts (file dialog, message box buttons) in `language`; none for English, Qt's
// own language.
std::unique_ptr<QTranslator> LoadQtTranslation(const QString& language) {
  if (language == QLatin1String("en")) return nullptr;
  auto translator = std::make_unique<QTranslator>();
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  if (translator->load(QStringLiteral("qtbase_") + language, folder)) return translator;
  return nullptr;
}

}  // namespace

QStringList TranslationFolders() {
  QStringList folders;
  if (QCoreApplication::instance() != nullptr) {
    folders << QDir(QCoreApplication::applicationDirPath())
                   .filePath(QStringLiteral("../share/brevoly/translations"));
  }
  folders << QStringLiteral(":/i18n");
  return folders;
}

QString InstallTranslations(const QLocale& locale) {
  QString language = QStringLiteral("ja");
  std::unique_ptr<QTranslator> app;
  // The language the user reads (LANGUAGE, LC_ALL, LC_MESSAGES, LANG for the system's).
  const QString first = locale.uiLanguages().value(0);
  const bool japanese = first == QLatin1String("ja") || first.startsWith(QLatin1String("ja-")) ||
                        first.startsWith(QLatin1String("ja_"));
  if (!japanese) {
    app = LoadAppTranslation(locale);
    language = app ? app->language().section(QLatin1Char('_'), 0, 0) : QStringLiteral("ja");
    if (language.isEmpty()) language = QStringLiteral("en");
  }
  Replace(AppTranslator(), std::move(app));
  Replace(QtTranslator(), LoadQtTranslation(language));
  return language;
}

}  // namespace brevoly::app
