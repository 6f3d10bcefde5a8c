// Generated once from the catalogue text; edit with care: every character counts.
#pragma once
#include <QUuid>

namespace quillsong::PresetIds {

// The arguments are QUuid's eleven fields: one 32-bit, two 16-bit and eight single bytes. Only the
// last two bytes differ between these constants. They are written in hex so that their digits
// match the printed UUID: 0x00, 0x01 ends in 0001. The ids key the lookups by UUID, so each must
// be unique, and changing one breaks the match with ids kept elsewhere. This preset's sort order
// is 0, although its id ends in 1.
inline constexpr QUuid regular{0, 0, 0, 0,    0,   0,
                               0, 0, 0, 0x00, 0x01};  // 00000000-0000-0000-0000-000000000001 "regular"
// The final digits, read as decimal, equal the preset's sort order in the catalogue: this id ends
// in 10 and the sort order is 10. The byte is nevertheless 0x10, which is 16 as a number; writing
// a plain 10 here would print as 0a. The pattern holds for the presets other than regular and
// assistant, but no code shown derives one number from the other.
inline constexpr QUuid summary{0, 0, 0, 0,    0,   0,
                               0, 0, 0, 0x00, 0x10};  // 00000000-0000-0000-0000-000000000010 "summary"
// The constant is camel case while the legacy identifier uses an underscore. The two are tied
// together only by their row in the catalogue table, so renaming the constant does not affect
// lookups by text.
inline constexpr QUuid actionPoints{0, 0, 0, 0,    0,   0,
                                    0, 0, 0, 0x00, 0x11};  // 00000000-0000-0000-0000-000000000011 "action_points"
// Starts the run 20 to 28. The run does not follow categories: professional and casual are listed
// under Style, email and chat under Communication, coding under Rewrite.
inline constexpr QUuid professional{0, 0, 0, 0,    0,   0,
                                    0, 0, 0, 0x00, 0x20};  // 00000000-0000-0000-0000-000000000020 "professional"
inline constexpr QUuid casual{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x21};  // 00000000-0000-0000-0000-000000000021 "casual"
inline constexpr QUuid email{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x22};   // 00000000-0000-0000-0000-000000000022 "email"
inline constexpr QUuid chat{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x23};    // 00000000-0000-0000-0000-000000000023 "chat"
inline constexpr QUuid coding{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x24};  // 00000000-0000-0000-0000-000000000024 "coding"
inline constexpr QUuid rewrite{0, 0, 0, 0,    0,   0,
                               0, 0, 0, 0x00, 0x25};  // 00000000-0000-0000-0000-000000000025 "rewrite"
// The catalogue shows this preset as "English" in the Translate category; the legacy identifier
// remains "translate_en".
inline constexpr QUuid translateEn{0, 0, 0, 0,    0,   0,
                                   0, 0, 0, 0x00, 0x30};  // 00000000-0000-0000-0000-000000000030 "translate_en"
inline constexpr QUuid translateRu{0, 0, 0, 0,    0,   0,
                                   0, 0, 0, 0x00, 0x31};  // 00000000-0000-0000-0000-000000000031 "translate_ru"
inline constexpr QUuid translateEs{0, 0, 0, 0,    0,   0,
                                   0, 0, 0, 0x00, 0x32};  // 00000000-0000-0000-0000-000000000032 "translate_es"
// Declared after the 30s although its digits are 28. The declarations follow the catalogue's row
// order, not numeric order, and nothing depends on the order of the constants themselves.
inline constexpr QUuid simplify{0, 0, 0, 0,    0,   0,
                                0, 0, 0, 0x00, 0x28};  // 00000000-0000-0000-0000-000000000028 "simplify"
// Listed in the Rewrite category, yet numbered 71, next to the Format presets 72 to 74. The digits
// therefore do not tell which category a preset belongs to.
inline constexpr QUuid proofreading{0, 0, 0, 0,    0,   0,
                                    0, 0, 0, 0x00, 0x71};  // 00000000-0000-0000-0000-000000000071 "proofreading"
// Named shortPreset because short is a C++ keyword; the legacy identifier is still plain "short".
inline constexpr QUuid shortPreset{0, 0, 0, 0,    0,   0,
                                   0, 0, 0, 0x00, 0x26};  // 00000000-0000-0000-0000-000000000026 "short"
// The name shown to the user is "Expand", so searching for that word will not find this constant
// or its legacy identifier "elaborated".
inline constexpr QUuid elaborated{0, 0, 0, 0,    0,   0,
                                  0, 0, 0, 0x00, 0x27};  // 00000000-0000-0000-0000-000000000027 "elaborated"
// Continues the Summarize numbers begun by summary (10) and actionPoints (11); takeaways, mindMap
// and keyPoints take 12, 13 and 14.
inline constexpr QUuid takeaways{0, 0, 0, 0,    0,   0,
                                 0, 0, 0, 0x00, 0x12};  // 00000000-0000-0000-0000-000000000012 "takeaways"
inline constexpr QUuid mindMap{0, 0, 0, 0,    0,   0,
                               0, 0, 0, 0x00, 0x13};  // 00000000-0000-0000-0000-000000000013 "mind_map"
inline constexpr QUuid keyPoints{0, 0, 0, 0,    0,   0,
                                 0, 0, 0, 0x00, 0x14};  // 00000000-0000-0000-0000-000000000014 "key_points"
inline constexpr QUuid structured{0, 0, 0, 0,    0,   0,
                                  0, 0, 0, 0x00, 0x72};  // 00000000-0000-0000-0000-000000000072 "structured"
inline constexpr QUuid list{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x73};   // 00000000-0000-0000-0000-000000000073 "list"
inline constexpr QUuid table{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x74};  // 00000000-0000-0000-0000-000000000074 "table"
inline constexpr QUuid studyNote{0, 0, 0, 0,    0,   0,
                                 0, 0, 0, 0x00, 0x50};  // 00000000-0000-0000-0000-000000000050 "study_note"
inline constexpr QUuid definitions{0, 0, 0, 0,    0,   0,
                                   0, 0, 0, 0x00, 0x51};  // 00000000-0000-0000-0000-000000000051 "definitions"
// The number 52 is skipped between definitions and quiz. Ids need to be distinct, not consecutive,
// so a gap does no harm.
inline constexpr QUuid quiz{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x53};  // 00000000-0000-0000-0000-000000000053 "quiz"
inline constexpr QUuid insights{0, 0, 0, 0,    0,   0,
                                0, 0, 0, 0x00, 0x60};  // 00000000-0000-0000-0000-000000000060 "insights"
inline constexpr QUuid prosCons{0, 0, 0, 0,    0,   0,
                                0, 0, 0, 0x00, 0x61};  // 00000000-0000-0000-0000-000000000061 "pros_cons"
inline constexpr QUuid newIdeas{0, 0, 0, 0,    0,   0,
                                0, 0, 0, 0x00, 0x62};  // 00000000-0000-0000-0000-000000000062 "new_ideas"
inline constexpr QUuid hiddenGems{0, 0, 0, 0,    0,   0,
                                  0, 0, 0, 0x00, 0x63};  // 00000000-0000-0000-0000-000000000063 "hidden_gems"
// The first of the Writing presets, 90 to 92. The byte 0x90 is above 127, which is fine because
// QUuid stores these fields as unsigned bytes.
inline constexpr QUuid journalEntry{0, 0, 0, 0,    0,   0,
                                    0, 0, 0, 0x00, 0x90};  // 00000000-0000-0000-0000-000000000090 "journal_entry"
inline constexpr QUuid philosophical{0, 0, 0, 0,    0,   0,
                                     0, 0, 0, 0x00, 0x91};  // 00000000-0000-0000-0000-000000000091 "philosophical"
inline constexpr QUuid blog{0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x92};  // 00000000-0000-0000-0000-000000000092 "blog"
// Three digits need both of the last bytes: 0x01, 0x00 prints as 0100, matching sort order 100.
// Putting 100 in the last byte alone would print as 0064 instead.
inline constexpr QUuid instagram{0, 0, 0, 0,    0,   0,
                                 0, 0, 0, 0x01, 0x00};  // 00000000-0000-0000-0000-000000000100 "instagram"
inline constexpr QUuid facebook{0, 0, 0, 0,    0,   0,
                                0, 0, 0, 0x01, 0x01};  // 00000000-0000-0000-0000-000000000101 "facebook"
// Number 102 is not used, so the social presets run 100, 101, 103 to 106.
inline constexpr QUuid youtube{0, 0, 0, 0,    0,   0,
                               0, 0, 0, 0x01, 0x03};  // 00000000-0000-0000-0000-000000000103 "youtube"
// The display name is "X (Twitter)", but the constant and the legacy identifier both keep the word
// twitter.
inline constexpr QUuid twitter{0, 0, 0, 0,    0,   0,
                               0, 0, 0, 0x01, 0x04};  // 00000000-0000-0000-0000-000000000104 "twitter"
inline constexpr QUuid threads{0, 0, 0, 0,    0,   0,
                               0, 0, 0, 0x01, 0x05};  // 00000000-0000-0000-0000-000000000105 "threads"
inline constexpr QUuid linkedin{0, 0, 0, 0,    0,   0,
                                0, 0, 0, 0x01, 0x06};  // 00000000-0000-0000-0000-000000000106 "linkedin"
// The second exception to the digit pattern: the id ends in 2 while the sort order is 40. It is
// also the last row of the catalogue, so neither its id nor its sort order tells its place in the
// list.
inline constexpr QUuid assistant{0, 0, 0, 0,    0,   0,
                                 0, 0, 0, 0x00, 0x02};  // 00000000-0000-0000-0000-000000000002 "assistant"

}  // namespace quillsong::PresetIds
