#pragma once

#include "common/Dispatch.h"

#include <string>
#include <vector>

namespace velmora::widgets {

// The standard error box: title "Velmora", an error icon, an OK button.
class QtErrorBox : public ErrorReporter {
public:
    void showError(const std::string& text) override;
};

// Collects the texts the error box would have shown. Installs itself for its lifetime.
class ErrorRecorder : public ErrorReporter {
public:
    ErrorRecorder();
    ~ErrorRecorder() override;
    ErrorRecorder(const ErrorRecorder&) = delete;
    ErrorRecorder& operator=(const ErrorRecorder&) = delete;

    void showError(const std::string& text) override;

    std::vector<std::string> messages;

private:
    ErrorReporter* m_previous;
};

} // namespace velmora::widgets
