#pragma once

// libcurl, with the TLS, LDAP, SSH and IDN libraries it depends on (two dozen), is
// opened on the first HTTP exchange rather than at process start. The libcurl functions
// the exchange calls keep their names: they are defined in curl_library.cpp and call
// into the library opened there. Without the library they fail as libcurl fails
// (CURLE_FAILED_INIT, a null handle), and `exchange` answers with the loader's reason.

class QString;

namespace quillsong::http {

// Opens libcurl now (once per process); false when it cannot be opened, with the
// loader's reason in `error`.
bool loadTransferLibrary(QString* error = nullptr);

}  // namespace quillsong::http
