#pragma once
// One parser fed with outside bytes. QUILLSONG_FUZZ_TARGET(name) { ... data ... }
// defines the body once; it becomes
//  - libFuzzer's entry point in a fuzz build (one target per executable, `make fuzz`), or
//  - an entry of the table that test_fuzz replays over tests/fuzz/corpus/<name>/ in the
//    ordinary (sanitizer) build.
// A body must take any bytes: no crash, no hang, no sanitizer report, whatever it gets.
#include <QByteArray>
#include <QString>

#include <map>

namespace quillsong::fuzz {

using Target = void (*)(const QByteArray& data);

// The targets linked into this executable, by name.
inline std::map<QString, Target>& targets() {
    static std::map<QString, Target> table;
    return table;
}

struct Registration {
    Registration(const char* name, Target target) { targets()[QString::fromLatin1(name)] = target; }
};

}  // namespace quillsong::fuzz

#ifdef QUILLSONG_LIBFUZZER
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

#define QUILLSONG_FUZZ_ENTRY(name)                                                                    \
    extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; } \
    extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {                                    \
        static QCoreApplication application(*argc, *argv);                                            \
        return 0;                                                                                     \
    }                                                                                                 \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {                        \
        name##Fuzz(QByteArray(reinterpret_cast<const char*>(bytes), qsizetype(size)));                \
        return 0;                                                                                     \
    }
#else
#define QUILLSONG_FUZZ_ENTRY(name) static const quillsong::fuzz::Registration name##Registration(#name, &name##Fuzz);
#endif

#define QUILLSONG_FUZZ_TARGET(name)                 \
    static void name##Fuzz(const QByteArray& data); \
    QUILLSONG_FUZZ_ENTRY(name)                      \
    static void name##Fuzz(const QByteArray& data)
