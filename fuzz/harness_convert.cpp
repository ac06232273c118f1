#include <filesystem>
#include <iterator>
#include <fstream>
#include <sstream>
#include <system_error>

#include "attach/uucode.h"
#include "common/fileio.h"
#include "convert/convert.h"
#include "convert/log.h"
#include "harness.h"
#include "harness_util.h"

namespace brevoly::fuzz {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

std::string CheckConvert(std::string_view data, const std::string& scratch) {
  const fs::path root(scratch);
  const fs::path folder = root / "m";
  const fs::path log = root / "convert.log";
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::remove(log, ec);
  fs::create_directories(folder, ec);
  if (ec) return "cannot make the scratch folder " + folder.string();

  // The file name and the options vary with the input's size.
  static const char* const kNames[] = {"m.eml", "m.txt", "m.nws", "m"};
  const fs::path message = folder / kNames[data.size() % 4];
  {
    std::ofstream out(message, std::ios::binary);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  ConvertOptions options;
  options.ModeSubject = (data.size() / 4) % 2 == 1;
  options.ModeLine = (data.size() / 8) % 2 == 1;

  ConvertResult result;
  bool ended = false;  // by one of the errors that end a conversion
  try {
    result = ConvertFile(message.string(), options);
    // The log is written as the programs write it: once the conversion has come to its end.
    WriteLogFile(log.string(), result.Ok);
  } catch (const ConvertError&) {
    ended = true;
  }

  // Nothing outside the message folder but the log.
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name != "m" && name != "convert.log") return "wrote outside the message folder: " + name;
  }
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) return "made a symbolic link: " + entry.path().string();
    // Files stand in the message's folder or in a "<page>.files" folder right below it.
    const fs::path rel = fs::relative(entry.path(), folder);
    const auto depth = std::distance(rel.begin(), rel.end());
    if (depth > 2 || (depth == 2 && !rel.begin()->string().ends_with(".files"))) {
      return "wrote into a folder of its own making: " + rel.string();
    }
  }
  // The message itself is never touched.
  if (!fs::is_regular_file(message) || ReadAll(message) != data) return "the message file changed";

  if (ended) return {};
  if (fs::exists(log)) {
    const std::string word = ReadAll(log);
    if (word != (result.Ok ? "OK\r\n" : "NG\r\n")) return "log says " + word;
  } else {
    return "no log line";
  }
  if (result.Ok) {
    const fs::path page(result.PagePath);
    if (!fs::is_regular_file(page)) return "the page reported is not there: " + result.PagePath;
    if (page.parent_path() != folder) return "page written elsewhere: " + result.PagePath;
    const std::string text = ReadAll(page);
    if (text.rfind("<HTML>\r\n", 0) != 0) return "the final page lost its head";
    if (std::string problem = CheckPageMarkup(text); !problem.empty()) return problem;
  }
  return {};
}

}  // namespace brevoly::fuzz
