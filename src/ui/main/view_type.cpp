#include "ui/main/view_type.h"

#include <QHash>

namespace quillsong {
namespace {
struct ViewInfo {
    ViewType type;
    const char* raw;
    std::optional<UiSymbol> symbol;
    QColor tint;
};

const QList<ViewInfo>& infos() {
    static const QList<ViewInfo> list = {
        {ViewType::powerMode, "Modes", std::nullopt, QColor()},
        {ViewType::transcribeAudio, "Transcribe Audio", UiSymbol::waveform, QColor(0x00, 0x7a, 0xff)},
        {ViewType::history, "History", UiSymbol::clock, QColor(0x58, 0x56, 0xd6)},
        {ViewType::models, "Transcription", UiSymbol::document, QColor(0x30, 0xb0, 0xc7)},
        {ViewType::aiProviders, "AI Providers", UiSymbol::chip, QColor(0xaf, 0x52, 0xde)},
        {ViewType::presets, "AI Presets", UiSymbol::wand, QColor(0xff, 0x2d, 0x55)},
        {ViewType::permissions, "Permissions", UiSymbol::shield, QColor(0x34, 0xc7, 0x59)},
        {ViewType::audioInput, "Audio Input", UiSymbol::microphone, QColor(0xff, 0x3b, 0x30)},
        {ViewType::dictionary, "Dictionary", UiSymbol::book, QColor(0xa2, 0x84, 0x5e)},
        {ViewType::settings, "Settings", UiSymbol::gear, QColor(0x8e, 0x8e, 0x93)},
    };
    return list;
}

const ViewInfo& info(ViewType type) { return infos()[int(type)]; }
}  // namespace

const QList<ViewType>& allViewTypes() {
    static const QList<ViewType> all = [] {
        QList<ViewType> list;
        for (const ViewInfo& i : infos()) list.append(i.type);
        return list;
    }();
    return all;
}

QString rawValue(ViewType type) { return QString::fromUtf8(info(type).raw); }

std::optional<ViewType> viewTypeFromRawValue(const QString& text) {
    for (const ViewInfo& i : infos())
        if (text == QLatin1String(i.raw)) return i.type;
    return std::nullopt;
}

std::optional<UiSymbol> pageSymbol(ViewType type) { return info(type).symbol; }
QColor tint(ViewType type) { return info(type).tint; }

std::optional<ViewType> destinationFor(const QString& destination) {
    static const QHash<QString, ViewType> table = {
        {QStringLiteral("Settings"), ViewType::settings},
        {QStringLiteral("Transcription"), ViewType::models},
        {QStringLiteral("Transcription:Custom"), ViewType::models},
        {QStringLiteral("History"), ViewType::history},
        {QStringLiteral("Permissions"), ViewType::permissions},
        {QStringLiteral("AI Processing"), ViewType::aiProviders},
        {QStringLiteral("AI Providers"), ViewType::aiProviders},
        {QStringLiteral("Presets"), ViewType::presets},
        {QStringLiteral("Transcribe Audio"), ViewType::transcribeAudio},
        {QStringLiteral("Quill Modes"), ViewType::powerMode},
        {QStringLiteral("Modes"), ViewType::powerMode},
    };
    auto it = table.constFind(destination);
    if (it == table.constEnd()) return std::nullopt;
    return *it;
}

}  // namespace quillsong
