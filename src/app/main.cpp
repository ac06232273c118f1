// brevoly: the desktop program. Converts the files named on its command line when its
// window first becomes active, then whatever is dropped on it or chosen with Browse.
#include <signal.h>

#include <string>
#include <vector>

#include <QApplication>
#include <QFile>

#include "app/mainfrm.h"

int main(int argc, char* argv[]) {
  // A write past a file-size limit fails and is reported, instead of killing the window.
  ::signal(SIGXFSZ, SIG_IGN);
  QApplication app(argc, argv);  // takes Qt's own options out of argv
  QApplication::setApplicationName(QStringLiteral("brevoly"));
  QApplication::setApplicationDisplayName(QStringLiteral("Brevoly"));

  std::vector<std::string> arguments(argv + 1, argv + argc);
  const std::string program =
      QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString();
  brevoly::app::TMainFrm MainFrm(brevoly::app::DefaultMainFrmEnv(program, std::move(arguments)));
  MainFrm.show();
  return QApplication::exec();
}
