#pragma once
#include "ui/common/ui_icons.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace quillsong {

// The sidebar destinations of the main window, in sidebar order. The raw value is the
// row's title, the page's title and the destination's name.
enum class ViewType {
    powerMode,
    transcribeAudio,
    history,
    models,
    aiProviders,
    presets,
    permissions,
    audioInput,
    dictionary,
    settings
};

const QList<ViewType>& allViewTypes();
QString rawValue(ViewType type);
std::optional<ViewType> viewTypeFromRawValue(const QString& text);
// The page's symbol on its sidebar badge (none for the modes, shown with the application icon).
std::optional<UiSymbol> pageSymbol(ViewType type);
QColor tint(ViewType type);

// What a navigateToDestination text asks for: the case to select (History opens the
// history window and selects nothing). None for texts that are no destination.
std::optional<ViewType> destinationFor(const QString& destination);

}  // namespace quillsong
