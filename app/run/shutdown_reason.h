#pragma once
// Why the session may not end now: shown by whatever holds back logging off,
// shutting down or sleeping while a run writes the flash.
namespace tavrix {

inline constexpr wchar_t shutdownBlockReason[] = L"A firmware update is being written.";

}  // namespace tavrix
