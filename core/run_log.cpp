/*
 * Builds the log lines of one run and writes them. The methods failure, message and outcome only
 * compose their texts and hand them to line, the one place that adds the time and writes. All of
 * them depend on file_, which open sets and the first failed write drops; from then on calls do
 * nothing until open succeeds again.
 */
#include "core/run_log.h"

#include <cstdio>
#include <string>

#include "core/local_clock.h"
#include "platform/services.h"

namespace {

std::string localTime() {
  std::tm local{};
  if (!localCalendar(secondsNow(), &local)) return "----------T--:--:--";
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, so January is printed as 01.
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

}  // namespace

RunLog::RunLog() = default;
RunLog::~RunLog() = default;

bool RunLog::open(const DualString& path) {
  // An earlier log is closed first, so after a failed open the object has no file.
  file_.reset();
  std::unique_ptr<platform::OpenFile> file;
  if (!platform::files().openWriteThrough(path, &file)) return false;
  // An older log of the same name is replaced, not overwritten at its start.
  if (!file->setEndOfFile()) return false;
  file_ = std::move(file);
  return true;
}

void RunLog::line(const DualString& title, const char* step, const DualString& path,
                  const DualString& detail) {
  if (!file_) return;
  std::string text = localTime();
  // The dash keeps the column filled, so the step stays the third field.
  text += "\t" + (title.isEmpty() ? std::string("-") : title.toUtf8());
  text += "\t" + std::string(step);
  text += "\t" + path.toUtf8();
  if (!detail.isEmpty()) text += "\t" + detail.toUtf8();
  text += "\r\n";
  uint32_t written = 0;
  // A log that cannot be written must not change how the run ends.
  if (!file_->write(text.data(), static_cast<uint32_t>(text.size()), &written)) file_.reset();
}

void RunLog::failure(const DualString& title, const platform::FileResult& failed) {
  // A result that succeeded writes no line, so a caller may pass one unchecked.
  if (!file_ || failed.ok()) return;
  const std::string code = "error " + std::to_string(failed.code()) + ": ";
  line(title, failed.step(), failed.path(),
       DualString::fromUtf8(code.c_str()) + platform::process().errorText(failed.code()));
}

void RunLog::message(const DualString& title, int templateId, const char* name,
                     const char* answer) {
  const std::string text = "message " + std::to_string(templateId) + " (" + name + ")";
  line(title, text.c_str(), DualString(u""), DualString::fromUtf8(answer));
}

void RunLog::outcome(ExitCode code) {
  const std::string text =
      "exit code " + std::to_string(exitCodeValue(code)) + " (" + exitCodeName(code) + ")";
  line(DualString(u""), "outcome", DualString(u""), DualString::fromUtf8(text.c_str()));
}
