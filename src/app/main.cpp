// SPDX-License-Identifier: MIT
// brevoly: the desktop program. Converts the files named on its command line when its
// window first becomes active, then whatever is dropped on it or chosen with Browse.
#include <signal.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include <QFile>

#include "app/mainfrm.h"
#include "app/translations.h"

namespace {

constexpr std::string_view kUsage =
    "Usage: brevoly [FILE]...\n"
    "Opens the Brevoly window, which converts stored mail and news messages into HTML\n"
    "pages: the files named here when the window opens, then whatever is dropped on it\n"
    "or chosen with its browse button. The window's options are those of\n"
    "brevoly-convert (see brevoly-convert --help and man brevoly).\n"
    "\n"
    "  -h, --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "  --             every argument after it is a file\n";

// --help and --version are answered without a window (and without a display); "--" ends
// the options. Returns true when the program has answered.
bool AnswerCommandLine(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--") return false;
    if (arg == "--help" || arg == "-h") {
      std::fwrite(kUsage.data(), 1, kUsage.size(), stdout);
      return true;
    }
    if (arg == "--version") {
      std::printf("brevoly %s\n", BREVOLY_VERSION);
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (AnswerCommandLine(argc, argv)) return 0;
  // A write past a file-size limit fails and is reported, instead of killing the window.
  ::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  QApplication::setApplicationName(QStringLiteral("brevoly"));
  QApplication::setApplicationDisplayName(QStringLiteral("Brevoly"));
  brevoly::app::InstallTranslations(QLocale::system());

  std::vector<std::string> arguments(argv + 1, argv + argc);
  for (auto it = arguments.begin(); it != arguments.end(); ++it) {
    if (*it == "--") {
      arguments.erase(it);  // the files follow it
      break;
    }
  }
  const std::string program =
      QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  brevoly::app::TMainFrm MainFrm(brevoly::app::DefaultMainFrmEnv(program, std::move(arguments)));
  MainFrm.show();
  return QApplication::exec();
}
