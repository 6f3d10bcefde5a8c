/*
 * Turns the static language rows into lookup tables and answers questions about single codes. The
 * full table is built once and the two provider tables are picked from it, so a name is written in
 * one place. Flags come from a separate hash over the same rows.
 */
#include "model/catalog/languages.h"

#include "model/catalog/language_data.h"

#include <QHash>
#include <QLocale>

namespace quillsong {

const LanguageTable& fullLanguageTable() {
    // The lambda runs on the first call only; later calls return a reference to the same table.
    static const LanguageTable table = [] {
        LanguageTable t;
        t.insert(QStringLiteral("auto"), QStringLiteral("Auto-detect"));
        for (const auto& l : detail::kLanguageData) t.insert(QString::fromLatin1(l.code), QString::fromUtf8(l.name));
        return t;
    }();
    return table;
}

const LanguageTable& englishLanguageTable() {
    static const LanguageTable table{{QStringLiteral("en"), QStringLiteral("English")}};
    return table;
}

namespace {
template <std::size_t N>
LanguageTable filtered(const char* const (&codes)[N]) {
    LanguageTable t;
    const LanguageTable& full = fullLanguageTable();
    for (const char* c : codes) {
        const QString code = QString::fromLatin1(c);
        auto it = full.constFind(code);
        // An unknown code is skipped, so the result can be shorter than the list.
        if (it != full.constEnd()) t.insert(code, *it);
    }
    return t;
}
}  // namespace

LanguageTable appleLanguageTable() { return filtered(detail::kAppleLanguageCodes); }

LanguageTable sonioxLanguageTable() {
    LanguageTable t = filtered(detail::kSonioxLanguageCodes);
    t.insert(QStringLiteral("auto"), QStringLiteral("Auto-detect"));
    return t;
}

QString flagEmojiForLanguage(const QString& code) {
    if (code == QLatin1String("auto")) return QChar::fromUcs4(0x1F310).operator QStringView().toString();
    static const QHash<QString, QString> flags = [] {
        QHash<QString, QString> t;
        for (const auto& l : detail::kLanguageData)
            t.insert(QString::fromLatin1(l.code), QString::fromLatin1(l.flagCountry));
        return t;
    }();
    auto it = flags.constFind(code);
    if (it == flags.constEnd()) return QChar::fromUcs4(0x1F3F3).operator QStringView().toString() + QChar(0xFE0F);
    QString flag;
    for (char32_t scalar : it->toUcs4()) {
        // 'A' is 65 and 65 + 127397 is U+1F1E6, the first regional indicator; "DE" gives U+1F1E9
        // U+1F1EA, drawn as one flag.
        const char32_t indicator = scalar + 127397;
        if (indicator > 0x10FFFF || (indicator >= 0xD800 && indicator <= 0xDFFF)) continue;
        flag += QChar::fromUcs4(indicator).operator QStringView();
    }
    return flag;
}

QStringList preferredLanguageCodes(const LanguageTable& supported, const QStringList& preferredIdentifiers) {
    QStringList result;
    for (const QString& identifier : preferredIdentifiers) {
        QString code;
        const QLocale locale(identifier);
        // QLocale falls back to C for an identifier it cannot parse, so C counts as no answer
        // here.
        if (locale.language() != QLocale::C && locale.language() != QLocale::AnyLanguage)
            code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
        if (code.isEmpty()) code = identifier.left(2);
        // With "de-CH" then "de-DE", the second also yields "de" and is dropped.
        if (supported.contains(code) && !result.contains(code)) result.append(code);
    }
    return result;
}

QStringList preferredLanguageCodes(const LanguageTable& supported) {
    return preferredLanguageCodes(supported, QLocale::system().uiLanguages());
}

}  // namespace quillsong
