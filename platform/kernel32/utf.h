// UTF-8 and UTF-16 for the platform's own use: file names, environment values, log lines.
#ifndef TARNELO_PLATFORM_UTF_H
#define TARNELO_PLATFORM_UTF_H

#include <string>
#include <string_view>

namespace tarnelo {

// Any thread. Ill-formed input (a lone surrogate, an invalid byte sequence) becomes U+FFFD and sets *lossy.
std::string ToUtf8(std::u16string_view text, bool* lossy = nullptr);
std::u16string FromUtf8(std::string_view text, bool* lossy = nullptr);

}  // namespace tarnelo

#endif
