#pragma once

#include "app/CommandLine.h"

#include <functional>
#include <string>

class TForm1;

// The verbs as the main window carries them out: each through the handler the window's own
// control or the tray menu calls, inside the dispatcher, so an error shows as it always does.
class WindowVerbs : public velmora::app::VerbTarget {
public:
    explicit WindowVerbs(TForm1& form) : m_form(form) {}

    void show(velmora::app::VerbCall& call) override;
    void change(velmora::app::VerbCall& call) override;
    void next(velmora::app::VerbCall& call) override;
    void start(velmora::app::VerbCall& call) override;
    void stop(velmora::app::VerbCall& call) override;
    void quit(velmora::app::VerbCall& call) override;
    void status(velmora::app::VerbCall& call) override;

private:
    TForm1& m_form;
};

namespace velmora::app {

// Runs one verb on `target`. `answer` is called once: with true and the verb's output when it
// ends without an error, or with false and the error's text as the error box shows it, before
// the box opens (the caller then need not wait for the user to close it).
void runVerb(VerbTarget& target, const Verb& verb, VerbCall& call,
             const std::function<void(bool done, const std::string& text)>& answer);

} // namespace velmora::app
