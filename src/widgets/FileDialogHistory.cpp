/*
 * Swaps the FileDialog group of two settings stores around a dialog. The constructor lifts the
 * group out of Qt's shared store into memory and writes the program's saved values there; the
 * destructor moves what the dialog left to the program's store and puts the lifted values back.
 */
#include "widgets/FileDialogHistory.h"

#include <QSettings>

namespace velmora::widgets {

namespace {

const QString kGroup = QStringLiteral("FileDialog");

QSettings qtSettings()
{
    // The name and scope Qt's file dialog uses for its own memory.
    return QSettings(QSettings::UserScope, QStringLiteral("QtProject"));
}

FileDialogHistory::Values read(QSettings& settings)
{
    FileDialogHistory::Values values;
    settings.beginGroup(kGroup);
    const QStringList keys = settings.allKeys();
    for (const QString& key : keys)
        values.append({key, settings.value(key)});
    settings.endGroup();
    return values;
}

FileDialogHistory::Values take(QSettings& settings)
{
    FileDialogHistory::Values values = read(settings);
    settings.remove(kGroup);
    return values;
}

void put(QSettings& settings, const FileDialogHistory::Values& values)
{
    settings.beginGroup(kGroup);
    for (const auto& [key, value] : values)
        settings.setValue(key, value);
    settings.endGroup();
}

} // namespace

FileDialogHistory::FileDialogHistory()
{
    QSettings qt = qtSettings();
    m_others = take(qt);
    QSettings own;
    put(qt, read(own));
}

FileDialogHistory::~FileDialogHistory()
{
    QSettings qt = qtSettings();
    // Taken out before the others go back, so the two sets never mix in one group.
    const Values ours = take(qt);
    put(qt, m_others);
    QSettings own;
    // Keys the dialog no longer has must not linger here.
    own.remove(kGroup);
    put(own, ours);
}

} // namespace velmora::widgets
