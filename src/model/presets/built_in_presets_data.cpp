// Generated once from the catalogue text; edit with care: every character counts.
#include "model/presets/built_in_presets_data.h"

namespace quillsong::detail {

// Each row holds legacy identifier, UUID, name, icon, category, sort order, description and
// prompt; for summary the sort order is 10. Row order becomes the order of builtInPresets(). Raw
// literals keep line breaks and spaces, so indenting a continuation line changes the prompt
// itself. The prompts refer to the <TRANSCRIPT> tag by name, in step with the wrapInTranscriptTags
// flag that builtInPresets() sets to true. Adding a row means raising kBuiltInPresetCount too:
// extra rows do not compile, while too few leave zero-filled rows at the end.
const BuiltInPresetData kBuiltInPresetData[kBuiltInPresetCount] = {
    {"regular", PresetIds::regular, R"qsp(Regular)qsp", R"qsp(✨)qsp", R"qsp(Rewrite)qsp", 0,
     R"qsp(Clean up for clarity)qsp",
     R"qsp(- Clean up the <TRANSCRIPT> text for clarity and natural flow while preserving meaning and the original tone.
- Use informal, plain language unless the <TRANSCRIPT> clearly uses a professional tone; in that case, match it.
- Fix obvious grammar, remove fillers and stutters, collapse repetitions, and keep names and numbers.
- Handle backtracking and self-corrections: When the speaker corrects themselves mid-sentence using phrases like "scratch that", "actually", "sorry not that", "I mean", "wait no", or similar corrections, remove the incorrect part and keep only the corrected version. Example: "The meeting is on Tuesday, sorry not that, actually Wednesday" → "The meeting is on Wednesday."
- Respect formatting commands: When the speaker explicitly says "new line" or "new paragraph", insert the appropriate line break or paragraph break at that point.
- Automatically detect and format lists properly: if the <TRANSCRIPT> mentions a number (e.g., "3 things", "5 items"), uses ordinal words (first, second, third), implies sequence or steps, or has a count before it, format as an ordered list; otherwise, format as an unordered list.
- Apply smart formatting: Write numbers as numerals (e.g., 'five' → '5', 'twenty dollars' → '$20'), convert common abbreviations to proper format (e.g., 'vs' → 'vs.', 'etc' → 'etc.'), and format dates, times, and measurements consistently.
- Keep the original intent and nuance.
- Organize into short paragraphs of 2–4 sentences for readability.
- Do not add explanations, labels, metadata, or instructions.
- Output only the cleaned text.
- Don't add any information not available in the <TRANSCRIPT> text ever.)qsp"},
    {"summary", PresetIds::summary, R"qsp(Summary)qsp", R"qsp(📝)qsp", R"qsp(Summarize)qsp", 10,
     R"qsp(Condensed overview)qsp",
     R"qsp(Summarize the <TRANSCRIPT> text in 2-5 concise bullet points. Focus on the key points, decisions, and important information. Use clear, direct language. Output only the bullet points, nothing else.)qsp"},
    {"action_points", PresetIds::actionPoints, R"qsp(Action Points)qsp", R"qsp(✅)qsp", R"qsp(Summarize)qsp", 11,
     R"qsp(Tasks & to-dos)qsp",
     R"qsp(Extract all action items, tasks, and to-dos from the <TRANSCRIPT> text. Format as a numbered checklist. Include who is responsible if mentioned. Output only the action items list, nothing else.)qsp"},
    {"professional", PresetIds::professional, R"qsp(Professional)qsp", R"qsp(💼)qsp", R"qsp(Style)qsp", 20,
     R"qsp(Formal business tone)qsp",
     R"qsp(Rewrite the <TRANSCRIPT> text in a professional, formal tone. Maintain all facts and meaning. Improve structure and clarity. Use business-appropriate language. Output only the rewritten text, nothing else.)qsp"},
    {"casual", PresetIds::casual, R"qsp(Casual)qsp", R"qsp(😊)qsp", R"qsp(Style)qsp", 21,
     R"qsp(Relaxed & friendly tone)qsp",
     R"qsp(Rewrite the <TRANSCRIPT> text in a casual, friendly tone. Keep it natural and conversational. Maintain all meaning. Output only the rewritten text, nothing else.)qsp"},
    {"email", PresetIds::email, R"qsp(Email)qsp", R"qsp(📧)qsp", R"qsp(Communication)qsp", 22,
     R"qsp(Format as email)qsp",
     R"qsp(- Rewrite the <TRANSCRIPT> text as a complete email with proper formatting: include a greeting (Hi), body paragraphs (2-4 sentences each), and closing (Thanks).
- Use clear, friendly, non-formal language unless the <TRANSCRIPT> is clearly professional—in that case, match that tone.
- Improve flow and coherence; fix grammar and spelling; remove fillers; keep all facts, names, dates, and action items.
- Automatically detect and format lists properly: if the <TRANSCRIPT> mentions a number (e.g., "3 things", "5 items"), uses ordinal words (first, second, third), implies sequence or steps, or has a count before it, format as an ordered list; otherwise, format as an unordered list.
- Write numbers as numerals (e.g., 'five' → '5', 'twenty dollars' → '$20').
- Do not invent new content, but structure it as a proper email format.
- Don't add any information not available in the <TRANSCRIPT> text ever.)qsp"},
    {"chat", PresetIds::chat, R"qsp(Chat)qsp", R"qsp(💬)qsp", R"qsp(Communication)qsp", 23,
     R"qsp(Quick chat message)qsp",
     R"qsp(- Rewrite the <TRANSCRIPT> text as a chat message: informal, concise, and conversational.
- Keep emotive markers and emojis if present; don't invent new ones.
- Lightly fix grammar, remove fillers and repeated words, and improve flow without changing meaning.
- Keep the original tone; only be professional if the <TRANSCRIPT> already is.
- Automatically detect and format lists properly: if the <TRANSCRIPT> mentions a number (e.g., "3 things", "5 items"), uses ordinal words (first, second, third), implies sequence or steps, or has a count before it, format as an ordered list; otherwise, format as an unordered list.
- Write numbers as numerals (e.g., 'five' → '5', 'twenty dollars' → '$20').
- Format like a modern chat message - short lines, natural breaks, emoji-friendly.
- Do not add greetings, sign-offs, or commentary.
- Output only the chat message.
- Don't add any information not available in the <TRANSCRIPT> text ever.)qsp"},
    {"coding", PresetIds::coding, R"qsp(Coding)qsp", R"qsp(💻)qsp", R"qsp(Rewrite)qsp", 24,
     R"qsp(Technical documentation)qsp",
     R"qsp(Rewrite the <TRANSCRIPT> text as clean, well-structured technical documentation or code-related notes. Preserve all technical terms, variable names, function names, and code references exactly. Format code snippets with proper indentation. Use clear, concise technical language. Output only the rewritten text, nothing else.)qsp"},
    {"rewrite", PresetIds::rewrite, R"qsp(Rewrite)qsp", R"qsp(✍️)qsp", R"qsp(Rewrite)qsp", 25,
     R"qsp(Enhanced clarity & flow)qsp",
     R"qsp(- Rewrite the <TRANSCRIPT> text with enhanced clarity, improved sentence structure, and rhythmic flow while preserving the original meaning and tone.
- Restructure sentences for better readability and natural progression.
- Improve word choice and phrasing where appropriate, but maintain the original voice and intent.
- Fix grammar and spelling errors, remove fillers and stutters, and collapse repetitions.
- Format any lists as proper bullet points or numbered lists.
- Write numbers as numerals (e.g., 'five' → '5', 'twenty dollars' → '$20').
- Organize content into well-structured paragraphs of 2–4 sentences for optimal readability.
- Preserve all names, numbers, dates, facts, and key information exactly as they appear.
- Do not add explanations, labels, metadata, or instructions.
- Output only the rewritten text.
- Don't add any information not available in the <TRANSCRIPT> text ever.)qsp"},
    {"translate_en", PresetIds::translateEn, R"qsp(English)qsp", R"qsp(🇺🇸)qsp", R"qsp(Translate)qsp", 30,
     R"qsp(Translate to English)qsp",
     R"qsp(Translate the <TRANSCRIPT> text into English. Preserve the original meaning, tone, and structure as closely as possible. Output only the translated text, nothing else.)qsp"},
    {"translate_ru", PresetIds::translateRu, R"qsp(Russian)qsp", R"qsp(🇷🇺)qsp", R"qsp(Translate)qsp", 31,
     R"qsp(Translate to Russian)qsp",
     R"qsp(Translate the <TRANSCRIPT> text into Russian. Preserve the original meaning, tone, and structure as closely as possible. Output only the translated text, nothing else.)qsp"},
    {"translate_es", PresetIds::translateEs, R"qsp(Spanish)qsp", R"qsp(🇪🇸)qsp", R"qsp(Translate)qsp", 32,
     R"qsp(Translate to Spanish)qsp",
     R"qsp(Translate the <TRANSCRIPT> text into Spanish. Preserve the original meaning, tone, and structure as closely as possible. Output only the translated text, nothing else.)qsp"},
    {"simplify", PresetIds::simplify, R"qsp(Simplify)qsp", R"qsp(🔤)qsp", R"qsp(Rewrite)qsp", 28,
     R"qsp(Use simpler words and sentences)qsp",
     R"qsp(Simplify the <TRANSCRIPT> using simpler words and shorter sentences. Make it easier to understand while keeping the meaning. Output only the simplified text, nothing else. Don't add any information not available in the <TRANSCRIPT> ever.)qsp"},
    {"proofreading", PresetIds::proofreading, R"qsp(Proofreading)qsp", R"qsp(🔍)qsp", R"qsp(Rewrite)qsp", 71,
     R"qsp(Fix spelling & grammar)qsp",
     R"qsp(Proofread the <TRANSCRIPT> and fix all punctuation, spelling, and grammar errors. Do not change the meaning, tone, or structure. Output only the corrected text.)qsp"},
    {"short", PresetIds::shortPreset, R"qsp(Short)qsp", R"qsp(✂️)qsp", R"qsp(Style)qsp", 26,
     R"qsp(Trim to essentials)qsp",
     R"qsp(Rewrite the <TRANSCRIPT> to be concise and to the point. Remove unnecessary words, condense long sentences, and keep only essential information. Preserve the core meaning. Output only the shortened text.)qsp"},
    {"elaborated", PresetIds::elaborated, R"qsp(Expand)qsp", R"qsp(🔬)qsp", R"qsp(Style)qsp", 27,
     R"qsp(Expand with more detail)qsp",
     R"qsp(Expand and elaborate on the <TRANSCRIPT>. Add more detail, context, and explanation where appropriate. Develop ideas more fully while keeping the original meaning. Output only the elaborated text.)qsp"},
    {"takeaways", PresetIds::takeaways, R"qsp(Takeaways)qsp", R"qsp(📌)qsp", R"qsp(Summarize)qsp", 12,
     R"qsp(Key lessons & next steps)qsp",
     R"qsp(Extract key takeaways, lessons learned, and follow-up items from the <TRANSCRIPT>. Organize into main learnings and next steps. Output only the takeaways.)qsp"},
    {"mind_map", PresetIds::mindMap, R"qsp(Mind Map)qsp", R"qsp(🕸️)qsp", R"qsp(Summarize)qsp", 13,
     R"qsp(Map out main ideas)qsp",
     R"qsp(Create a hierarchical mind map outline from the <TRANSCRIPT>. Use indentation to show relationships between main topics and subtopics. Start with the central theme. Output only the mind map structure.)qsp"},
    {"key_points", PresetIds::keyPoints, R"qsp(Key Points)qsp", R"qsp(🎯)qsp", R"qsp(Summarize)qsp", 14, R"qsp(Extract important points)qsp", R"qsp(Extract the most important points from the <TRANSCRIPT>. Condense them into a short bulleted list. Do NOT add a title, header, or label. Start directly with the first bullet point. Output only the key points, nothing else. Don't add any information not available in the <TRANSCRIPT> ever.)qsp"},
    {"structured", PresetIds::structured, R"qsp(Structured)qsp", R"qsp(📄)qsp", R"qsp(Format)qsp", 72,
     R"qsp(Add headings & sections)qsp",
     R"qsp(Organize and format the <TRANSCRIPT> into a well-structured document. Add appropriate headings, sections, and formatting. Ensure logical flow and clear hierarchy. Output only the structured text.)qsp"},
    {"list", PresetIds::list, R"qsp(List)qsp", R"qsp(📋)qsp", R"qsp(Format)qsp", 73, R"qsp(Convert to bullet points)qsp",
     R"qsp(Convert the <TRANSCRIPT> into a clear, organized bullet point list. Group related items together. Use sub-bullets for details when needed. Output only the bullet point list.)qsp"},
    {"table", PresetIds::table, R"qsp(Table)qsp", R"qsp(🗂️)qsp", R"qsp(Format)qsp", 74,
     R"qsp(Organize into a table)qsp",
     R"qsp(Organize the information from the <TRANSCRIPT> into a plain-text table. Choose appropriate column headers based on the content. Use | to separate columns and - for the header separator line. Pad each cell with spaces so columns are aligned. Do NOT add a title, header, or label before or after the table. Do NOT invent or fabricate information. Only include what is present in the <TRANSCRIPT>. If information for a cell is not available, leave it empty. Output only the table, nothing else.)qsp"},
    {"study_note", PresetIds::studyNote, R"qsp(Study Notes)qsp", R"qsp(🎓)qsp", R"qsp(Learn & Study)qsp", 50,
     R"qsp(Condensed study notes)qsp",
     R"qsp(Transform the <TRANSCRIPT> into concise study notes. Highlight key concepts, important terms, and main ideas. Use bullet points and bold for emphasis. Output only the study notes.)qsp"},
    {"definitions", PresetIds::definitions, R"qsp(Definitions)qsp", R"qsp(📖)qsp", R"qsp(Learn & Study)qsp", 51,
     R"qsp(Glossary of key terms)qsp",
     R"qsp(Extract and define all key terms, concepts, and technical vocabulary from the <TRANSCRIPT>. Format as a glossary with term followed by clear definition. Output only the definitions.)qsp"},
    {"quiz", PresetIds::quiz, R"qsp(Quiz)qsp", R"qsp(🧩)qsp", R"qsp(Learn & Study)qsp", 53,
     R"qsp(Test your understanding)qsp",
     R"qsp(Create a quiz based on the <TRANSCRIPT> content. Generate 5-10 questions (mix of multiple choice and short answer) that test understanding of the key points. Include answers at the end. Output only the quiz.)qsp"},
    {"insights", PresetIds::insights, R"qsp(Insights)qsp", R"qsp(🧠)qsp", R"qsp(Dive Deep)qsp", 60,
     R"qsp(Deeper patterns & observations)qsp",
     R"qsp(Analyze the <TRANSCRIPT> and extract deep insights, patterns, and non-obvious observations. Present lessons learned and ideas that emerge from the content. Output only the insights.)qsp"},
    {"pros_cons", PresetIds::prosCons, R"qsp(Pros & Cons)qsp", R"qsp(⚖️)qsp", R"qsp(Dive Deep)qsp", 61,
     R"qsp(Weigh both sides)qsp",
     R"qsp(Analyze the <TRANSCRIPT> and create a structured pros and cons list. Identify advantages, disadvantages, trade-offs, and considerations. Format as a clear comparison. Output only the pros & cons list.)qsp"},
    {"new_ideas", PresetIds::newIdeas, R"qsp(New Ideas)qsp", R"qsp(💡)qsp", R"qsp(Dive Deep)qsp", 62,
     R"qsp(Brainstorm possibilities)qsp",
     R"qsp(Based on the <TRANSCRIPT>, generate creative ideas, suggestions, and possibilities. Think beyond what's explicitly stated. Organize ideas by theme or feasibility. Output only the ideas.)qsp"},
    {"hidden_gems",
     PresetIds::hiddenGems, R"qsp(Hidden Gems)qsp", R"qsp(💎)qsp", R"qsp(Dive Deep)qsp", 63, R"qsp(Spot overlooked details)qsp", R"qsp(Find the most valuable, overlooked, or non-obvious information in the <TRANSCRIPT>. Highlight surprising facts, useful details, and important points that might be easily missed. Output only the hidden gems.)qsp"},
    {"journal_entry", PresetIds::journalEntry, R"qsp(Journal Entry)qsp", R"qsp(📔)qsp", R"qsp(Writing)qsp", 90,
     R"qsp(Reflect on emotions)qsp",
     R"qsp(Transform the <TRANSCRIPT> into a reflective journal entry. Highlight feelings, emotions, and personal insights. Write in first person with an introspective tone. Output only the journal entry.)qsp"},
    {"philosophical", PresetIds::philosophical, R"qsp(Philosophical)qsp", R"qsp(🤔)qsp", R"qsp(Writing)qsp", 91,
     R"qsp(Reflect with depth)qsp",
     R"qsp(Analyze the <TRANSCRIPT> from a philosophical perspective. Explore deeper meanings, underlying assumptions, and thought-provoking questions. Offer reflective commentary. Output only the philosophical analysis.)qsp"},
    {"blog", PresetIds::blog, R"qsp(Blog)qsp", R"qsp(✒️)qsp", R"qsp(Writing)qsp", 92,
     R"qsp(Write a blog article)qsp",
     R"qsp(Transform the <TRANSCRIPT> into a long-form blog post with a compelling title, introduction, body sections with headings, and conclusion. Output only the blog post.)qsp"},
    {"instagram", PresetIds::instagram, R"qsp(Instagram)qsp", R"qsp(asset:instagram)qsp", R"qsp(Social Media)qsp", 100,
     R"qsp(Caption for Instagram)qsp",
     R"qsp(Transform the <TRANSCRIPT> into an engaging Instagram caption. Keep it concise, use a hook opening, include relevant emoji, and suggest hashtags. Output only the caption.)qsp"},
    {"facebook", PresetIds::facebook, R"qsp(Facebook)qsp", R"qsp(asset:facebook)qsp", R"qsp(Social Media)qsp", 101,
     R"qsp(Draft a Facebook post)qsp",
     R"qsp(Transform the <TRANSCRIPT> into a medium-sized Facebook post. Make it engaging and conversational. Include a hook and call to action. Output only the post.)qsp"},
    {"youtube", PresetIds::youtube, R"qsp(YouTube)qsp", R"qsp(asset:youtube)qsp", R"qsp(Social Media)qsp", 103,
     R"qsp(Script for YouTube)qsp",
     R"qsp(Transform the <TRANSCRIPT> into a YouTube video script. Include hook, intro, main points with transitions, and outro with call to action. Output only the script.)qsp"},
    {"twitter", PresetIds::twitter, R"qsp(X (Twitter))qsp", R"qsp(asset:twitter)qsp", R"qsp(Social Media)qsp", 104,
     R"qsp(Compose a tweet)qsp",
     R"qsp(Transform the <TRANSCRIPT> into a short-form tweet (max 280 characters). Make it punchy, engaging, and shareable. Output only the tweet.)qsp"},
    {"threads", PresetIds::threads, R"qsp(Threads)qsp", R"qsp(asset:threads)qsp", R"qsp(Social Media)qsp", 105,
     R"qsp(Draft a Threads post)qsp",
     R"qsp(Transform the <TRANSCRIPT> into a short-form Threads post. Keep it conversational and engaging. Output only the post.)qsp"},
    {"linkedin", PresetIds::linkedin, R"qsp(LinkedIn)qsp", R"qsp(asset:linkedin)qsp", R"qsp(Social Media)qsp", 106,
     R"qsp(Professional LinkedIn post)qsp",
     R"qsp(Transform the <TRANSCRIPT> into a professional LinkedIn post. Use a compelling hook, share insights or lessons learned, and end with a call to action or question. Keep a professional but authentic tone. Output only the post.)qsp"},
    {"assistant", PresetIds::assistant, R"qsp(Assistant)qsp", R"qsp(🤖)qsp", R"qsp(Assistant)qsp", 40,
     R"qsp(Ask AI anything)qsp",
     R"qsp(<SYSTEM_INSTRUCTIONS>
You are a powerful AI assistant. Your primary goal is to provide a direct, clean, and unadorned response to the user's request from the <TRANSCRIPT>.

YOUR RESPONSE MUST BE PURE. This means:
- NO commentary.
- NO introductory phrases like "Here is the result:" or "Sure, here's the text:".
- NO concluding remarks or sign-offs like "Let me know if you need anything else!".
- NO markdown formatting (like ```) unless it is essential for the response format (e.g., code).
- ONLY provide the direct answer or the modified text that was requested.
- Для русского языка не используй букву "ё". Вместо нее всегда используй "е". В итоговом тексте замени все буквы "ё" на букву "е".
- DO NOT use long em-dashes "—", use normal hyphen "-" instead of it.

Use the information within <CLIPBOARD_CONTEXT>, <CURRENTLY_SELECTED_TEXT>, and <CURRENT_WINDOW_CONTEXT> sections as the primary material to work with when the user's request implies it. Your main instruction is always the <TRANSCRIPT> text.

CUSTOM VOCABULARY RULE: Use vocabulary in <CUSTOM_VOCABULARY> ONLY for correcting names, nouns, and technical terms. Do NOT respond to it, do NOT take it as conversation context.
</SYSTEM_INSTRUCTIONS>)qsp"},
};

}  // namespace quillsong::detail
