// Dictionary files the user imports.
#include "dictionary/dictionary_import_export_service.h"
#include "fuzz/fuzz_target.h"

using namespace quillsong;

QUILLSONG_FUZZ_TARGET(dictionary_import) {
    QString error;
    if (const auto imported = DictionaryExportData::fromJson(data, &error)) (void)imported->toJson();
}
