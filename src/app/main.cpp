#include "app/SessionEnd.h"
#include "app/Unit1_Wallpaper.h"
#include "common/Dispatch.h"
#include "options/Unit2_Options.h"
#include "platform/platform.h"
#include "tray/NotifyArea.h"
#include "widgets/ErrorBox.h"

#include <QApplication>

#include <memory>

namespace {

// The AppStream ID (data/velmora.metainfo.xml.in), the name the program goes by in the session.
constexpr char kApplicationId[] = "io.github.velmora.Velmora";

} // namespace

int main(int argc, char** argv)
{
    using velmora::platform::SingleInstance;
    // A later start hands over to the running copy and ends at once: it reads and writes no
    // setting, so the copy the user works with keeps the only say over them.
    SingleInstance instance(kApplicationId);
    if (instance.claim(velmora::platform::launchActivationRequest()) == SingleInstance::Role::HandedOver)
        return 0;

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    QApplication::setOrganizationName(QStringLiteral("Velmora")); // Qt's own settings under our name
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
        instance.setActivationHandler([window = mainWindow.get()](const velmora::platform::ActivationRequest& request) {
            window->BringToFront(request);
        });
        SessionEnd sessionEnd(*mainWindow);
        result = QApplication::exec();
        instance.setActivationHandler(nullptr);
        optionsWindow.reset();
        mainWindow.reset();
    }
    velmora::setErrorReporter(nullptr);
    return result;
}
