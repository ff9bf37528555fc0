#pragma once
// Path helpers, media-kind extension tests and the program's standard folders.

#include "Core/String.h"

namespace mirel::tm {

bool IsPathSeparator(char c) noexcept;
TDesC8 TrimTrailingSeparators(const TDesC8& path) noexcept;
int32_t FindLastPathSeparator(const TDesC8& path) noexcept;
TDesC8 GetFileNameWithoutExtension(const TDesC8& path) noexcept;

// Media kinds: 0 images, 1 video, 2 audio, 3 application packages.
bool HasExtensionOfKind(int kind, const TDesC8& path) noexcept;

CStringA GetModulePath();
CStringA GetModuleFolder();
CStringA GetModuleNameWithoutExtension();
// The user's application-data folder (XDG config home).
CStringA GetAppDataFolder();
// A folder named after the program inside the system temporary folder; not created here.
CStringA GetTempFolder();
// Points GetTempFolder somewhere else (tests); the empty text restores the default.
void SetTempFolderOverride(const TDesC8& folder);

bool CopyFile(const TDesC8& from, const TDesC8& to);
bool DirectoryExists(const TDesC8& path);

}  // namespace mirel::tm
