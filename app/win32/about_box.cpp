#include "app/win32/about_box.h"

#include "app/host/value_text.h"
#include "app/win32/resource.h"
#include "app/win32/window_user_interface.h"
#include "image/image_acceptance.h"
#include "image/image_choice.h"

namespace tavrix::win32 {

std::string programVersionLine() {
    return std::string("Version ") + TAVRIX_VERSION;
}

std::string builtInImageLine() {
    ImageSummary image;
    std::string reason;
    if (!acceptImageText(builtInImageText(), image, reason))
        return "Built-in image: refused (" + reason + ")";
    return "Built-in image: version " +
           versionText(image.identity.versionMajor, image.identity.versionMinor) +
           ", device code " + hexByte(image.identity.deviceCode);
}

INT_PTR CALLBACK aboutBoxProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetDlgItemTextW(dialog, IDC_ABOUT_PROGRAM_VERSION,
                            widen(programVersionLine().c_str()).c_str());
            SetDlgItemTextW(dialog, IDC_ABOUT_IMAGE_VERSION,
                            widen(builtInImageLine().c_str()).c_str());
            return TRUE;
        case WM_COMMAND: {
            const int command = LOWORD(wParam);
            if (command == IDOK || command == IDCANCEL) {
                EndDialog(dialog, command);
                return TRUE;
            }
            break;
        }
        default:
            break;
    }
    return FALSE;
}

}  // namespace tavrix::win32
