// A file from the disk to a saved history entry: conversion, the local engine, the
// clean-up steps, enhancement and the published state the page shows.
#include "audio/wav_file.h"
#include "file_fixture.h"
#include "file_transcription/supported_media.h"
#include "history/interrupted_dictations.h"
#include "model/store/data_store.h"
#include "support/test_services.h"

using namespace quillsong;
using namespace quillsong::test;
using Phase = AudioTranscriptionManager::ProcessingPhase;

namespace {
// A file of the name's type that holds no audio.
QString brokenFile(const QString& name) {
    const QString path = homeFile(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray("not really audio ").repeated(100));
    return path;
}
}  // namespace

// The entry is saved completed: the next start takes a pending row for a killed run.
TEST_F(FileTranscriptionTest, FileBecomesCompletedEntryWithConvertedCopy) {
    WordReplacement rule;
    rule.originalText = QStringLiteral("fox");
    rule.replacementText = QStringLiteral("cat");
    ASSERT_TRUE(store->insert(rule));
    powerMode.active = ActivePowerMode{QUuid::createUuid(), QStringLiteral("Notes"), QStringLiteral("📝"), false};
    FakeEnhancement enhancement;
    enhancement.enabled = false;  // configured but off: no enhancement
    make(&enhancement);
    const QString source = speechFile(QStringLiteral("talk.ogg"));
    QList<Phase> phases;
    QObject::connect(&manager, &AudioTranscriptionManager::processingPhaseChanged, [&](Phase p) { phases << p; });
    QStringList posts;
    for (const QString& name : {Notifications::transcriptionCreated, Notifications::transcriptionCompleted})
        NotificationCenter::defaultCenter().addObserver(name, &manager,
                                                        [&posts](const Notification& n) { posts << n.name; });

    transcribe(source);
    EXPECT_FALSE(manager.errorMessage());
    EXPECT_EQ(phases, (QList<Phase>{Phase::loading, Phase::processingAudio, Phase::transcribing, Phase::completed,
                                    Phase::idle}));
    EXPECT_EQ(posts, (QStringList{Notifications::transcriptionCreated, Notifications::transcriptionCompleted}));
    const QList<Transcription> entries = store->transcriptions();
    ASSERT_EQ(entries.size(), 1);
    const Transcription& entry = entries[0];
    EXPECT_EQ(entry.transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_TRUE(entry.text.contains(QStringLiteral("quick brown cat"))) << entry.text.toStdString();
    EXPECT_FALSE(entry.enhancedText);
    EXPECT_FALSE(entry.aiProviderName);
    EXPECT_TRUE(store->variations(entry).isEmpty());
    EXPECT_EQ(entry.transcriptionProviderName, QStringLiteral("Local"));
    EXPECT_EQ(entry.powerModeName, QStringLiteral("Notes"));
    EXPECT_EQ(entry.powerModeId, canonicalUuidText(powerMode.active->id));
    EXPECT_NEAR(entry.audioDuration, *AudioProcessor::mediaDuration(source), 1e-6);
    ASSERT_TRUE(entry.audioFileName && entry.audioFileName->startsWith(QStringLiteral("transcribed_")));
    const std::optional<audio::WavInfo> copy =
        audio::readWavInfo(AppPaths::recordingsDir() + u'/' + *entry.audioFileName);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->sampleRate, 16000u);
    EXPECT_EQ(copy->channels, 1);
    EXPECT_EQ(recordings(), QStringList{*entry.audioFileName});
    ASSERT_TRUE(manager.currentTranscription());
    EXPECT_EQ(manager.currentTranscription()->id, entry.id);
    EXPECT_TRUE(QFileInfo::exists(source)) << "the source file is left as it was";

    // A restart: the recovery of interrupted dictations leaves the entry as it is.
    const QString text = entry.text;
    waitUntil([&] { return !manager.isProcessing(); }, 20000);
    state.reset();
    models.reset();
    store.reset();
    store = DataStore::open(AppPaths::storeFile());
    ASSERT_TRUE(store);
    const InterruptedDictations recovered =
        recoverInterruptedDictations(*store, AppPaths::recordingsDir(), QDateTime::currentDateTimeUtc().addSecs(1));
    EXPECT_EQ(recovered.pendingEntries + recovered.recordingsFiled, 0);
    const std::optional<Transcription> after = store->transcription(entry.id);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->transcriptionStatus, TranscriptionStatus::completed);
    EXPECT_EQ(after->text, text);
}

TEST_F(FileTranscriptionTest, EnhancementAddsVariationAndItsFailureKeepsThePlainEntry) {
    FakeEnhancement enhancement;
    enhancement.enabled = true;
    make(&enhancement, /*cloud=*/true);
    FakeCloud::answer = QStringLiteral("Meeting notes for Tuesday.");
    const QString source = speechFile(QStringLiteral("memo.flac"));
    QList<Phase> phases;
    QObject::connect(&manager, &AudioTranscriptionManager::processingPhaseChanged, [&](Phase p) { phases << p; });

    transcribe(source);  // no preset selected
    EXPECT_TRUE(phases.contains(Phase::enhancing));
    QList<Transcription> entries = store->transcriptions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].text, QStringLiteral("Meeting notes for Tuesday."));
    EXPECT_EQ(entries[0].enhancedText, QStringLiteral("Enhanced: Meeting notes for Tuesday."));
    EXPECT_EQ(entries[0].aiProviderName, QStringLiteral("Loopback AI"));
    EXPECT_EQ(entries[0].aiEnhancementModelName, QStringLiteral("llm-1"));
    EXPECT_EQ(entries[0].aiRequestSystemMessage, QStringLiteral("system"));
    EXPECT_EQ(entries[0].transcriptionStatus, TranscriptionStatus::completed);
    QList<TranscriptionVariation> variations = store->variations(entries[0]);
    ASSERT_EQ(variations.size(), 1);
    EXPECT_EQ(variations[0].presetId, QStringLiteral("regular"));
    EXPECT_EQ(variations[0].presetDisplayName, QStringLiteral("Polish")) << "the name the enhancement returned";
    EXPECT_EQ(variations[0].text, *entries[0].enhancedText);

    enhancement.failure = QStringLiteral("The provider is down");
    transcribe(source);
    EXPECT_FALSE(manager.errorMessage()) << "a failed enhancement is no failure of the run";
    entries = store->transcriptions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_FALSE(entries[0].enhancedText);
    EXPECT_TRUE(store->variations(entries[0]).isEmpty());
    EXPECT_EQ(manager.currentTranscription()->id, entries[0].id);
    // The entry says why it was not rewritten: the provider's failure, or a provider
    // switched on without its key (then no request is made at all).
    EXPECT_EQ(entries[0].enhancementError, QStringLiteral("AI Processing failed: The provider is down"));
    enhancement.failure.reset();
    enhancement.configured = false;
    const qsizetype requests = enhancement.inputs.size();
    transcribe(source);
    EXPECT_FALSE(manager.errorMessage());
    EXPECT_EQ(enhancement.inputs.size(), requests);
    entries = store->transcriptions();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_FALSE(entries[0].enhancedText);
    ASSERT_TRUE(entries[0].enhancementError);
    EXPECT_TRUE(entries[0].enhancementError->contains(QStringLiteral("Loopback AI is not connected")))
        << entries[0].enhancementError->toStdString();
}

TEST_F(FileTranscriptionTest, FailuresAndEmptyTextsEndTheRunAsTheyShould) {
    // No model: the message, and nothing written.
    state.reset();
    models = std::make_unique<LocalModelLibrary>(UserDefaults::standard(), testModelSources());
    state = std::make_unique<DictationController>(testDictationServices(*models), store.get());
    transcribe(speechFile(QStringLiteral("a.wav")));
    EXPECT_EQ(manager.errorMessage(), QStringLiteral("No transcription model selected"));
    EXPECT_EQ(manager.processingPhase(), Phase::idle);
    EXPECT_TRUE(recordings().isEmpty());

    // A corrupt file: the conversion's message, no copy at all.
    make();
    transcribe(brokenFile(QStringLiteral("broken.mp3")));
    EXPECT_EQ(manager.errorMessage(), QStringLiteral("The audio file is invalid or corrupted"));
    EXPECT_TRUE(recordings().isEmpty());
    EXPECT_TRUE(store->transcriptions().isEmpty());

    // Only annotations: a quiet end with no entry and no message; the copy stays.
    make(nullptr, /*cloud=*/true);
    FakeCloud::answer = QStringLiteral("[BLANK_AUDIO] (music)");
    int posts = 0;
    NotificationCenter::defaultCenter().addObserver(Notifications::transcriptionCompleted, &manager,
                                                    [&](const Notification&) { ++posts; });
    transcribe(speechFile(QStringLiteral("b.wav")));
    EXPECT_FALSE(manager.errorMessage()) << "the next run clears the previous message";
    EXPECT_TRUE(store->transcriptions().isEmpty());
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(recordings().size(), 1);
}

TEST_F(FileTranscriptionTest, ABrokenFileClearsThePreviousResult) {
    make(nullptr, /*cloud=*/true);
    FakeCloud::answer = QStringLiteral("Fine words.");
    transcribe(speechFile(QStringLiteral("good.wav")));
    ASSERT_TRUE(manager.currentTranscription());
    transcribe(brokenFile(QStringLiteral("broken.m4a")));
    EXPECT_EQ(manager.errorMessage(), QStringLiteral("The audio file is invalid or corrupted"));
    EXPECT_FALSE(manager.currentTranscription());
}

TEST_F(FileTranscriptionTest, ANewFileCancelsTheRunInProgress) {
    make(nullptr, /*cloud=*/true);
    const QString first = speechFile(QStringLiteral("first.wav"));
    FakeCloud::answer = QStringLiteral("zero");
    manager.startProcessing(first, store.get(), *state);  // an earlier result to keep
    ASSERT_TRUE(waitUntil([&] { return !manager.isProcessing(); }, 30000));
    ASSERT_TRUE(manager.currentTranscription());
    const QUuid kept = manager.currentTranscription()->id;

    Gate gate;
    FakeCloud::gate = &gate;
    FakeCloud::answer = QStringLiteral("one");
    manager.startProcessing(first, store.get(), *state);
    ASSERT_TRUE(waitUntil([&] { return gate.entered; }, 30000));
    FakeCloud::gate = nullptr;
    FakeCloud::answer = QStringLiteral("two");
    manager.startProcessing(speechFile(QStringLiteral("second.wav")), store.get(), *state);
    EXPECT_EQ(manager.currentTranscription()->id, kept) << "kept until the new run saves its own";
    gate.open = true;
    ASSERT_TRUE(waitUntil([&] { return !manager.isProcessing(); }, 30000));
    spin(100);
    const QList<Transcription> entries = store->transcriptions();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].text, QStringLiteral("two"));
    EXPECT_EQ(manager.currentTranscription()->text, QStringLiteral("two"));
    EXPECT_EQ(recordings().size(), 2) << "the cancelled run's copy belongs to no entry and is gone";
}

TEST_F(FileTranscriptionTest, VideoIsTranscribedLikeAudioWithItsOwnDuration) {
    make();
    const QByteArray speech = speechPcm(QStringLiteral("the quick brown fox"));
    ASSERT_FALSE(speech.isEmpty());
    ASSERT_LT(speech.size(), 4 * 32000) << "the video must outlast its sound";
    const QString video = homeFile(QStringLiteral("clip.avi"));
    ASSERT_TRUE(writeVideo(video, speech, 4));
    EXPECT_TRUE(isSupportedMediaFile(QUrl::fromLocalFile(video)));

    transcribe(video);
    EXPECT_FALSE(manager.errorMessage());
    const QList<Transcription> entries = store->transcriptions();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_TRUE(entries[0].text.contains(QStringLiteral("quick brown"))) << entries[0].text.toStdString();
    EXPECT_NEAR(entries[0].audioDuration, 4.0, 0.15) << "the video's duration, not its sound's";
    const std::optional<audio::WavInfo> copy =
        audio::readWavInfo(AppPaths::recordingsDir() + u'/' + *entries[0].audioFileName);
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->sampleRate, 16000u);
    EXPECT_EQ(copy->dataSize, quint32(speech.size() / 3200 * 3200))
        << "the sound track (whole 0.1 s blocks), sample for sample";
}
