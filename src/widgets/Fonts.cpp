#include "widgets/Fonts.h"

#include <QStringList>

namespace velmora::widgets {

namespace {

void registerSubstitutes()
{
    static const bool done = [] {
#ifdef Q_OS_WIN
        // Windows itself always has Microsoft Sans Serif. Under Wine, which lends the host's fonts,
        // GDI draws the 1-pixel stems of Liberation Sans and Arimo at 11 pixels outside the glyph
        // boxes it reports, and the capital I and the bar vanish; Nimbus Sans has the same
        // advances and is drawn whole.
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Nimbus Sans"),
                                    QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                                    QStringLiteral("DejaVu Sans")});
#else
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                                    QStringLiteral("DejaVu Sans")});
#endif
        QFont::insertSubstitutions(
            QStringLiteral("Verdana"),
            {QStringLiteral("DejaVu Sans"), QStringLiteral("Bitstream Vera Sans"), QStringLiteral("Liberation Sans")});
        QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                                   {QStringLiteral("Liberation Serif"), QStringLiteral("Tinos"),
                                    QStringLiteral("Nimbus Roman"), QStringLiteral("DejaVu Serif")});
        return true;
    }();
    (void)done;
}

} // namespace

QFont designFont(FontFace face, int pixelSize, bool bold)
{
    registerSubstitutes();
    QString family;
    switch (face) {
    case FontFace::MsSansSerif:
        family = QStringLiteral("MS Sans Serif");
        break;
    case FontFace::Verdana:
        family = QStringLiteral("Verdana");
        break;
    case FontFace::TimesNewRoman:
        family = QStringLiteral("Times New Roman");
        break;
    }
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setStyleHint(face == FontFace::TimesNewRoman ? QFont::Serif : QFont::SansSerif);
    return font;
}

} // namespace velmora::widgets
