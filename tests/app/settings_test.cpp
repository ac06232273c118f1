// SPDX-License-Identifier: MIT
// The INI reader/writer and the settings file: value forms, layout kept on rewrite, names
// in any case, and where the file lives.
#include <climits>
#include <fstream>
#include <optional>
#include <string>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "app/ini_file.h"
#include "app/settings.h"

using brevoly::app::IniFile;
using brevoly::app::IniWriteError;
using brevoly::app::ParseIniInteger;
using brevoly::app::Settings;

namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

Q_DECLARE_METATYPE(std::optional<int>)

class SettingsTest : public QObject {
  Q_OBJECT

 private slots:
  void parseInteger_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<int>>("expected");
    using Opt = std::optional<int>;
    // Decimal, with sign and blanks around.
    QTest::newRow("decimal") << "42" << Opt(42);
    QTest::newRow("negative") << "-300" << Opt(-300);
    QTest::newRow("plus") << "+5" << Opt(5);
    QTest::newRow("blanks") << " 7 " << Opt(7);
    QTest::newRow("int min") << "-2147483648" << Opt(INT_MIN);
    // Hexadecimal after "$" or 0x/0X; 32 bits read as two's complement.
    QTest::newRow("dollar") << "$1F" << Opt(31);
    QTest::newRow("0x") << "0x1f" << Opt(31);
    QTest::newRow("0X") << "0X10" << Opt(16);
    QTest::newRow("negative hex") << "-$10" << Opt(-16);
    QTest::newRow("all bits") << "$FFFFFFFF" << Opt(-1);
    // Not whole numbers: the caller's default applies.
    QTest::newRow("letters") << "abc" << Opt();
    QTest::newRow("empty") << "" << Opt();
    QTest::newRow("trailing text") << "12abc" << Opt();
    QTest::newRow("bare dollar") << "$" << Opt();
    QTest::newRow("bare 0x") << "0x" << Opt();
    QTest::newRow("fraction") << "1.5" << Opt();
    QTest::newRow("decimal overflow") << "2147483648" << Opt();
    QTest::newRow("hex overflow") << "$100000000" << Opt();
  }
  void parseInteger() {
    QFETCH(QString, text);
    QFETCH(std::optional<int>, expected);
    QCOMPARE(ParseIniInteger(text.toStdString()), expected);
  }

  // Reading: names in any case, comments and text outside sections ignored, the first of
  // two sections or keys of one name wins, quotes around a value dropped.
  void readKeepsToTheRules() {
    const IniFile ini = IniFile::Parse(
        "Top=1\n"
        "; a comment\n"
        "[pos]\n"
        ";Top=2\n"
        "  TOP = 250 \n"
        "left=$10\n"
        "Top=3\n"
        "[Mode]\n"
        "Subject=\"7\"\n"
        "Exec=abc\n"
        "[POS]\n"
        "Left=9\n");
    QCOMPARE(ini.ReadInteger("Pos", "Top", 100), 250);
    QCOMPARE(ini.ReadInteger("Pos", "Left", 100), 16);
    QCOMPARE(ini.ReadInteger("MODE", "subject", 0), 7);
    QCOMPARE(ini.ReadInteger("Mode", "Exec", 0), 0);
    QCOMPARE(ini.ReadInteger("Mode", "Line", -1), -1);
    QCOMPARE(ini.ReadInteger("Other", "Top", 5), 5);
  }

  // Writing keeps every other line in place: comments, other sections, the spelling of
  // an existing key, CR LF line ends; a missing key goes after its section's last line,
  // a missing section to the end.
  void writeKeepsLayout() {
    IniFile ini = IniFile::Parse(
        "; settings\r\n"
        "[Other]\r\n"
        "Keep=yes\r\n"
        "\r\n"
        "[pos]\r\n"
        "; where the window was\r\n"
        "TOP=5\r\n"
        "\r\n"
        "[Tail]\r\n"
        "x=1\r\n");
    ini.WriteInteger("Pos", "Top", 120);
    ini.WriteInteger("Pos", "Left", -300);
    ini.WriteInteger("Mode", "Exec", 1);
    QCOMPARE(ini.Text(), std::string(
                             "; settings\r\n"
                             "[Other]\r\n"
                             "Keep=yes\r\n"
                             "\r\n"
                             "[pos]\r\n"
                             "; where the window was\r\n"
                             "TOP=120\r\n"
                             "Left=-300\r\n"
                             "\r\n"
                             "[Tail]\r\n"
                             "x=1\r\n"
                             "\r\n"
                             "[Mode]\r\n"
                             "Exec=1\r\n"));
  }

  // A file written from scratch: "Pos" with Top and Left, then "Mode" with Exec, Subject,
  // Line and Standard.
  void newFileOrder() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("brevoly.INI").toStdString();
    Settings settings;
    settings.Top = 12;
    settings.Left = 34;
    settings.Subject = 1;
    settings.Standard = 1;
    brevoly::app::SaveSettingsFile(path, settings);
    QCOMPARE(ReadAll(path), std::string("[Pos]\nTop=12\nLeft=34\n\n[Mode]\nExec=0\nSubject=1\nLine=0\n"
                                        "Standard=1\n"));
    const Settings back = brevoly::app::LoadSettingsFile(path);
    QCOMPARE(back.Top, 12);
    QCOMPARE(back.Left, 34);
    QCOMPARE(back.Subject, 1);
    QCOMPARE(back.Standard, 1);
  }

  // The browse folder comes back as it was, blanks and quotes at its ends included; a name
  // that would break its line is not written (the key keeps its earlier value).
  void browseFolderRoundTrip_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("back");
    QTest::newRow("plain") << "/home/user/メール" << "/home/user/メール";
    QTest::newRow("blanks at the ends") << " /tmp/a b " << " /tmp/a b ";
    QTest::newRow("quotes") << "\"/tmp/q\"" << "\"/tmp/q\"";
    QTest::newRow("line break") << "/tmp/a\nb" << "/earlier";
    QTest::newRow("none") << "" << "/earlier";
  }
  void browseFolderRoundTrip() {
    QFETCH(QString, folder);
    QFETCH(QString, back);
    QTemporaryDir dir;
    const std::string path = dir.filePath("brevoly.INI").toStdString();
    Settings settings;
    settings.BrowseFolder = "/earlier";
    brevoly::app::SaveSettingsFile(path, settings);
    settings.BrowseFolder = folder.toStdString();
    brevoly::app::SaveSettingsFile(path, settings);
    QCOMPARE(QString::fromStdString(brevoly::app::LoadSettingsFile(path).BrowseFolder), back);
  }

  void missingFileGivesDefaults() {
    const Settings settings = brevoly::app::LoadSettingsFile("/nonexistent/brevoly.INI");
    QCOMPARE(settings.Top, 100);
    QCOMPARE(settings.Left, 100);
    QCOMPARE(settings.Exec + settings.Subject + settings.Line + settings.Standard, 0);
  }

  // A file that cannot be written reports its name and the reason, and an existing file
  // stays as it was.
  void unwritableFile() {
    QTemporaryDir dir;
    const std::string folder_path = dir.filePath("brevoly.INI").toStdString();
    QVERIFY(QDir().mkpath(QString::fromStdString(folder_path)));
    try {
      brevoly::app::SaveSettingsFile(folder_path, Settings{});
      QFAIL("no error");
    } catch (const IniWriteError& error) {
      QCOMPARE(error.path(), folder_path);
      QVERIFY(!error.reason().empty());
      QVERIFY(std::string(error.what()).find(folder_path) != std::string::npos);
    }

    // The new text goes to a side file first; when that cannot be made, the old file stays.
    const std::string path = dir.filePath("kept.INI").toStdString();
    WriteAll(path, "[Pos]\nTop=1\n");
    QVERIFY(QDir().mkpath(QString::fromStdString(path + ".new")));
    QVERIFY_THROWS_EXCEPTION(IniWriteError, brevoly::app::SaveSettingsFile(path, Settings{}));
    QCOMPARE(ReadAll(path), std::string("[Pos]\nTop=1\n"));
  }

  // A settings file that is a symbolic link stays one; its target takes the new text.
  void symbolicLinkWrittenThrough() {
    QTemporaryDir dir;
    const std::string target = dir.filePath("real.INI").toStdString();
    const std::string link = dir.filePath("brevoly.INI").toStdString();
    WriteAll(target, "; mine\n");
    QVERIFY(QFile::link(QString::fromStdString(target), QString::fromStdString(link)));
    brevoly::app::SaveSettingsFile(link, Settings{});
    QVERIFY(QFileInfo(QString::fromStdString(link)).isSymLink());
    QVERIFY(ReadAll(target).find("; mine\n\n[Pos]\nTop=100\n") == 0);
  }

  void settingsPath_data() {
    QTest::addColumn<QString>("program");  // in the test's folder
    QTest::addColumn<bool>("beside");      // a settings file already stands beside it
    QTest::addColumn<QString>("xdg");      // XDG_CONFIG_HOME; "-": unset
    QTest::addColumn<QString>("expected");  // "~" is $HOME, "@" the test's folder
    QTest::newRow("fresh install") << "bin/brevoly" << false << "@/config"
                                   << "@/config/brevoly/brevoly.INI";
    QTest::newRow("named after the program") << "bin/brevoly-dev" << false << "@/config"
                                             << "@/config/brevoly/brevoly-dev.INI";
    QTest::newRow("portable") << "bin/brevoly" << true << "@/config" << "@/bin/brevoly.INI";
    QTest::newRow("no XDG_CONFIG_HOME") << "bin/brevoly" << false << "-"
                                        << "~/.config/brevoly/brevoly.INI";
    QTest::newRow("relative XDG_CONFIG_HOME") << "bin/brevoly" << false << "config"
                                              << "~/.config/brevoly/brevoly.INI";
  }

  // In the user's config folder, unless the program's own file stands beside it; finding
  // the place creates nothing.
  void settingsPath() {
    QFETCH(QString, program);
    QFETCH(bool, beside);
    QFETCH(QString, xdg);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    const QString root = dir.path();
    QVERIFY(QDir(root).mkpath(QStringLiteral("bin")));
    const std::string program_path = (root + '/' + program).toStdString();
    if (beside) WriteAll(program_path + ".INI", "[Mode]\n");

    const QByteArray saved_xdg = qgetenv("XDG_CONFIG_HOME");
    const QByteArray saved_home = qgetenv("HOME");
    qputenv("HOME", (root + "/home").toUtf8());
    if (xdg == "-") {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", QString(xdg).replace('@', root).toUtf8());
    }
    const std::string path = brevoly::app::SettingsPath(program_path);
    if (saved_xdg.isNull()) {
      qunsetenv("XDG_CONFIG_HOME");
    } else {
      qputenv("XDG_CONFIG_HOME", saved_xdg);
    }
    qputenv("HOME", saved_home);

    QCOMPARE(QString::fromStdString(path),
             QString(expected).replace('~', root + "/home").replace('@', root));
    QStringList made = QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    QCOMPARE(made, QStringList({QStringLiteral("bin")}));
    QCOMPARE(QDir(root + "/bin").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             beside ? QStringList({QFileInfo(QString::fromStdString(program_path)).fileName() +
                                   ".INI"})
                    : QStringList());
  }

  // A file in a user's folder that does not exist yet: the folder is made.
  void saveMakesTheFolder() {
    QTemporaryDir dir;
    const std::string path = dir.filePath("config/brevoly/brevoly.INI").toStdString();
    brevoly::app::SaveSettingsFile(path, Settings{});
    QVERIFY(ReadAll(path).find("[Pos]\nTop=100\n") == 0);
  }

  // Without a place for the file, saving reports it and writes nothing anywhere.
  void saveWithoutPlace() {
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    bool thrown = false;
    try {
      brevoly::app::SaveSettingsFile(std::string(), Settings{});
    } catch (const IniWriteError& error) {
      thrown = true;
      QCOMPARE(error.path(), std::string());
      QVERIFY(!error.reason().empty());
    }
    QDir::setCurrent(saved);
    QVERIFY(thrown);
    QVERIFY(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
  }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
