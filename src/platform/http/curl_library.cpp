#include "platform/http/curl_library.h"

#include "platform/log/log.h"

#include <QString>

#include <cstdarg>
#include <dlfcn.h>

// Within this file libcurl's declarations are hidden, so the definitions below bind only
// the callers inside Quillsong and never stand in for the library's own calls. The
// option-checking macros are off here: the two variadic calls are defined below.
#define CURL_DISABLE_TYPECHECK
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

namespace quillsong::http {
namespace {

struct TransferLibrary {
    void* handle = nullptr;
    QString error;

    TransferLibrary() {
        handle = ::dlopen(QUILLSONG_CURL_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (handle) return;
        error = QStringLiteral("Cannot open %1: %2")
                    .arg(QStringLiteral(QUILLSONG_CURL_SONAME), QString::fromLocal8Bit(::dlerror()));
        static const Log log("HTTP");
        log.error(error);
    }
};

const TransferLibrary& library() {
    static const TransferLibrary opened;  // by the first caller
    return opened;
}

// The library's function of the same name, resolved once; nullptr without it.
template <class F>
F* resolve(const char* name) {
    void* handle = library().handle;
    return handle ? reinterpret_cast<F*>(::dlsym(handle, name)) : nullptr;
}

}  // namespace

bool loadTransferLibrary(QString* error) {
    const TransferLibrary& opened = library();
    if (error && !opened.handle) *error = opened.error;
    return opened.handle != nullptr;
}

}  // namespace quillsong::http

// Each forwarder calls the function of the same name in the opened library; without
// it, the failure value libcurl itself gives.
#define QS_CURL_FORWARD(ret, name, failure, params, args)                        \
    ret name params {                                                            \
        static auto* const fn = quillsong::http::resolve<decltype(name)>(#name); \
        if (!fn) return failure;                                                 \
        return fn args;                                                          \
    }
#define QS_CURL_FORWARD_VOID(name, params, args)                                 \
    void name params {                                                           \
        static auto* const fn = quillsong::http::resolve<decltype(name)>(#name); \
        if (fn) fn args;                                                         \
    }

extern "C" {
QS_CURL_FORWARD(CURLcode, curl_global_init, CURLE_FAILED_INIT, (long flags), (flags))
QS_CURL_FORWARD(CURL*, curl_easy_init, nullptr, (void), ())
QS_CURL_FORWARD_VOID(curl_easy_cleanup, (CURL * curl), (curl))
QS_CURL_FORWARD(const char*, curl_easy_strerror, "libcurl is not available", (CURLcode code), (code))
QS_CURL_FORWARD(curl_slist*, curl_slist_append, nullptr, (curl_slist * list, const char* text), (list, text))
QS_CURL_FORWARD_VOID(curl_slist_free_all, (curl_slist * list), (list))
QS_CURL_FORWARD(CURLM*, curl_multi_init, nullptr, (void), ())
QS_CURL_FORWARD(CURLMcode, curl_multi_cleanup, CURLM_BAD_HANDLE, (CURLM * multi), (multi))
QS_CURL_FORWARD(CURLMcode, curl_multi_wakeup, CURLM_BAD_HANDLE, (CURLM * multi), (multi))
QS_CURL_FORWARD(CURLMcode, curl_multi_add_handle, CURLM_BAD_HANDLE, (CURLM * multi, CURL* easy), (multi, easy))
QS_CURL_FORWARD(CURLMcode, curl_multi_remove_handle, CURLM_BAD_HANDLE, (CURLM * multi, CURL* easy), (multi, easy))
QS_CURL_FORWARD(CURLMcode, curl_multi_perform, CURLM_BAD_HANDLE, (CURLM * multi, int* running), (multi, running))
QS_CURL_FORWARD(CURLMsg*, curl_multi_info_read, nullptr, (CURLM * multi, int* queued), (multi, queued))
QS_CURL_FORWARD(CURLMcode, curl_multi_poll, CURLM_BAD_HANDLE,
                (CURLM * multi, curl_waitfd* extra, unsigned count, int timeoutMs, int* ready),
                (multi, extra, count, timeoutMs, ready))

// An option's value type is part of its number, as libcurl reads it: long, object
// pointer, function pointer, curl_off_t, and a pointer for the rest (blobs).
CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    using Fn = CURLcode(CURL*, CURLoption, ...);
    static auto* const fn = quillsong::http::resolve<Fn>("curl_easy_setopt");
    if (!fn) return CURLE_FAILED_INIT;
    va_list value;
    va_start(value, option);
    CURLcode code;
    if (option < CURLOPTTYPE_OBJECTPOINT) code = fn(curl, option, va_arg(value, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT) code = fn(curl, option, va_arg(value, void*));
    else if (option < CURLOPTTYPE_OFF_T) code = fn(curl, option, va_arg(value, void (*)()));
    else if (option < CURLOPTTYPE_BLOB) code = fn(curl, option, va_arg(value, curl_off_t));
    else code = fn(curl, option, va_arg(value, void*));
    va_end(value);
    return code;
}

// Every piece of information is written through the one pointer given.
CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    using Fn = CURLcode(CURL*, CURLINFO, ...);
    static auto* const fn = quillsong::http::resolve<Fn>("curl_easy_getinfo");
    if (!fn) return CURLE_FAILED_INIT;
    va_list value;
    va_start(value, info);
    void* target = va_arg(value, void*);
    va_end(value);
    return fn(curl, info, target);
}
}
