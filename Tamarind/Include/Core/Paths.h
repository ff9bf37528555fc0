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
// The program's own folder inside the system temporary folder ($TMPDIR, else
// /tmp), named after the program; inside a system folder that other users
// may write to (as /tmp, whose sticky bit keeps each user's entries theirs)
// the name ends in '-' and the user id. Not created
// here. Once PrepareTempFolder replaced the folder, the replacement (the
// empty text when it refused the folder and could make none).
CStringA GetTempFolder();
// Makes sure the temporary folder is this user's alone: a missing one is made
// (0700); one that is a link, not a folder, another user's, writable by others
// or not writable is refused, and a private folder beside it ("<folder>-XXXXXX":
// the newest that an earlier run made and that is still this user's alone,
// else a fresh one) takes its place from then on. One that lies in a folder
// other users may write to without the sticky bit (they could rename it, or
// the private folder beside it) is refused too, and its private folder is
// "/tmp/<program>-<user id>-XXXXXX" instead (none when /tmp is as open).
// `problem` gets a line saying so for the terminal and the log (empty when the
// folder is fine). The folder, or the empty text when none can be had. Logs
// nothing itself: the logger calls it.
CStringA PrepareTempFolder(CStringA& problem);
// Points GetTempFolder somewhere else (tests), forgetting a replacement; the
// empty text restores the default.
void SetTempFolderOverride(const TDesC8& folder);

bool CopyFile(const TDesC8& from, const TDesC8& to);
bool DirectoryExists(const TDesC8& path);

}  // namespace mirel::tm
