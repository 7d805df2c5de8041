// Select to shown: runs the list box's selection handler on one picture and paints the preview
// panel, RUNS times, on the real main window under Qt's offscreen platform. Prints one line per
// run with the wall-clock and CPU milliseconds of that run; with SHOT, the last painted panel is
// saved there (PNG) to be looked at.
//
//   preview_bench PICTURE RUNS [SHOT.png]
// The caller points WINDIR at an empty folder so that the start-up scan finds nothing.
#include "app/Unit1_Wallpaper.h"
#include "common/Dispatch.h"

#include <QApplication>
#include <QPixmap>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

namespace {

class PrintingReporter : public velmora::ErrorReporter {
public:
    void showError(const std::string& text) override
    {
        std::fprintf(stderr, "error: %s\n", text.c_str());
        failed = true;
    }
    bool failed = false;
};

double cpuMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s PICTURE RUNS [SHOT.png]\n", argv[0]);
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Velmora"));
    PrintingReporter reporter;
    velmora::setErrorReporter(&reporter);

    const std::string picture = argv[1];
    const int runs = std::atoi(argv[2]);
    int status = 0;
    {
        auto form = std::make_unique<TForm1>();
        form->ListBox1->items().append(picture);
        form->ListBox1->setItemIndex(0);
        for (int i = 0; i < runs && !reporter.failed; ++i) {
            const auto start = std::chrono::steady_clock::now();
            const double cpuStart = cpuMilliseconds();
            velmora::dispatch([&] { form->ListBox1Click(form->ListBox1); });
            // What the screen would get: the preview panel painted with the stretched picture.
            const QPixmap shown = form->PanelImage_Outer->grab();
            const double cpu = cpuMilliseconds() - cpuStart;
            const double wall =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (shown.isNull())
                reporter.failed = true;
            if (argc == 4 && i + 1 == runs && !shown.save(QString::fromLocal8Bit(argv[3])))
                reporter.failed = true;
            std::printf("%.3f %.3f\n", wall, cpu);
        }
        status = reporter.failed ? 1 : 0;
    }
    velmora::setErrorReporter(nullptr);
    return status;
}
