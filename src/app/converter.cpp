#include "app/converter.h"

#include <exception>

#include "app/error_text.h"
#include "convert/log.h"

namespace brevoly::app {

ConvertFunction FileConverter() {
  return [](const std::string& path, const brevoly::ConvertOptions& options) {
    return brevoly::ConvertFile(path, options);
  };
}

void ConvertWorker::Run(const std::string& path, brevoly::ConvertOptions options,
                        const std::string& logPath) {
  int last_percent = -1;
  options.OnProgress = [this, &last_percent](int percent) {
    if (percent == last_percent) return;  // one signal per change, not per line
    last_percent = percent;
    emit Progress(percent);
  };
  brevoly::ConvertResult result;
  try {
    result = convert_(path, options);
  } catch (const brevoly::ConvertError& error) {
    emit Finished(true, ErrorMessage(error));
    return;
  } catch (const std::exception& error) {
    // Not one of the conversion's own errors: its text as it stands.
    emit Finished(true, QString::fromUtf8(error.what()));
    return;
  } catch (...) {
    emit Finished(true, QStringLiteral("Unknown error"));
    return;
  }
  brevoly::WriteLogFile(logPath, result.Ok);
  emit Finished(false, QString());
}

}  // namespace brevoly::app
