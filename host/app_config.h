#pragma once
// The program's fixed identity and window, decided at build time.
namespace qb::host {

inline constexpr const char* kProductName = "Quillbar";
inline constexpr const char* kVersion = QUILLBAR_VERSION;
// Names the per-user settings folder and the desktop entry, so it must never change.
inline constexpr const char* kAppId = "app.quillbar.Quillbar";
inline constexpr const char* kUriScheme = "quillbar";
inline constexpr const char* kStartUri = "quillbar://app/index.html";
inline constexpr const char* kWindowLabel = "main";
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 860;

}  // namespace qb::host
