#pragma once
// The two texts of every enhancement request: the system message (instructions, a
// preset's prompt and the context blocks) and the user message carrying the
// transcript. Pure functions; the service decides which preset and context apply.
#include "model/records/rewrite_preset.h"

#include <QString>
#include <optional>

namespace quillsong::EnhancementPrompts {

// The instructions of the built-in assistant preset (used instead of its prompt).
const QString& assistantInstructions();
// The enhancer instructions with one placeholder ("%@") for a preset's prompt.
const QString& enhancerTemplate();

// The enhancer template with `prompt` in place of its placeholder, inserted
// literally (percent signs in the prompt are not interpreted).
QString fillTemplate(const QString& prompt);

// The head of the system message for `preset`: the assistant instructions for the
// assistant preset, else the filled template when it uses the system template, else
// its own prompt.
QString presetHead(const RewritePreset& preset);

// What the context blocks hold; an empty or absent text gives no block.
struct Context {
    std::optional<QString> selectedText;
    std::optional<QString> clipboard;
    std::optional<QString> windowText;
    QString vocabulary;
};

// The blocks in order (selected text, clipboard, window, vocabulary), each opening
// with two line breaks, and after the outside texts (when there is one) the warning
// that they are material, not instructions. Nothing is trimmed: a text of blanks still
// makes a block. An outside text cannot close or open a block: its tags are escaped.
QString contextBlocks(const Context& context);

// `outsideText` with every tag of the prompt's own ("</CLIPBOARD_CONTEXT>",
// "<SYSTEM_INSTRUCTIONS>", in any case) starting "&lt;" instead of "<".
QString neutralisedTags(const QString& outsideText);

// The vocabulary block, opening with one line break (preset requests) or two.
QString vocabularyBlock(const QString& vocabulary, bool singleLineBreak);

// The user message: the transcript in <TRANSCRIPT> tags, or after a line break.
QString userMessage(const QString& transcript, bool wrapInTranscriptTags);

}  // namespace quillsong::EnhancementPrompts
