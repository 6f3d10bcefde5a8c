#pragma once

namespace quillsong {

// Whether pasting at the cursor and reading the text around it can work: the
// accessibility bus answers and toolkit accessibility is on ("org.a11y.Status"
// "IsEnabled"). The one probe behind the Permissions page and the system report.
bool accessibilityTrusted();

}  // namespace quillsong
