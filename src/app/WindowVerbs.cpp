#include "app/WindowVerbs.h"

#include "app/Unit1_Wallpaper.h"
#include "common/Dispatch.h"
#include "app/Unit2_Options.h"
#include "platform/platform.h"

#include <QCheckBox>
#include <QComboBox>

#include <functional>

namespace {

// Takes the first error the verb meets, hands it to the caller and then lets the box show it;
// later errors (a tick while the box is open) go to the box alone.
class FirstError : public velmora::ErrorReporter {
public:
    explicit FirstError(std::function<void(const std::string&)> taken)
        : m_taken(std::move(taken)), m_previous(velmora::setErrorReporter(this))
    {
    }
    ~FirstError() override
    {
        if (!m_seen)
            velmora::setErrorReporter(m_previous);
    }
    FirstError(const FirstError&) = delete;
    FirstError& operator=(const FirstError&) = delete;

    void showError(const std::string& text) override
    {
        m_seen = true;
        velmora::setErrorReporter(m_previous);
        m_taken(text);
        velmora::reportError(text);
    }

private:
    std::function<void(const std::string&)> m_taken;
    velmora::ErrorReporter* m_previous;
    bool m_seen = false;
};

} // namespace

void WindowVerbs::show(velmora::app::VerbCall& call)
{
    m_form.BringToFront({call.startupId, call.activationToken});
}

void WindowVerbs::change(velmora::app::VerbCall&)
{
    m_form.ChangeWallpaper1Click(m_form.ChangeWallpaper1);
}

void WindowVerbs::next(velmora::app::VerbCall&)
{
    m_form.ApplyNextPicture();
}

void WindowVerbs::start(velmora::app::VerbCall&)
{
    if (!m_form.FAutoChangeOn)
        m_form.CHButton3Click(m_form.CHButton3);
}

void WindowVerbs::stop(velmora::app::VerbCall&)
{
    if (m_form.FAutoChangeOn)
        m_form.CHButton3Click(m_form.CHButton3);
}

void WindowVerbs::quit(velmora::app::VerbCall&)
{
    m_form.Exit2Click(m_form.Exit2);
}

void WindowVerbs::status(velmora::app::VerbCall& call)
{
    std::string& out = call.output;
    // A value from outside (a file name) may hold a line break: printed escaped, it cannot pose as
    // a line of its own.
    const auto line = [&out](const char* key, const std::string& value) {
        out += key + (": " + velmora::app::printableValue(value)) + "\n";
    };
    // The registry's value, which names what the desktop was last given.
    line("wallpaper", velmora::platform::regReadString("Control Panel\\Desktop", "Wallpaper"));
    line("auto-change", m_form.FAutoChangeOn ? "on" : "off");
    if (Form2) {
        // The settings' values, not the controls' captions, which may be translated or reworded.
        static constexpr const char* kStyles[] = {"center", "tile", "stretch"};
        const int style = Form2->ComboBoxDisplayStyle->currentIndex();
        line("interval-minutes", std::to_string(Form2->SpinEditTimeInterval->value()));
        line("order", Form2->CheckBoxRandom->isChecked() ? "random" : "list");
        line("style", style >= 0 && style < 3 ? kStyles[style] : "");
    }
    line("pictures", std::to_string(m_form.ListBox1->count()));
    const int selected = m_form.ListBox1->itemIndex();
    line("selected", selected >= 0 ? m_form.ListBox1->list().at(selected) : std::string());
    const velmora::widgets::Timer& timer = *m_form.TimerAutoChangeWallpaper;
    if (m_form.FAutoChangeOn && timer.isCounting())
        line("next-change-seconds", std::to_string((timer.remainingTime() + 999) / 1000));
}

namespace velmora::app {

void runVerb(VerbTarget& target, const Verb& verb, VerbCall& call,
             const std::function<void(bool done, const std::string& text)>& answer)
{
    bool answered = false;
    {
        FirstError errors([&](const std::string& text) {
            answered = true;
            answer(false, text);
        });
        dispatch([&] { (target.*verb.handler)(call); });
    }
    if (!answered)
        answer(true, call.output);
}

} // namespace velmora::app
