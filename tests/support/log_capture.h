// Captures the library's Android log lines through liblog's logger hook.
#pragma once

#include <string>
#include <vector>

namespace remosaic_test {

struct LogLine {
    int priority = 0;
    std::string tag;
    std::string module;    // printed module name, without the parentheses
    std::string function;  // function name as the line carries it
    int line = 0;
    std::string message;  // the text after "(module) <function:line> "
    std::string raw;      // the whole formatted line
};

// Installs a capturing logger (and lets every priority through) while it lives.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();

    const std::vector<LogLine>& lines() const;
    void clear();

    // Messages of the lines written by one module (printed name), in order.
    std::vector<std::string> messages(const std::string& module) const;
    // Every message, in order.
    std::vector<std::string> messages() const;
    // True when some line has this module, function and message.
    bool has(const std::string& module, const std::string& function,
             const std::string& message) const;
    // Number of lines whose message equals `message`.
    int count(const std::string& message) const;
};

// Lets every line be formatted, then drops it without allocating, while it lives.
class LogDiscard {
  public:
    LogDiscard();
    ~LogDiscard();
};

}  // namespace remosaic_test
