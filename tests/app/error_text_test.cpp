// SPDX-License-Identifier: MIT
// The window's wording of the errors that end a conversion: every kind, with and without
// the system's text and the file's path.
#include <string>

#include <QtTest>

#include "app/error_text.h"

using brevoly::ConvertError;
using brevoly::ErrorKind;

Q_DECLARE_METATYPE(ErrorKind)

class ErrorTextTest : public QObject {
  Q_OBJECT

 private slots:
  void wording_data() {
    QTest::addColumn<ErrorKind>("kind");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("system");
    QTest::addColumn<QString>("expected");
    const QString mail = QStringLiteral("/home/user/メール/a.eml");
    const QString page = QStringLiteral("/home/user/メール/本文.htm");
    QTest::newRow("no such file") << ErrorKind::kNoSuchFile << mail << QString()
                                  << mail + ": no such file";
    QTest::newRow("not a regular file") << ErrorKind::kNotRegularFile << mail << QString()
                                        << mail + ": not a regular file";
    QTest::newRow("is a folder") << ErrorKind::kIsFolder << mail << QString()
                                 << mail + ": is a folder";
    QTest::newRow("is a device") << ErrorKind::kIsDevice << QStringLiteral("/dev/null")
                                 << QString() << QStringLiteral("/dev/null: is a device");
    QTest::newRow("is a pipe") << ErrorKind::kIsPipe << mail << QString() << mail + ": is a pipe";
    QTest::newRow("is a socket") << ErrorKind::kIsSocket << mail << QString()
                                 << mail + ": is a socket";
    QTest::newRow("cannot open") << ErrorKind::kCannotOpen << mail << "Permission denied"
                                 << mail + ": cannot open the message: Permission denied";
    QTest::newRow("cannot read") << ErrorKind::kCannotRead << mail << "Input/output error"
                                 << mail + ": cannot read the message: Input/output error";
    QTest::newRow("page not created") << ErrorKind::kPageNotCreated << page << QString()
                                      << page + ": the page could not be written";
    QTest::newRow("page cut short") << ErrorKind::kPageCutShort << page << QString()
                                    << page + ": cannot write the page";
    QTest::newRow("page cut short, with the system's text")
        << ErrorKind::kPageCutShort << page << "No space left on device"
        << page + ": cannot write the page: No space left on device";
    QTest::newRow("no begin line") << ErrorKind::kNoBeginLine << mail << QString()
                                   << mail + ": No begin line";
    QTest::newRow("empty source") << ErrorKind::kEmptySource << mail << QString()
                                  << mail + ": Empty source stream";
    QTest::newRow("attachment not written")
        << ErrorKind::kCannotWriteAttachment << QStringLiteral("/home/user/メール/x.bin")
        << "No space left on device"
        << QStringLiteral("/home/user/メール/x.bin") +
               ": cannot write the attachment: No space left on device";
    QTest::newRow("no file named") << ErrorKind::kNoBeginLine << QString() << QString()
                                   << "No begin line";
    QTest::newRow("no file named, with the system's text")
        << ErrorKind::kCannotOpen << QString() << "Permission denied"
        << "cannot open the message: Permission denied";
    // Place markers in a path or the system's text are taken as they stand.
    QTest::newRow("markers in the texts") << ErrorKind::kCannotOpen << "/tmp/%1%2.eml" << "%1"
                                          << "/tmp/%1%2.eml: cannot open the message: %1";
  }

  // The window's text is the one the error gives for logs and tests (what()).
  void wording() {
    QFETCH(ErrorKind, kind);
    QFETCH(QString, path);
    QFETCH(QString, system);
    QFETCH(QString, expected);
    const ConvertError error(kind, path.toStdString(), system.toStdString());
    QCOMPARE(brevoly::app::ErrorMessage(error), expected);
    QCOMPARE(brevoly::app::ErrorMessage(error), QString::fromUtf8(error.what()));
  }
};

QTEST_GUILESS_MAIN(ErrorTextTest)
#include "error_text_test.moc"
