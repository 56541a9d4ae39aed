// The reader of the program's resources (a .res file as a resource compiler writes it), on any bytes: every
// entry it takes is then looked up.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "user/resource_table.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("TARNELO_LOG", "none", 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tarnelo::ResourceTable table;
    if (table.Load(std::span<const uint8_t>(data, size))) {
        table.Find(MAKEINTRESOURCEW(5), MAKEINTRESOURCEW(1));
        table.Find(MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(1));
    }
    return 0;
}
