#include "dictionary/dictionary_migration_service.h"

#include "model/settings/settings_keys.h"
#include "model/store/data_store.h"
#include "platform/defaults/user_defaults.h"
#include "platform/log/log.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <optional>

namespace quillsong {
namespace {

const Log& dictionaryMigrationServiceLog() {
    static const Log log("DictionaryMigration");
    return log;
}

// The legacy vocabulary: a JSON array of objects whose "word" is kept ("id" and
// "dateAdded" are read by nobody). Any entry without a text "word" spoils the array.
std::optional<QStringList> decodeOldVocabulary(const QByteArray& data, QString* error) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        *error = QStringLiteral("The data is not valid JSON (%1)").arg(parseError.errorString());
        return std::nullopt;
    }
    if (!document.isArray()) {
        *error = QStringLiteral("The data is not a list of vocabulary words");
        return std::nullopt;
    }
    QStringList words;
    const QJsonArray entries = document.array();
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const QJsonValue entry = entries.at(i);
        if (!entry.isObject() || !entry.toObject().value(QStringLiteral("word")).isString()) {
            *error = QStringLiteral("Entry %1 has no word").arg(i);
            return std::nullopt;
        }
        words.append(entry.toObject().value(QStringLiteral("word")).toString());
    }
    return words;
}

}  // namespace

void DictionaryMigrationService::migrateDictionaryIfNeeded(DataStore& modelContext, UserDefaults& defaults) const {
    if (defaults.boolValue(settings::hasMigratedDictionaryToSwiftData_v2)) {
        dictionaryMigrationServiceLog().info(QStringLiteral("Dictionary migration already completed, skipping"));
        return;
    }
    // A stand-in store in memory would take the words and lose them at quit, while the
    // flag said they had moved.
    if (modelContext.path() == DataStore::inMemoryPath) {
        dictionaryMigrationServiceLog().info(QStringLiteral("Dictionary migration postponed: the store is not open"));
        return;
    }
    dictionaryMigrationServiceLog().info(
        QStringLiteral("Starting dictionary migration from the settings to the store"));

    // Both lists go into the store as one transaction, which is the save.
    QString failure;
    auto inserted = [&](bool ok) {
        if (!ok) failure = modelContext.lastError();
        return ok;
    };
    const bool saved = modelContext.batch([&] {
        if (const std::optional<QByteArray> data = defaults.dataValue(settings::customVocabularyItems); !data) {
            dictionaryMigrationServiceLog().info(QStringLiteral("No vocabulary words found to migrate"));
        } else {
            QString error;
            if (const std::optional<QStringList> words = decodeOldVocabulary(*data, &error); !words) {
                dictionaryMigrationServiceLog().error(
                    QStringLiteral("Failed to migrate vocabulary words: %1").arg(error));
            } else {
                dictionaryMigrationServiceLog().info(
                    QStringLiteral("Found %1 vocabulary words to migrate").arg(words->size()));
                for (const QString& text : *words) {
                    VocabularyWord word;
                    word.word = text;
                    word.dateAdded = QDateTime::currentDateTime();
                    if (!inserted(modelContext.insert(word))) return false;
                }
                dictionaryMigrationServiceLog().info(
                    QStringLiteral("Successfully migrated %1 vocabulary words").arg(words->size()));
            }
        }

        // A dictionary with any value that is not a text counts as absent.
        std::optional<QVariantMap> replacements = defaults.dictionaryValue(settings::wordReplacements);
        if (replacements && std::any_of(replacements->cbegin(), replacements->cend(),
                                        [](const QVariant& value) { return value.typeId() != QMetaType::QString; }))
            replacements.reset();
        if (!replacements) {
            dictionaryMigrationServiceLog().info(QStringLiteral("No word replacements found to migrate"));
            return true;
        }
        dictionaryMigrationServiceLog().info(
            QStringLiteral("Found %1 word replacements to migrate").arg(replacements->size()));
        for (auto it = replacements->cbegin(); it != replacements->cend(); ++it) {
            WordReplacement rule;
            rule.originalText = it.key();
            rule.replacementText = it.value().toString();
            rule.dateAdded = QDateTime::currentDateTime();
            rule.isEnabled = true;
            if (!inserted(modelContext.insert(rule))) return false;
        }
        dictionaryMigrationServiceLog().info(
            QStringLiteral("Successfully migrated %1 word replacements").arg(replacements->size()));
        return true;
    });
    if (!saved) {
        dictionaryMigrationServiceLog().error(QStringLiteral("Failed to save migrated data: %1")
                                                  .arg(failure.isEmpty() ? modelContext.lastError() : failure));
        return;
    }
    dictionaryMigrationServiceLog().info(QStringLiteral("Migrated dictionary data saved to the store"));
    defaults.set(settings::hasMigratedDictionaryToSwiftData_v2, true);
    dictionaryMigrationServiceLog().info(QStringLiteral("Migration completed successfully"));
}

}  // namespace quillsong
