// The reader of dialog templates (DIALOG and DIALOGEX as a resource compiler writes them), on any bytes.
#include <cstdint>
#include <span>

#include "user/dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarnelo::ParseDialogTemplate(std::span<const uint8_t>(data, size));
    return 0;
}
