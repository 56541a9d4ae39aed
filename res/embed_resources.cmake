# Writes the compiled resources (INPUT) as a C++ source (OUTPUT) that hands their bytes to the platform
# when the program starts.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR count "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from tarnelo.res; do not edit.
#include <cstddef>

extern \"C\" void TarneloRegisterLinkedResources(const unsigned char* data, size_t size);

namespace {
alignas(4) const unsigned char kResources[${count}] = {
    ${bytes}
};
const bool kRegistered = (TarneloRegisterLinkedResources(kResources, sizeof kResources), true);
}  // namespace
")
