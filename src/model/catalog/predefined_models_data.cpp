// Generated once from the catalogue text; edit with care.
#include "model/catalog/predefined_models.h"

#include "model/catalog/languages.h"

namespace quillsong::detail {

// Builds the catalogue block by block; the order of the blocks is the order of the list.
// PredefinedModels::models() calls this once and keeps the result, and a further call would build
// new entries with new ids. PredefinedModels::model() returns the first entry whose name matches,
// so names must stay unique across all types and providers. Each block has its own scope, which
// lets m be a different type every time and keeps a value from leaking into the next entry. A
// field that a block does not set keeps its type's default.
QList<TranscriptionModel> buildPredefinedModels() {
    // The full and English tables are shared statics, so references are enough. The Apple and
    // Soniox tables are returned by value and built anew on every call, so they are made once here
    // and reused below.
    const LanguageTable& full = fullLanguageTable();
    const LanguageTable& english = englishLanguageTable();
    const LanguageTable apple = appleLanguageTable();
    const LanguageTable soniox = sonioxLanguageTable();
    // Decodes the literals as UTF-8, so non-ASCII text can be added to a description without
    // changing the code.
    auto text = [](const char* s) { return QString::fromUtf8(s); };
    QList<TranscriptionModel> models;
    {  // 1
        // Local models describe a download: they set a size and a RAM figure but no cost. They
        // also set no multilingual flag here, so the language table alone tells the multilingual
        // entries from the English ones.
        LocalModel m;
        // This is the lookup key, compared exactly and with case; displayName plays no part in the
        // lookup. The ggml- prefix keeps it apart from the hosted whisper-large-v3-turbo further
        // down.
        m.name = text(R"qsp(ggml-large-v3-turbo)qsp");
        m.displayName = text(R"qsp(Whisper Large Turbo)qsp");
        m.description = text(R"qsp(Large model Turbo, faster than Whisper Large with similar accuracy)qsp");
        m.provider = ModelProvider::local;
        m.size = text(R"qsp(1.5 GB)qsp");
        // Speed and accuracy are scores where higher is better. Across the list speed runs from
        // 0.3 to 1.0 and accuracy from 0.6 to 1.0, so a new entry should be placed on the same
        // scale.
        m.speed = 0.75;
        m.accuracy = 0.97;
        // Unlike size, which is text and carries its own unit, this is a bare number.
        m.ramUsage = 1.8;
        // The full table has 101 entries, the 100 languages and "auto"; languageListRows() takes
        // "auto" out again when it makes the rows of a list.
        m.supportedLanguages = full;
        // The append converts the concrete type to TranscriptionModel, which is how one list holds
        // local, Parakeet, Apple and cloud models together.
        models.append(m);
    }
    {  // 2
        ParakeetModel m;
        m.name = text(R"qsp(parakeet-tdt-0.6b-v3)qsp");
        m.displayName = text(R"qsp(Nvidia Parakeet V3)qsp");
        m.description = text(
            R"qsp(NVIDIA's Parakeet V3 model with multilingual support across English and 25 European languages)qsp");
        m.provider = ModelProvider::parakeet;
        m.size = text(R"qsp(494 MB)qsp");
        m.speed = 0.95;
        m.accuracy = 0.8;
        m.ramUsage = 0.8;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 3
        ParakeetModel m;
        // Differs from the V3 name only in its last character, so a lookup must pass the full name
        // to reach the right entry.
        m.name = text(R"qsp(parakeet-tdt-0.6b-v2)qsp");
        m.displayName = text(R"qsp(Nvidia Parakeet V2)qsp");
        m.description =
            text(R"qsp(NVIDIA's Parakeet V2 model optimized for lightning-fast English-only transcription)qsp");
        m.provider = ModelProvider::parakeet;
        m.size = text(R"qsp(474 MB)qsp");
        m.speed = 0.99;
        m.accuracy = 0.9;
        m.ramUsage = 0.8;
        // The English table has the single entry "en" and no "auto", so automatic detection is not
        // among this model's languages.
        m.supportedLanguages = english;
        models.append(m);
    }
    {  // 4
        // No size, speed, accuracy, RAM or cost is set for this entry, so code that reads those
        // figures cannot count on them for every model in the list.
        NativeAppleModel m;
        m.name = text(R"qsp(apple-speech)qsp");
        m.displayName = text(R"qsp(Apple Speech)qsp");
        m.description =
            text(R"qsp(Uses the native Apple Speech framework for transcription. Ready to use. Requires macOS 26)qsp");
        m.provider = ModelProvider::nativeApple;
        // The flag and the table are set separately and nothing here compares them, so they have
        // to be changed together.
        m.isMultilingualModel = true;
        // Holds 11 languages and no "auto", unlike the tables of the other multilingual entries.
        m.supportedLanguages = apple;
        models.append(m);
    }
    {  // 5
        LocalModel m;
        m.name = text(R"qsp(ggml-large-v3)qsp");
        m.displayName = text(R"qsp(Whisper Large)qsp");
        m.description = text(R"qsp(Whisper Large model, very slow but most accurate)qsp");
        m.provider = ModelProvider::local;
        m.size = text(R"qsp(2.9 GB)qsp");
        // The lowest speed in the list, paired with the highest accuracy of the local entries. The
        // turbo entry above gives up 0.01 of accuracy (0.97 against 0.98) for a speed of 0.75.
        m.speed = 0.3;
        m.accuracy = 0.98;
        m.ramUsage = 3.9;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 6
        LocalModel m;
        m.name = text(R"qsp(ggml-base)qsp");
        m.displayName = text(R"qsp(Whisper Base)qsp");
        m.description =
            text(R"qsp(Base model, good balance between speed and accuracy, supports multiple languages)qsp");
        m.provider = ModelProvider::local;
        m.size = text(R"qsp(142 MB)qsp");
        m.speed = 0.85;
        m.accuracy = 0.72;
        m.ramUsage = 0.5;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 7
        LocalModel m;
        // A separate entry from ggml-base, with the same size, speed and RAM figure. What changes
        // is the accuracy, 0.75 against 0.72, and the table, which is English only.
        m.name = text(R"qsp(ggml-base.en)qsp");
        m.displayName = text(R"qsp(Whisper Base (English))qsp");
        m.description = text(R"qsp(Base model optimized for English, good balance between speed and accuracy)qsp");
        m.provider = ModelProvider::local;
        m.size = text(R"qsp(142 MB)qsp");
        m.speed = 0.85;
        m.accuracy = 0.75;
        m.ramUsage = 0.5;
        m.supportedLanguages = english;
        models.append(m);
    }
    {  // 8
        LocalModel m;
        m.name = text(R"qsp(ggml-tiny)qsp");
        m.displayName = text(R"qsp(Whisper Tiny)qsp");
        m.description = text(R"qsp(Tiny model, fastest, least accurate)qsp");
        m.provider = ModelProvider::local;
        m.size = text(R"qsp(75 MB)qsp");
        m.speed = 0.95;
        // The lowest accuracy in the list; the English variant below scores 0.65 with the same
        // size, speed and RAM figure.
        m.accuracy = 0.6;
        m.ramUsage = 0.3;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 9
        LocalModel m;
        m.name = text(R"qsp(ggml-tiny.en)qsp");
        m.displayName = text(R"qsp(Whisper Tiny (English))qsp");
        m.description = text(R"qsp(Tiny model optimized for English, fastest, least accurate)qsp");
        m.provider = ModelProvider::local;
        m.size = text(R"qsp(75 MB)qsp");
        m.speed = 0.95;
        m.accuracy = 0.65;
        m.ramUsage = 0.3;
        m.supportedLanguages = english;
        models.append(m);
    }
    {  // 10
        // From here to the end the entries are cloud models. They set a cost in place of size and
        // RAM, and state the multilingual flag explicitly.
        CloudModel m;
        m.name = text(R"qsp(whisper-large-v3-turbo)qsp");
        m.displayName = text(R"qsp(Whisper Large v3 Turbo)qsp");
        m.description = text(
            R"qsp(Ultra-fast Whisper inference on Groq's LPU achieving 200x+ real-time speed. Free tier with generous daily limits)qsp");
        m.provider = ModelProvider::groq;
        // The highest speed in the list, and the cost below is the lowest, so these two values
        // mark ends of their scales.
        m.speed = 1.0;
        m.accuracy = 0.92;
        m.cost = 0.05;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 11
        CloudModel m;
        m.name = text(R"qsp(voxtral-mini-latest)qsp");
        m.displayName = text(R"qsp(Voxtral Mini V2)qsp");
        m.description = text(
            R"qsp(State-of-the-art transcription with ~4% WER, speaker diarization, and 3-hour audio support. New signups get $500 free credits)qsp");
        m.provider = ModelProvider::mistral;
        m.speed = 0.95;
        m.accuracy = 0.97;
        m.cost = 0.45;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 12
        CloudModel m;
        // Has the same provider, accuracy, cost and table as the entry above; the name is what
        // selects the streaming model, and the speed is 0.99 instead of 0.95.
        m.name = text(R"qsp(voxtral-mini-transcribe-realtime-2602)qsp");
        m.displayName = text(R"qsp(Voxtral Realtime)qsp");
        m.description = text(R"qsp(Mistral's Voxtral Realtime model for streaming transcription)qsp");
        m.provider = ModelProvider::mistral;
        m.speed = 0.99;
        m.accuracy = 0.97;
        m.cost = 0.45;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 13
        CloudModel m;
        m.name = text(R"qsp(gemini-3-pro-preview)qsp");
        m.displayName = text(R"qsp(Gemini 3 Pro)qsp");
        m.description = text(R"qsp(Google's latest multimodal model with enhanced transcription capabilities)qsp");
        m.provider = ModelProvider::gemini;
        m.speed = 0.75;
        m.accuracy = 0.97;
        // All four Gemini entries carry the same cost, so only speed and accuracy rank them
        // against each other.
        m.cost = 0.3;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 14
        CloudModel m;
        m.name = text(R"qsp(gemini-3-flash-preview)qsp");
        m.displayName = text(R"qsp(Gemini 3 Flash)qsp");
        m.description = text(R"qsp(Google's newest fast model combining intelligence with superior speed)qsp");
        m.provider = ModelProvider::gemini;
        m.speed = 0.92;
        m.accuracy = 0.95;
        m.cost = 0.3;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 15
        CloudModel m;
        m.name = text(R"qsp(gemini-2.5-pro)qsp");
        m.displayName = text(R"qsp(Gemini 2.5 Pro)qsp");
        m.description = text(
            R"qsp(Google's advanced model with superior noise filtering and speaker diarization. Free tier available + $300 Google Cloud credits)qsp");
        m.provider = ModelProvider::gemini;
        m.speed = 0.7;
        m.accuracy = 0.96;
        m.cost = 0.3;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 16
        CloudModel m;
        m.name = text(R"qsp(gemini-2.5-flash)qsp");
        m.displayName = text(R"qsp(Gemini 2.5 Flash)qsp");
        m.description = text(
            R"qsp(Google's fastest model with 887 tokens/sec output and cost-effective batch processing. Free tier available + $300 Google Cloud credits)qsp");
        m.provider = ModelProvider::gemini;
        m.speed = 0.9;
        // The lowest accuracy among the cloud entries, well under the 0.95 to 0.97 of the other
        // Gemini ones.
        m.accuracy = 0.7;
        m.cost = 0.3;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 17
        CloudModel m;
        // A name of its own beside nova-3 below: this entry is multilingual with the full table,
        // that one is English only and costs 0.65 instead of 0.75.
        m.name = text(R"qsp(nova-3-multilingual)qsp");
        m.displayName = text(R"qsp(Nova 3 Multi-language)qsp");
        m.description = text(
            R"qsp(First AI model with real-time switching across 10+ languages. New signups get $200 free credits (~38,460 mins))qsp");
        m.provider = ModelProvider::deepgram;
        m.speed = 0.95;
        m.accuracy = 0.95;
        m.cost = 0.75;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 18
        CloudModel m;
        m.name = text(R"qsp(nova-3)qsp");
        m.displayName = text(R"qsp(Nova 3 Realtime)qsp");
        m.description = text(
            R"qsp(Latest generation model with improved accuracy and speed for English transcription. New signups get $200 free credits (~46,511 mins))qsp");
        m.provider = ModelProvider::deepgram;
        m.speed = 0.95;
        m.accuracy = 0.95;
        m.cost = 0.65;
        // Goes with the English table set next. PredefinedModels::languageDictionary() also
        // returns English for false, whatever the provider, so both routes agree.
        m.isMultilingualModel = false;
        m.supportedLanguages = english;
        models.append(m);
    }
    {  // 19
        CloudModel m;
        m.name = text(R"qsp(nova-3-medical)qsp");
        m.displayName = text(R"qsp(Nova 3 Medical)qsp");
        m.description = text(
            R"qsp(HIPAA-compliant clinical model with 3.44% WER and medical terminology expertise. New signups get $200 free credits (~25,974 mins))qsp");
        m.provider = ModelProvider::deepgram;
        m.speed = 0.9;
        m.accuracy = 0.97;
        // The highest cost in the list, and so the top of that scale.
        m.cost = 1.0;
        m.isMultilingualModel = false;
        m.supportedLanguages = english;
        models.append(m);
    }
    {  // 20
        CloudModel m;
        m.name = text(R"qsp(nova-2)qsp");
        m.displayName = text(R"qsp(Nova 2)qsp");
        m.description = text(
            R"qsp(Industry-leading low-latency model optimized for real-time streaming applications. New signups get $200 free credits (~46,511 mins))qsp");
        m.provider = ModelProvider::deepgram;
        m.speed = 0.9;
        m.accuracy = 0.93;
        m.cost = 0.65;
        // Multilingual, unlike plain nova-3, although both have the same provider and the same
        // cost of 0.65.
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 21
        CloudModel m;
        m.name = text(R"qsp(scribe_v2)qsp");
        m.displayName = text(R"qsp(Scribe v2)qsp");
        m.description = text(
            R"qsp(Enhanced accuracy model supporting 92+ languages with improved accent handling. Free tier: ~150 mins/month)qsp");
        m.provider = ModelProvider::elevenLabs;
        m.speed = 0.75;
        // The top of the accuracy scale, shared with scribe_v1 below; speed, 0.75 against 0.7, is
        // the only score that separates the two.
        m.accuracy = 1.0;
        m.cost = 0.95;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 22
        CloudModel m;
        m.name = text(R"qsp(scribe_v1)qsp");
        m.displayName = text(R"qsp(Scribe v1)qsp");
        m.description = text(
            R"qsp(Industry-leading accuracy with excellent accent handling for batch transcription. Free tier: ~150 mins/month)qsp");
        m.provider = ModelProvider::elevenLabs;
        m.speed = 0.7;
        m.accuracy = 1.0;
        m.cost = 0.95;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 23
        CloudModel m;
        m.name = text(R"qsp(gpt-4o-transcribe)qsp");
        m.displayName = text(R"qsp(GPT-4o Transcribe)qsp");
        m.description = text(
            R"qsp(OpenAI's latest model with reduced hallucinations and enhanced accuracy across all languages)qsp");
        m.provider = ModelProvider::openAI;
        m.speed = 0.7;
        m.accuracy = 0.95;
        m.cost = 0.9;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 24
        CloudModel m;
        // The smaller sibling of the entry above: the cost drops from 0.9 to 0.4 and the accuracy
        // from 0.95 to 0.9.
        m.name = text(R"qsp(gpt-4o-mini-transcribe)qsp");
        m.displayName = text(R"qsp(GPT-4o Mini Transcribe)qsp");
        m.description = text(R"qsp(Cost-effective OpenAI model for high-volume transcription with good accuracy)qsp");
        m.provider = ModelProvider::openAI;
        m.speed = 0.75;
        m.accuracy = 0.9;
        m.cost = 0.4;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 25
        CloudModel m;
        m.name = text(R"qsp(whisper-1)qsp");
        m.displayName = text(R"qsp(Whisper)qsp");
        m.description =
            text(R"qsp(OpenAI's legacy Whisper model with proven reliability for general transcription)qsp");
        m.provider = ModelProvider::openAI;
        m.speed = 0.7;
        m.accuracy = 0.93;
        m.cost = 0.9;
        m.isMultilingualModel = true;
        m.supportedLanguages = full;
        models.append(m);
    }
    {  // 26
        CloudModel m;
        m.name = text(R"qsp(stt-async-v4)qsp");
        m.displayName = text(R"qsp(Soniox V4)qsp");
        m.description =
            text(R"qsp(Soniox asynchronous transcription model v4 with human-parity accuracy across 60+ languages)qsp");
        m.provider = ModelProvider::soniox;
        m.speed = 0.8;
        m.accuracy = 0.97;
        m.cost = 0.25;
        m.isMultilingualModel = true;
        // The 60 Soniox languages and "auto". The full table would also offer languages that the
        // Soniox list leaves out, such as Latin (la) or Cantonese (yue).
        m.supportedLanguages = soniox;
        models.append(m);
    }
    {  // 27
        CloudModel m;
        // Shares provider, accuracy, cost and language table with stt-async-v4; the speed is 0.99
        // against 0.8.
        m.name = text(R"qsp(stt-rt-v4)qsp");
        m.displayName = text(R"qsp(Soniox Realtime V4)qsp");
        m.description = text(R"qsp(Soniox real-time streaming model v4 for low-latency transcription)qsp");
        m.provider = ModelProvider::soniox;
        m.speed = 0.99;
        m.accuracy = 0.97;
        m.cost = 0.25;
        m.isMultilingualModel = true;
        m.supportedLanguages = soniox;
        models.append(m);
    }
    return models;
}

}  // namespace quillsong::detail
