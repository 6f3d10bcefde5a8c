#pragma once
#include "shell/updater_view_model.h"

namespace quillsong {

// The updater's notice in a non-modal message box; "Open Download Page" when the
// notice has a page to open.
void presentUpdateNoticeInMessageBox(const UpdateNotice& notice, std::function<void()> openDownloadPage);

}  // namespace quillsong
