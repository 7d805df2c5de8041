#include "app/Unit1_Wallpaper.h"
#include "common/Dispatch.h"
#include "options/Unit2_Options.h"
#include "platform/platform.h"
#include "tray/NotifyArea.h"
#include "widgets/ErrorBox.h"

#include <QApplication>

#include <memory>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setDesktopFileName(QStringLiteral("velmora"));
    velmora::platform::removeStaleStartAtLogonEntries();
    // The program ends when the main window closes, not when its last visible window does: the
    // main window may be hidden in the notification area while the options window closes.
    QApplication::setQuitOnLastWindowClosed(false);
    velmora::tray::installNotifyArea();

    velmora::widgets::QtErrorBox errorBox;
    velmora::setErrorReporter(&errorBox);

    int result = 0;
    {
        auto mainWindow = std::make_unique<TForm1>();
        auto optionsWindow = std::make_unique<TForm2>();
        mainWindow->show();
        result = QApplication::exec();
        optionsWindow.reset();
        mainWindow.reset();
    }
    velmora::setErrorReporter(nullptr);
    return result;
}
