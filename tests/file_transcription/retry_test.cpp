// Re-running a stored recording into a new entry, and the quick actions on the newest
// entry (copy, paste, retry).
#include "file_fixture.h"
#include "support/waits.h"
#include "file_transcription/audio_transcription_service.h"
#include "file_transcription/last_transcription_actions.h"
#include "app/history_retranscription.h"
#include "dictation/prompt_detection_service.h"

#include <QFileInfo>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QTest>

#include <QClipboard>
#include <QGuiApplication>

using namespace quillsong;
using namespace quillsong::test;

namespace {
using Code = AudioTranscriptionService::TranscriptionErrorCode;

QByteArray bytesOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RetryTest : public FileTranscriptionTest {
protected:
    // A dictation entry whose recording lies in the recordings folder.
    Transcription storedDictation(const QString& text = QStringLiteral("old words")) {
        QDir().mkpath(AppPaths::recordingsDir());
        Transcription entry;
        entry.text = text;
        entry.audioFileName = canonicalUuidText(QUuid::createUuid()) + QStringLiteral(".wav");
        entry.transcriptionStatus = TranscriptionStatus::completed;
        EXPECT_TRUE(
            speechWav(QStringLiteral("the quick brown fox"), AppPaths::recordingsDir() + u'/' + *entry.audioFileName));
        EXPECT_TRUE(store->insert(entry));
        return entry;
    }
    QString recordingOf(const Transcription& entry) { return AppPaths::recordingsDir() + u'/' + *entry.audioFileName; }
    std::optional<TranscriptionError> retryError(AudioTranscriptionService& service, const QString& path) {
        try {
            await(service.retranscribeAudio(path, *state->models().currentTranscriptionModel()));
        } catch (const TranscriptionError& e) {
            return e;
        }
        return std::nullopt;
    }
};
}  // namespace

TEST_F(RetryTest, NewEntryBesideTheOldOneWithACopyOfItsRecording) {
    make();
    const Transcription source = storedDictation();
    const QByteArray original = bytesOf(recordingOf(source));
    QStringList posts;
    for (const QString& name : {Notifications::transcriptionCreated, Notifications::transcriptionCompleted})
        NotificationCenter::defaultCenter().addObserver(name, state.get(),
                                                        [&posts](const Notification& n) { posts << n.name; });

    AudioTranscriptionService service(store.get(), *state);
    const Transcription fresh =
        await(service.retranscribeAudio(recordingOf(source), *state->models().currentTranscriptionModel()));
    EXPECT_FALSE(service.isTranscribing());
    EXPECT_TRUE(fresh.text.contains(QStringLiteral("quick brown fox"))) << fresh.text.toStdString();
    EXPECT_EQ(fresh.transcriptionStatus, TranscriptionStatus::completed);
    ASSERT_TRUE(fresh.audioFileName && fresh.audioFileName->startsWith(QStringLiteral("retranscribed_")));
    EXPECT_EQ(bytesOf(recordingOf(fresh)), original);
    EXPECT_GT(fresh.audioDuration, 1.0);
    EXPECT_EQ(posts, QStringList{Notifications::transcriptionCompleted}) << "plain, enhancement did not run";

    const QList<Transcription> entries = store->transcriptions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].id, fresh.id);
    EXPECT_EQ(entries[1].text, QStringLiteral("old words")) << "the source entry is unchanged";
    EXPECT_EQ(entries[1].audioFileName, source.audioFileName);
    EXPECT_EQ(bytesOf(recordingOf(source)), original);
}

TEST_F(RetryTest, MissingRecordingAndEmptyTextFail) {
    make(nullptr, /*cloud=*/true);
    {
        AudioTranscriptionService service(store.get(), *state);
        bool everTranscribing = false;
        QObject::connect(&service, &AudioTranscriptionService::isTranscribingChanged,
                         [&](bool on) { everTranscribing |= on; });
        const auto error = retryError(service, AppPaths::recordingsDir() + QStringLiteral("/gone.wav"));
        ASSERT_TRUE(error);
        EXPECT_TRUE(error->is(AudioTranscriptionService::errorDomain, int(Code::noAudioFile)));
        EXPECT_FALSE(everTranscribing);
        EXPECT_FALSE(service.currentError());
    }
    const Transcription source = storedDictation();
    FakeCloud::answer = QStringLiteral("[BLANK_AUDIO]");
    AudioTranscriptionService service(store.get(), *state);
    const auto error = retryError(service, recordingOf(source));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->is(AudioTranscriptionService::errorDomain, int(Code::emptyTranscription)));
    EXPECT_EQ(service.currentError(), Code::transcriptionFailed);
    EXPECT_FALSE(service.isTranscribing());
    EXPECT_EQ(recordings(), QStringList{*source.audioFileName}) << "no copy for an empty text";
    EXPECT_EQ(store->transcriptions().size(), 1);
}

TEST_F(RetryTest, TriggerWordEnhancesOnceAndSettingsComeBack) {
    FakeEnhancement enhancement;
    enhancement.enabled = false;
    enhancement.trigger = QStringLiteral("Computer,");
    const QUuid chosen = QUuid::createUuid();
    enhancement.preset = chosen;
    make(&enhancement, /*cloud=*/true);
    const Transcription source = storedDictation();
    FakeCloud::answer = QStringLiteral("Computer, summarise this");
    QStringList posts;
    for (const QString& name : {Notifications::transcriptionCreated, Notifications::transcriptionCompleted})
        NotificationCenter::defaultCenter().addObserver(name, state.get(),
                                                        [&posts](const Notification& n) { posts << n.name; });

    AudioTranscriptionService service(store.get(), *state);
    Transcription fresh =
        await(service.retranscribeAudio(recordingOf(source), *state->models().currentTranscriptionModel()));
    EXPECT_EQ(enhancement.inputs, QStringList{QStringLiteral("summarise this")});
    EXPECT_EQ(fresh.text, QStringLiteral("Computer, summarise this")) << "the stored text keeps the trigger word";
    EXPECT_EQ(fresh.enhancedText, QStringLiteral("Enhanced: summarise this"));
    ASSERT_EQ(store->variations(fresh).size(), 1);
    EXPECT_EQ(store->variations(fresh)[0].presetId,
              QStringLiteral("custom_") + canonicalUuidText(PromptDetectionService::assistantPresetId));
    EXPECT_FALSE(enhancement.enabled);
    EXPECT_EQ(enhancement.preset, chosen);
    EXPECT_EQ(posts, (QStringList{Notifications::transcriptionCreated, Notifications::transcriptionCompleted}));

    // A failed request: a plain entry, both posts, and the settings back all the same.
    enhancement.failure = QStringLiteral("offline");
    posts.clear();
    fresh = await(service.retranscribeAudio(recordingOf(source), *state->models().currentTranscriptionModel()));
    EXPECT_FALSE(fresh.enhancedText);
    EXPECT_EQ(posts, (QStringList{Notifications::transcriptionCreated, Notifications::transcriptionCompleted}));
    EXPECT_FALSE(enhancement.enabled);
    EXPECT_EQ(enhancement.preset, chosen);
}

TEST_F(RetryTest, QuickActionsOnTheNewestEntry) {
    make(nullptr, /*cloud=*/true);
    LastTranscriptionActions actions(*state, &insertion);
    // Nothing stored yet.
    LastTranscriptionActions::copyLastTranscription(*store, toasts);
    actions.pasteLastEnhancement();
    await(actions.retryLastTranscription());
    spin(LastTranscriptionActions::kPasteDelayMs + 100);
    EXPECT_EQ(toasts.titles, (QStringList{QStringLiteral("Cannot retry: Audio file not found"),
                                          QStringLiteral("No transcription available"),
                                          QStringLiteral("No transcription available")}));
    EXPECT_TRUE(insertion.pasted.isEmpty());

    Transcription entry = storedDictation(QStringLiteral("plain words"));
    entry.enhancedText = QStringLiteral("Polished words");
    ASSERT_TRUE(store->save(entry));
    toasts.titles.clear();
    LastTranscriptionActions::copyLastTranscription(*store, toasts);
    spin(50);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Polished words"));
    UserDefaults::standard().set(QStringLiteral("AppendTrailingSpace"), true);  // no cursor context: one space
    actions.pasteLastTranscription();
    actions.pasteLastEnhancement();
    EXPECT_TRUE(insertion.pasted.isEmpty()) << "the paste waits";
    spin(LastTranscriptionActions::kPasteDelayMs + 100);
    EXPECT_EQ(insertion.pasted, (QStringList{QStringLiteral("plain words "), QStringLiteral("Polished words ")}));

    FakeCloud::answer = QStringLiteral("Fresh words");
    await(actions.retryLastTranscription());
    EXPECT_EQ(toasts.titles,
              (QStringList{QStringLiteral("Last transcription copied"), QStringLiteral("Copied to clipboard")}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Fresh words"));
    EXPECT_EQ(store->transcriptions().size(), 2);
    EXPECT_EQ(store->transcription(entry.id)->text, QStringLiteral("plain words"));
}

// A retry whose save fails says so; nothing claims the text was copied.
TEST_F(RetryTest, FailedSaveOfARetryIsReported) {
    make(nullptr, /*cloud=*/true);
    LastTranscriptionActions actions(*state, &insertion);
    storedDictation(QStringLiteral("plain words"));
    SQLite::Database(AppPaths::storeFile().toStdString(), SQLite::OPEN_READWRITE)
        .exec("CREATE TRIGGER refuse BEFORE INSERT ON Transcription BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
    FakeCloud::answer = QStringLiteral("Fresh words");
    await(actions.retryLastTranscription());
    ASSERT_EQ(toasts.titles.size(), 1);
    EXPECT_TRUE(toasts.titles[0].startsWith(QStringLiteral("Retry failed: The transcription could not be saved: ")))
        << toasts.titles[0].toStdString();
    EXPECT_TRUE(toasts.titles[0].contains(QStringLiteral("disk is full")));
    EXPECT_EQ(store->transcriptions().size(), 1);
    EXPECT_EQ(QDir(AppPaths::recordingsDir()).entryList({QStringLiteral("retranscribed_*")}).size(), 0)
        << "no copy is left that nothing names";
}

namespace {
// The history detail's re-run writes over the entry it was started from.
TEST_F(RetryTest, HistoryRerunReplacesTheEntrysTextAndKeepsItsRecording) {
    make();
    Transcription entry = storedDictation();
    HistoryActions actions;
    useRetranscriptionInHistory(actions, *state);
    ASSERT_TRUE(actions.retranscribe);

    std::optional<QString> outcome;
    actions.retranscribe(entry, std::nullopt, [&](const QString& error) { outcome = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, kEventWaitMs));
    EXPECT_EQ(*outcome, QString());
    const std::optional<Transcription> after = store->transcription(entry.id);
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->text.contains(QStringLiteral("brown fox"), Qt::CaseInsensitive)) << after->text.toStdString();
    EXPECT_EQ(after->transcriptionModelName, state->models().currentTranscriptionModel()->displayName());
    EXPECT_EQ(store->transcriptions().size(), 1) << "no new entry";
    EXPECT_TRUE(QFileInfo::exists(recordingOf(entry)));

    // With a mode chosen, its model transcribes: here a hosted one without a key, which
    // fails and leaves the entry as it was.
    PowerModeConfig cloud;
    cloud.id = QUuid::createUuid();
    cloud.name = QStringLiteral("Cloud");
    cloud.selectedTranscriptionModelName = QStringLiteral("whisper-large-v3-turbo");
    outcome.reset();
    actions.retranscribe(*after, cloud, [&](const QString& error) { outcome = error; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return outcome.has_value(); }, kEventWaitMs));
    EXPECT_FALSE(outcome->isEmpty());
    EXPECT_EQ(store->transcription(entry.id)->text, after->text);

    // Without a recording nothing happens.
    Transcription noAudio;
    noAudio.text = QStringLiteral("typed");
    outcome.reset();
    actions.retranscribe(noAudio, std::nullopt, [&](const QString& error) { outcome = error; });
    EXPECT_FALSE(outcome);
}
}  // namespace
