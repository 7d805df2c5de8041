#include "widgets/Fonts.h"

#include <QStringList>

namespace velmora::widgets {

namespace {

void registerSubstitutes()
{
    static const bool done = [] {
        QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                                   {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"),
                                    QStringLiteral("Arimo"), QStringLiteral("Nimbus Sans"),
                                    QStringLiteral("DejaVu Sans")});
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
