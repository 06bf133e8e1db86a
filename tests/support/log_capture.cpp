// Captures the library's Android log lines through liblog's logger hook.
#include "support/log_capture.h"

#include <android/log.h>

#include <cstdio>
#include <cstring>

namespace remosaic_test {

namespace {

std::vector<LogLine>& captured() {
    // Built on first use and shared by every `LogCapture`, so creating or destroying one empties
    // the lines seen through another.
    static std::vector<LogLine> lines;
    return lines;
}

void parse(LogLine& line) {
    // "(%s) <%s:%d> %s"
    const std::string& raw = line.raw;
    size_t close = raw.find(") <");
    // A line of another shape keeps its default fields and can still be found through `raw`.
    if (raw.empty() || raw[0] != '(' || close == std::string::npos) return;
    line.module = raw.substr(1, close - 1);
    size_t nameStart = close + 3;
    size_t end = raw.find("> ", nameStart);
    if (end == std::string::npos) return;
    // Searching backwards from the closing mark finds the colon before the line number, even when
    // the function name itself contains colons.
    size_t colon = raw.rfind(':', end);
    // Rejects a colon that lies before the name, for which the length computed below would wrap
    // around.
    if (colon == std::string::npos || colon < nameStart) return;
    line.function = raw.substr(nameStart, colon - nameStart);
    line.line = atoi(raw.substr(colon + 1, end - colon - 1).c_str());
    line.message = raw.substr(end + 2);
}

void logger(const struct __android_logger_data* data, const char* message) {
    LogLine line;
    line.priority = data->priority;
    // Building a `std::string` from a null pointer is undefined, so null becomes an empty string
    // here and for the message.
    line.tag = data->tag != nullptr ? data->tag : "";
    line.raw = message != nullptr ? message : "";
    parse(line);
    captured().push_back(line);
}

void discard(const struct __android_logger_data*, const char*) {}

}  // namespace

LogDiscard::LogDiscard() {
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(discard);
}

LogDiscard::~LogDiscard() {
    // Installs the stderr logger whatever was active before; an earlier logger is not brought
    // back.
    __android_log_set_logger(__android_log_stderr_logger);
}

LogCapture::LogCapture() {
    captured().clear();
    __android_log_set_minimum_priority(ANDROID_LOG_VERBOSE);
    __android_log_set_logger(logger);
}

LogCapture::~LogCapture() {
    __android_log_set_logger(__android_log_stderr_logger);
    captured().clear();
}

// Returns the live list, not a copy: later log lines are appended to it and may invalidate
// iterators and element references.
const std::vector<LogLine>& LogCapture::lines() const {
    return captured();
}

void LogCapture::clear() {
    captured().clear();
}

std::vector<std::string> LogCapture::messages(const std::string& module) const {
    std::vector<std::string> out;
    for (const LogLine& line : captured()) {
        if (line.module == module) out.push_back(line.message);
    }
    return out;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    for (const LogLine& line : captured()) out.push_back(line.message);
    return out;
}

bool LogCapture::has(const std::string& module, const std::string& function,
                     const std::string& message) const {
    for (const LogLine& line : captured()) {
        if (line.module == module && line.function == function && line.message == message) {
            return true;
        }
    }
    return false;
}

int LogCapture::count(const std::string& message) const {
    int n = 0;
    for (const LogLine& line : captured()) {
        if (line.message == message) n++;
    }
    return n;
}

}  // namespace remosaic_test
