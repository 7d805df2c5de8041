#pragma once

// Both windows over a sandbox and a private X server, with the errors collected instead of
// shown. What the windows put on the desktop they put there for real: the desktop is the root
// window of the private Xvfb, and the registry hive is the sandbox's. The pictures live outside
// the Windows directory, so the list starts empty and holds only what a test adds.

#include "app/Unit1_Wallpaper.h"

#include "options/Settings.h"
#include "app/Unit2_Options.h"
#include "support/Require.h"
#include "support/Sandbox.h"
#include "widgets/ErrorBox.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace velmora::test {

class BothWindowsTest : public ::testing::Test {
protected:
    // One private X server for the suite; its display number is what it prints on descriptor 1.
    static void SetUpTestSuite()
    {
        s_xvfb = new QProcess;
        s_xvfb->start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("640x480x24")});
        QByteArray number;
        while (!number.contains('\n') && s_xvfb->waitForReadyRead(30000))
            number += s_xvfb->readAllStandardOutput();
        s_display = number.contains('\n') ? ":" + number.trimmed().toStdString() : std::string();
    }
    static void TearDownTestSuite()
    {
        s_xvfb->terminate();
        s_xvfb->waitForFinished(10000);
        delete s_xvfb;
        s_xvfb = nullptr;
    }

    BothWindowsTest()
    {
        velmora::settings::overrideSettingsPath(box.path("settings.ini"));
        form = std::make_unique<TForm1>();
        options = std::make_unique<TForm2>();
    }
    ~BothWindowsTest() override
    {
        options.reset();
        form.reset();
        velmora::settings::overrideSettingsPath({});
    }
    void SetUp() override
    {
        VELMORA_NEEDS(!s_display.empty(), "Xvfb (package xvfb)");
        box.setEnv("DISPLAY", s_display);
        box.setEnv("VELMORA_DESKTOP", "x11");
        box.unsetEnv("WAYLAND_DISPLAY");
        box.unsetEnv("XDG_SESSION_TYPE");
        box.unsetEnv("SWAYSOCK");
    }

    // Real small bitmaps, applied from their own place without conversion.
    std::vector<std::string> addPictures(std::initializer_list<const char*> names)
    {
        static const std::string green = Sandbox::readFile(std::string(VELMORA_TEST_DATA) + "/wallpaper/green.bmp");
        std::vector<std::string> paths;
        for (const char* name : names) {
            paths.push_back(box.writeFile(std::string("pictures/") + name, green));
            form->ListBox1->items().append(paths.back());
        }
        form->UpdateCountCaption();
        return paths;
    }

    bool running() { return TForm1Access::FAutoChangeOn(*form); }
    std::int32_t& currentIndex() { return TForm1Access::FCurrentIndex(*form); }
    velmora::widgets::Timer& timer() const { return *form->TimerAutoChangeWallpaper; }

    static constexpr std::uint32_t kMinute = 60000;

    Sandbox box;
    velmora::widgets::ErrorRecorder errors;
    std::unique_ptr<TForm1> form;
    std::unique_ptr<TForm2> options;

private:
    static inline QProcess* s_xvfb = nullptr;
    static inline std::string s_display;
};

} // namespace velmora::test
