#include "engines/whisper_prompt.h"

#include "platform/defaults/user_defaults.h"
#include "platform/notifications/notification_center.h"
#include "model/settings/settings_keys.h"

namespace quillsong {

namespace {}  // namespace

const QMap<QString, QString>& WhisperPrompt::languagePrompts() {
    static const QMap<QString, QString> prompts = {
        {QStringLiteral("en"), QStringLiteral("Hello, how are you doing? Nice to meet you.")},
        {QStringLiteral("hi"), QStringLiteral("नमस्ते, कैसे हैं आप? आपसे मिलकर अच्छा लगा।")},
        {QStringLiteral("bn"), QStringLiteral("নমস্কার, কেমন আছেন? আপনার সাথে দেখা হয়ে ভালো লাগলো।")},
        {QStringLiteral("ja"), QStringLiteral("こんにちは、お元気ですか？お会いできて嬉しいです。")},
        {QStringLiteral("ko"), QStringLiteral("안녕하세요, 잘 지내시나요? 만나서 반갑습니다.")},
        {QStringLiteral("zh"), QStringLiteral("你好，最近好吗？见到你很高兴。")},
        {QStringLiteral("th"), QStringLiteral("สวัสดีครับ/ค่ะ, สบายดีไหม? ยินดีที่ได้พบคุณ")},
        {QStringLiteral("vi"), QStringLiteral("Xin chào, bạn khỏe không? Rất vui được gặp bạn.")},
        {QStringLiteral("yue"), QStringLiteral("你好，最近點呀？見到你好開心。")},
        {QStringLiteral("es"), QStringLiteral("¡Hola, ¿cómo estás? Encantado de conocerte.")},
        {QStringLiteral("fr"), QStringLiteral("Bonjour, comment allez-vous? Ravi de vous rencontrer.")},
        {QStringLiteral("de"), QStringLiteral("Hallo, wie geht es dir? Schön dich kennenzulernen.")},
        {QStringLiteral("it"), QStringLiteral("Ciao, come stai? Piacere di conoscerti.")},
        {QStringLiteral("pt"), QStringLiteral("Olá, como você está? Prazer em conhecê-lo.")},
        {QStringLiteral("ru"), QStringLiteral("Здравствуйте, как ваши дела? Приятно познакомиться.")},
        {QStringLiteral("pl"), QStringLiteral("Cześć, jak się masz? Miło cię poznać.")},
        {QStringLiteral("nl"), QStringLiteral("Hallo, hoe gaat het? Aangenaam kennis te maken.")},
        {QStringLiteral("tr"), QStringLiteral("Merhaba, nasılsın? Tanıştığımıza memnun oldum.")},
        {QStringLiteral("ar"), QStringLiteral("مرحباً، كيف حالك؟ سعيد بلقائك.")},
        {QStringLiteral("fa"), QStringLiteral("سلام، حال شما چطور است؟ از آشنایی با شما خوشوقتم.")},
        {QStringLiteral("he"), QStringLiteral(",שלום, מה שלומך? נעים להכיר")},
        {QStringLiteral("ta"), QStringLiteral("வணக்கம், எப்படி இருக்கிறீர்கள்? உங்களை சந்தித்ததில் மகிழ்ச்சி.")},
        {QStringLiteral("te"), QStringLiteral("నమస్కారం, ఎలా ఉన్నారు? కలవడం చాలా సంతోషం.")},
        {QStringLiteral("ml"), QStringLiteral("നമസ്കാരം, സുഖമാണോ? കണ്ടതിൽ സന്തോഷം.")},
        {QStringLiteral("kn"), QStringLiteral("ನಮಸ್ಕಾರ, ಹೇಗಿದ್ದೀರಾ? ನಿಮ್ಮನ್ನು ಭೇಟಿಯಾಗಿ ಸಂತೋಷವಾಗಿದೆ.")},
        {QStringLiteral("ur"), QStringLiteral("السلام علیکم، کیسے ہیں آپ؟ آپ سے مل کر خوشی ہوئی۔")},
        {QStringLiteral("default"), QString()},
    };
    return prompts;
}

WhisperPrompt::WhisperPrompt(UserDefaults& defaults, QObject* parent) : QObject(parent), m_defaults(defaults) {
    m_transcriptionPrompt = defaults.stringValue(settings::transcriptionPrompt).value_or(QString());
    loadCustomPrompts();
    updateTranscriptionPrompt();
    NotificationCenter::defaultCenter().addObserver(Notifications::languageDidChange, this,
                                                    [this](const Notification&) { updateTranscriptionPrompt(); });
    // Any change of the language, not only a Power Mode's, must reach the prompt.
    connect(&defaults, &UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == settings::selectedLanguage) updateTranscriptionPrompt();
    });
}

void WhisperPrompt::loadCustomPrompts() {
    const auto stored = m_defaults.dictionaryValue(settings::customLanguagePrompts);
    if (!stored) return;
    QMap<QString, QString> prompts;
    for (auto it = stored->cbegin(); it != stored->cend(); ++it) {
        if (it.value().typeId() != QMetaType::QString) return;  // one foreign value voids them all
        prompts.insert(it.key(), it.value().toString());
    }
    m_customPrompts = prompts;
}

QString WhisperPrompt::getLanguagePrompt(const QString& languageCode) const {
    const QString custom = m_customPrompts.value(languageCode);
    if (!custom.isEmpty()) return custom;
    const auto& table = languagePrompts();
    if (auto it = table.constFind(languageCode); it != table.cend()) return it.value();
    return table.value(QStringLiteral("default"));
}

void WhisperPrompt::updateTranscriptionPrompt() {
    const QString language = m_defaults.stringValue(settings::selectedLanguage).value_or(QStringLiteral("en"));
    m_transcriptionPrompt = getLanguagePrompt(language);
    Q_EMIT transcriptionPromptChanged();
    m_defaults.set(settings::transcriptionPrompt, m_transcriptionPrompt);
    m_defaults.synchronize();
    NotificationCenter::defaultCenter().post(Notifications::promptDidChange);
}

void WhisperPrompt::setCustomPrompt(const QString& prompt, const QString& languageCode) {
    m_customPrompts.insert(languageCode, prompt);
    QVariantMap stored;
    for (auto it = m_customPrompts.cbegin(); it != m_customPrompts.cend(); ++it) stored.insert(it.key(), it.value());
    m_defaults.set(settings::customLanguagePrompts, stored);
    m_defaults.synchronize();
    updateTranscriptionPrompt();
    Q_EMIT changed();
}

}  // namespace quillsong
