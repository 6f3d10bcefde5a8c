#pragma once
// The services the shell hands to the dictation controller and the pages, gathered in
// one place for the start-up code.
#include "dictation/dictation_seams.h"
#include "enhancement/ai_enhancement_service.h"
#include "enhancement/ai_service.h"
#include "power_mode/active_window_service.h"
