// SPDX-License-Identifier: MIT
#include "app/error_text.h"

#include <QCoreApplication>
#include <QFile>

namespace brevoly::app {
namespace {

// Builds the error text shown to the user from the inside out: a sentence chosen by the error's
// kind, then the system's text after it if there is any, then the file's path in front if there is
// one. Each sentence is written out as a literal inside its own translate call, because Qt's
// lupdate collects strings from the source and cannot see one passed in a variable.
QString Reason(brevoly::ErrorKind kind) {
  switch (kind) {
    case brevoly::ErrorKind::kNoSuchFile:
      return QCoreApplication::translate("ErrorMessage", "ファイルがありません");
    case brevoly::ErrorKind::kNotRegularFile:
      return QCoreApplication::translate("ErrorMessage", "通常のファイルではありません");
    case brevoly::ErrorKind::kIsFolder:
      return QCoreApplication::translate("ErrorMessage", "フォルダです");
    case brevoly::ErrorKind::kIsDevice:
      return QCoreApplication::translate("ErrorMessage", "デバイスです");
    case brevoly::ErrorKind::kIsPipe:
      return QCoreApplication::translate("ErrorMessage", "パイプです");
    case brevoly::ErrorKind::kIsSocket:
      return QCoreApplication::translate("ErrorMessage", "ソケットです");
    case brevoly::ErrorKind::kCannotOpen:
      return QCoreApplication::translate("ErrorMessage", "メッセージを開けません");
    case brevoly::ErrorKind::kCannotRead:
      return QCoreApplication::translate("ErrorMessage", "メッセージを読めません");
    case brevoly::ErrorKind::kPageNotCreated:
      return QCoreApplication::translate("ErrorMessage", "ページを作れませんでした");
    case brevoly::ErrorKind::kPageCutShort:
      return QCoreApplication::translate("ErrorMessage", "ページを書き込めません");
    case brevoly::ErrorKind::kNoBeginLine:
      //: The uudecoder's own words stay in brackets after the translation.
      return QCoreApplication::translate("ErrorMessage", "begin 行がありません (No begin line)");
    case brevoly::ErrorKind::kEmptySource:
      return QCoreApplication::translate("ErrorMessage", "入力が空です (Empty source stream)");
    case brevoly::ErrorKind::kCannotWriteAttachment:
      return QCoreApplication::translate("ErrorMessage", "添付ファイルを書き込めません");
  }
  // The switch has no default, which lets a compiler warn when a new kind is not handled; a value
  // outside the listed kinds ends up here.
  return QCoreApplication::translate("ErrorMessage", "原因不明のエラー");
}

}  // namespace

QString ErrorMessage(const brevoly::ConvertError& error) {
  QString reason = Reason(error.Kind());
  // For kCannotOpen with the system text "Permission denied", the reason becomes "メッセージを開けません:
  // Permission denied" when no translation is loaded.
  if (!error.SystemText().empty()) {
    //: The reason, then the system's own text for the failed call.
    reason = QCoreApplication::translate("ErrorMessage", "%1: %2")
                 .arg(reason, QString::fromLocal8Bit(error.SystemText()));
  }
  // Below, path and reason go into one arg call, which fills both places in a single pass. With
  // two chained calls, a file named "a%2.eml" would have the reason put inside its name.
  if (error.Path().empty()) return reason;
  //: The file the error is about, then the reason.
  return QCoreApplication::translate("ErrorMessage", "%1: %2")
      .arg(QFile::decodeName(QByteArray::fromStdString(error.Path())), reason);
}

}  // namespace brevoly::app
