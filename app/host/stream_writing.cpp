#include "app/host/stream_writing.h"

#include <cerrno>
#include <system_error>

namespace tavrix {

bool writeToStream(std::FILE* stream, std::string_view text, std::string& reason) {
    // errno only from a call that failed: one that succeeds may leave any
    // value there (the stream's first use asks whether it is a terminal).
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
    int error = written ? 0 : errno;
    errno = 0;
    const bool flushed = std::fflush(stream) == 0;
    if (error == 0 && !flushed) error = errno;
    if (written && flushed && !std::ferror(stream)) return true;
    reason = error != 0 ? std::generic_category().message(error) : "the write failed";
    // The stream stays usable for what comes later; what failed is gone.
    std::clearerr(stream);
    return false;
}

void writeOrDrop(std::FILE* stream, std::string_view text) {
    std::string reason;
    writeToStream(stream, text, reason);
}

}  // namespace tavrix
