#pragma once
#include "ui/history/history_actions.h"

namespace quillsong {

class DictationController;

// The history detail's re-run of an entry's recording: transcribed again with the
// chosen Power Mode's model (else the current one), cleaned like a dictation, and written over the entry's text.
void useRetranscriptionInHistory(HistoryActions& actions, DictationController& dictationController);

}  // namespace quillsong
