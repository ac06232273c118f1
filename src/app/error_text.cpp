// SPDX-License-Identifier: MIT
#include "app/error_text.h"

#include <QCoreApplication>
#include <QFile>

namespace brevoly::app {
namespace {

QString Reason(brevoly::ErrorKind kind) {
  switch (kind) {
    case brevoly::ErrorKind::kNoSuchFile:
      return QCoreApplication::translate("ErrorMessage", "no such file");
    case brevoly::ErrorKind::kNotRegularFile:
      return QCoreApplication::translate("ErrorMessage", "not a regular file");
    case brevoly::ErrorKind::kIsFolder:
      return QCoreApplication::translate("ErrorMessage", "is a folder");
    case brevoly::ErrorKind::kIsDevice:
      return QCoreApplication::translate("ErrorMessage", "is a device");
    case brevoly::ErrorKind::kIsPipe:
      return QCoreApplication::translate("ErrorMessage", "is a pipe");
    case brevoly::ErrorKind::kIsSocket:
      return QCoreApplication::translate("ErrorMessage", "is a socket");
    case brevoly::ErrorKind::kCannotOpen:
      return QCoreApplication::translate("ErrorMessage", "cannot open the message");
    case brevoly::ErrorKind::kCannotRead:
      return QCoreApplication::translate("ErrorMessage", "cannot read the message");
    case brevoly::ErrorKind::kPageNotCreated:
      return QCoreApplication::translate("ErrorMessage", "the page could not be written");
    case brevoly::ErrorKind::kPageCutShort:
      return QCoreApplication::translate("ErrorMessage", "cannot write the page");
    case brevoly::ErrorKind::kNoBeginLine:
      return QCoreApplication::translate("ErrorMessage", "No begin line");
    case brevoly::ErrorKind::kEmptySource:
      return QCoreApplication::translate("ErrorMessage", "Empty source stream");
    case brevoly::ErrorKind::kCannotWriteAttachment:
      return QCoreApplication::translate("ErrorMessage", "cannot write the attachment");
  }
  return QCoreApplication::translate("ErrorMessage", "Unknown error");
}

}  // namespace

QString ErrorMessage(const brevoly::ConvertError& error) {
  QString reason = Reason(error.Kind());
  if (!error.SystemText().empty()) {
    //: The reason, then the system's own text for the failed call.
    reason = QCoreApplication::translate("ErrorMessage", "%1: %2")
                 .arg(reason, QString::fromLocal8Bit(error.SystemText()));
  }
  if (error.Path().empty()) return reason;
  //: The file the error is about, then the reason.
  return QCoreApplication::translate("ErrorMessage", "%1: %2")
      .arg(QFile::decodeName(QByteArray::fromStdString(error.Path())), reason);
}

}  // namespace brevoly::app
