#include "ui/common/emoji_catalog.h"

#include "platform/defaults/user_defaults.h"
#include "ui/common/preset_icon_view.h"
#include "model/settings/settings_keys.h"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>

namespace quillsong {
namespace {

bool isEmojiScalar(char32_t c) { return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI); }

}  // namespace

QStringList graphemeClusters(const QString& text) {
    QStringList clusters;
    if (text.isEmpty()) return clusters;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status)) return {text};
    const icu::UnicodeString u(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    it->setText(u);
    int32_t start = it->first();
    for (int32_t end = it->next(); end != icu::BreakIterator::DONE; start = end, end = it->next())
        clusters.append(text.mid(start, end - start));
    return clusters;
}

QString extractFirstEmoji(const QString& text) {
    for (const QString& cluster : graphemeClusters(text)) {
        const std::u32string scalars = cluster.toStdU32String();
        bool all = !scalars.empty();
        for (char32_t c : scalars) all = all && isEmojiScalar(c);
        if (all) return cluster;
    }
    return {};
}

bool isSingleEmoji(const QString& text) {
    if (graphemeClusters(text).size() != 1) return false;
    // The icon views draw an emoji only from U+238D up; below it (digits, "#", "©", "⌚")
    // the text would be taken for a symbol name and draw nothing.
    return isEmojiScalar(text.toStdU32String().front()) && presetIconKind(text) == PresetIconKind::emoji;
}

const QStringList& PresetEmojiStore::builtInEmojis() {
    // clang-format off
    static const QStringList emojis = QString::fromUtf8(
        "✨ ✍️ 📝 📧 💼 🎯 📋 📌 💡 🧠 🎨 🔧 ⚡ 🌍 🗣️ 💬 📊 📈 🎓 ✅ ❤️ 🔥 🚀 🎉 📎 🏠 📸 🎵 🎬 "
        "🩺 ⚖️ 🍳 ✈️ 🏋️ 🛒 💳 🌿 🤖 📚 🔬 😊 💻 🔖 🇺🇸 🇷🇺 🇪🇸 🇬🇧 🇫🇷 🇩🇪 🇯🇵 🇨🇳 🇰🇷 🇮🇹 🇧🇷 🇮🇳 🇹🇷")
        .split(QLatin1Char(' '));
    // clang-format on
    return emojis;
}

QStringList PresetEmojiStore::loadCustomEmojis() const {
    return m_defaults.stringArray(settings::customPresetEmojis).value_or(QStringList());
}

bool PresetEmojiStore::addCustomEmoji(const QString& emoji) {
    QStringList custom = loadCustomEmojis();
    if (builtInEmojis().contains(emoji) || custom.contains(emoji)) return false;
    custom.append(emoji);
    m_defaults.set(settings::customPresetEmojis, custom);
    return true;
}

bool PresetEmojiStore::removeCustomEmoji(const QString& emoji) {
    QStringList custom = loadCustomEmojis();
    const qsizetype at = custom.indexOf(emoji);
    if (at < 0) return false;
    custom.removeAt(at);
    m_defaults.set(settings::customPresetEmojis, custom);
    return true;
}

const QStringList& EmojiManager::defaultEmojis() {
    static const QStringList emojis =
        QString::fromUtf8(
            "🏢 🏠 💼 🎮 📱 📺 🎵 📚 ✏️ 🎨 🧠 ⚙️ 💻 🌐 📝 📊 🔍 💬 📈 🔧")
            .split(QLatin1Char(' '));
    return emojis;
}

EmojiManager::EmojiManager(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    m_customEmojis = m_defaults.stringArray(settings::userAddedEmojis).value_or(QStringList());
}

bool EmojiManager::addCustomEmoji(const QString& emoji) {
    const QString trimmed = emoji.trimmed();
    if (trimmed.isEmpty() || defaultEmojis().contains(trimmed) || m_customEmojis.contains(trimmed)) return false;
    m_customEmojis.append(trimmed);
    m_defaults.set(settings::userAddedEmojis, m_customEmojis);
    Q_EMIT customEmojisChanged();
    return true;
}

bool EmojiManager::removeCustomEmoji(const QString& emoji) {
    const qsizetype at = m_customEmojis.indexOf(emoji);
    if (at < 0) return false;
    m_customEmojis.removeAt(at);
    m_defaults.set(settings::userAddedEmojis, m_customEmojis);
    Q_EMIT customEmojisChanged();
    return true;
}

}  // namespace quillsong
