// The Windows programs carry no SHA-256 library yet: the record is not
// built there.
#include "app/record/image_digest.h"

namespace tavrix {

bool imageSha256(std::string_view, std::string&, std::string& why) {
    why = "no record in this build";
    return false;
}

}  // namespace tavrix
